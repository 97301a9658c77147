/*
 * Builds the argument list by copying argv without its first entry.
 */
#include "arguments.h"

namespace kxtool {

Args CommandLineArguments(int argc, char** argv) { return Args(argv + 1, argv + argc); }

}  // namespace kxtool
