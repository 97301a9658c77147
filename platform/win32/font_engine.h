// Fonts matched with fontconfig and measured with FreeType (internal).
#pragma once

#include <memory>

#include "kxkernel/win32/gdi.h"

namespace kx {
namespace detail {

class FontFace;

// One font at one size. Measuring is serialised inside (FreeType faces are
// not thread-safe).
class Font {
 public:
  // The font for a LOGFONT; null when fontconfig finds no font file.
  static std::shared_ptr<Font> Create(const LOGFONTW& description);
  ~Font();

  // Sum of the rounded advance widths of `count` characters.
  long Width(const wchar_t* text, int count) const;
  long Height() const { return ascent_ + descent_; }
  void Metrics(TEXTMETRICW* metrics) const;

 private:
  Font() = default;
  std::unique_ptr<FontFace> face_;
  long ascent_ = 0;
  long descent_ = 0;
  long average_width_ = 0;
  long max_width_ = 0;
  long weight_ = FW_NORMAL;
  bool italic_ = false;
};

}  // namespace detail
}  // namespace kx
