// A block handed out by the text conversions, owned for one scope (internal).
// At the end of the scope it is unregistered and released with delete[], as
// the allocation registry's convention asks, also when the scope is left by an
// exception.
#pragma once

#include "kxkernel/kxmemorymanager.h"

namespace kx {
namespace detail {

template <class T>
class RegisteredBlock {
 public:
  explicit RegisteredBlock(T* block) : block_(block) {}
  ~RegisteredBlock() {
    KX_UNREGISTER(block_);
    delete[] block_;
  }
  RegisteredBlock(const RegisteredBlock&) = delete;
  RegisteredBlock& operator=(const RegisteredBlock&) = delete;
  T* get() const { return block_; }

 private:
  T* block_;
};

}  // namespace detail
}  // namespace kx
