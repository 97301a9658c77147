// Device contexts, fonts and text measuring.
//
// A device context here is a measuring context: it has a selected font and
// measures text in logical units equal to pixels (96 pixels to the inch). Its
// first font is the default one: the font fontconfig chooses for "sans-serif",
// 16 pixels from ascent to descent. Fonts are matched with fontconfig by face
// name, weight and italic; a face name the system lacks gives the nearest font
// fontconfig offers. Text is measured with FreeType: the sum of the glyphs'
// advance widths rounded to whole pixels, with no kerning; a character the font
// lacks counts with the width of the font's missing-glyph box.
//
// Font heights follow LOGFONT: a positive height is the cell height (ascent
// plus descent), a negative one the character (em) height, 0 the default 16.
// A font may be deleted while a context still has it selected; it lives until
// the context lets it go. Handles are checked: a handle that is not a live
// object fails (ERROR_INVALID_HANDLE). Any thread may use these calls; calls
// on one context should come from one thread at a time.
#pragma once

#include "kxkernel/export.h"
#include "kxkernel/win32/types.h"

#if defined(KX_WIN32_STANDIN)
#include "kxkernel/win32/standin_begin.h"

typedef void* HGDIOBJ;

struct SIZE {
  LONG cx;
  LONG cy;
};
typedef SIZE* LPSIZE;

#define LF_FACESIZE 32

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// A new measuring context with the default font; `reference` is not used.
// Null only when memory runs out.
KX_API HDC CreateCompatibleDC(HDC reference);
// Releases the context (and its hold on the selected font).
KX_API BOOL DeleteDC(HDC dc);
// LOGPIXELSX / LOGPIXELSY give 96; any other index 0.
KX_API int GetDeviceCaps(HDC dc, int index);

// A font; null when no font file can be found (ERROR_FILE_NOT_FOUND) or the
// description is null (ERROR_INVALID_PARAMETER).
KX_API HFONT CreateFontIndirectW(const LOGFONTW* description);
KX_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strike_out, DWORD char_set,
                         DWORD out_precision, DWORD clip_precision, DWORD quality,
                         DWORD pitch_and_family, LPCWSTR face_name);
// Selects a font into the context and returns the one it replaces; null for a
// bad context or font.
KX_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a font handle (the font itself lives while a context has it
// selected). The default font cannot be deleted: TRUE, nothing happens.
KX_API BOOL DeleteObject(HGDIOBJ object);

// Width and height of the first `count` characters of `text` in the context's
// font. An empty text (count 0) gives width 0 and height 0. FALSE, with *size
// unchanged, for a bad context, a negative count, a null text with a count
// above 0, a null size, or a context whose font has no font file.
KX_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// Metrics of the context's font (heights, average and widest advance, weight);
// FALSE with *metrics unchanged for a bad context or a null pointer.
KX_API BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);

#include "kxkernel/win32/standin_end.h"
#endif  // KX_WIN32_STANDIN
