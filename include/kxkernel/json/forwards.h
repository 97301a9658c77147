// Forward declarations and the basic types of the Json namespace.
//
// Int and UInt are 32 bits wide on every platform: the value model and its
// readers and writers keep 32-bit integers, and wider numbers become reals.
#pragma once

namespace Json {

typedef int Int;
typedef unsigned int UInt;

class Features;
class Reader;
class StaticString;
class Value;
class ValueIteratorBase;
class ValueIterator;
class ValueConstIterator;
class Writer;
class FastWriter;
class FastWriterFile;
class StyledWriter;
class StyledStreamWriter;

}  // namespace Json
