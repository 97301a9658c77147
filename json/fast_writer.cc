// The compact writers: FastWriter into a string, FastWriterFile into a stream.
#include <ostream>
#include <utility>

#include "json/compact_writer.h"
#include "json/text_builder.h"
#include "kxkernel/json/writer.h"

namespace Json {

namespace {
constexpr int kDefaultDoubleLen = 16;
}

Writer::~Writer() {}

FastWriter::FastWriter() : yamlCompatiblityEnabled_(false), doubleLen_(kDefaultDoubleLen) {}

FastWriter::~FastWriter() {}

void FastWriter::enableYAMLCompatibility() { yamlCompatiblityEnabled_ = true; }

void FastWriter::SetDoubleLen(int len) { doubleLen_ = len; }

std::string FastWriter::write(const Value& root) {
  document_.clear();
  // The compact text's string grows to an estimate of its length only once
  // its capacity has passed 3 MiB (the doubling to about 4 MiB): a shorter
  // text grows by doublings, since a first estimate of a text of a few MiB
  // is often far off and a wrong one costs a copy.
  detail::TextBuilder sink(document_, 3 * 1024 * 1024);
  detail::CompactWriter<detail::TextBuilder>(sink, yamlCompatiblityEnabled_, doubleLen_)
      .writeValue(root);
  sink.put('\n');
  sink.finish();
  // Handed over, not copied: the writer keeps nothing of it.
  return std::move(document_);
}

FastWriterFile::FastWriterFile()
    : document_(nullptr), yamlCompatiblityEnabled_(false), doubleLen_(kDefaultDoubleLen) {}

FastWriterFile::FastWriterFile(const FastWriterFile& other) = default;

FastWriterFile& FastWriterFile::operator=(const FastWriterFile& other) = default;

FastWriterFile::~FastWriterFile() {}

void FastWriterFile::SetDoubleLen(int len) { doubleLen_ = len; }

void FastWriterFile::enableYAMLCompatibility() { yamlCompatiblityEnabled_ = true; }

void FastWriterFile::write(std::ostream& out, const Value& root) {
  document_ = &out;
  detail::StreamSink sink{out};
  detail::CompactWriter<detail::StreamSink>(sink, yamlCompatiblityEnabled_, doubleLen_)
      .writeValue(root);
  out.put('\n');
  document_ = nullptr;
}

}  // namespace Json
