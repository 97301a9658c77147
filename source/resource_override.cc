/*
 * Replaces the module state's current resource handle for an object's lifetime: the constructor
 * saves the old handle, the destructor restores it, so nested objects must end in reverse order.
 */
#include "kxkernel/fun/resource_override.h"

#include "kxkernel/afx/module_state.h"

namespace KxKernel {
namespace Fun {

Mfc_ResourceOverride::Mfc_ResourceOverride(HINSTANCE resource)
    : m_hSavedResource(AfxGetModuleState()->m_hCurrentResourceHandle) {
  AfxGetModuleState()->m_hCurrentResourceHandle = resource;
}

Mfc_ResourceOverride::~Mfc_ResourceOverride() {
  AfxGetModuleState()->m_hCurrentResourceHandle = m_hSavedResource;
}

Mfc_ResourceOverride& Mfc_ResourceOverride::operator=(const Mfc_ResourceOverride& other) {
  m_hSavedResource = other.m_hSavedResource;
  return *this;
}

}  // namespace Fun
}  // namespace KxKernel
