// A Json tree built in code far deeper than the reader's nesting limit (and
// than any stack would take by recursion): arrays and objects in turn, each
// holding the next level, the deepest a 1.
#pragma once

#include <string>

#include "kxkernel/json/json.h"

namespace kxtest {

inline Json::Value DeepJsonTree(int depth) {
  Json::Value root;
  Json::Value* level = &root;
  for (int i = 0; i < depth; ++i) level = i % 2 == 0 ? &(*level)[0u] : &(*level)["k"];
  *level = 1;
  return root;
}

// Its compact text, as FastWriter writes it (without the final "\n").
inline std::string DeepJsonText(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += "1";
  for (int i = depth - 1; i >= 0; --i) text += i % 2 == 0 ? "]" : "}";
  return text;
}

}  // namespace kxtest
