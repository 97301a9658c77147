// The process's current folder and what counts as an absolute path (internal
// to the platform layer). Paths use '\' as the separator on both systems.
#pragma once

#include "kxkernel/afx/cstring.h"

namespace kx {
namespace detail {

// The current folder, without a trailing '\' except for a root; empty when the
// system cannot tell.
CString CurrentFolder();
// True when `path` does not depend on the current folder: on Linux it starts
// with '\'; on Windows it starts with a drive and '\' or is a UNC path.
bool IsAbsolutePath(const CString& path);

}  // namespace detail
}  // namespace kx
