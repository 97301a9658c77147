// Captures the texts of AfxMessageBox while the object lives (the handler is
// process-wide; tests that use it run one at a time).
#pragma once

#include <string>
#include <vector>

#include "kxkernel/afx/msgbox.h"

namespace kxtest {

class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  const std::vector<std::wstring>& texts() const;

 private:
  AfxMessageBoxHandler previous_;
};

}  // namespace kxtest
