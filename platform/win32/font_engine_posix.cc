// Font matching (fontconfig) and advance widths (FreeType). Vertical metrics
// come from the font's Windows ascent and descent (the OS/2 table), or from its
// horizontal header when it has none, scaled from font units, so the cell
// height of a font asked with a positive height is exactly that height.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "font_engine.h"
#include "text/utf_codec.h"

namespace kx {
namespace detail {

namespace {

// Each font is built once in Font::Create: fontconfig picks a file, FreeType opens it, the
// vertical metrics are worked out in font units, and only then is the face given its pixel size.
// Measuring afterwards goes through FontFace, which remembers glyph advances at that one size. One
// process-wide mutex guards the library, the faces and the advance caches, so creating, measuring
// and destroying fonts exclude each other.
constexpr long kDefaultCellHeight = 16;

// Not recursive: code that holds it must not destroy a Font, whose destructor takes it too.
std::mutex& FontMutex() {
  static std::mutex mutex;
  return mutex;
}

// The process's FreeType library, made on first use and kept to the end.
FT_Library Library() {
  // A failed start is remembered as null, and Font::Create then gives null for every request.
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) made = nullptr;
    return made;
  }();
  return library;
}

std::string FaceNameUtf8(const LOGFONTW& description) {
  // The length is bounded by the array, since a name that fills it has no terminator.
  size_t length = 0;
  while (length < LF_FACESIZE && description.lfFaceName[length]) ++length;
  return kx::detail::WideToUtf8String(description.lfFaceName, length);
}

// The font file (and face index) fontconfig offers for the description.
bool MatchFontFile(const LOGFONTW& description, std::string* file, int* index) {
  static const bool initialised = FcInit() == FcTrue;
  if (!initialised) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  std::string family = FaceNameUtf8(description);
  if (family.empty()) family = "sans-serif";
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  int weight = description.lfWeight > 0 ? static_cast<int>(description.lfWeight) : FW_NORMAL;
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, description.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must run before FcFontMatch, which expects a pattern completed with the
  // configuration's rules and the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  // The path belongs to the match, so it is copied into *file before the match is destroyed.
  bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  if (found) {
    *file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace

// Owns the FreeType face. Its methods and its destructor need FontMutex held by the caller.
class FontFace {
 public:
  explicit FontFace(FT_Face face) : face_(face) {}
  ~FontFace() { FT_Done_Face(face_); }
  FT_Face get() const { return face_; }
  // Rounded advance of a character, cached per glyph.
  long Advance(wchar_t ch) {
    // Characters the font lacks map to glyph 0 and so share one cache entry.
    FT_UInt glyph = FT_Get_Char_Index(face_, static_cast<FT_ULong>(ch));
    auto it = advances_.find(glyph);
    if (it != advances_.end()) return it->second;
    long advance = 0;
    // Advances are in 1/64 pixel; adding 32 before the shift rounds to the nearest pixel, so 480
    // (7.5 pixels) gives 512 >> 6 = 8. A glyph that fails to load is cached with advance 0.
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0)
      advance = (face_->glyph->advance.x + 32) >> 6;
    advances_.emplace(glyph, advance);
    return advance;
  }

 private:
  FT_Face face_;
  std::unordered_map<FT_UInt, long> advances_;
};

std::shared_ptr<Font> Font::Create(const LOGFONTW& description) {
  std::lock_guard<std::mutex> lock(FontMutex());
  std::string file;
  int index = 0;
  if (!Library() || !MatchFontFile(description, &file, &index)) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(Library(), file.c_str(), index, &face) != 0) return nullptr;
  // Both failure returns come before this object exists, because ~Font locks the mutex held here.
  std::shared_ptr<Font> font(new Font());
  font->face_.reset(new FontFace(face));

  double units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  // FreeType gives the descender as a negative number below the baseline; it is negated so that up
  // + down is the cell height.
  double up = face->ascender, down = -face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      up = os2->usWinAscent;
      down = os2->usWinDescent;
    }
  }
  if (up + down <= 0) {
    up = units * 0.8;
    down = units * 0.2;
  }
  long height = description.lfHeight;
  double em = 0;
  if (height == 0) height = kDefaultCellHeight;
  // A positive height is the whole cell, a negative one the em size. With 1000 units, up 900 and
  // down 300, height 20 gives ascent 15, descent 5 and an em of 16.67; height -20 gives em 20,
  // ascent 18, descent 6 and a cell of 24.
  if (height > 0) {
    em = height * units / (up + down);
    font->ascent_ = std::lround(height * up / (up + down));
    // Taken by subtraction, so rounding cannot make the two parts miss the requested height.
    font->descent_ = height - font->ascent_;
  } else {
    em = -static_cast<double>(height);
    font->ascent_ = std::lround(up * em / units);
    font->descent_ = std::lround(down * em / units);
  }
  // At 72 dpi one point is one pixel, so em * 64 is the pixel size in 1/64 units. This must
  // precede the first Advance call and the use of x_scale below, which both depend on the size.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
  font->weight_ = description.lfWeight > 0 ? description.lfWeight : FW_NORMAL;
  font->italic_ = description.lfItalic != 0;
  font->average_width_ = font->face_->Advance(L'x');
  font->max_width_ = (FT_MulFix(face->max_advance_width, face->size->metrics.x_scale) + 32) >> 6;
  return font;
}

Font::~Font() {
  std::lock_guard<std::mutex> lock(FontMutex());
  // Reset here because members are destroyed after the body, when the lock is already released.
  face_.reset();
}

// A count of zero or less gives 0 without reading the text.
long Font::Width(const wchar_t* text, int count) const {
  std::lock_guard<std::mutex> lock(FontMutex());
  long width = 0;
  for (int i = 0; i < count; ++i) width += face_->Advance(text[i]);
  return width;
}

// Takes no lock: it reads only fields that Create set before handing out the font. Fields not
// assigned here stay zero.
void Font::Metrics(TEXTMETRICW* metrics) const {
  std::memset(metrics, 0, sizeof(*metrics));
  metrics->tmHeight = static_cast<LONG>(Height());
  metrics->tmAscent = static_cast<LONG>(ascent_);
  metrics->tmDescent = static_cast<LONG>(descent_);
  metrics->tmAveCharWidth = static_cast<LONG>(average_width_);
  metrics->tmMaxCharWidth = static_cast<LONG>(max_width_);
  metrics->tmWeight = static_cast<LONG>(weight_);
  metrics->tmItalic = italic_ ? 1 : 0;
  metrics->tmDigitizedAspectX = 96;
  metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = L' ';
  metrics->tmLastChar = 0xFFFF;
  metrics->tmDefaultChar = L'?';
  metrics->tmBreakChar = L' ';
  metrics->tmCharSet = DEFAULT_CHARSET;
}

}  // namespace detail
}  // namespace kx
