// Measuring contexts and font handles. A handle is the address of a registry
// entry; the registry is checked before any handle is used.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "font_engine.h"
#include "kxkernel/win32/error.h"
#include "kxkernel/win32/gdi.h"

namespace {

// Windows-style font and context handles are kept in one mutex-guarded registry that owns the
// objects and is keyed by their addresses. A context starts with the shared default font,
// SelectObject swaps in another, and the measuring calls fetch the context's font under the lock
// but measure after releasing it. Fonts are held by shared pointers, so deleting a font handle
// does not take the font from a context or from a measurement in progress. Where both locks are
// needed, the registry's is taken before the font engine's.
struct FontObject {
  std::shared_ptr<kx::detail::Font> font;  // null when no font file was found
  bool is_default = false;
};

// Holds its own reference to the font. The handle is kept only to be returned by SelectObject and
// may outlive its registry entry.
struct DeviceContext {
  HGDIOBJ font_handle = nullptr;
  std::shared_ptr<kx::detail::Font> font;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<void*, std::unique_ptr<FontObject>> fonts;
  std::unordered_map<void*, std::unique_ptr<DeviceContext>> contexts;
  // Points into `fonts` without owning; DeleteObject keeps that entry, so the pointer stays valid.
  FontObject* default_font = nullptr;
};

// Allocated once and not deleted, so calls made during static destruction still find it.
Registry& Objects() {
  static auto* registry = new Registry();
  return *registry;
}

// The default font's handle; the caller holds the registry lock.
FontObject* DefaultFont(Registry& r) {
  if (!r.default_font) {
    LOGFONTW description;
    // A zeroed description makes Font::Create use its defaults: the sans-serif family, a cell
    // height of 16 and normal weight.
    std::memset(&description, 0, sizeof(description));
    auto object = std::make_unique<FontObject>();
    // May be null when no file is found. The entry is registered all the same and the search is
    // not repeated.
    object->font = kx::detail::Font::Create(description);
    object->is_default = true;
    r.default_font = object.get();
    // std::move is only a cast, so the key is still read from a full pointer.
    r.fonts.emplace(object.get(), std::move(object));
  }
  return r.default_font;
}

// The caller holds the registry lock, and the result is valid only while it does. The handle is
// looked up, not dereferenced.
DeviceContext* FindContext(Registry& r, HDC dc) {
  auto it = r.contexts.find(dc);
  return it == r.contexts.end() ? nullptr : it->second.get();
}

// The context's font, kept alive for the caller; null (with the last error
// set) for a bad context or one without a font file.
std::shared_ptr<kx::detail::Font> ContextFont(HDC dc) {
  Registry& r = Objects();
  std::lock_guard<std::mutex> lock(r.mutex);
  DeviceContext* context = FindContext(r, dc);
  if (!context) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!context->font) SetLastError(ERROR_FILE_NOT_FOUND);
  return context->font;
}

}  // namespace

// The argument is ignored. Without a default font the context is still made, and measuring with it
// fails with ERROR_FILE_NOT_FOUND until a font is selected.
HDC CreateCompatibleDC(HDC) {
  Registry& r = Objects();
  // The default font is opened once, under the lock, so every context starts
  // with the same font object.
  std::lock_guard<std::mutex> lock(r.mutex);
  FontObject* font = DefaultFont(r);
  auto context = std::make_unique<DeviceContext>();
  context->font_handle = font;
  context->font = font->font;
  HDC handle = reinterpret_cast<HDC>(context.get());
  r.contexts.emplace(context.get(), std::move(context));
  return handle;
}

BOOL DeleteDC(HDC dc) {
  Registry& r = Objects();
  // Declared before the lock so that it is destroyed after the unlock; the last reference to a
  // font may go with it, and ~Font waits for the font mutex.
  std::unique_ptr<DeviceContext> doomed;
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.contexts.find(dc);
  if (it == r.contexts.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  doomed = std::move(it->second);
  r.contexts.erase(it);
  return TRUE;
}

// The context is not checked: both resolutions are 96 for any handle, and other indexes give 0.
int GetDeviceCaps(HDC dc, int index) {
  return index == LOGPIXELSX || index == LOGPIXELSY ? 96 : 0;
}

HFONT CreateFontIndirectW(const LOGFONTW* description) {
  if (!description) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Done before the registry lock is taken, so matching and opening a file does not hold up other
  // handle calls.
  std::shared_ptr<kx::detail::Font> font = kx::detail::Font::Create(*description);
  if (!font) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto object = std::make_unique<FontObject>();
  object->font = std::move(font);
  HFONT handle = reinterpret_cast<HFONT>(object.get());
  Registry& r = Objects();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.fonts.emplace(object.get(), std::move(object));
  return handle;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strike_out, DWORD char_set,
                  DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face_name) {
  LOGFONTW d;
  std::memset(&d, 0, sizeof(d));
  d.lfHeight = height;
  d.lfWidth = width;
  d.lfEscapement = escapement;
  d.lfOrientation = orientation;
  d.lfWeight = weight;
  d.lfItalic = static_cast<BYTE>(italic);
  d.lfUnderline = static_cast<BYTE>(underline);
  d.lfStrikeOut = static_cast<BYTE>(strike_out);
  d.lfCharSet = static_cast<BYTE>(char_set);
  d.lfOutPrecision = static_cast<BYTE>(out_precision);
  d.lfClipPrecision = static_cast<BYTE>(clip_precision);
  d.lfQuality = static_cast<BYTE>(quality);
  d.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  if (face_name) {
    size_t n = std::wcslen(face_name);
    // A long name is cut to leave the last element zero as terminator. A null name leaves the
    // field empty, which selects the sans-serif family.
    if (n >= LF_FACESIZE) n = LF_FACESIZE - 1;
    std::memcpy(d.lfFaceName, face_name, n * sizeof(wchar_t));
  }
  return CreateFontIndirectW(&d);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Registry& r = Objects();
  std::shared_ptr<kx::detail::Font> released;  // dropped after the lock is let go
  std::lock_guard<std::mutex> lock(r.mutex);
  DeviceContext* context = FindContext(r, dc);
  auto font = r.fonts.find(object);
  // Both handles are checked before anything changes, so a failed call leaves the context as it
  // was.
  if (!context || font == r.fonts.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // If this font's handle was deleted meanwhile, the value returned is no longer registered and
  // selecting it again fails.
  HGDIOBJ previous = context->font_handle;
  released = std::move(context->font);
  context->font_handle = object;
  context->font = font->second->font;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  Registry& r = Objects();
  std::unique_ptr<FontObject> doomed;
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.fonts.find(object);
  if (it == r.fonts.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Deleting the default font reports success but keeps it, since later contexts share it.
  if (it->second->is_default) return TRUE;
  doomed = std::move(it->second);
  r.fonts.erase(it);
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  // Null text is accepted when count is 0.
  if (count < 0 || (!text && count > 0) || !size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This reference keeps the font alive if another thread deletes its handle or context during
  // measuring.
  std::shared_ptr<kx::detail::Font> font = ContextFont(dc);
  if (!font) return FALSE;
  // No text measures no line: Windows gives 0 for both sides of an empty text.
  size->cx = static_cast<LONG>(font->Width(text, count));
  size->cy = count == 0 ? 0 : static_cast<LONG>(font->Height());
  return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  if (!metrics) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<kx::detail::Font> font = ContextFont(dc);
  if (!font) return FALSE;
  font->Metrics(metrics);
  return TRUE;
}
