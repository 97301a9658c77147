// CCallBackFun_Interface: an empty interface class whose only service is the
// static gzip compression entry DoGZcompress, the same operation as
// KxKernel::Fun::gzcompress (kxkernel/fun/gzip.h) under a member name. It
// holds no state; DoGZcompress may run on several threads at once.
#pragma once

#include "kxkernel/export.h"

class KX_API CCallBackFun_Interface {
 public:
  CCallBackFun_Interface() = default;
  CCallBackFun_Interface(const CCallBackFun_Interface&) = default;
  CCallBackFun_Interface& operator=(const CCallBackFun_Interface&) = default;
  virtual ~CCallBackFun_Interface();

  // Exactly KxKernel::Fun::gzcompress: same arguments, same results.
  static int DoGZcompress(unsigned char* data, unsigned long data_length, unsigned char* output,
                          unsigned long* output_length);
};
