// Captures the texts of AfxMessageBox for the lifetime of the object. Message
// boxes may come from pool threads, so the texts are kept under a lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kxkernel/afx/msgbox.h"

class MessageCapture {
 public:
  MessageCapture() { previous_ = AfxSetMessageBoxHandler(&Handler); }
  ~MessageCapture() {
    AfxSetMessageBoxHandler(previous_);
    std::lock_guard<std::mutex> lock(Mu());
    Texts().clear();
  }

  std::vector<std::wstring> texts() const {
    std::lock_guard<std::mutex> lock(Mu());
    return Texts();
  }

 private:
  static int Handler(const wchar_t* text, UINT type, UINT) {
    std::lock_guard<std::mutex> lock(Mu());
    Texts().push_back(text ? text : L"");
    return IDOK;
  }
  static std::mutex& Mu() {
    static std::mutex mu;
    return mu;
  }
  static std::vector<std::wstring>& Texts() {
    static std::vector<std::wstring> texts;
    return texts;
  }
  AfxMessageBoxHandler previous_;
};
