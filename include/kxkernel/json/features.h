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

  // No comments where a value is due, and the root must be an array or an
  // object. Reader.h lists the forms the reader accepts in every mode
  // (comments after a value or before a member name among them).
  static Features strictMode();

  Features();

  bool allowComments_;  // "/* */" and "//" comments between tokens; default true
  bool strictRoot_;     // root must be an array or an object; default false
};

}  // namespace Json
