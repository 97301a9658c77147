// CCallBackFun_Interface: its static gzip entry forwards to gzcompress.
#include "kxkernel/kxcallback.h"

#include "kxkernel/fun/gzip.h"

// Compression through this class behaves just as a direct gzcompress call: the four arguments and
// the result code pass through unchanged.
CCallBackFun_Interface::~CCallBackFun_Interface() = default;

int CCallBackFun_Interface::DoGZcompress(unsigned char* data, unsigned long data_length,
                                         unsigned char* output, unsigned long* output_length) {
  return KxKernel::Fun::gzcompress(data, data_length, output, output_length);
}
