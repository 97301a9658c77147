// The Json namespace: values, reader, writers.
//
// Json::Value is a document tree of nine kinds (null, int, uint, real, string,
// boolean, array, object and fastStringValue, a text written without
// quotation marks); Json::Reader parses text into it, and the writers turn it
// back into text: FastWriter (compact, into a string), FastWriterFile (compact,
// straight into a stream), StyledWriter and StyledStreamWriter (indented).
#pragma once

#include "kxkernel/json/features.h"
#include "kxkernel/json/forwards.h"
#include "kxkernel/json/reader.h"
#include "kxkernel/json/value.h"
#include "kxkernel/json/writer.h"
