// kxtool zip, zipdir, unzip, gzip, gunzip: archives and gzip buffers.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "kxkernel/kxkernel.h"
#include "tool_support.h"

namespace {

namespace stdfs = std::filesystem;

// Command-line paths are system paths in UTF-8; the library takes '\'.
using kxtool::LibraryPath;
using kxtool::ToUtf8;

// Runs a zip operation; errors of the zip kit become a message and status 1.
template <class F>
int RunReporting(const char* what, F operation) {
  try {
    // The operation runs inside the try, which is why the commands pass a lambda instead of a
    // finished result: an error thrown while the archive is being worked on ends up in the handler
    // below.
    int result = operation();
    std::printf("%s: %s\n", what, result == 1 ? "done" : "failed");
    return result == 1 ? 0 : 1;
  } catch (CException* e) {
    std::fprintf(stderr, "kxtool %s: %s\n", what, ToUtf8(e->GetErrorText()).c_str());
    // The exception was thrown as a pointer, in MFC style, and is released through its own
    // Delete(). The message must be taken from it before that.
    e->Delete();
    return 1;
  }
}

int RunZip(const kxtool::Args& args) {
  if (args.size() < 3) return kxtool::UsageError("zip");
  CStringArray files;
  for (size_t i = 2; i < args.size(); ++i) files.Add(LibraryPath(args[i]));
  CZipFileManager manager;
  return RunReporting("zip", [&] { return manager.ZipFiles(LibraryPath(args[1]), files, 0, 1); });
}

int RunZipDir(const kxtool::Args& args) {
  if (args.size() != 3) return kxtool::UsageError("zipdir");
  CZipFileManager manager;
  return RunReporting(
      "zipdir", [&] { return manager.ZipFolder(LibraryPath(args[1]), LibraryPath(args[2]), 0); });
}

// With just an archive and a folder everything is extracted; further arguments switch to the call
// that takes a list of stored names. Both go through RunReporting, so their messages and exit
// statuses agree.
int RunUnzip(const kxtool::Args& args) {
  if (args.size() < 3) return kxtool::UsageError("unzip");
  CZipFileManager manager;
  if (args.size() == 3) {
    return RunReporting("unzip", [&] {
      return manager.ExtractZipFile(LibraryPath(args[1]), LibraryPath(args[2]));
    });
  }
  CStringArray names;  // stored names, typed with '/' or '\'
  for (size_t i = 3; i < args.size(); ++i) names.Add(LibraryPath(args[i]));
  return RunReporting("unzip", [&] {
    return manager.ExtractZipFiles(LibraryPath(args[1]), LibraryPath(args[2]), names);
  });
}

int RunGzip(const kxtool::Args& args) {
  if (args.size() != 3) return kxtool::UsageError("gzip");
  std::string in;
  if (!kxtool::ReadFile(args[1], &in)) {
    std::fprintf(stderr, "kxtool gzip: cannot read %s\n", args[1].c_str());
    return 1;
  }
  // Room for incompressible data: the deflate block overhead and the wrapper.
  std::vector<unsigned char> out(in.size() + in.size() / 1000 + 1024);
  // Goes in as the room in out and comes back as the number of bytes written. For an input of
  // 1,000,000 bytes the room is 1,000,000 + 1,000 + 1,024 = 1,002,024.
  unsigned long length = out.size();
  // &in[0] gives the writable pointer needed here. It is valid for an empty file too, where it
  // points at the string's terminator and the size passed is 0.
  int rc = KxKernel::Fun::gzcompress(reinterpret_cast<unsigned char*>(&in[0]), in.size(),
                                     out.data(), &length);
  if (rc != 0) {
    std::fprintf(stderr, "kxtool gzip: gzcompress returned %d\n", rc);
    return 1;
  }
  std::printf("gzip: %zu -> %lu bytes\n", in.size(), length);
  // Writes length bytes and not the whole vector, whose tail is unused room.
  return kxtool::WriteFile(args[2], out.data(), length) ? 0 : 1;
}

// Tries a buffer size taken from the end of the file and starts again with a bigger one until the
// output leaves some room unused. The output file is written once, after a pass has succeeded.
int RunGunzip(const kxtool::Args& args) {
  if (args.size() != 3) return kxtool::UsageError("gunzip");
  std::string in;
  // 18 bytes are the least a gzip file can have: a 10-byte header and an 8-byte trailer. The test
  // also makes sure that the four bytes read from the end below exist.
  if (!kxtool::ReadFile(args[1], &in) || in.size() < 18) {
    std::fprintf(stderr, "kxtool gunzip: cannot read a gzip file from %s\n", args[1].c_str());
    return 1;
  }
  // The trailer holds the size modulo 4 GiB: a first guess, grown while the
  // output fills the whole buffer.
  auto byte = [&in](size_t back) {
    // back counts from the end, so byte(1) is the last byte. The inner cast matters where char is
    // signed: a byte of 0x80 or more would otherwise widen to a huge number and spoil the combined
    // value.
    return static_cast<size_t>(static_cast<unsigned char>(in[in.size() - back]));
  };
  // The size is stored with its lowest byte first, so byte(4) is the lowest. Trailing bytes E8 03
  // 00 00 give 0xE8 + 0x03 * 256 = 1000.
  size_t capacity = byte(4) | (byte(3) << 8) | (byte(2) << 16) | (byte(1) << 24);
  // The spare byte tells a complete output from a cut one: 1000 bytes in a buffer of 1001 leave
  // room, so the first pass is enough. It also keeps the capacity above 0, which doubling could
  // not increase.
  capacity += 1;
  for (;;) {
    // Each pass decompresses from the start of the input into a fresh buffer; nothing is carried
    // over from the pass before.
    std::vector<unsigned char> out(capacity);
    unsigned long length = out.size();
    int rc = KxKernel::Fun::gzdecompress(reinterpret_cast<unsigned char*>(&in[0]), in.size(),
                                         out.data(), &length);
    if (rc != 0) {
      std::fprintf(stderr, "kxtool gunzip: not gzip data, or damaged\n");
      return 1;
    }
    if (length < capacity) {
      std::printf("gunzip: %zu -> %lu bytes\n", in.size(), length);
      return kxtool::WriteFile(args[2], out.data(), length) ? 0 : 1;
    }
    // The buffer was filled, so there may be more, as when a file has several members and the
    // trailer counts just the last. Two members of 1000 bytes each start with 1001, which fills
    // up; 2002 then holds all 2000 and ends the loop.
    capacity *= 2;
  }
}

// Takes the place of the message box during the tour: it prints the text and answers IDOK at once,
// so no step waits for a click.
int TourMessage(const wchar_t* text, UINT, UINT) {
  std::printf("  [message box] %s\n", ToUtf8(text).c_str());
  return IDOK;
}

// Builds a small tree in a scratch folder and runs good and bad archives through the managers.
// Results are gathered first and judged together near the end of the try block; a CException on
// the way makes the step fail.
bool TourZip() {
  kxtool::TourHeading("Zip archives (CZipFileManager, CZipArchiveManager)");
  kxtool::TempFolder scratch("kxtool-zip-");
  const stdfs::path& root = scratch.path();
  stdfs::create_directories(root / "docs" / "sub");
  // Written through CFile: the C++ streams of mingw cannot open every name.
  auto write = [](const stdfs::path& p, const std::string& text) {
    CFile file(LibraryPath(p), CFile::modeCreate | CFile::modeWrite);
    file.Write(text.data(), static_cast<UINT>(text.size()));
  };
  write(root / "docs" / stdfs::u8path("报告.txt"), std::string(2000, 'r'));
  write(root / "docs" / "tiny.txt", "abc");
  write(root / "docs" / "Makefile", "all:\n");
  write(root / "docs" / "sub" / "notes.md", "# notes\n");
  // Installed before the first archive call, because the failures provoked below may report
  // through a message box. The earlier handler is kept so that it can be put back at the end.
  AfxMessageBoxHandler previous = AfxSetMessageBoxHandler(TourMessage);
  KXERROR::SetErrorLogDir(LibraryPath(root));
  bool ok = true;
  try {
    CZipFileManager files;
    CStringArray list;
    list.Add(LibraryPath(root / "docs" / stdfs::u8path("报告.txt")));
    // This file is not created on purpose: the check further down expects ZipFiles to return 1 all
    // the same, so a missing file in the list does not fail the whole archive.
    list.Add(LibraryPath(root / "docs" / "missing.txt"));
    list.Add(LibraryPath(root / "docs" / "tiny.txt"));
    int zipped = files.ZipFiles(LibraryPath(root / "list.zip"), list, 0, 1);
    std::printf(
        "  ZipFiles of 报告.txt, missing.txt, tiny.txt: %d (tiny.txt is stored, under 5 bytes)\n",
        zipped);
    int folder = files.ZipFolder(LibraryPath(root / "tree.zip"),
                                 LibraryPath(root / "docs"), 0);
    std::printf("  ZipFolder of docs (Makefile has no '.', so it is left out): %d\n", folder);
    // The archive would lie in the folder that is being packed. The wanted answer is 0, and the
    // final check relies on it.
    int inside = files.ZipFolder(LibraryPath(root / "docs" / "in.zip"),
                                 LibraryPath(root / "docs"), 0);
    std::printf("  ZipFolder into an archive inside the folder: %d\n", inside);
    int extracted = files.ExtractZipFile(LibraryPath(root / "tree.zip"),
                                         LibraryPath(root / "out"));
    std::printf("  ExtractZipFile of tree.zip: %d; extracted:\n", extracted);
    for (auto& e : stdfs::recursive_directory_iterator(root / "out")) {
      if (e.is_regular_file())
        std::printf("    %s\n", stdfs::relative(e.path(), root / "out").string().c_str());
    }
    // ZipFile stores exactly the name it is given, so it can make a hostile archive.
    CZipArchiveManager archives;
    // The stored name climbs one level up, so extracting it below out2 would put the file at
    // evil.txt directly under root. That is the path tested afterwards. The temporary strings
    // behind GetString() live until the call returns.
    archives.ZipFile(LibraryPath(root / "evil.zip").GetString(),
                     LibraryPath(root / "docs" / "tiny.txt").GetString(),
                     L"..\\evil.txt", 0);
    int refused = files.ExtractZipFile(LibraryPath(root / "evil.zip"),
                                       LibraryPath(root / "out2"));
    std::printf("  ExtractZipFile of an archive holding \"../evil.txt\": %d, written outside: %s\n",
                refused, stdfs::exists(root / "evil.txt") ? "yes" : "no");
    // Names code page 936 cannot hold travel as UTF-8 (with the UTF-8 flag).
    stdfs::create_directories(root / "intl");
    write(root / "intl" / "\xf0\x9f\x98\x80.txt", "emoji");
    write(root / "intl" / "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4.txt", "Korean");
    int intl = files.ZipFolder(LibraryPath((root / "intl.zip").string()),
                               LibraryPath((root / "intl").string()), 0) &
               files.ExtractZipFile(LibraryPath((root / "intl.zip").string()),
                                    LibraryPath((root / "intl-out").string()));
    std::printf("  names outside code page 936, zipped and extracted: %d;", intl);
    size_t intl_files = 0;
    // Both names must come back as separate files. If one were dropped, or both were turned into
    // the same replacement name, the count would stay below 2.
    for (auto& e : stdfs::directory_iterator(root / "intl-out")) {
      std::printf(" %s", e.path().filename().string().c_str());
      ++intl_files;
    }
    std::printf("\n");
    std::string line;
    kxtool::ReadFile((root / "error.log").string(), &line);
    std::printf("  error log: %zu bytes (the failure is logged with code 2)\n", line.size());
    // The expected results are a mix of 1 and 0, as some calls are meant to be refused. Finding
    // notes.md under out/sub also shows that ZipFolder stores names relative to docs, without the
    // folder's own name in front.
    ok = zipped == 1 && folder == 1 && inside == 0 && extracted == 1 && refused == 0 &&
         !stdfs::exists(root / "evil.txt") && stdfs::exists(root / "out" / "sub" / "notes.md") &&
         intl == 1 && intl_files == 2;
  } catch (CException* e) {
    std::printf("  unexpected error: %s\n", ToUtf8(e->GetErrorText()).c_str());
    e->Delete();
    ok = false;
  }
  // Placed after the try so that it runs on the normal path and after a caught CException alike;
  // neither setting made for the tour outlasts it.
  KXERROR::SetErrorLogDir(CString());
  AfxSetMessageBoxHandler(previous);
  return ok;
}

// Compresses one text and uses the packed bytes for the later cases: full room, too little room
// and two members in a row. Each case keeps its own return code for the combined check at the end.
bool TourGzip() {
  kxtool::TourHeading("gzip buffers (gzcompress, gzdecompress)");
  std::string text;
  for (int i = 0; i < 500; ++i)
    text += "gzip buffers through zlib, line " + std::to_string(i) + "\n";
  std::vector<unsigned char> packed(text.size() + 1024);
  unsigned long packed_length = packed.size();
  int rc = KxKernel::Fun::gzcompress(reinterpret_cast<unsigned char*>(&text[0]), text.size(),
                                     packed.data(), &packed_length);
  // The first three bytes are printed because they identify the format: gzip data begins with 1F
  // 8B, followed by 08 for deflate.
  std::printf("  gzcompress: %d, %zu -> %lu bytes, header %02X %02X %02X\n", rc, text.size(),
              packed_length, packed[0], packed[1], packed[2]);
  // Exactly as large as the text, with no spare byte. The right length is known here, so a full
  // buffer is the wanted result, unlike in RunGunzip, where it means trying again.
  std::vector<unsigned char> back(text.size());
  unsigned long back_length = back.size();
  int rc2 = KxKernel::Fun::gzdecompress(packed.data(), packed_length, back.data(), &back_length);
  // The length is compared before memcmp, so the bytes are looked at once it is known that the
  // whole of back was filled.
  bool same = rc2 == 0 && back_length == text.size() &&
              std::memcmp(back.data(), text.data(), text.size()) == 0;
  std::printf("  gzdecompress: %d, %lu bytes, same as the input: %s\n", rc2, back_length,
              same ? "yes" : "no");
  // Claims room for 100 bytes although back is larger. The call must return 0 and exactly 100
  // bytes, the behaviour that RunGunzip's growing loop depends on to tell a short buffer from
  // damaged data. It overwrites the start of back, which has already been compared.
  unsigned long small = 100;
  int rc3 = KxKernel::Fun::gzdecompress(packed.data(), packed_length, back.data(), &small);
  std::printf(
      "  gzdecompress with room for 100 bytes: %d, %lu bytes (a short buffer is not an error)\n",
      rc3, small);
  // The gzip format allows several members in a row, which unpack to their texts joined together.
  // Two copies of packed must therefore give twice the size of the text.
  std::vector<unsigned char> members(packed.begin(), packed.begin() + packed_length);
  members.insert(members.end(), packed.begin(), packed.begin() + packed_length);
  // The extra byte leaves room beyond the expected output, so a length of exactly twice the text
  // means that decompression stopped there by itself and not for lack of space.
  std::vector<unsigned char> both(2 * text.size() + 1);
  unsigned long both_length = both.size();
  int rc5 = KxKernel::Fun::gzdecompress(members.data(), members.size(), both.data(), &both_length);
  std::printf("  gzdecompress of two members one after the other: %d, %lu bytes\n", rc5,
              both_length);
  unsigned char zlib_format[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  unsigned long length = back.size();
  // The zlib format has a different header around the deflate data. It must be refused with -1,
  // which shows that the function insists on the gzip wrapper.
  int rc4 = KxKernel::Fun::gzdecompress(zlib_format, sizeof zlib_format, back.data(), &length);
  std::printf("  gzdecompress of a zlib-format buffer: %d\n", rc4);
  return rc == 0 && same && rc3 == 0 && small == 100 && rc4 == -1 && rc5 == 0 &&
         both_length == 2 * text.size();
}

kxtool::Registrar zip({"zip", "zip ARCHIVE FILE...",
                       "zip files into a new archive, each under its file name", RunZip, TourZip,
                       70});
// No tour function is given here or for unzip, since TourZip, registered with zip, already calls
// ZipFolder and ExtractZipFile.
kxtool::Registrar zipdir({"zipdir", "zipdir ARCHIVE DIR",
                          "zip a folder tree (files whose name has a '.')", RunZipDir, nullptr,
                          71});
kxtool::Registrar unzip({"unzip", "unzip ARCHIVE DIR [NAME...]",
                         "extract all entries, or the named ones", RunUnzip, nullptr, 72});
kxtool::Registrar gzip({"gzip", "gzip IN OUT", "gzip a file through gzcompress", RunGzip, TourGzip,
                        73});
// TourGzip, registered with gzip, covers gzdecompress as well, so this entry passes nullptr for
// its tour function.
kxtool::Registrar gunzip({"gunzip", "gunzip IN OUT", "decompress a gzip file through gzdecompress",
                          RunGunzip, nullptr, 74});

}  // namespace
