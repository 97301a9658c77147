// CDC and CFont over the measuring contexts and fonts of the platform layer.
#include "kxkernel/afx/dc.h"

#include <cstring>
#include <cwchar>

// Owns GDI font and device context handles and measures text through them. A font holds at most
// one handle: every creation path deletes the old one first, and destruction deletes the last. A
// CDC keeps an output handle and an attribute handle. Attach points both at one context, text
// measuring reads the attribute handle, and Detach clears both together with the remembered font.
CFont::~CFont() { DeleteObject(); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* description) {
  DeleteObject();
  m_hObject = ::CreateFontIndirectW(description);
  return m_hObject ? TRUE : FALSE;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight,
                       BYTE italic, BYTE underline, BYTE strike_out, BYTE char_set,
                       BYTE out_precision, BYTE clip_precision, BYTE quality,
                       BYTE pitch_and_family, LPCWSTR face_name) {
  DeleteObject();
  m_hObject = ::CreateFontW(height, width, escapement, orientation, weight, italic, underline,
                            strike_out, char_set, out_precision, clip_precision, quality,
                            pitch_and_family, face_name);
  return m_hObject ? TRUE : FALSE;
}

BOOL CFont::CreatePointFont(int point_size, LPCWSTR face_name, CDC* dc) {
  // Without a context to ask, or with one reporting no usable resolution, 96 dots per inch is
  // assumed.
  int dpi = dc && dc->m_hAttribDC ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
  if (dpi <= 0) dpi = 96;
  LOGFONTW description;
  std::memset(&description, 0, sizeof(description));
  // Tenths of a point to pixels, rounded; negative: the character height.
  long long tenths = static_cast<long long>(point_size) * dpi;
  // Adding half the divisor rounds to nearest: 100 tenths at 96 dpi is 9600, plus 360 is 9960, and
  // dividing by 720 gives 13, stored as -13.
  description.lfHeight = -static_cast<LONG>((tenths + (tenths >= 0 ? 360 : -360)) / 720);
  if (face_name) {
    size_t n = std::wcslen(face_name);
    // A longer name is cut to leave one element, already zeroed, as the terminator.
    if (n >= LF_FACESIZE) n = LF_FACESIZE - 1;
    std::memcpy(description.lfFaceName, face_name, n * sizeof(wchar_t));
  }
  return CreateFontIndirect(&description);
}

BOOL CFont::DeleteObject() {
  if (!m_hObject) return FALSE;
  BOOL ok = ::DeleteObject(m_hObject);
  m_hObject = nullptr;
  return ok;
}

CDC::~CDC() {
  if (m_hDC) ::DeleteDC(Detach());
}

// The argument is ignored, and an object that already holds a context refuses.
BOOL CDC::CreateCompatibleDC(CDC*) {
  if (m_hDC) return FALSE;
  HDC dc = ::CreateCompatibleDC(nullptr);
  return dc ? Attach(dc) : FALSE;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

BOOL CDC::Attach(HDC dc) {
  if (!dc || m_hDC) return FALSE;
  m_hDC = dc;
  m_hAttribDC = dc;
  m_pSelectedFont = nullptr;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  m_hAttribDC = nullptr;
  m_pSelectedFont = nullptr;
  return dc;
}

CFont* CDC::SelectObject(CFont* font) {
  if (!font || !font->m_hObject) return nullptr;
  HGDIOBJ selected = nullptr;
  if (m_hDC) selected = ::SelectObject(m_hDC, font->m_hObject);
  if (m_hAttribDC && m_hAttribDC != m_hDC) selected = ::SelectObject(m_hAttribDC, font->m_hObject);
  if (!selected) return nullptr;
  CFont* previous = m_pSelectedFont;
  // Only the address is kept, so the font must outlive its selection. Null is returned both on
  // failure and for a first selection.
  m_pSelectedFont = font;
  return previous;
}

CSize CDC::GetTextExtent(const CString& text) const {
  return GetTextExtent(text.GetString(), text.GetLength());
}

CSize CDC::GetTextExtent(LPCWSTR text, int count) const {
  SIZE size = {0, 0};
  if (!::GetTextExtentPoint32W(m_hAttribDC, text, count, &size)) return CSize();
  return CSize(size);
}

BOOL CDC::GetTextMetrics(TEXTMETRICW* metrics) const {
  return ::GetTextMetricsW(m_hAttribDC, metrics);
}

int CDC::GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC ? m_hDC : m_hAttribDC, index); }
