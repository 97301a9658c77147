// KxDataEncodeFun: MD5, Base64, DES, AES, URL encoding.
#pragma once
