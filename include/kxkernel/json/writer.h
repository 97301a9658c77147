// The Json writers and the formatting functions they share.
//
// FastWriter and FastWriterFile write the compact form (no spaces, no line
// breaks, one "\n" at the end); they produce the same bytes, FastWriter into a
// string it keeps, FastWriterFile straight into a stream, piece by piece, so
// that a large document is never held in memory. StyledWriter and
// StyledStreamWriter write an indented form with the comments of the values.
//
// Reals are written with valueToString(double, int): FastWriter and
// FastWriterFile with their double length (default 16), the styled writers
// always with 16. Strings are written quoted and escaped, fastStringValue
// texts escaped but without quotation marks; a string without text is written
// as "" and a fastStringValue without text as nothing.
//
// The writers walk the tree with a stack of their own, so a tree of any depth
// (built in code; the reader stops at 1000 levels) is written without
// exhausting the call stack. The writers report no errors.
//
// Thread rules: a writer object carries the state of the write in progress,
// so it serves one thread at a time; distinct writers may write the same
// value in parallel while nobody modifies it.
#pragma once

#include <iosfwd>
#include <string>

#include "kxkernel/export.h"
#include "kxkernel/json/value.h"

namespace Json {

// Abstract base of the writers that return their text.
class KX_API Writer {
 public:
  virtual ~Writer();
  virtual std::string write(const Value& root) = 0;
};

// Compact writer into a string: {"a":[1,"x"],"b":1.50} plus "\n".
class KX_API FastWriter : public Writer {
 public:
  FastWriter();
  ~FastWriter() override;

  // Separates member names from their values by ": " instead of ":" from now on.
  void enableYAMLCompatibility();
  // The precision handed to valueToString(double, int) for every real written
  // from now on. Not checked: any int is a valid precision.
  void SetDoubleLen(int len);
  // Returns the compact text of `root` and a "\n"; the writer keeps no copy.
  std::string write(const Value& root) override;

 private:
  std::string document_;
  bool yamlCompatiblityEnabled_;
  int doubleLen_;
};

// Compact writer straight into a stream: the same bytes as FastWriter. The
// writer refers to the stream only while write runs; it neither flushes the
// stream nor looks at its state.
class KX_API FastWriterFile {
 public:
  FastWriterFile();
  FastWriterFile(const FastWriterFile& other);
  FastWriterFile& operator=(const FastWriterFile& other);
  virtual ~FastWriterFile();

  // Inserts the compact text of `root` and a "\n" into `out`.
  virtual void write(std::ostream& out, const Value& root);
  void SetDoubleLen(int len);
  void enableYAMLCompatibility();

 private:
  std::ostream* document_;
  bool yamlCompatiblityEnabled_;
  int doubleLen_;
};

// Indented writer into a string: three spaces per level, " : " between names
// and values, short arrays of scalars on one line, comments kept.
class KX_API StyledWriter : public Writer {
 public:
  StyledWriter();
  ~StyledWriter() override;
  std::string write(const Value& root) override;

 private:
  std::string document_;
  int rightMargin_;
  int indentSize_;
};

// Indented writer into a stream, one `indentation` per level (a tab by
// default). Every line break is followed by the indentation, so arrays and
// objects start on a line of their own.
class KX_API StyledStreamWriter {
 public:
  StyledStreamWriter(std::string indentation = "\t");
  ~StyledStreamWriter();
  void write(std::ostream& out, const Value& root);

 private:
  std::string indentation_;
  int rightMargin_;
};

std::string KX_API valueToString(Int value);
std::string KX_API valueToString(UInt value);
std::string KX_API valueToString(bool value);

// A real in the format chosen by `precision`: 1 to 6 "%.Nf", 7 "%.7g", every
// other precision "%#.16g"; trailing zeros after the point are then trimmed
// to one ("2.50", "1.0", "1.000000000000000e+20" stays), and a text that ends
// in the point gets a zero after it ("1234567890123456.0"). A fixed-point text
// longer than 31 characters is given in the "%#.16g" form instead. The four
// largest finite magnitudes, whose 16 digits would round beyond the range of
// double, are written with the 17 that read back as them
// ("1.7976931348623157e+308"). So every finite value is a JSON number that
// reads back as a finite value; infinities and NaN give the C library's
// texts ("inf", "nan"), which are not JSON.
std::string KX_API valueToString(double value, int precision);

// `value` between quotation marks, with '"', '\\', the short escapes \b \f \n
// \r \t and "\u00XX" (upper-case hex) for the other bytes 0x01-0x1F; every
// other byte (also 0x7F and bytes from 0x80 up) unchanged. nullptr gives "".
std::string KX_API valueToQuotedString(const char* value);

// The same escapes without the quotation marks (the text of a
// fastStringValue). nullptr gives an empty text.
std::string KX_API valueToFastQuotedString(const char* value);

// Writes `root` with a StyledStreamWriter.
KX_API std::ostream& operator<<(std::ostream& out, const Value& root);

}  // namespace Json
