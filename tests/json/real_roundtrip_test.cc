// Property: every finite double, written by each writer, is a JSON number
// that Python's json module and the library's reader both accept, and reads
// back as a finite value. The values are drawn at random from the whole range
// of bit patterns, with extra weight on the places where the formatting
// changes form: around 1e15-1e17 (16-digit integral values), the largest
// magnitudes and the subnormals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kxkernel/json/json.h"
#include "support/python_peer.h"
#include "support/scratch_folder.h"
#include "support/spawned_program.h"

namespace {

std::vector<double> SampleDoubles(size_t count) {
  std::mt19937_64 random(20261225);
  const double kMax = std::numeric_limits<double>::max();
  std::vector<double> values = {kMax,
                                -kMax,
                                std::nextafter(kMax, 0.0),
                                std::nextafter(std::nextafter(kMax, 0.0), 0.0),
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                1e15,
                                1e16,
                                1e17,
                                9007199254740992.0,
                                1735000000000000.0,
                                -0.0,
                                0.0};
  auto uniform = [&](double low, double high) {
    return low + (high - low) * (double(random() >> 11) * 0x1.0p-53);
  };
  while (values.size() < count) {
    double value;
    switch (random() % 6) {
      case 0: {  // any bit pattern that is finite
        uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        break;
      }
      case 1:  // 16- and 17-digit integral values and their neighbours
        value = std::nearbyint(uniform(1e15, 1e17));
        break;
      case 2:
        value = uniform(1e15, 1e17);
        break;
      case 3: {  // the top of the range
        value = kMax;
        for (uint64_t steps = random() % 2000; steps > 0; --steps)
          value = std::nextafter(value, 0.0);
        break;
      }
      case 4: {  // subnormals
        uint64_t bits = random() & ((uint64_t(1) << 52) - 1);
        std::memcpy(&value, &bits, sizeof value);
        break;
      }
      default:
        value = uniform(-1e6, 1e6);
        break;
    }
    values.push_back(random() % 2 ? value : -value);
  }
  return values;
}

struct WrittenBy {
  std::string writer;
  std::string text;
};

std::vector<WrittenBy> WriteWithEachWriter(const Json::Value& array) {
  std::vector<WrittenBy> out;
  for (int doubleLen : {16, 7, 6, 1}) {
    Json::FastWriter fast;
    fast.SetDoubleLen(doubleLen);
    out.push_back({"FastWriter/" + std::to_string(doubleLen), fast.write(array)});
    Json::FastWriterFile file;
    file.SetDoubleLen(doubleLen);
    std::ostringstream stream;
    file.write(stream, array);
    out.push_back({"FastWriterFile/" + std::to_string(doubleLen), stream.str()});
  }
  out.push_back({"StyledWriter", Json::StyledWriter().write(array)});
  std::ostringstream styled;
  Json::StyledStreamWriter().write(styled, array);
  out.push_back({"StyledStreamWriter", styled.str()});
  return out;
}

// Prints, for each file, "<count> <finite count>", or the error of json.
const char kCheckScript[] = R"(
import json, math, sys
for path in sys.argv[1:]:
    try:
        with open(path, encoding="utf-8") as f:
            values = json.load(f)
        print(len(values), sum(1 for v in values if isinstance(v, (int, float)) and math.isfinite(v)))
    except Exception as e:
        print("error", type(e).__name__, str(e)[:200].replace("\n", " "))
)";

TEST(JsonRealRoundTrip, EveryWriterGivesNumbersThatPythonAndTheReaderReadAsFinite) {
  const std::vector<double> values = SampleDoubles(20000);
  Json::Value array(Json::arrayValue);
  for (double value : values) array.append(value);

  kxtest::ScratchFolder folder("kx_json_reals");
  std::vector<WrittenBy> texts = WriteWithEachWriter(array);
  std::vector<std::string> files;
  for (const WrittenBy& written : texts) {
    SCOPED_TRACE(written.writer);
    Json::Value back;
    Json::Reader reader;
    ASSERT_TRUE(reader.parse(written.text, back)) << reader.getFormatedErrorMessages();
    ASSERT_EQ(back.size(), values.size());
    for (Json::UInt i = 0; i < back.size(); ++i) {
      ASSERT_TRUE(back[i].isNumeric() && std::isfinite(back[i].asDouble()))
          << std::hexfloat << values[i];
    }
    const std::filesystem::path file = folder / ("reals_" + std::to_string(files.size()) + ".json");
    std::ofstream(file, std::ios::binary) << written.text;
    files.push_back(kxtest::PeerPath(file));
  }

  std::string output;
  ASSERT_EQ(kxtest::RunPython(kCheckScript, files, &output), 0);
  std::istringstream lines(output);
  const std::string expected = std::to_string(values.size()) + " " + std::to_string(values.size());
  for (const WrittenBy& written : texts) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, expected) << written.writer;
  }
}

}  // namespace
