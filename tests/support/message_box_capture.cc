/*
 * Swaps in a message box handler that appends each text to one process-wide list, from which
 * callers get copies. The previous handler is kept for the destructor to restore.
 */
#include "support/message_box_capture.h"

#include <mutex>

#include "support/utf8_text.h"

namespace kxtest {

namespace {

std::mutex g_mutex;
std::vector<std::wstring> g_texts;

int Record(const wchar_t* text, UINT, UINT) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A std::wstring cannot be built from null, so a null text is recorded as empty.
  g_texts.push_back(text ? text : L"");
  return IDOK;
}

}  // namespace

MessageBoxCapture::MessageBoxCapture() {
  clear();
  previous_ = AfxSetMessageBoxHandler(&Record);
}

MessageBoxCapture::~MessageBoxCapture() {
  AfxSetMessageBoxHandler(previous_);
  clear();
}

std::vector<std::wstring> MessageBoxCapture::texts() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_texts;
}

std::vector<std::string> MessageBoxCapture::utf8_texts() const {
  std::vector<std::string> out;
  for (const std::wstring& text : texts()) out.push_back(Utf8(text.c_str()));
  return out;
}

void MessageBoxCapture::clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_texts.clear();
}

}  // namespace kxtest
