// Ownership marks on global memory blocks (internal, for the clipboard).
#pragma once

#include "kxkernel/win32/types.h"

namespace kx {
namespace detail {

// True when `block` is a live block.
bool IsGlobalBlock(HGLOBAL block);
// Marks a block as the clipboard's (GlobalFree then refuses it) or not.
void SetGlobalBlockOwnedByClipboard(HGLOBAL block, bool owned);
// Releases a block whatever its mark (the clipboard's own release).
void ReleaseGlobalBlock(HGLOBAL block);

}  // namespace detail
}  // namespace kx
