// Json::Features: which relaxations of strict JSON a Reader accepts.
//
// A plain value object, safe to copy; it carries no state between parses.
#pragma once

#include "kxkernel/export.h"

namespace Json {

class KX_API Features {
 public:
  // Everything allowed: comments and any value as the document root. Same as
  // a default-constructed object.
  static Features all();

  // Strict JSON: no comments, and the root must be an array or an object.
  static Features strictMode();

  Features();

  bool allowComments_;  // "/* */" and "//" comments between tokens; default true
  bool strictRoot_;     // root must be an array or an object; default false
};

}  // namespace Json
