// CZipArchiveManager: what it writes (read back by Python's zipfile and
// Info-ZIP unzip), what it extracts (from hand-made archives, from Info-ZIP
// zip and Python, and from the public corpus), and the hostile-archive cases.
#include "kxkernel/zip/zip_archive_manager.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kxkernel/afx/file.h"
#include "support/caught_exception.h"
#include "support/small_tmpfs.h"
#include "support/spawned_program.h"
#include "support/wine.h"
#include "support/zip_fixtures.h"

namespace {

using namespace kxtest_zip;  // NOLINT: the fixtures of this folder
using kxtest::PeerPath;

// One entry as Python's zipfile sees it. Names without the UTF-8 flag are
// decoded by zipfile as code page 437; they are turned back into their bytes
// and decoded as 936 here.
struct PyEntry {
  // UTF-8 bytes, whichever way the archive stored the name, so tests can compare it with the UTF-8
  // literals of this file.
  std::string name;
  // 0 is stored and 8 is deflated, the two methods the tests expect the library to write.
  int method = -1;
  int create_system = -1;
  // The low byte holds the DOS attributes (bit 0 is read-only). An entry made on Unix has its mode
  // in the upper 16 bits.
  unsigned external = 0;
  // General purpose bits: 0x001 encrypted, 0x006 the deflate level, 0x800 a UTF-8 name.
  int flag = 0;
  std::string date_time;  // "Y-M-D h:m:s"
  std::string content_hex;
};

// Prints one "testzip" line, then one line per entry in directory order. Name and content go out
// as hex, so blanks, line ends and Chinese text in them cannot break the split into words that
// Inspect does. The date is the one field with a blank in it and arrives as two words.
const char* const kInspectScript = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
print('testzip', 'ok' if bad is None else 'bad:' + bad)
for i in z.infolist():
    name = i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('cp936')
    d = i.date_time
    print('entry', name.encode('utf-8').hex(), i.compress_type, i.create_system, i.external_attr,
          i.flag_bits, '%d-%d-%d %d:%d:%d' % d, z.read(i).hex())
)";

// Takes two digits at a time, so "e4b8ad" gives three bytes. A single digit left at the end is
// dropped, and text that is not hex makes std::stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Reads an archive through Python and parses the lines of kInspectScript. A script failure is
// recorded but does not stop the test here, so the caller has to check the names or the count
// before it indexes into the result.
std::vector<PyEntry> Inspect(const stdfs::path& archive, std::string* testzip = nullptr) {
  CommandResult r = RunPython(kInspectScript, {PeerPath(archive)});
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<PyEntry> out;
  std::istringstream lines(r.output);
  std::string kind;
  // Each pass takes the first word of a line and the branch below uses up the rest, so the next
  // pass starts on a new line.
  while (lines >> kind) {
    if (kind == "testzip") {
      std::string result;
      lines >> result;
      if (testzip) *testzip = result;
      continue;
    }
    PyEntry e;
    std::string name_hex, date, time, content_hex;
    lines >> name_hex >> e.method >> e.create_system >> e.external >> e.flag >> date >> time;
    // The content is the last field and is empty for an empty entry. Reading it with >> would then
    // skip the line end and swallow the "entry" word of the next line, so the rest of the line is
    // taken instead.
    std::getline(lines, content_hex);
    // Drops the blank that print puts before the field. If nothing else is there, the search gives
    // npos and the erase empties the string, which is right for an empty entry.
    content_hex.erase(0, content_hex.find_first_not_of(' '));
    e.name = Unhex(name_hex);
    e.date_time = date + " " + time;
    e.content_hex = content_hex;
    out.push_back(e);
  }
  return out;
}

// Keeps the directory's order and its duplicates, both of which tests rely on.
std::vector<std::string> NamesOf(const std::vector<PyEntry>& entries) {
  std::vector<std::string> names;
  for (const PyEntry& e : entries) names.push_back(e.name);
  return names;
}

// Lower-case digits, to match what Python's bytes.hex() prints. The loop variable is unsigned so
// that a byte such as 0xd6 gives the indexes 13 and 6 and not a negative one.
std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// A file's last-write time in local time, as CFile's status gives it.
std::tm LocalMtime(const stdfs::path& file) {
  CFileStatus status;
  EXPECT_TRUE(CFile::GetStatus(LibPath(file).c_str(), status)) << file;
  std::tm tm = {};
  // std::tm counts years from 1900 and months from 0, so June 2021 becomes 121 and 5.
  tm.tm_year = status.m_mtime.GetYear() - 1900;
  tm.tm_mon = status.m_mtime.GetMonth() - 1;
  tm.tm_mday = status.m_mtime.GetDay();
  tm.tm_hour = status.m_mtime.GetHour();
  tm.tm_min = status.m_mtime.GetMinute();
  tm.tm_sec = status.m_mtime.GetSecond();
  return tm;
}

// The DOS form of a file's last-write time as zipfile prints it.
std::string DosTimeText(const stdfs::path& file) {
  std::tm tm = LocalMtime(file);
  char text[64];
  // DOS times count seconds in steps of two, so an odd second is rounded down: 59 / 2 * 2 is 58.
  // The numbers have no leading zeros because the script prints them with plain %d.
  std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2);
  return text;
}

// Sets a file's last-write time to `local_time` ("YYYY-MM-DD hh:mm:ss") and
// half a second: the file clock is reached from the system clock through the
// two clocks' present, which may be a few microseconds apart, and the half
// second keeps that from crossing into another second.
void SetMtime(const stdfs::path& file, const std::string& local_time) {
  std::tm tm = {};
  std::istringstream(local_time) >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  // Lets mktime work out whether daylight saving time applies on that date. With the 0 left by the
  // initializer, a summer time would come out an hour off in zones that have it.
  tm.tm_isdst = -1;
  const auto wanted =
      std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(500);
  // Only the distance from the present is carried over to the file clock, as the two clocks need
  // not share an epoch.
  stdfs::last_write_time(file, stdfs::file_time_type::clock::now() +
                                   std::chrono::duration_cast<stdfs::file_time_type::duration>(
                                       wanted - std::chrono::system_clock::now()));
}

// Packs `data` the way a method 8 entry holds it. It is done in a single deflate call, which needs
// an output buffer large enough for the worst case.
std::string RawDeflate(const std::string& data) {
  z_stream zs{};
  // Negative window bits ask zlib for a bare deflate stream. A zip entry has no place for the zlib
  // header and checksum that 15 would add.
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the most that this stream can need for the input, so Z_FINISH completes in
  // one call and no loop is required.
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  // zlib declares next_in without const unless told otherwise; deflate only reads from it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // Cuts the buffer from the worst case down to the bytes really produced. It has to come before
  // deflateEnd, while the stream's totals are still to be relied on.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// `data` holds the bytes as they lie in the archive and `content` the plain bytes. They are equal
// here, but being separate lets the damage tests change one and leave the other.
RawEntry Stored(const std::string& name, const std::string& content) {
  RawEntry e;
  e.name = name;
  e.data = content;
  e.content = content;
  return e;
}

// Starts from the stored entry, so `content` stays the plain text while the method and the packed
// bytes are replaced.
RawEntry Deflated(const std::string& name, const std::string& content) {
  RawEntry e = Stored(name, content);
  e.method = 8;
  e.data = RawDeflate(content);
  return e;
}

// Runs `call` and returns the cause of the CZipKitException it raises, or
// -1 when it raises none.
template <class F>
int KitErrorOf(F call) {
  // The call's own return value is thrown away. A test that needs it as well has to check it
  // inside the lambda, as PublicCorpus does.
  kxtest::CaughtPtr<CZipKitException> e = kxtest::Caught<CZipKitException>(call);
  return e ? e->m_iCause : -1;
}

// GoogleTest builds a new fixture for each test, so every test has its own scratch folder and
// manager. Tests name files relative to that folder and pick the form the receiver needs: Lib for
// the library, Path for the standard library and Peer for other programs.
class ZipArchiveManagerTest : public ::testing::Test {
 protected:
  // Returns a temporary. Lib(...).c_str() is good until the end of the full expression, which
  // covers a call to the manager, but the pointer must not be kept in a variable.
  std::wstring Lib(const std::string& relative) const { return LibPath(Path(relative)); }
  // `relative` is UTF-8, whatever the system's narrow code page.
  stdfs::path Path(const std::string& relative) const {
    // A path built straight from the string would be read in the narrow code page on Windows and
    // would spoil the Chinese names.
    return dir_.path() / stdfs::u8path(relative);
  }
  // The name under which a peer finds `relative`.
  std::string Peer(const std::string& relative) const { return PeerPath(Path(relative)); }
  // Puts hand-made entries on disk in the order given, which is also the order in which the
  // extraction tests expect them to be handled.
  void MakeArchive(const std::string& relative, const std::vector<RawEntry>& entries) const {
    WriteFile(Path(relative), BuildZip(entries));
  }
  // Lists all that lies below a folder, as relative names with '/' on every system and a '/' after
  // folders. A folder that does not exist gives an empty set, so a test that must show that the
  // target was never made has to ask stdfs::exists itself.
  std::set<std::string> FilesBelow(const std::string& relative) const {
    std::set<std::string> out;
    stdfs::path root = Path(relative);
    // The iterator below would throw on a missing folder, and several tests expect no output
    // folder.
    if (!stdfs::exists(root)) return out;
    for (auto& e : stdfs::recursive_directory_iterator(root)) {
      out.insert(stdfs::relative(e.path(), root).generic_u8string() +
                 (e.is_directory() ? "/" : ""));
    }
    return out;
  }

  // Declared before the manager, so it is destroyed after it.
  ScratchFolder dir_;
  CZipArchiveManager manager_;
};

TEST_F(ZipArchiveManagerTest, ZipFileWritesEntriesThatPeersRead) {
  // Three and five bytes lie on either side of the size from which files are deflated, so both
  // methods appear in one archive.
  WriteFile(Path("in/a.txt"), "abc");
  WriteFile(Path("in/five.txt"), "hello");
  std::string text;
  // About 80 KB of text that repeats every 97 lines: it packs well and is larger than deflate's 32
  // KB window.
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 97) + " of the text\n";
  WriteFile(Path("in/中文.txt"), text);
  // An even second, so the DOS time holds it exactly. This lets one entry be compared with a
  // literal further down, apart from what DosTimeText computes.
  SetMtime(Path("in/a.txt"), "2021-06-30 23:59:58");

  // Flag 0 makes the archive and the two calls after it add to it, so the order of these calls is
  // the order of the entries. The entry names given with backslashes must come out with '/'.
  ASSERT_EQ(manager_.ZipFile(Lib("out.zip").c_str(), Lib("in/a.txt").c_str(), L"a.txt", 0), 1);
  ASSERT_EQ(
      manager_.ZipFile(Lib("out.zip").c_str(), Lib("in/five.txt").c_str(), L"dir\\five.txt", 1), 1);
  ASSERT_EQ(
      manager_.ZipFile(Lib("out.zip").c_str(), Lib("in/中文.txt").c_str(), L"文件夹\\名字.txt", 1),
      1);

  std::string testzip;
  std::vector<PyEntry> entries = Inspect(Path("out.zip"), &testzip);
  EXPECT_EQ(testzip, "ok");
  // An assertion that stops the test, because the loop below uses the position of an entry as its
  // index in `expected`.
  ASSERT_EQ(NamesOf(entries),
            (std::vector<std::string>{"a.txt", "dir/five.txt", "文件夹/名字.txt"}));
  struct Expected {
    int method;
    std::string content;
    std::string file;
  } expected[] = {{0, "abc", "in/a.txt"}, {8, "hello", "in/five.txt"}, {8, text, "in/中文.txt"}};
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].method, expected[i].method) << "files under 5 bytes are stored";
    EXPECT_EQ(entries[i].create_system, 0) << "names are OEM code page text made on MS-DOS";
    // 0x801 is the encryption bit and the UTF-8 name bit together. Both stay clear, as 936 can
    // hold these Chinese names.
    EXPECT_EQ(entries[i].flag & 0x801, 0);
    EXPECT_EQ(entries[i].content_hex, Hex(expected[i].content));
    EXPECT_EQ(entries[i].date_time, DosTimeText(Path(expected[i].file)));
  }
  EXPECT_EQ(entries[0].date_time, "2021-6-30 23:59:58");

  // A second reader, with its own check of the CRCs and of the headers.
  CommandResult unzip = RunTool({"unzip", "-t", Peer("out.zip")});
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
}

TEST_F(ZipArchiveManagerTest, ZipFileAddFlag) {
  WriteFile(Path("one.txt"), "first file");
  WriteFile(Path("two.txt"), "second file");
  const std::wstring archive = Lib("a.zip");

  // Add flag 0 makes a new archive, whatever stood at the path.
  ASSERT_EQ(manager_.ZipFile(archive.c_str(), Lib("one.txt").c_str(), L"one.txt", 0), 1);
  // Gives the archive a second entry, so the next call has more than one to throw away.
  ASSERT_EQ(manager_.ZipFile(archive.c_str(), Lib("one.txt").c_str(), L"again.txt", 1), 1);
  ASSERT_EQ(manager_.ZipFile(archive.c_str(), Lib("two.txt").c_str(), L"two.txt", 0), 1);
  EXPECT_EQ(NamesOf(Inspect(Path("a.zip"))), (std::vector<std::string>{"two.txt"}));

  // The same name added twice gives two entries; nothing is replaced.
  ASSERT_EQ(manager_.ZipFile(archive.c_str(), Lib("one.txt").c_str(), L"two.txt", 1), 1);
  std::vector<PyEntry> entries = Inspect(Path("a.zip"));
  ASSERT_EQ(NamesOf(entries), (std::vector<std::string>{"two.txt", "two.txt"}));
  // The older entry keeps its place and the added one follows it.
  EXPECT_EQ(entries[0].content_hex, Hex("second file"));
  EXPECT_EQ(entries[1].content_hex, Hex("first file"));

  // Adding needs an existing archive: the kit's open fails and raises.
  EXPECT_EQ(KitErrorOf([&] {
              manager_.ZipFile(Lib("none.zip").c_str(), Lib("one.txt").c_str(), L"x", 1);
            }),
            CZipKitException::fileError);
  // A failed open must not leave a new, empty archive behind.
  EXPECT_FALSE(stdfs::exists(Path("none.zip")));
  // A folder at the archive path: flag 1 tests for it and answers 0; other
  // nonzero flags go on to the kit, which raises.
  stdfs::create_directory(Path("folder.zip"));
  EXPECT_EQ(manager_.ZipFile(Lib("folder.zip").c_str(), Lib("one.txt").c_str(), L"x", 1), 0);
  EXPECT_NE(KitErrorOf([&] {
              manager_.ZipFile(Lib("folder.zip").c_str(), Lib("one.txt").c_str(), L"x", 2);
            }),
            -1);
  // A file that cannot be read.
  EXPECT_EQ(
      KitErrorOf([&] { manager_.ZipFile(archive.c_str(), Lib("missing.txt").c_str(), L"m", 1); }),
      CZipKitException::fileError);
}

TEST_F(ZipArchiveManagerTest, ReadOnlyAttributeTravelsBothWays) {
  WriteFile(Path("ro.txt"), "keep me");
  // With no write bit for anyone, the library takes the file as read-only.
  stdfs::permissions(Path("ro.txt"), stdfs::perms::owner_read | stdfs::perms::group_read |
                                         stdfs::perms::others_read);
  WriteFile(Path("rw.txt"), "change me");
  ASSERT_EQ(manager_.ZipFile(Lib("a.zip").c_str(), Lib("ro.txt").c_str(), L"ro.txt", 0), 1);
  ASSERT_EQ(manager_.ZipFile(Lib("a.zip").c_str(), Lib("rw.txt").c_str(), L"rw.txt", 1), 1);
  std::vector<PyEntry> entries = Inspect(Path("a.zip"));
  ASSERT_EQ(entries.size(), 2u);
  // Bit 0 of the external attributes is the DOS read-only attribute.
  EXPECT_EQ(entries[0].external & 0x01, 1u);
  EXPECT_EQ(entries[1].external & 0x01, 0u);

  ASSERT_EQ(manager_.ExtractZipFile(Lib("a.zip").c_str(), Lib("out").c_str()), 1);
  auto write_bits =
      stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write;
  // Extraction has to clear the write bits of all three classes for the read-only entry.
  EXPECT_EQ(stdfs::status(Path("out/ro.txt")).permissions() & write_bits, stdfs::perms::none);
  // For the other entry only the owner's bit is checked, since the umask may hold back the rest.
  EXPECT_NE(stdfs::status(Path("out/rw.txt")).permissions() & stdfs::perms::owner_write,
            stdfs::perms::none);
}

// A read-only archive is neither replaced nor added to: the writers raise
// (access denied) and its bytes stay as they were.
TEST_F(ZipArchiveManagerTest, ReadOnlyArchivesAreLeftAlone) {
  WriteFile(Path("in/a.txt"), "to be zipped");
  ASSERT_EQ(manager_.ZipFile(Lib("ro.zip").c_str(), Lib("in/a.txt").c_str(), L"a.txt", 0), 1);
  stdfs::permissions(Path("ro.zip"), stdfs::perms::owner_read | stdfs::perms::group_read |
                                         stdfs::perms::others_read);
  // The bytes are compared after each call, so a writer that cut the file short or touched it
  // before failing would show.
  const std::string before = ReadFile(Path("ro.zip"));
  const wchar_t* ignored = nullptr;
  struct Row {
    const char* what;
    std::function<void()> call;
  } rows[] = {
      {"ZipFolder", [&] { manager_.ZipFolder(Lib("ro.zip").c_str(), Lib("in").c_str(), ignored); }},
      {"ZipFile, new archive",
       [&] { manager_.ZipFile(Lib("ro.zip").c_str(), Lib("in/a.txt").c_str(), L"b.txt", 0); }},
      {"ZipFile, adding",
       [&] { manager_.ZipFile(Lib("ro.zip").c_str(), Lib("in/a.txt").c_str(), L"b.txt", 1); }},
  };
  for (const Row& row : rows) {
    kxtest::CaughtPtr<CZipKitException> e = kxtest::Caught<CZipKitException>(row.call);
    ASSERT_TRUE(e) << row.what;
    EXPECT_EQ(e->m_iCause, CZipKitException::fileError) << row.what;
    // fileError alone would also fit a missing file. The system's error code shows that the
    // refusal came from the archive's protection.
    EXPECT_EQ(e->m_lOsError, static_cast<LONG>(ERROR_ACCESS_DENIED)) << row.what;
    EXPECT_TRUE(ReadFile(Path("ro.zip")) == before) << row.what;
  }
  // Lists the whole scratch folder, so a working file left next to the archive would appear too.
  EXPECT_EQ(FilesBelow(""), (std::set<std::string>{"in/", "in/a.txt", "ro.zip"}))
      << "a temporary file is left";
}

TEST_F(ZipArchiveManagerTest, ZipFolderTakesNamesWithADotBreadthFirst) {
  WriteFile(Path("tree/a.txt"), "top-level text");
  // This name has no '.', so it is expected to be missing from the archive. The other files cover
  // an upper-case extension, a leading dot, and folders one and two levels down.
  WriteFile(Path("tree/Makefile"), "all:\n");
  WriteFile(Path("tree/UPPER.TXT"), "upper-case name");
  WriteFile(Path("tree/.hidden.cfg"), "hidden");
  // Two bytes, to reach the stored method through ZipFolder as well.
  WriteFile(Path("tree/sub/b.dat"), "xy");
  WriteFile(Path("tree/sub/deeper/c.txt"), std::string(3000, 'c'));
  WriteFile(Path("tree/z.log"), "last entry");
  stdfs::create_directories(Path("tree/empty"));

  // Starts with a value of its own, so the check after the call shows that the parameter was
  // really set.
  const wchar_t* reported = L"untouched";
  ASSERT_EQ(manager_.ZipFolder(Lib("tree.zip").c_str(), Lib("tree").c_str(), reported), 1);
  EXPECT_EQ(std::wstring(reported), Lib("tree.zip"));

  std::vector<PyEntry> entries = Inspect(Path("tree.zip"));
  std::vector<std::string> names = NamesOf(entries);
  // Compared as a set because the order in which a system lists a folder is not fixed. What is
  // fixed about the order is checked by the loop below.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"a.txt", "UPPER.TXT", ".hidden.cfg", "z.log", "sub/b.dat",
                                   "sub/deeper/c.txt"}))
      << "Makefile has no '.' and folders get no entries";
  // Breadth-first: no entry is deeper than one after it.
  for (size_t i = 1; i < names.size(); ++i) {
    // The number of '/' in a name is its depth: 0 for "a.txt", 1 for "sub/b.dat", 2 for
    // "sub/deeper/c.txt". If no neighbour pair goes down, the whole list never does.
    EXPECT_LE(std::count(names[i - 1].begin(), names[i - 1].end(), '/'),
              std::count(names[i].begin(), names[i].end(), '/'))
        << names[i - 1] << " before " << names[i];
  }
  for (const PyEntry& e : entries) {
    if (e.name == "sub/b.dat") {
      EXPECT_EQ(e.method, 0) << "a 2-byte file is stored";
    } else {
      EXPECT_EQ(e.method, 8) << e.name;
      // Bits 1 and 2 describe the deflate level, and both set stands for the fastest.
      EXPECT_EQ(e.flag & 0x06, 0x06) << e.name << ": level 1 is marked as the fastest deflate";
    }
  }
  CommandResult unzip = RunTool({"unzip", "-t", Peer("tree.zip")});
  EXPECT_EQ(unzip.status, 0) << unzip.output;
}

TEST_F(ZipArchiveManagerTest, ZipFolderOutParameterIsPerThread) {
  WriteFile(Path("t/a.txt"), "a");
  const wchar_t* mine = nullptr;
  ASSERT_EQ(manager_.ZipFolder(Lib("main.zip").c_str(), Lib("t").c_str(), mine), 1);
  std::wstring other_seen;
  std::thread other([&] {
    CZipArchiveManager m;
    const wchar_t* theirs = nullptr;
    // The text is copied while the thread still runs, so the check after the join does not lean on
    // storage that may end with the thread.
    if (m.ZipFolder(Lib("other.zip").c_str(), Lib("t").c_str(), theirs) == 1) other_seen = theirs;
  });
  // The join makes `other_seen` visible here, and it places the other thread's call before the
  // second look at `mine`.
  other.join();
  EXPECT_EQ(other_seen, Lib("other.zip"));
  EXPECT_EQ(std::wstring(mine), Lib("main.zip")) << "another thread's call must not change it";

  // A failed call leaves the out-parameter alone.
  const wchar_t* untouched = L"before";
  // The check asks for some kit exception and does not fix its cause. The pointer keeping its old
  // text is what matters here.
  EXPECT_NE(KitErrorOf([&] {
              manager_.ZipFolder(Lib("x.zip").c_str(), Lib("no-such-folder").c_str(), untouched);
            }),
            -1);
  EXPECT_EQ(std::wstring(untouched), L"before");
}

// The manager does not refuse an archive inside the folder it zips; the kit
// must still not feed the growing archive into itself.
TEST_F(ZipArchiveManagerTest, AnArchiveNeverHoldsItself) {
  WriteFile(Path("tree/a.txt"), "a text");
  WriteFile(Path("tree/sub/b.txt"), "b text");
  const wchar_t* reported = nullptr;
  // "self.zip" has a '.' in its name and stands in a folder that is walked, so the name rule alone
  // would take it in.
  ASSERT_EQ(manager_.ZipFolder(Lib("tree/sub/self.zip").c_str(), Lib("tree").c_str(), reported), 1);
  std::vector<std::string> names = NamesOf(Inspect(Path("tree/sub/self.zip")));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"a.txt", "sub/b.txt"}));

  // With ZipFile the archive is named openly as its own source. That is answered with 0 and not
  // with an exception, and the count below shows that nothing was added.
  EXPECT_EQ(manager_.ZipFile(Lib("tree/sub/self.zip").c_str(), Lib("tree/sub/self.zip").c_str(),
                             L"self.zip", 1),
            0);
  EXPECT_EQ(Inspect(Path("tree/sub/self.zip")).size(), 2u);
}

// Extracting next to the archive: an entry of the archive's own name would
// overwrite the file being read.
TEST_F(ZipArchiveManagerTest, ExtractDoesNotOverwriteTheArchive) {
  std::string archive =
      BuildZip({Stored("first.txt", "first"), Stored("x.zip", "would replace the archive")});
  WriteFile(Path("x.zip"), archive);
  // Lib("") is the scratch folder itself, so the entry "x.zip" resolves to the very file that is
  // being read.
  EXPECT_EQ(KitErrorOf([&] { manager_.ExtractZipFile(Lib("x.zip").c_str(), Lib("").c_str()); }),
            CZipKitException::fileError);
  EXPECT_TRUE(ReadFile(Path("x.zip")) == archive);
  // The entry before the refused one was already written and stays.
  EXPECT_EQ(ReadFile(Path("first.txt")), "first");
}

TEST_F(ZipArchiveManagerTest, ExtractRefusesMissingArchiveOrFolder) {
  // A folder with the archive's name shows that it is not enough for something to exist at the
  // path.
  stdfs::create_directory(Path("a-folder.zip"));
  CStringArray names;
  names.Add(L"x");
  for (const char* archive : {"missing.zip", "a-folder.zip"}) {
    EXPECT_EQ(manager_.ExtractZipFile(Lib(archive).c_str(), Lib("out").c_str()), 0) << archive;
    EXPECT_EQ(manager_.ExtractZipFiles(Lib(archive).c_str(), Lib("out").c_str(), names), 0)
        << archive;
  }
  // The refusal comes before the target folder is made.
  EXPECT_FALSE(stdfs::exists(Path("out")));
}

TEST_F(ZipArchiveManagerTest, ExtractMakesFoldersAndReplacesFiles) {
  // No entry exists for "docs/" itself, so the folder has to be made from the names of the entries
  // below it.
  RawEntry a = Deflated("docs/a.txt", std::string(5000, 'a'));
  RawEntry b = Stored("b.txt", "new b");
  // The DOS date is the high half: years since 1980, month, day. The time is the low half: hour,
  // minute, seconds halved. So 41 is 2021 and the final 5 is 10 seconds.
  b.dos_time = (41u << 25) | (12u << 21) | (24u << 16) | (18u << 11) | (30u << 5) |
               5u;  // 2021-12-24 18:30:10
  // The '/' at the end is what makes this a folder entry.
  RawEntry folder = Stored("docs/empty/", "");
  MakeArchive("x.zip", {a, b, folder});
  // Longer than the new contents, so a file opened without being cut to zero length would keep a
  // tail of the old text.
  WriteFile(Path("deep/down/b.txt"), "old contents that are longer");

  // The target does not hold all that is asked of it yet and is given with a backslash at its end;
  // neither may matter.
  ASSERT_EQ(manager_.ExtractZipFile(Lib("x.zip").c_str(), Lib("deep/down\\").c_str()), 1);
  EXPECT_EQ(FilesBelow("deep/down"),
            (std::set<std::string>{"docs/", "docs/a.txt", "docs/empty/", "b.txt"}));
  EXPECT_EQ(ReadFile(Path("deep/down/docs/a.txt")), std::string(5000, 'a'));
  EXPECT_EQ(ReadFile(Path("deep/down/b.txt")), "new b");
  std::tm t = LocalMtime(Path("deep/down/b.txt"));
  // Compared as a list of numbers, so a failure prints the whole time at once.
  EXPECT_EQ(
      std::vector<int>({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}),
      std::vector<int>({2021, 12, 24, 18, 30, 10}));
}

TEST_F(ZipArchiveManagerTest, ExtractZipFilesMatchesStoredNamesExactly) {
  // Two stored names differ only in case, so a match that ignored case would extract one file too
  // many.
  MakeArchive("x.zip", {Stored("Docs/a.txt", "A"), Stored("b.txt", "B"), Stored("c.txt", "C"),
                        Stored("docs/a.txt", "lower")});
  struct Row {
    const char* what;
    std::vector<const wchar_t*> names;
    std::set<std::string> expected;
  } rows[] = {
      {"backslash names", {L"Docs\\a.txt", L"b.txt"}, {"Docs/", "Docs/a.txt", "b.txt"}},
      {"case and separator differ", {L"DOCS\\a.txt", L"Docs/a.txt", L"B.TXT"}, {}},
      {"the other case", {L"docs\\a.txt"}, {"docs/", "docs/a.txt"}},
      {"empty list", {}, {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    CStringArray names;
    for (const wchar_t* name : row.names) names.Add(name);
    // A target of its own for each row keeps the results apart, and keeps "Docs" and "docs" from
    // meeting on a file system that ignores case.
    std::string target = "out" + std::to_string(n++);
    // The answer is 1 even when no entry matched or the list is empty, so it says nothing about
    // how many files were written.
    EXPECT_EQ(manager_.ExtractZipFiles(Lib("x.zip").c_str(), Lib(target).c_str(), names), 1)
        << row.what;
    EXPECT_EQ(FilesBelow(target), row.expected) << row.what;
  }
}

// An entry the kit cannot extract ends the extraction with an error; the
// entries before it stay, and the one it fails on leaves no file.
TEST_F(ZipArchiveManagerTest, ExtractRaisesAtAnEntryItCannotExtract) {
  // The data is plain text and only the method number is changed to 12, so the refusal must come
  // from the number.
  RawEntry bzip2 = Stored("3.txt", "three");
  bzip2.method = 12;
  RawEntry trailing = Deflated("3.txt", "deflated then junk");
  // The deflate stream now ends four bytes before the entry's data does. The text itself would
  // still unpack in full.
  trailing.data += "JUNK";
  struct Row {
    const char* what;
    RawEntry third;
    int cause;
  } rows[] = {
      {"unknown method", bzip2, CZipKitException::unsupportedMethod},
      {"bytes after the deflate stream", trailing, CZipKitException::badEntryData},
  };
  int n = 0;
  for (const Row& row : rows) {
    // The number goes up only in the second name, so the archive and its target share one number.
    std::string archive = "stop" + std::to_string(n) + ".zip", target = "out" + std::to_string(n++);
    MakeArchive(archive, {Stored("1.txt", "one"), Deflated("2.txt", "two two two"), row.third,
                          Stored("4.txt", "4")});
    EXPECT_EQ(
        KitErrorOf([&] { manager_.ExtractZipFile(Lib(archive).c_str(), Lib(target).c_str()); }),
        row.cause)
        << row.what;
    // The file of the third entry must be gone again, and the fourth must never have been reached.
    EXPECT_EQ(FilesBelow(target), (std::set<std::string>{"1.txt", "2.txt"})) << row.what;
  }
}

TEST_F(ZipArchiveManagerTest, DamagedEntriesRaise) {
  RawEntry bad_crc = Stored("crc.txt", "contents");
  bad_crc.crc_given = true;
  // One flipped bit in the CRC, with the data and the sizes left right.
  bad_crc.crc = Crc32("contents") ^ 1;
  RawEntry encrypted = Stored("secret.txt", "xxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  // Bit 0 marks the entry as encrypted; the data is filler, since the flag alone has to be enough.
  encrypted.flag = 0x0001;
  RawEntry truncated = Deflated("cut.txt", std::string(20000, 'q') + "tail");
  // `content` still has the full text, so what the headers say is unchanged and only the stream
  // breaks off halfway.
  truncated.data.resize(truncated.data.size() / 2);
  RawEntry longer = Deflated("long.txt", "the real data is longer than declared");
  // `content` is the plain text the entry claims to hold, 5 bytes, while the stream unpacks to 37.
  // The CRC is set to that of the real data, so the size is the one thing that is wrong.
  longer.content = "short";
  longer.crc_given = true;
  longer.crc = Crc32("the real data is longer than declared");
  RawEntry garbage = Deflated("garbage.txt", "x");
  // The lowest three bits of 0xff announce a last block of type 3, which deflate reserves, so
  // unpacking fails at the first byte. The length is given to the constructor because the bytes
  // are not text.
  garbage.data = std::string("\xff\xff\xff\xff", 4);
  struct Row {
    const char* what;
    RawEntry entry;
    int cause;
  } rows[] = {
      {"CRC mismatch", bad_crc, CZipKitException::badCrc},
      {"encrypted entry", encrypted, CZipKitException::encryptedEntry},
      {"deflate data cut short", truncated, CZipKitException::badEntryData},
      {"more data than the stated size", longer, CZipKitException::badEntryData},
      {"not deflate data", garbage, CZipKitException::badEntryData},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string archive = "bad" + std::to_string(n++) + ".zip";
    MakeArchive(archive, {row.entry});
    EXPECT_EQ(
        KitErrorOf([&] { manager_.ExtractZipFile(Lib(archive).c_str(), Lib("out").c_str()); }),
        row.cause)
        << row.what;
  }
  // No end record can be found in this text, so the failure concerns the archive as a whole and
  // not an entry.
  WriteFile(Path("not.zip"), "This is a text file, not an archive.\n");
  EXPECT_EQ(
      KitErrorOf([&] { manager_.ExtractZipFile(Lib("not.zip").c_str(), Lib("out").c_str()); }),
      CZipKitException::badArchive);
}

TEST_F(ZipArchiveManagerTest, HostileNamesStayInsideTheTarget) {
  RawEntry link = Stored("link", "/etc/passwd");
  // The high byte 3 names Unix as the host, which gives the upper half of the external attributes
  // its meaning as a mode.
  link.version_made_by = 0x0314;              // Unix
  // In octal, 0120000 is the file type of a symbolic link and 0777 its permissions.
  link.external_attributes = 0120777u << 16;  // a symbolic link
  struct Row {
    const char* what;
    RawEntry entry;
    const char* lands_at;  // null: the kit refuses the entry
  } rows[] = {
      {"parent component", Stored("../evil.txt", "x"), nullptr},
      {"parent after a folder", Stored("a/../../evil.txt", "x"), nullptr},
      {"backslash parent", Stored("..\\evil.txt", "x"), nullptr},
      {"absolute path", Stored("/abs/x.txt", "x"), "abs/x.txt"},
      {"drive letter", Stored("C:/drive.txt", "x"), "drive.txt"},
      {"drive-relative", Stored("C:rel.txt", "x"), "rel.txt"},
      {"server path", Stored("\\\\server\\share\\f.txt", "x"), "server/share/f.txt"},
      {"dot components", Stored("./d/./f.txt", "x"), "d/f.txt"},
      {"symbolic link", link, "link"},
  };
  int n = 0;
  for (const Row& row : rows) {
    // Names the row in each failure below, as the checks themselves do not print it.
    SCOPED_TRACE(row.what);
    ScratchFolder sandbox;  // the target is two levels down, so "../" stays in the sandbox
    stdfs::path archive = sandbox / "h.zip";
    WriteFile(archive, BuildZip({row.entry}));
    stdfs::path target = sandbox / "t" / ("target" + std::to_string(n++));
    // The cause is kept and judged only after the search for stray files, which has to hold for
    // refused and accepted names alike.
    int cause = KitErrorOf(
        [&] { manager_.ExtractZipFile(LibPath(archive).c_str(), LibPath(target).c_str()); });
    std::set<std::string> outside;
    for (auto& e : stdfs::recursive_directory_iterator(sandbox.path())) {
      std::string rel = stdfs::relative(e.path(), sandbox.path()).generic_u8string();
      // What may exist is the archive, the folder "t", and anything whose path starts with
      // "t/target". A file such as "t/evil.txt", where "../evil.txt" would land, counts as
      // outside.
      if (rel != "h.zip" && rel != "t" && rel.rfind("t/target", 0) != 0) outside.insert(rel);
    }
    // The message is built only when the check fails, so begin() is not dereferenced on an empty
    // set.
    EXPECT_TRUE(outside.empty()) << "written outside the target: " << *outside.begin();
    if (!row.lands_at) {
      EXPECT_EQ(cause, CZipKitException::unsafeEntryName);
      continue;
    }
    EXPECT_EQ(cause, -1);
    stdfs::path landed = target / row.lands_at;
    // symlink_status looks at the name itself and does not follow it, so a link to a regular file
    // would fail here.
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(landed))) << landed;
  }
  // The link entry is a plain file with the link text.
  ScratchFolder sandbox;
  WriteFile(sandbox / "l.zip", BuildZip({link}));
  ASSERT_EQ(
      manager_.ExtractZipFile(LibPath(sandbox / "l.zip").c_str(), LibPath(sandbox / "t").c_str()),
      1);
  EXPECT_FALSE(stdfs::is_symlink(sandbox / "t/link"));
  EXPECT_EQ(ReadFile(sandbox / "t/link"), "/etc/passwd");
}

TEST_F(ZipArchiveManagerTest, NamesAndModesByHostSystem) {
  RawEntry oem =
      Stored(std::string("\xd6\xd0\xce\xc4.txt"), "gbk name");  // "中文" in code page 936
  // These bytes are UTF-8, and bit 11 set below tells the reader so.
  RawEntry flagged = Stored("\xe4\xb8\x96\xe7\x95\x8c.txt", "utf-8 flag");  // "世界"
  flagged.flag = 0x0800;
  // UTF-8 bytes without the flag. The Unix host is the only hint that they are not in code page
  // 936.
  RawEntry unix_name = Stored("\xc3\xa9t\xc3\xa9.txt", "unix host");  // "été"
  unix_name.version_made_by = 0x0314;
  // 0100000 is the type of a regular file, and 0640 the permissions expected below.
  unix_name.external_attributes = 0100640u << 16;
  RawEntry exe = Stored("run.sh", "#!/bin/sh\n");
  exe.version_made_by = 0x0314;
  // The extra 04000 is the setuid bit; the file must come out as plain 0755.
  exe.external_attributes = 0104755u << 16;  // setuid is not restored
  RawEntry locked = Stored("locked/", "");
  locked.version_made_by = 0x0314;
  // A folder without any write bit. If it got exactly this mode at once, the next entry could not
  // be created in it.
  locked.external_attributes = 0040555u << 16;
  RawEntry inside = Stored("locked/in.txt", "written after its folder");
  MakeArchive("n.zip", {oem, flagged, unix_name, exe, locked, inside});
  ASSERT_EQ(manager_.ExtractZipFile(Lib("n.zip").c_str(), Lib("out").c_str()), 1);
  EXPECT_EQ(FilesBelow("out"), (std::set<std::string>{"中文.txt", "世界.txt", "été.txt", "run.sh",
                                                      "locked/", "locked/in.txt"}));
  if (kxtest::kWindowsBuild) return;  // Linux only from here: Windows files have no mode bits
  // The mask includes the setuid, setgid and sticky bits, so comparing with 0755 also shows that
  // setuid was dropped.
  auto mode = [&](const char* name) {
    return static_cast<unsigned>(stdfs::status(Path(std::string("out/") + name)).permissions() &
                                 stdfs::perms::mask);
  };
  EXPECT_EQ(mode("été.txt"), 0640u);
  EXPECT_EQ(mode("run.sh"), 0755u);
  EXPECT_EQ(mode("locked") & 0700u, 0700u) << "the owner keeps access to extracted folders";
}

TEST_F(ZipArchiveManagerTest, ExtractsWhatInfoZipAndPythonWrite) {
  WriteFile(Path("src/中文 name.txt"), "chinese name");
  WriteFile(Path("src/sub/tool.sh"), "#!/bin/sh\necho hi\n");
  // Mode bits are Linux only: Windows files have none.
  if (!kxtest::kWindowsBuild)
    stdfs::permissions(Path("src/sub/tool.sh"), stdfs::perms::owner_exec, stdfs::perm_options::add);
  // A long run that packs to very little, with a different tail, so losing the end of the data
  // would show.
  WriteFile(Path("src/big.bin"), std::string(300000, 'z') + "end");
  // Run inside "src" so that the names are relative to it. Unlike the library, zip -r also writes
  // entries for folders.
  CommandResult zip = RunToolIn(Path("src"), {"zip", "-q", "-r", "../infozip.zip", "."});
  ASSERT_EQ(zip.status, 0) << zip.output;
  // One archive with deflated entries, an entry whose own ZipInfo leaves it stored, and a small
  // entry forced to use the zip64 fields. "données/" gets no entry of its own and must be made for
  // the file in it.
  CommandResult py = RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('données/été.txt', 'accents')\n"
      "    z.writestr('plain.txt', 'x' * 1000)\n"
      "    z.writestr(zipfile.ZipInfo('stored.txt'), 'stored')\n"
      "    with z.open('forced64.txt', 'w', force_zip64=True) as f:\n"
      "        f.write(b'y' * 5000)\n",
      {Peer("python.zip")});
  ASSERT_EQ(py.status, 0) << py.output;

  ASSERT_EQ(manager_.ExtractZipFile(Lib("infozip.zip").c_str(), Lib("from-zip").c_str()), 1);
  EXPECT_EQ(FilesBelow("from-zip"),
            (std::set<std::string>{"中文 name.txt", "sub/", "sub/tool.sh", "big.bin"}));
  EXPECT_TRUE(ReadFile(Path("from-zip/big.bin")) == ReadFile(Path("src/big.bin")));
  if (!kxtest::kWindowsBuild) {
    EXPECT_NE(stdfs::status(Path("from-zip/sub/tool.sh")).permissions() & stdfs::perms::owner_exec,
              stdfs::perms::none);
  }

  ASSERT_EQ(manager_.ExtractZipFile(Lib("python.zip").c_str(), Lib("from-py").c_str()), 1);
  EXPECT_EQ(FilesBelow("from-py"),
            (std::set<std::string>{"données/", "données/été.txt", "plain.txt", "stored.txt",
                                   "forced64.txt"}));
  EXPECT_EQ(ReadFile(Path("from-py/plain.txt")), std::string(1000, 'x'));
  EXPECT_EQ(ReadFile(Path("from-py/forced64.txt")), std::string(5000, 'y')) << "zip64 local header";

  // And Info-ZIP reads back what the library zipped from the extracted tree.
  const wchar_t* ignored = nullptr;
  ASSERT_EQ(manager_.ZipFolder(Lib("again.zip").c_str(), Lib("from-zip").c_str(), ignored), 1);
  // (This unzip has no option for the names' code page: the Chinese name is
  // checked through Python above, the data here.)
  CommandResult unzip = RunTool({"unzip", "-q", "-d", Peer("by-unzip"), Peer("again.zip")});
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  // The three files and the folder "sub/", which unzip makes from the name of the file in it.
  EXPECT_EQ(FilesBelow("by-unzip").size(), 4u);
  EXPECT_TRUE(ReadFile(Path("by-unzip/big.bin")) == ReadFile(Path("src/big.bin")));
  std::vector<PyEntry> again = Inspect(Path("again.zip"));
  std::vector<std::string> names = NamesOf(again);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"中文 name.txt", "sub/tool.sh", "big.bin"}));
}

// Every archive of the public corpus either extracts or fails the way the
// manager promises: an exception from the kit, never a crash or a write
// outside the target.
TEST_F(ZipArchiveManagerTest, PublicCorpus) {
  const std::string dir = std::string(KX_TESTDATA_DIR) + "/zip/";
  const std::string png = ReadFile(dir + "go-archive-zip/gophercolor16x16.png");
  struct Row {
    const char* file;
    // Any other value is the cause of the CZipKitException that must be raised. For those rows,
    // what is left in the target is not checked.
    int cause;  // -1: extracts
    std::set<std::string> files;
  } rows[] = {
      {"go-archive-zip/test.zip", -1, {"test.txt", "gophercolor16x16.png"}},
      {"go-archive-zip/test-prefix.zip", -1, {"test.txt", "gophercolor16x16.png"}},
      {"go-archive-zip/test-trailing-junk.zip", -1, {"test.txt", "gophercolor16x16.png"}},
      {"go-archive-zip/unix.zip", -1, {"hello", "dir/", "dir/bar", "dir/empty/", "readonly"}},
      {"go-archive-zip/winxp.zip", -1, {"hello", "dir/", "dir/bar", "dir/empty/", "readonly"}},
      {"go-archive-zip/subdir.zip", -1, {"a/", "a/b/", "a/b/c"}},
      {"go-archive-zip/symlink.zip", -1, {"symlink"}},
      {"go-archive-zip/dd.zip", -1, {"filename"}},
      {"go-archive-zip/crc32-not-streamed.zip", -1, {"foo.txt", "bar.txt"}},
      {"go-archive-zip/go-no-datadesc-sig.zip", -1, {"foo.txt", "bar.txt"}},
      {"go-archive-zip/go-with-datadesc-sig.zip", -1, {"foo.txt", "bar.txt"}},
      {"go-archive-zip/readme.zip", -1, {"README"}},
      // Sizes only in the zip64 field: read by the kit itself.
      {"go-archive-zip/zip64.zip", -1, {"README"}},
      {"go-archive-zip/zip64-2.zip", -1, {"README"}},
      {"go-archive-zip/utf8-7zip.zip", -1, {"世界"}},
      {"go-archive-zip/utf8-infozip.zip", -1, {"世界"}},
      {"go-archive-zip/utf8-osx.zip", -1, {"世界"}},
      {"go-archive-zip/utf8-winrar.zip", -1, {"世界"}},
      {"go-archive-zip/utf8-winzip.zip", -1, {"世界"}},
      {"go-archive-zip/time-7zip.zip", -1, {"test.txt"}},
      {"go-archive-zip/time-infozip.zip", -1, {"test.txt"}},
      {"go-archive-zip/time-osx.zip", -1, {"test.txt"}},
      {"go-archive-zip/time-win7.zip", -1, {"test.txt"}},
      {"go-archive-zip/time-winrar.zip", -1, {"test.txt"}},
      {"go-archive-zip/time-winzip.zip", -1, {"test.txt"}},
      {"go-archive-zip/time-go.zip", -1, {"test.txt"}},
      {"go-archive-zip/time-22738.zip", -1, {"file"}},
      {"go-archive-zip/comment-truncated.zip", -1, {"FILE"}},
      {"go-archive-zip/test-badbase.zip", CZipKitException::badArchive, {}},
      {"go-archive-zip/test-baddirsz.zip", CZipKitException::badArchive, {}},
      {"go-archive-zip/readme.notzip", CZipKitException::badArchive, {}},
      // A file "a/b" and then a folder "a/b/": the folder cannot be made.
      {"go-archive-zip/dupdir.zip", CZipKitException::fileError, {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    // The targets are numbered by the row's position. The content checks after the loop rely on
    // it: c3 is unix.zip, c12 is zip64.zip and c13 is zip64-2.zip, so a row put in above them
    // shifts those names.
    std::string target = "c" + std::to_string(n++);
    int cause = KitErrorOf([&] {
      // Checked inside the lambda because KitErrorOf drops the return value. When the call raises,
      // this check is never reached and the cause speaks for the row.
      EXPECT_EQ(manager_.ExtractZipFile(LibPath(dir + row.file).c_str(), Lib(target).c_str()), 1)
          << row.file;
    });
    EXPECT_EQ(cause, row.cause) << row.file;
    if (row.cause == -1) {
      EXPECT_EQ(FilesBelow(target), row.files) << row.file;
    }
    // Comparing the picture byte for byte shows that a prefix before the archive or junk after it
    // did not shift where the data is read.
    if (row.files.count("gophercolor16x16.png")) {
      EXPECT_EQ(ReadFile(Path(target + "/gophercolor16x16.png")), png) << row.file;
    }
  }
  EXPECT_EQ(ReadFile(Path("c3/readonly")), "important \r\n");
  EXPECT_EQ(ReadFile(Path("c12/README")), "This small file is in ZIP64 format.\n");
  EXPECT_EQ(ReadFile(Path("c13/README")), "This small file is in ZIP64 format.\n");
  // Two larger archives of many entries (Info-ZIP's unzip counts 267 and 364).
  struct Bulk {
    const char* file;
    size_t entries;
  } bulk[] = {{"klauspost-fuzz/FuzzReader-enc.zip", 267},
              {"klauspost-fuzz/FuzzReader-raw.zip", 364}};
  for (const Bulk& b : bulk) {
    std::string target = "bulk" + std::to_string(n++);
    ASSERT_EQ(manager_.ExtractZipFile(LibPath(dir + b.file).c_str(), Lib(target).c_str()), 1)
        << b.file;
    // Counts paths on disk against entries, so two entries landing on one path, or a folder made
    // without an entry, would change the result.
    EXPECT_EQ(FilesBelow(target).size(), b.entries) << b.file;
  }
}

// Entry counts at the 16-bit limit of the end record: 65,535 fits it exactly
// (and is the count some readers take to mean "see the zip64 record"), more
// need the zip64 end records. Archives of the library and of Python.
TEST_F(ZipArchiveManagerTest, ArchivesAtTheEntryCountLimit) {
  // Tens of thousands of files are made far faster on a tmpfs, where one
  // can be mounted.
  kxtest::SmallTmpfs fast_disk(size_t{512} << 20);
  // Without a tmpfs the test runs the same way in the scratch folder, only slower.
  const stdfs::path root = fast_disk.Mounted() ? stdfs::path(fast_disk.dir().Sys()) : dir_.path();
  auto at = [&](const std::string& relative) { return root / relative; };
  // 70,000 empty files, of which the last 4,465 have no '.' in their names
  // at first, so ZipFolder's "*.*" passes them over; then they get one.
  const char* const kFiles =
      "import os, sys\n"
      "d, rename = sys.argv[1], sys.argv[2] == 'rename'\n"
      "os.makedirs(d, exist_ok=True)\n"
      "for i in range(70000):\n"
      "    name = '%s/f%05d' % (d, i)\n"
      "    if rename and i >= 65535: os.rename(name, name + '.t')\n"
      "    if rename: continue\n"
      "    os.close(os.open(name + ('.t' if i < 65535 else ''), os.O_CREAT | os.O_WRONLY))\n";
  // Uses the same name pattern as the files above, so the reading loop can ask each archive for
  // its last entry in the same way.
  const char* const kPythonZip =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for i in range(int(sys.argv[2])):\n"
      "        z.writestr('f%05d.t' % i, '')\n";
  const char* const kCount =
      "import sys, zipfile\n"
      "print(len(zipfile.ZipFile(sys.argv[1]).infolist()))\n";
  // The rows must stay in this order: "rename" gives an extension to the files that "make" left
  // without one. That takes ZipFolder from 65,535 matching files to 70,000 in the same folder.
  struct Row {
    int count;
    const char* archive;
    const char* step;
  } rows[] = {{65535, "lib65535.zip", "make"}, {70000, "lib70000.zip", "rename"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.archive);
    ASSERT_EQ(RunPython(kFiles, {PeerPath(at("many")), row.step}).status, 0);
    const wchar_t* ignored = nullptr;
    ASSERT_EQ(
        manager_.ZipFolder(LibPath(at(row.archive)).c_str(), LibPath(at("many")).c_str(), ignored),
        1);
    const std::string archive = PeerPath(at(row.archive));
    CommandResult unzip = RunTool({"unzip", "-tqq", archive});
    // A failure may list tens of thousands of names, so only the start of the output is shown.
    EXPECT_EQ(unzip.status, 0) << unzip.output.substr(0, 500);
    CommandResult seven = RunTool({"7z", "t", archive});
    EXPECT_EQ(seven.status, 0) << seven.output.substr(0, 500);
    // Prints one name per line. Error text is kept out of the output, so counting line ends counts
    // the entries.
    CommandResult bsdtar = RunTool({"bsdtar", "-tf", archive}, /*with_errors=*/false);
    EXPECT_EQ(bsdtar.status, 0);
    EXPECT_EQ(std::count(bsdtar.output.begin(), bsdtar.output.end(), '\n'), row.count);
    CommandResult python = RunPython(kCount, {archive});
    EXPECT_EQ(python.output, std::to_string(row.count) + "\n");
  }
  // The files of the kit's own archives went through ZipFolder; these two show that the reader
  // copes with another writer's choice at the same counts.
  ASSERT_EQ(RunPython(kPythonZip, {PeerPath(at("py65535.zip")), "65535"}).status, 0);
  ASSERT_EQ(RunPython(kPythonZip, {PeerPath(at("py70000.zip")), "70000"}).status, 0);
  // The same archive as writers without zip64 records leave it: the end
  // record's count at 0xFFFF, or wrapped to 70,000 - 65,536.
  const char* const kWithoutZip64 =
      "import struct, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "record = len(data) - 22 - 20 - 56\n"
      "size, offset = struct.unpack('<QQ', data[record + 40:record + 56])\n"
      "count = int(sys.argv[3])\n"
      "open(sys.argv[2], 'wb').write(data[:record] + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0,\n"
      "    count, count, size, offset, 0))\n";
  // The script cuts off the last 98 bytes, which are the zip64 end record (56), its locator (20)
  // and the end record (22), and writes a new end record. It takes the directory's size and offset
  // from the zip64 record before that goes. What is left gives the reader no true count but the
  // directory itself.
  ASSERT_EQ(RunPython(kWithoutZip64,
                      {PeerPath(at("py70000.zip")), PeerPath(at("ffff70000.zip")), "65535"})
                .status,
            0);
  // 4,464 looks like an ordinary count. A reader that trusted it would stop long before the last
  // entry.
  ASSERT_EQ(RunPython(kWithoutZip64,
                      {PeerPath(at("py70000.zip")), PeerPath(at("wrapped70000.zip")), "4464"})
                .status,
            0);

  struct Read {
    const char* archive;
    // The index of the last entry, one less than the number of entries.
    int last;
  } reads[] = {{"lib65535.zip", 65534},    {"lib70000.zip", 69999},
               {"py65535.zip", 65534},  // the count 0xFFFF, no zip64 records
               {"py70000.zip", 69999},     {"ffff70000.zip", 69999},
               {"wrapped70000.zip", 69999}};
  int n = 0;
  for (const Read& read : reads) {
    char last[16];
    std::snprintf(last, sizeof last, "f%05d.t", read.last);
    CStringArray names;
    // Asking for the first and the last entry shows that the directory was walked to its end,
    // without extracting tens of thousands of files for each archive.
    names.Add(L"f00000.t");
    // LibPath serves here only to turn the narrow name into the library's wide text.
    names.Add(CString(LibPath(last).c_str()));
    std::string target = "x" + std::to_string(n++);  // extracted to the scratch folder
    EXPECT_EQ(
        manager_.ExtractZipFiles(LibPath(at(read.archive)).c_str(), Lib(target).c_str(), names), 1)
        << read.archive;
    EXPECT_EQ(FilesBelow(target), (std::set<std::string>{"f00000.t", last})) << read.archive;
  }
}

// An archive without entries extracts without writing anything.
TEST_F(ZipArchiveManagerTest, EmptyArchivesExtractToNothing) {
  stdfs::create_directory(Path("empty"));
  const wchar_t* ignored = nullptr;
  ASSERT_EQ(manager_.ZipFolder(Lib("lib.zip").c_str(), Lib("empty").c_str(), ignored), 1);
  // 22 bytes is an end record without a comment, so the file holds nothing else.
  EXPECT_EQ(stdfs::file_size(Path("lib.zip")), 22u);
  ASSERT_EQ(RunPython("import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').close()\n",
                      {Peer("python.zip")})
                .status,
            0);
  MakeArchive("hand.zip", {});
  for (const char* archive : {"lib.zip", "python.zip", "hand.zip"}) {
    EXPECT_EQ(manager_.ExtractZipFile(Lib(archive).c_str(), Lib("out").c_str()), 1) << archive;
  }
  // The target folder is made only when there is something to put in it. All three archives share
  // the name "out", so this one check covers them.
  EXPECT_FALSE(stdfs::exists(Path("out")));
  EXPECT_EQ(RunTool({"7z", "t", Peer("lib.zip")}).status, 0);
}

// An entry that lies past 4 GiB is found through the zip64 field of its
// directory record, and entries added after it get one. The entry before
// it is a hole of a sparse file.
TEST_F(ZipArchiveManagerTest, EntriesPastFourGibibytes) {
  // "big.bin" claims 0x106000000 bytes, which is 4 GiB and 96 MiB; the script seeks over them. A
  // 32-bit field holding 0xFFFFFFFF sends the reader to the zip64 extra field (id 1): two sizes
  // for "big.bin", just the offset for "after.txt". The CRC of "big.bin" is written as 0 and not
  // computed, so the test asks only for the other entries.
  const char* const kSparseArchive = R"(
import struct, sys, zlib
big = 0x106000000
def local(name, extra, crc, size32):
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x21, crc, size32, size32,
                       len(name), len(extra)) + name + extra
def central(name, extra, crc, size32, offset32):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0x21, crc, size32,
                       size32, len(name), len(extra), 0, 0, 0, 0, offset32) + name + extra
with open(sys.argv[1], 'wb') as f:
    f.write(local(b'big.bin', struct.pack('<HHQQ', 1, 16, big, big), 0, 0xFFFFFFFF))
    f.seek(big, 1)
    after = f.tell()
    data = b'after the hole'
    f.write(local(b'after.txt', b'', zlib.crc32(data), len(data)) + data)
    cd = f.tell()
    f.write(central(b'big.bin', struct.pack('<HHQQ', 1, 16, big, big), 0, 0xFFFFFFFF, 0))
    f.write(central(b'after.txt', struct.pack('<HHQ', 1, 8, after), zlib.crc32(data), len(data),
                    0xFFFFFFFF))
    size = f.tell() - cd
    end64 = f.tell()
    f.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 2, 2, size, cd))
    f.write(struct.pack('<IIQI', 0x07064b50, 0, end64, 1))
    f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, size, 0xFFFFFFFF, 0))
)";
  // A file system without sparse files spends the hole's 4 GiB; other writers
  // on the machine can only make the test skip, or run it on a full file.
  const uintmax_t free_before = stdfs::space(dir_.path()).available;
  ASSERT_EQ(RunPython(kSparseArchive, {Peer("big.zip")}).status, 0);
  const uintmax_t free_after = stdfs::space(dir_.path()).available;
  // The order of the two conditions matters: the values are unsigned, and if other programs freed
  // space meanwhile the difference would wrap to a huge number. Up to 64 MiB of other use is
  // tolerated.
  if (free_after < free_before && free_before - free_after > (64u << 20)) {
    // Gives the space back before the skip, as the file really takes over 4 GiB here.
    stdfs::remove(Path("big.zip"));
    GTEST_SKIP() << "the file system of the scratch folder keeps no sparse files";
  }
  CStringArray names;
  names.Add(L"after.txt");
  ASSERT_EQ(manager_.ExtractZipFiles(Lib("big.zip").c_str(), Lib("out").c_str(), names), 1);
  EXPECT_EQ(ReadFile(Path("out/after.txt")), "after the hole");

  WriteFile(Path("new.txt"), "added past 4 GiB");
  // The new entry starts past 4 GiB, so its offset no longer fits the 32-bit field of its
  // directory record. The records already there must keep their zip64 fields when the directory is
  // written again.
  ASSERT_EQ(manager_.ZipFile(Lib("big.zip").c_str(), Lib("new.txt").c_str(), L"new.txt", 1), 1);
  CommandResult python = RunPython(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print([i.filename for i in z.infolist()], z.read('after.txt'), z.read('new.txt'))\n",
      {Peer("big.zip")});
  EXPECT_EQ(python.output,
            "['big.bin', 'after.txt', 'new.txt'] b'after the hole' b'added past 4 GiB'\n")
      << python.output;
  // Lists the archive and does not test it, as a test would read through the whole hole.
  CommandResult seven = RunTool({"7z", "l", Peer("big.zip")});
  EXPECT_EQ(seven.status, 0) << seven.output;
  // The list now holds both names, so the second extraction shows that the older entry can still
  // be found as well.
  names.Add(L"new.txt");
  ASSERT_EQ(manager_.ExtractZipFiles(Lib("big.zip").c_str(), Lib("out2").c_str(), names), 1);
  EXPECT_EQ(ReadFile(Path("out2/new.txt")), "added past 4 GiB");
}

// Entries whose local headers or data overlap are how a small archive
// expands to an enormous size; such an archive is refused whole.
TEST_F(ZipArchiveManagerTest, OverlappingEntriesAreRefused) {
  // In the first archive thirty records point at the one entry at offset 0, so 10 MiB of zeros
  // would be written thirty times. In the second, "a" is stored and its data is the whole of "b":
  // the header of "a" takes 31 bytes, "b" starts at 31, and the data of "a" runs to 66. Each
  // record taken alone is valid, with a matching CRC.
  const char* const kBombs = R"(
import struct, sys, zlib
def local(name, method, crc, csize, size):
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0x21, crc, csize, size,
                       len(name), 0) + name
def central(name, method, crc, csize, size, offset):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, method, 0, 0x21, crc, csize,
                       size, len(name), 0, 0, 0, 0, 0, offset) + name
def end(count, size, offset):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, size, offset, 0)
zeros = bytes(10 << 20)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
packed = c.compress(zeros) + c.flush()
crc = zlib.crc32(zeros)
# Thirty directory records share one local header.
body = local(b'0', 8, crc, len(packed), len(zeros)) + packed
cd = b''.join(central(b'%d' % i, 8, crc, len(packed), len(zeros), 0) for i in range(30))
open(sys.argv[1], 'wb').write(body + cd + end(30, len(cd), len(body)))
# A stored entry whose data covers the next entry's header and data.
inner = local(b'b', 0, zlib.crc32(b'bbbb'), 4, 4) + b'bbbb'
outer = local(b'a', 0, zlib.crc32(inner), len(inner), len(inner))
body = outer + inner
cd = central(b'a', 0, zlib.crc32(inner), len(inner), len(inner), 0) + \
     central(b'b', 0, zlib.crc32(b'bbbb'), 4, 4, len(outer))
open(sys.argv[2], 'wb').write(body + cd + end(2, len(cd), len(body)))
)";
  ASSERT_EQ(RunPython(kBombs, {Peer("shared.zip"), Peer("covering.zip")}).status, 0);
  // Confirms the premise: under 20,000 bytes stand for 300 MiB.
  EXPECT_LT(stdfs::file_size(Path("shared.zip")), 20000u);
  for (const char* archive : {"shared.zip", "covering.zip"}) {
    EXPECT_EQ(
        KitErrorOf([&] { manager_.ExtractZipFile(Lib(archive).c_str(), Lib("out").c_str()); }),
        CZipKitException::overlappingEntries)
        << archive;
    // Nothing is written, not even the first entry, so the overlap has to be found before
    // extraction starts.
    EXPECT_FALSE(stdfs::exists(Path("out"))) << archive;
  }
}

// A symbolic link already standing in the target is replaced, never written
// through, whether it stands where a file or where a folder of an entry goes.
TEST_F(ZipArchiveManagerTest, ExtractReplacesLinksInTheTarget) {
  if (kxtest::kWindowsBuild)
    GTEST_SKIP() << "Linux only: making symbolic links is a privilege on Windows";
  WriteFile(Path("outside/victim"), "precious");
  stdfs::create_directories(Path("outside/dir"));
  stdfs::create_directories(Path("t/target"));
  // A relative link is resolved from the folder it stands in, so two steps up from "t/target" lead
  // to the scratch folder.
  stdfs::create_symlink("../../outside/victim", Path("t/target/x.txt"));
  // Stands where a folder is needed only because of "sub/y.txt"; the next link stands where the
  // archive has a folder entry. The two may be handled at different points of the extraction.
  stdfs::create_symlink("../../outside/dir", Path("t/target/sub"));
  stdfs::create_symlink("../../outside/dir", Path("t/target/folder"));
  MakeArchive("l.zip", {Stored("x.txt", "from the archive"), Stored("sub/y.txt", "below"),
                        Stored("folder/", "")});
  ASSERT_EQ(manager_.ExtractZipFile(Lib("l.zip").c_str(), Lib("t/target").c_str()), 1);
  EXPECT_EQ(ReadFile(Path("outside/victim")), "precious");
  // If the link had been followed, "y.txt" would be in here.
  EXPECT_TRUE(stdfs::is_empty(Path("outside/dir")));
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::symlink_status(Path("t/target/x.txt"))));
  EXPECT_EQ(ReadFile(Path("t/target/x.txt")), "from the archive");
  for (const char* folder : {"t/target/sub", "t/target/folder"}) {
    // A link to a folder would pass a plain is_directory, so the status of the name itself is
    // used.
    EXPECT_TRUE(stdfs::is_directory(stdfs::symlink_status(Path(folder)))) << folder;
  }
  EXPECT_EQ(ReadFile(Path("t/target/sub/y.txt")), "below");
}

// Methods the kit lacks, in archives that Python and 7z write, and a
// directory with fewer records than its end record counts.
TEST_F(ZipArchiveManagerTest, ExtractRaisesForEntriesItCannotRead) {
  // The entry with the foreign method stands between two the kit can read, so the result shows
  // that the first is written and the last is not reached.
  CommandResult py = RunPython(
      "import sys, zipfile\n"
      "for path, method in ((sys.argv[1], zipfile.ZIP_BZIP2), (sys.argv[2], zipfile.ZIP_LZMA)):\n"
      "    with zipfile.ZipFile(path, 'w') as z:\n"
      "        z.writestr('first.txt', 'deflated first' * 20, zipfile.ZIP_DEFLATED)\n"
      "        z.writestr('packed.txt', 'packed' * 100, method)\n"
      "        z.writestr('last.txt', 'last')\n",
      {Peer("bzip2.zip"), Peer("lzma.zip")});
  ASSERT_EQ(py.status, 0) << py.output;
  WriteFile(Path("src/a.txt"), std::string(4000, 'a'));
  // 7z is used for Deflate64 since Python's zipfile cannot write it. This archive has one entry,
  // so nothing at all is extracted from it.
  CommandResult seven =
      RunToolIn(Path("src"), {"7z", "a", "-tzip", "-mm=Deflate64", "../deflate64.zip", "a.txt"});
  ASSERT_EQ(seven.status, 0) << seven.output;
  std::string short_directory = BuildZip({Stored("one.txt", "1"), Stored("two.txt", "2")});
  // The end record's counts (at 8 and 10 from its start) say three.
  short_directory[short_directory.size() - 14] = 3;
  short_directory[short_directory.size() - 12] = 3;
  WriteFile(Path("short.zip"), short_directory);
  struct Row {
    const char* archive;
    int cause;
    std::set<std::string> written;
  } rows[] = {
      {"bzip2.zip", CZipKitException::unsupportedMethod, {"first.txt"}},
      {"lzma.zip", CZipKitException::unsupportedMethod, {"first.txt"}},
      {"deflate64.zip", CZipKitException::unsupportedMethod, {}},
      {"short.zip", CZipKitException::badArchive, {}},
  };
  int n = 0;
  for (const Row& row : rows) {
    std::string target = "out" + std::to_string(n++);
    EXPECT_EQ(
        KitErrorOf([&] { manager_.ExtractZipFile(Lib(row.archive).c_str(), Lib(target).c_str()); }),
        row.cause)
        << row.archive;
    // For "short.zip" the expected set is empty although its two entries are sound: the count is
    // compared with the directory before any entry is extracted.
    EXPECT_EQ(FilesBelow(target), row.written) << row.archive;
  }
}

// Names the OEM code page (936) cannot hold exactly are written as UTF-8
// with the UTF-8 flag; the others keep their code page bytes.
TEST_F(ZipArchiveManagerTest, NamesOutsideTheOemCodePageAreWrittenAsUtf8) {
  // The two emoji differ only in their last byte. If both were replaced by the same substitute
  // character, their entries would get one name and one file would be lost.
  struct Row {
    const char* name;
    bool utf8;
  } rows[] = {
      {"\xf0\x9f\x98\x80.txt", true},                      // an emoji
      {"\xf0\x9f\x98\x81.txt", true},                      // the next one
      {"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4.txt", true},  // Korean
      {"中文.txt", false},
      {"plain.txt", false},
  };
  // Each file holds its own name, so its content tells which file an entry or an extracted file
  // came from.
  for (const Row& row : rows) WriteFile(Path(std::string("names/") + row.name), row.name);
  const wchar_t* ignored = nullptr;
  ASSERT_EQ(manager_.ZipFolder(Lib("names.zip").c_str(), Lib("names").c_str(), ignored), 1);
  std::vector<PyEntry> entries = Inspect(Path("names.zip"));
  ASSERT_EQ(entries.size(), std::size(rows));
  for (const PyEntry& e : entries) {
    // Looked up by name, because the order of the entries follows the folder listing and not this
    // table.
    const Row* row = std::find_if(std::begin(rows), std::end(rows),
                                  [&](const Row& r) { return e.name == r.name; });
    ASSERT_NE(row, std::end(rows)) << e.name;
    EXPECT_EQ((e.flag & 0x800) != 0, row->utf8) << e.name;
    EXPECT_EQ(e.content_hex, Hex(e.name));
  }
  // The archive mixes both kinds of name, so the reader has to decide for each entry how to decode
  // it.
  ASSERT_EQ(manager_.ExtractZipFile(Lib("names.zip").c_str(), Lib("out").c_str()), 1);
  for (const Row& row : rows) {
    EXPECT_EQ(ReadFile(Path(std::string("out/") + row.name)), row.name) << row.name;
  }

  // System names that are not UTF-8 keep their bytes (in an entry marked as
  // made on Unix), so two names that differ only there stay two files, for
  // the library, Info-ZIP and Python alike. Linux only: its names are bytes,
  // Windows names are UTF-16 text.
  if (kxtest::kWindowsBuild) return;
  for (const char* name : {"a\x80.txt", "a\x81.txt"})
    WriteFile(Path(std::string("raw/") + name), name);
  // The two names differ in one byte that is not valid UTF-8 in either, so any conversion to text
  // could make them equal.
  ASSERT_EQ(manager_.ZipFolder(Lib("raw.zip").c_str(), Lib("raw").c_str(), ignored), 1);
  ASSERT_EQ(manager_.ExtractZipFile(Lib("raw.zip").c_str(), Lib("raw-out").c_str()), 1);
  CommandResult unzip = RunTool({"unzip", "-q", "-d", Peer("raw-unzip"), Peer("raw.zip")});
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  for (const char* folder : {"raw-out/", "raw-unzip/"}) {
    for (const char* name : {"a\x80.txt", "a\x81.txt"}) {
      EXPECT_EQ(ReadFile(Path(std::string(folder) + name)), name) << folder;
    }
    // An entry marked as made on Unix gets its permissions from the mode in its attributes. The
    // owner must end up with read and write and without execute, for both readers.
    EXPECT_EQ(stdfs::status(Path(std::string(folder) + "a\x80.txt")).permissions() &
                  stdfs::perms::owner_all,
              stdfs::perms::owner_read | stdfs::perms::owner_write)
        << folder;
  }
  // zipfile decodes names without the UTF-8 flag as code page 437, and encoding them again gives
  // back the stored bytes. 61 80 2e 74 78 74 is "a", the raw byte 0x80 and ".txt".
  CommandResult python = RunPython(
      "import sys, zipfile\n"
      "print(sorted(i.filename.encode('cp437').hex() for i in "
      "zipfile.ZipFile(sys.argv[1]).infolist()))\n",
      {Peer("raw.zip")});
  EXPECT_EQ(python.output, "['61802e747874', '61812e747874']\n") << python.output;
}

}  // namespace
