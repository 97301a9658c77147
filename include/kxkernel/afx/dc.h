// CDC, CFont and CSize: the device context classes used to measure text.
//
// A CDC wraps two device handles as MFC's does: m_hDC, where output goes, and
// m_hAttribDC, the attribute device that answers measuring queries (text
// extent, metrics). CreateCompatibleDC makes one measuring context and uses it
// as both. Fonts are selected into both handles. A CDC that holds a context it
// made or attached deletes it when destroyed.
//
// CFont owns its font handle and deletes it when destroyed; a font may be
// destroyed while still selected (the context keeps the font until it selects
// another). Neither class is copyable; each object serves one thread at a time.
#pragma once

#include "kxkernel/afx/cstring.h"
#include "kxkernel/export.h"
#include "kxkernel/win32/gdi.h"
#include "kxkernel/win32/types.h"

class KX_API CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int x, int y) : SIZE{x, y} {}
  CSize(SIZE size) : SIZE(size) {}  // NOLINT: implicit as in MFC
  bool operator==(const SIZE& other) const { return cx == other.cx && cy == other.cy; }
  bool operator!=(const SIZE& other) const { return !(*this == other); }
};

class KX_API CFont {
 public:
  CFont() = default;
  virtual ~CFont();
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;

  // Each returns FALSE (and holds no font) when the font cannot be made; a
  // font held before is deleted first.
  BOOL CreateFontIndirect(const LOGFONTW* description);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight,
                  BYTE italic, BYTE underline, BYTE strike_out, BYTE char_set,
                  BYTE out_precision, BYTE clip_precision, BYTE quality, BYTE pitch_and_family,
                  LPCWSTR face_name);
  // `point_size` in tenths of a point, converted to pixels at the context's
  // vertical resolution (96 per inch without a context).
  BOOL CreatePointFont(int point_size, LPCWSTR face_name, class CDC* dc = nullptr);
  BOOL DeleteObject();

  HFONT GetSafeHandle() const { return m_hObject; }
  operator HFONT() const { return m_hObject; }  // NOLINT

  HFONT m_hObject = nullptr;
};

class KX_API CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A new measuring context (the reference context is not needed); FALSE when
  // one cannot be made or this CDC already holds one.
  BOOL CreateCompatibleDC(CDC* reference);
  // Deletes the context this CDC holds; FALSE when it holds none.
  BOOL DeleteDC();
  // Takes `dc` as both handles; FALSE for a null handle or when one is held.
  BOOL Attach(HDC dc);
  // Gives up the handles without deleting them and returns m_hDC.
  HDC Detach();
  void SetAttribDC(HDC dc) { m_hAttribDC = dc; }
  void SetOutputDC(HDC dc) { m_hDC = dc; }
  void ReleaseAttribDC() { m_hAttribDC = nullptr; }
  void ReleaseOutputDC() { m_hDC = nullptr; }
  HDC GetSafeHdc() const { return m_hDC; }

  // Selects the font into both handles and returns the font selected before
  // through this CDC (null when it was the context's own first font).
  CFont* SelectObject(CFont* font);
  // Measured on the attribute device; (0, 0) when it fails.
  CSize GetTextExtent(const CString& text) const;
  CSize GetTextExtent(LPCWSTR text, int count) const;
  BOOL GetTextMetrics(TEXTMETRICW* metrics) const;
  int GetDeviceCaps(int index) const;

  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;

 private:
  CFont* m_pSelectedFont = nullptr;
};
