// Captures the texts of AfxMessageBox while the object lives, answering each
// box with IDOK. The handler is process-wide, so one capture is alive at a
// time; boxes may come from pool threads, so the texts are kept under a lock.
#pragma once

#include <string>
#include <vector>

#include "kxkernel/afx/msgbox.h"

namespace kxtest {

class MessageBoxCapture {
 public:
  MessageBoxCapture();  // starts with no texts
  ~MessageBoxCapture();  // puts the previous handler back
  MessageBoxCapture(const MessageBoxCapture&) = delete;
  MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

  std::vector<std::wstring> texts() const;
  std::vector<std::string> utf8_texts() const;  // for readable assertions
  void clear();

 private:
  AfxMessageBoxHandler previous_;
};

}  // namespace kxtest
