// A block handed out by the text conversions, owned for one scope (internal).
// At the end of the scope it is unregistered and released with delete[], as
// the allocation registry's convention asks, also when the scope is left by an
// exception. The release is recorded under the owning unit's file and line
// (pass __FILE__ and __LINE__), not under this header.
#pragma once

#include "kxkernel/kxmemorymanager.h"

namespace kx {
namespace detail {

template <class T>
class RegisteredBlock {
 public:
  RegisteredBlock(T* block, const char* file, int line) : block_(block), file_(file), line_(line) {}
  ~RegisteredBlock() {
    CKxMemoryManager::Instance()->RemoveMemoryInfo(block_, file_, line_);
    delete[] block_;
  }
  RegisteredBlock(const RegisteredBlock&) = delete;
  RegisteredBlock& operator=(const RegisteredBlock&) = delete;
  T* get() const { return block_; }

 private:
  T* block_;
  const char* file_;
  int line_;
};

}  // namespace detail
}  // namespace kx
