// Fuzz target: Json::Reader::parse over arbitrary bytes, with the default and
// the strict features, through the three overloads, and the error messages.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "kxkernel/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  // The reader must stay inside [begin, begin + size): no terminator follows.
  Json::Value root;
  Json::Reader reader;
  bool ok = reader.parse(begin, begin + size, root, true);
  if (!ok && reader.getFormatedErrorMessages().empty()) __builtin_trap();

  Json::Reader strict(Json::Features::strictMode());
  Json::Value strictRoot;
  std::string text(begin, size);
  bool strictOk = strict.parse(text, strictRoot, true);
  // Strict mode only ever refuses more.
  if (strictOk && !ok) __builtin_trap();
  if (strictOk && strictRoot != root) __builtin_trap();

  std::istringstream in(text);
  Json::Value streamRoot;
  Json::Reader fromStream;
  if (fromStream.parse(in, streamRoot, false) != ok) __builtin_trap();
  if (ok) {
    // Walk the tree through the writers.
    Json::FastWriter fast;
    fast.write(root);
    root.toStyledString();
  }
  return 0;
}
