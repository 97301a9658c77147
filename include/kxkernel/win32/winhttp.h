// The WinHTTP subset (HTTP request engine).
#pragma once
