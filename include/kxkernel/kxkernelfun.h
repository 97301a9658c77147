// The free functions of namespace KxKernel::Fun: text conversions, module
// paths, string utilities, file content, folder operations, system utilities,
// gzip buffers and resource switching.
#pragma once

#include "kxkernel/fun/conversions.h"
#include "kxkernel/fun/paths.h"
#include "kxkernel/fun/strings.h"
#include "kxkernel/fun/resource_override.h"
#include "kxkernel/fun/file_content.h"
#include "kxkernel/fun/folder_ops.h"
#include "kxkernel/fun/system.h"
#include "kxkernel/fun/gzip.h"
