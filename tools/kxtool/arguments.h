// The command line as UTF-8 texts, the form every command reads.
#pragma once

#include "command.h"

namespace kxtool {

// The arguments after the program's name. Linux hands them over as they are
// (UTF-8); Windows reads the wide command line, since argv holds them in the
// ANSI code page there and loses what it cannot hold.
Args CommandLineArguments(int argc, char** argv);

}  // namespace kxtool
