// gzcompress / gzdecompress / CCallBackFun_Interface::DoGZcompress against
// bare zlib calls, the gzip tool and Python's gzip module.
#include "kxkernel/fun/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "kxkernel/kxcallback.h"
#include "support/spawned_program.h"
#include "support/zip_fixtures.h"

namespace {

using KxKernel::Fun::gzcompress;
using KxKernel::Fun::gzdecompress;
using kxtest_zip::CommandResult;
using kxtest_zip::ReadFile;
using kxtest::PeerPath;
using kxtest_zip::RunPython;
using kxtest_zip::RunTool;
using kxtest_zip::ScratchFolder;
using kxtest_zip::WriteFile;

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<unsigned char>(gen());
  return out;
}

// Text with repeats and a little noise: compresses into a few blocks with
// matches of every length.
Bytes SampleText(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  static const char* const kWords[] = {"archive ", "entry ", "deflate ", "中文 ",
                                       "\n",       "zip ",   "the "};
  std::string s;
  while (s.size() < n) {
    s += kWords[gen() % 7];
    if (gen() % 11 == 0) s += static_cast<char>('A' + gen() % 26);
  }
  s.resize(n);
  return ToBytes(s);
}

struct Result {
  int rc;
  unsigned long length;
  Bytes output;  // the first `capacity` bytes of the output buffer
  bool operator==(const Result& o) const {
    return rc == o.rc && length == o.length && output == o.output;
  }
};

Result Compress(const Bytes& data, unsigned long capacity, bool via_interface = false) {
  Bytes out(capacity + 1, 0xEE);
  unsigned long length = capacity;
  unsigned char* in = data.empty() ? nullptr : const_cast<unsigned char*>(data.data());
  int rc = via_interface
               ? CCallBackFun_Interface::DoGZcompress(in, data.size(), out.data(), &length)
               : gzcompress(in, data.size(), out.data(), &length);
  out.resize(capacity);
  return {rc, length, out};
}

Result Decompress(const Bytes& data, size_t data_length, unsigned long capacity) {
  Bytes out(capacity + 1, 0xEE);
  unsigned long length = capacity;
  int rc = gzdecompress(const_cast<unsigned char*>(data.data()), data_length, out.data(), &length);
  EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
  out.resize(capacity);
  return {rc, length, out};
}

// The plain loop that the library's decoder must match exactly: one byte of
// input and one of output per inflate call, member after member while the
// input left opens another (1F 8B).
Result ByteLoopDecompress(const Bytes& data, size_t data_length, unsigned long capacity) {
  Bytes out(capacity + 1, 0xEE);
  unsigned long length = capacity;
  z_stream zs{};
  int rc = inflateInit2(&zs, 31);
  if (rc != Z_OK) return {-1, length, {}};
  unsigned long taken = 0, produced = 0;
  int result = 0;
  while (produced < capacity && taken < data_length) {
    zs.next_in = const_cast<unsigned char*>(data.data()) + taken;
    zs.next_out = out.data() + produced;
    zs.avail_in = 1;
    zs.avail_out = 1;
    rc = inflate(&zs, Z_NO_FLUSH);
    taken += 1 - zs.avail_in;
    produced += 1 - zs.avail_out;
    if (rc == Z_STREAM_END) {
      if (data_length - taken < 2 || data[taken] != 0x1f || data[taken + 1] != 0x8b) break;
      inflateReset(&zs);
      continue;
    }
    if (rc != Z_OK) {
      result = -1;
      break;
    }
  }
  if (inflateEnd(&zs) != Z_OK) result = -1;
  if (result == 0) length = produced;
  out.resize(capacity);
  return {result, length, out};
}

// A gzip member written by bare zlib at `level` with `strategy` (Z_FIXED,
// Z_HUFFMAN_ONLY: long runs of literal codes of 8 bits or less).
Bytes ZlibGzipWith(const Bytes& data, int strategy, int level = 6) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, 31, 8, strategy);
  Bytes out(deflateBound(&zs, data.size()) + 64);
  zs.next_in = const_cast<unsigned char*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Bare zlib with the parameters the library promises.
Bytes ZlibGzip(const Bytes& data) {
  return ZlibGzipWith(data, Z_DEFAULT_STRATEGY, Z_DEFAULT_COMPRESSION);
}

Bytes GzipOf(const Bytes& data) {
  Result r = Compress(data, static_cast<unsigned long>(data.size() * 2 + 256));
  EXPECT_EQ(r.rc, 0);
  r.output.resize(r.length);
  return r.output;
}

TEST(GzCompress, RefusesMissingData) {
  unsigned char out[64];
  unsigned char data[4] = {1, 2, 3, 4};
  struct Row {
    const char* what;
    unsigned char* data;
    unsigned long length;
  } rows[] = {{"null pointer", nullptr, 4}, {"zero length", data, 0}};
  for (const Row& row : rows) {
    unsigned long length = sizeof out;
    EXPECT_EQ(gzcompress(row.data, row.length, out, &length), -1) << row.what;
    EXPECT_EQ(length, sizeof out) << row.what;
    length = sizeof out;
    EXPECT_EQ(CCallBackFun_Interface::DoGZcompress(row.data, row.length, out, &length), -1)
        << row.what;
  }
}

TEST(GzCompress, RoundTripsAndMatchesBareZlib) {
  struct Row {
    const char* what;
    Bytes data;
  } rows[] = {
      {"one byte", ToBytes("x")},
      {"text, 10 KB", SampleText(10000, 1)},
      {"random, 300 KB (stored blocks)", RandomBytes(300000, 2)},
      {"zeros, 70,000", Bytes(70000, 0)},
  };
  for (const Row& row : rows) {
    unsigned long capacity =
        static_cast<unsigned long>(row.data.size() + row.data.size() / 100 + 256);
    Result r = Compress(row.data, capacity);
    ASSERT_EQ(r.rc, 0) << row.what;
    Bytes packed(r.output.begin(), r.output.begin() + static_cast<long>(r.length));
    ASSERT_GE(packed.size(), 18u) << row.what;
    EXPECT_EQ(packed[0], 0x1F) << row.what;
    EXPECT_EQ(packed[1], 0x8B) << row.what;
    EXPECT_EQ(packed[2], 0x08) << row.what;
    EXPECT_EQ(packed, ZlibGzip(row.data)) << row.what;
    EXPECT_EQ(Compress(row.data, capacity, true), r) << row.what << ": DoGZcompress differs";

    Result back =
        Decompress(packed, packed.size(), static_cast<unsigned long>(row.data.size() + 10));
    ASSERT_EQ(back.rc, 0) << row.what;
    ASSERT_EQ(back.length, row.data.size()) << row.what;
    EXPECT_TRUE(std::equal(row.data.begin(), row.data.end(), back.output.begin())) << row.what;
  }
}

TEST(GzCompress, OutputBufferTooSmall) {
  Bytes data = RandomBytes(200000, 3);
  Bytes full = ZlibGzip(data);
  struct Row {
    const char* what;
    unsigned long capacity;
    bool positive;  // a count of input bytes not taken, else -1
  } rows[] = {
      {"no room at all: every byte is left", 0, true},
      {"room for a tenth: input is left over", 20000, true},
      {"one byte short: filled while finishing", static_cast<unsigned long>(full.size() - 1),
       false},
  };
  for (const Row& row : rows) {
    Result r = Compress(data, row.capacity);
    EXPECT_EQ(r.length, row.capacity) << row.what << ": length must stay unchanged";
    if (row.positive) {
      EXPECT_GT(r.rc, 0) << row.what;
      EXPECT_LE(r.rc, static_cast<int>(data.size())) << row.what;
    } else {
      EXPECT_EQ(r.rc, -1) << row.what;
    }
  }
  EXPECT_EQ(Compress(data, 0).rc, static_cast<int>(data.size()));
  EXPECT_EQ(Compress(data, static_cast<unsigned long>(full.size())).rc, 0);
}

TEST(GzDecompress, StopsAtCapacityAndAtEndOfInput) {
  Bytes data = SampleText(20000, 4);
  Bytes packed = GzipOf(data);

  Result r = Decompress(packed, packed.size(), 5000);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.length, 5000u);
  EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin()));

  Result half = Decompress(packed, packed.size() / 2, static_cast<unsigned long>(data.size()));
  EXPECT_EQ(half.rc, 0);
  EXPECT_GT(half.length, 0u);
  EXPECT_LT(half.length, data.size());
  EXPECT_TRUE(std::equal(half.output.begin(), half.output.begin() + static_cast<long>(half.length),
                         data.begin()));

  // A capacity of 0 reads nothing, so even garbage gives 0 and length 0.
  Bytes garbage = ToBytes("this is not gzip");
  Result none = Decompress(garbage, garbage.size(), 0);
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.length, 0u);
}

TEST(GzDecompress, RefusesOtherFormats) {
  Bytes data = SampleText(3000, 5);
  Bytes zlib_format(compressBound(data.size()));
  uLongf zlib_length = zlib_format.size();
  compress2(zlib_format.data(), &zlib_length, data.data(), data.size(), 6);
  zlib_format.resize(zlib_length);
  ASSERT_EQ(zlib_format[0], 0x78);
  Bytes raw = GzipOf(data);
  raw.erase(raw.begin(), raw.begin() + 10);  // raw deflate: the gzip header removed
  struct Row {
    const char* what;
    Bytes input;
  } rows[] = {{"zlib format (78 9C)", zlib_format},
              {"raw deflate", raw},
              {"text", ToBytes("hello, world")}};
  for (const Row& row : rows) {
    Result r = Decompress(row.input, row.input.size(), 10000);
    EXPECT_EQ(r.rc, -1) << row.what;
    EXPECT_EQ(r.length, 10000u) << row.what << ": length must stay unchanged";
  }
}

// The decoder takes large steps for speed; it must still stop exactly where
// the byte loop stops, with the same result, length and bytes.
TEST(GzDecompress, AgreesWithByteLoopAtEveryStoppingPoint) {
  Bytes text = SampleText(6000, 6);
  Bytes packed = GzipOf(text);
  const unsigned long n = static_cast<unsigned long>(text.size());
  int checked = 0;
  auto check = [&](const Bytes& input, size_t length, unsigned long capacity,
                   const std::string& what) {
    Result expected = ByteLoopDecompress(input, length, capacity);
    Result actual = Decompress(input, length, capacity);
    ASSERT_EQ(actual, expected) << what << " input " << length << " capacity " << capacity
                                << ": rc " << actual.rc << " vs " << expected.rc << ", length "
                                << actual.length << " vs " << expected.length;
    ++checked;
  };
  for (size_t cut = 0; cut <= packed.size(); ++cut) check(packed, cut, n + 100, "truncated");
  for (unsigned long capacity = 0; capacity <= n + 200;
       capacity += (capacity < 300 || capacity + 300 > n ? 1 : 37)) {
    check(packed, packed.size(), capacity, "capacity");
  }
  // Two members: stops inside either, at their boundary, and in the input
  // of the second.
  Bytes second = GzipOf(SampleText(3000, 10));
  Bytes two = packed;
  two.insert(two.end(), second.begin(), second.end());
  for (unsigned long capacity = n - 300; capacity <= n + 3300; capacity += 7) {
    check(two, two.size(), capacity, "two members, capacity");
  }
  for (size_t cut = packed.size() - 20; cut <= two.size(); ++cut) {
    check(two, cut, n + 4000, "two members, truncated");
  }
  // A long run of zeros at the end, with the capacity at the exact size and
  // around it.
  Bytes zeros = SampleText(1000, 14);
  zeros.resize(400000, 0);
  Bytes packed_zeros = GzipOf(zeros);
  for (unsigned long capacity = 399990; capacity <= 400010; ++capacity) {
    check(packed_zeros, packed_zeros.size(), capacity, "zero run, capacity");
  }
  for (size_t cut = packed_zeros.size() - 12; cut <= packed_zeros.size(); ++cut) {
    check(packed_zeros, cut, 400000, "zero run, truncated at the exact capacity");
  }
  // A damaged CRC or length: only a decoder that reads the trailer notices.
  for (size_t from_end : {1u, 3u, 5u, 8u}) {
    Bytes bad = packed;
    bad[bad.size() - from_end] ^= 0x5A;
    for (unsigned long capacity : {n - 1, n, n + 1, 2 * n})
      check(bad, bad.size(), capacity, "bad trailer");
  }
  // Damage inside the deflate data, with capacities just short of the point
  // where the byte loop meets it (large steps may decode a code ahead).
  for (size_t at : {size_t{12}, packed.size() / 3, packed.size() / 2}) {
    Bytes bad = packed;
    bad[at] ^= 0xFF;
    unsigned long low = 0, high = n + 100;  // smallest capacity that reaches the error
    while (low < high) {
      unsigned long mid = (low + high) / 2;
      if (ByteLoopDecompress(bad, bad.size(), mid).rc == -1)
        high = mid;
      else
        low = mid + 1;
    }
    for (unsigned long capacity = low > 320 ? low - 320 : 0; capacity <= low + 4; ++capacity) {
      check(bad, bad.size(), capacity, "bad data");
    }
  }
  // Incompressible data (stored blocks).
  Bytes stored = GzipOf(RandomBytes(3000, 7));
  for (size_t cut = 0; cut <= stored.size(); cut += 7)
    check(stored, cut, 4000, "stored, truncated");
  // Long runs of short literal codes: there the byte loop may stay one
  // decoded literal behind large steps all along, which shows only where the
  // input ends.
  Bytes letters(2500);
  std::mt19937 gen(9);
  for (auto& b : letters) b = static_cast<unsigned char>('a' + gen() % 20);
  for (int strategy : {Z_FIXED, Z_HUFFMAN_ONLY}) {
    Bytes packed_literals = ZlibGzipWith(letters, strategy);
    for (size_t cut = 0; cut <= packed_literals.size(); ++cut) {
      check(packed_literals, cut, 3000, "literal runs, truncated");
    }
    for (unsigned long capacity = 2400; capacity <= 2600; ++capacity) {
      check(packed_literals, packed_literals.size(), capacity, "literal runs, capacity");
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(GzDecompress, ReadsFilesOfOtherWriters) {
  const std::string dir = std::string(KX_TESTDATA_DIR) + "/gzip/";
  struct Row {
    const char* file;
    const char* expected_file;  // null: the decoder must report -1
    const char* expected_text;
  } rows[] = {
      {"flate2-rs/good-file.gz", "flate2-rs/good-file.txt", nullptr},
      {"flate2-rs/hello_world.txt.gz", nullptr, "Hello World\r\n"},
      {"flate2-rs/corrupt-file.gz", nullptr, nullptr},
      {"go-compress-gzip/issue6550.gz", nullptr, nullptr},  // reserved flag bits, bad stream
  };
  for (const Row& row : rows) {
    Bytes input = ToBytes(ReadFile(dir + row.file));
    ASSERT_FALSE(input.empty()) << row.file;
    Result r = Decompress(input, input.size(), 1 << 20);
    if (!row.expected_file && !row.expected_text) {
      EXPECT_EQ(r.rc, -1) << row.file;
      continue;
    }
    std::string expected =
        row.expected_text ? row.expected_text : ReadFile(dir + row.expected_file);
    ASSERT_EQ(r.rc, 0) << row.file;
    EXPECT_EQ(std::string(r.output.begin(), r.output.begin() + static_cast<long>(r.length)),
              expected)
        << row.file;
  }
  // Two members: both are decoded.
  Bytes multi = ToBytes(ReadFile(dir + "flate2-rs/multi.gz"));
  std::string both = ReadFile(dir + "flate2-rs/multi.txt");
  Result r = Decompress(multi, multi.size(), 1000);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(std::string(r.output.begin(), r.output.begin() + static_cast<long>(r.length)), both);
}

// Several members, as concatenated files and parallel compressors give:
// every member is decoded while the input holds more; what follows the last
// member and opens none is left alone; a damaged later member is damage.
TEST(GzDecompress, DecodesEveryMember) {
  Bytes parts[] = {SampleText(5000, 11), SampleText(7000, 12), SampleText(2590, 13)};
  Bytes packed, whole;
  for (const Bytes& part : parts) {
    Bytes member = ZlibGzip(part);
    packed.insert(packed.end(), member.begin(), member.end());
    whole.insert(whole.end(), part.begin(), part.end());
  }
  const unsigned long n = static_cast<unsigned long>(whole.size());
  Result r = Decompress(packed, packed.size(), n + 10);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.length, n);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), r.output.begin()));

  Bytes padded = packed;
  padded.insert(padded.end(), 512, 0);  // zero padding is no member
  Bytes damaged = packed;
  damaged[damaged.size() - 30] ^= 0xFF;  // inside the third member's data
  struct Row {
    const char* what;
    const Bytes& input;
    int rc;
  } rows[] = {{"zero padding after the members", padded, 0}, {"damaged third member", damaged, -1}};
  for (const Row& row : rows) {
    Result got = Decompress(row.input, row.input.size(), n + 10);
    EXPECT_EQ(got.rc, row.rc) << row.what;
    EXPECT_EQ(got, ByteLoopDecompress(row.input, row.input.size(), n + 10)) << row.what;
  }

  // Python's gzip reads the same three members.
  ScratchFolder folder;
  WriteFile(folder / "three.gz", std::string(packed.begin(), packed.end()));
  CommandResult py =
      RunPython("import gzip, sys\nprint(len(gzip.decompress(open(sys.argv[1], 'rb').read())))\n",
                {PeerPath(folder / "three.gz")});
  EXPECT_EQ(py.output, std::to_string(n) + "\n");
}

TEST(GzipPeers, ToolsReadOurOutputAndWeReadTheirs) {
  ScratchFolder folder;
  Bytes data = SampleText(50000, 8);
  Bytes packed = GzipOf(data);
  WriteFile(folder / "ours.gz", std::string(packed.begin(), packed.end()));
  WriteFile(folder / "plain.txt", std::string(data.begin(), data.end()));

  CommandResult tool = RunTool({"gzip", "-dc", PeerPath(folder / "ours.gz")}, false);
  EXPECT_EQ(tool.status, 0);
  EXPECT_TRUE(tool.output == std::string(data.begin(), data.end())) << "gzip -dc differs";

  CommandResult py = RunPython(
      "import gzip, sys\n"
      "a = gzip.decompress(open(sys.argv[1], 'rb').read())\n"
      "b = open(sys.argv[2], 'rb').read()\n"
      "print('same' if a == b else 'differ')\n",
      {PeerPath(folder / "ours.gz"), PeerPath(folder / "plain.txt")});
  EXPECT_EQ(py.output, "same\n");

  // gzip's own output carries the file name in its header.
  CommandResult made = RunTool({"gzip", "-9", "-k", PeerPath(folder / "plain.txt")});
  ASSERT_EQ(made.status, 0) << made.output;
  Bytes theirs = ToBytes(ReadFile(folder / "plain.txt.gz"));
  ASSERT_TRUE(theirs[3] & 0x08) << "expected an FNAME field";
  Result r = Decompress(theirs, theirs.size(), static_cast<unsigned long>(data.size()));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.output, data);
  CommandResult py_made = RunPython(
      "import gzip, sys\nopen(sys.argv[2], 'wb').write(gzip.compress(open(sys.argv[1], "
      "'rb').read(), 1))\n",
      {PeerPath(folder / "plain.txt"), PeerPath(folder / "py.gz")});
  ASSERT_EQ(py_made.status, 0) << py_made.output;
  Bytes from_python = ToBytes(ReadFile(folder / "py.gz"));
  r = Decompress(from_python, from_python.size(), static_cast<unsigned long>(data.size()));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.output, data);
}

}  // namespace
