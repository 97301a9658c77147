// The readable description of a version record, piece by piece.
#include <cwchar>

#include "kxkernel/fun/system.h"

namespace KxKernel {
namespace Fun {

namespace {

// The first piece replaces the description; later pieces are appended.
class Pieces {
 public:
  // Keeps a reference, so pieces go straight into the caller's string. Until the first Add that
  // string keeps its old text, and it stays unchanged when no piece is added.
  explicit Pieces(CString& description) : description_(description) {}
  void Add(const CString& piece) {
    if (first_)
      description_ = piece;
    else
      description_ += piece;
    first_ = false;
  }

 private:
  CString& description_;
  bool first_ = true;
};

// The service-pack text, which a record need not terminate.
CString ServicePackText(const OSVERSIONINFOEXW& info) {
  // The capacity is in characters, not bytes, and bounds wcsnlen when the array is full and holds
  // no terminator.
  const size_t capacity = sizeof(info.szCSDVersion) / sizeof(info.szCSDVersion[0]);
  return CString(info.szCSDVersion, static_cast<int>(wcsnlen(info.szCSDVersion, capacity)));
}

// The second character of the service-pack text, 0 when it is shorter.
wchar_t SecondServicePackChar(const OSVERSIONINFOEXW& info) {
  // The first character is tested first because in an empty text the one after the terminator is
  // not part of the text.
  return info.szCSDVersion[0] ? info.szCSDVersion[1] : L'\0';
}

void DescribeWindows9x(const OSVERSIONINFOEXW& info, Pieces& pieces) {
  // Other major versions add no piece, so the description stays as the caller passed it; the same
  // holds for an unlisted minor version below.
  if (info.dwMajorVersion != 4) return;
  const wchar_t second = SecondServicePackChar(info);
  switch (info.dwMinorVersion) {
    case 0:
      pieces.Add(L"Microsoft Windows 95 ");
      if (second == 0x42 || second == 0x43) pieces.Add(L"OSR2 ");
      break;
    case 10:
      pieces.Add(L"Microsoft Windows 98 ");
      if (second == 0x41) pieces.Add(L"SE ");
      break;
    case 90:
      pieces.Add(L"Microsoft Windows Me ");
      break;
    default:
      break;
  }
}

// A product type that is neither workstation nor server adds no edition, and the description goes
// on with the service pack and build.
void AddEditionFromRecord(const OSVERSIONINFOEXW& info, Pieces& pieces) {
  if (info.wProductType == VER_NT_WORKSTATION) {
    pieces.Add((info.wSuiteMask & VER_SUITE_PERSONAL) ? L"Personal " : L"Professional ");
  } else if (info.wProductType == VER_NT_SERVER) {
    // Suite bits can be set together, so the order decides: a record with both the datacenter and
    // the enterprise bit is named DataCenter Server.
    if (info.wSuiteMask & VER_SUITE_DATACENTER)
      pieces.Add(L"DataCenter Server ");
    else if (info.wSuiteMask & VER_SUITE_ENTERPRISE)
      pieces.Add(L"Advanced Server ");
    else
      pieces.Add(L"Server ");
  }
}

// Used for records of the short form, which carry no product type or suite mask. Case is ignored,
// and an empty or unknown text adds no edition.
void AddEditionFromProductType(const CString& product_type, Pieces& pieces) {
  if (product_type.CompareNoCase(L"WINNT") == 0)
    pieces.Add(L"Professional ");
  else if (product_type.CompareNoCase(L"LANMANNT") == 0)
    pieces.Add(L"Server ");
  else if (product_type.CompareNoCase(L"SERVERNT") == 0)
    pieces.Add(L"Advanced Server ");
}

void DescribeWindowsNT(const OSVERSIONINFOEXW& info, bool extended_record,
                       const CString& product_type, Pieces& pieces) {
  const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
  // Versions above 5.1 match no branch and get no name, so their description starts with the
  // edition, or with the service-pack text and build if no edition is added.
  if (major <= 4)
    pieces.Add(L"Microsoft Windows NT ");
  else if (major == 5 && minor == 0)
    pieces.Add(L"Microsoft Windows 2000 ");
  else if (major == 5 && minor == 1)
    pieces.Add(L"Microsoft Windows XP ");

  if (extended_record)
    AddEditionFromRecord(info, pieces);
  else
    AddEditionFromProductType(product_type, pieces);

  // Only the low 16 bits are printed, which keeps the number within 0 to 65535.
  const int build = static_cast<int>(info.dwBuildNumber & 0xFFFF);
  CString part;
  // Up to major 4 the name carries no number, so the version is written out, as in "version 4.0
  // Service Pack 6 (Build 1381)". From 5 on only the service pack and build follow, and without a
  // service pack this piece begins with a blank.
  if (major <= 4)
    part.Format(L"version %d.%d %s (Build %d)", static_cast<int>(major), static_cast<int>(minor),
                ServicePackText(info).GetString(), build);
  else
    part.Format(L"%s (Build %d)", ServicePackText(info).GetString(), build);
  pieces.Add(part);
}

}  // namespace

void BuildSystemVersionDescription(const OSVERSIONINFOEXW& info, bool extended_record,
                                   CString const& product_type, CString& description) {
  // A new Pieces for each call makes the first piece replace text left from an earlier call. A
  // 4.10 record whose second service-pack character is 0x41 gives "Microsoft Windows 98 " and then
  // "SE ", with the closing blank kept.
  Pieces pieces(description);
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      pieces.Add(L"Microsoft Win32s ");
      break;
    case VER_PLATFORM_WIN32_WINDOWS:
      DescribeWindows9x(info, pieces);
      break;
    case VER_PLATFORM_WIN32_NT:
      DescribeWindowsNT(info, extended_record, product_type, pieces);
      break;
    // An unknown platform id leaves the description untouched.
    default:
      break;
  }
}

}  // namespace Fun
}  // namespace KxKernel
