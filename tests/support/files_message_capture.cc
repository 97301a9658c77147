/*
 * Swaps in a message box handler that records each text in one shared list and answers IDOK; a new
 * capture empties that list first.
 */
#include "support/files_message_capture.h"

namespace kxtest {

namespace {
std::vector<std::wstring> g_texts;

int Record(const wchar_t* text, UINT, UINT) {
  g_texts.push_back(text ? text : L"");
  return IDOK;
}
}  // namespace

MessageCapture::MessageCapture() {
  g_texts.clear();
  previous_ = AfxSetMessageBoxHandler(Record);
}

MessageCapture::~MessageCapture() { AfxSetMessageBoxHandler(previous_); }

const std::vector<std::wstring>& MessageCapture::texts() const { return g_texts; }

}  // namespace kxtest
