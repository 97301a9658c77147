// Fuzz target: whatever the reader accepts, the compact writer writes back as
// a document that reads as the same tree (reals up to the 16 digits they are
// written with), and FastWriterFile writes exactly the bytes of FastWriter.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "kxkernel/json/json.h"

namespace {

// Equal, with reals compared to the precision of the "%#.16g" form.
bool SameTree(const Json::Value& a, const Json::Value& b) {
  if (a.type() == Json::realValue && b.type() == Json::realValue) {
    double x = a.asDouble(), y = b.asDouble();
    return x == y || std::fabs(x - y) <= 1e-15 * std::fmax(std::fabs(x), std::fabs(y));
  }
  if (a.type() != b.type()) return false;
  if (a.type() == Json::arrayValue) {
    if (a.size() != b.size()) return false;
    for (Json::UInt i = 0; i < a.size(); ++i)
      if (!SameTree(a[i], b[i])) return false;
    return true;
  }
  if (a.type() == Json::objectValue) {
    if (a.getMemberNames() != b.getMemberNames()) return false;
    for (const std::string& name : a.getMemberNames())
      if (!SameTree(a[name], b[name])) return false;
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(begin, begin + size, root, false)) return 0;

  Json::FastWriter fast;
  std::string text = fast.write(root);
  std::ostringstream stream;
  Json::FastWriterFile file;
  file.write(stream, root);
  if (stream.str() != text) __builtin_trap();

  Json::Value again;
  Json::Reader rereader;
  if (!rereader.parse(text, again, false)) __builtin_trap();
  if (!SameTree(root, again)) __builtin_trap();

  // The styled form reads back as the same tree too.
  Json::Value styled;
  if (!rereader.parse(root.toStyledString(), styled, false)) __builtin_trap();
  if (!SameTree(root, styled)) __builtin_trap();
  return 0;
}
