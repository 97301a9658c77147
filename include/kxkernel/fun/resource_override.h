// Mfc_ResourceOverride switches the resource handle of the calling thread's
// module state for the length of a scope and restores the previous one when it
// ends (also by an exception). Overrides nest when destroyed in reverse order of
// construction. A null handle is accepted and becomes current.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

namespace KxKernel {
namespace Fun {

class KX_API Mfc_ResourceOverride {
 public:
  explicit Mfc_ResourceOverride(HINSTANCE resource);
  ~Mfc_ResourceOverride();
  // Copies the saved handle only.
  Mfc_ResourceOverride& operator=(const Mfc_ResourceOverride& other);

 private:
  HINSTANCE m_hSavedResource;
};

}  // namespace Fun
}  // namespace KxKernel
