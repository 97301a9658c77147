// kxtool md5, base64, des, aes, url: the encoders and ciphers on files and
// standard input, and their steps of the tour.
//
// Keys come only from the command line (--key); none is built in. DES and
// AES here are the library's compatibility ciphers (ECB, single DES).
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "command.h"
#include "kxkernel/kxkernel.h"
#include "tool_support.h"

namespace {

using namespace KxDataEncodeFun;
using kxtool::ReadStdin;
using kxtool::ToUtf8;

// Text given on standard input usually ends with a line break: drop it.
std::string ReadStdinLine() {
  // The loop takes off a whole run of line breaks, so "abc\r\n" and "abc\n\n" both give "abc".
  // Input made of nothing but line breaks ends up empty, and the empty() test stops the loop
  // before back() would be called on an empty string.
  std::string text = ReadStdin();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// UTF-8 text in a buffer of its own: the digest and the ciphers take a
// writable wide buffer.
std::wstring Wide(const std::string& utf8) { return kxtool::FromUtf8(utf8).GetString(); }

// Takes a length because decoded data may hold zero bytes, where printing with %s would stop
// early.
void Write(const void* data, size_t size) { std::fwrite(data, 1, size, stdout); }

// Takes "-e" or "-d" and "--key K"/"--padding P" from the arguments.
struct Options {
  // 0 means that neither switch was seen. ParseOptions refuses that, so after a successful parse
  // the run functions can take "not greater than 0" to mean decode.
  int direction = 0;  // 1 encode, -1 decode
  // Kept apart from key so that "--key" followed by an empty argument still counts as given.
  bool have_key = false;
  std::string key;
  std::string padding = "hex";
  bool ok = true;
};

// The two flags say which options the calling command knows; an option it does not know ends in
// the same error branch as a stray word. The result is handed back even when it is unusable, so
// callers must test ok before reading anything else.
Options ParseOptions(const kxtool::Args& args, bool key_allowed, bool padding_allowed) {
  Options o;
  // Starts at 1 because args[0] is the command's own name.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-e") {
      o.direction = 1;
    } else if (args[i] == "-d") {
      o.direction = -1;
    } else if (key_allowed && args[i] == "--key" && i + 1 < args.size()) {
      // The increment consumes the value together with its option, so in "--key -d" the text "-d"
      // becomes the key and does not set the direction. The size test in the condition sends a
      // trailing "--key" without a value to the error branch.
      o.key = args[++i];
      o.have_key = true;
    } else if (padding_allowed && args[i] == "--padding" && i + 1 < args.size()) {
      o.padding = args[++i];
    } else {
      // Nothing sets ok back to true, so one bad argument spoils the parse whatever follows it.
      o.ok = false;
    }
  }
  // A command that takes a key also requires one; there is no default to fall back on.
  if (o.direction == 0 || (key_allowed && !o.have_key)) o.ok = false;
  return o;
}

// --- md5 ---------------------------------------------------------------

int RunMd5(const kxtool::Args& args) {
  // Both input forms below leave their result here, so printing and release are written once at
  // the end.
  wchar_t* digest = nullptr;
  if (args.size() == 3 && args[1] == "-s") {
    // The library's text form: the digest of the text's ANSI code-page bytes.
    std::wstring text = Wide(args[2]);
    // Passes a pointer to the string's own writable characters; text must therefore stay alive
    // until the call returns.
    digest = KxMD5::CreateMD5Code(&text[0]);
  } else if (args.size() <= 2) {
    // With a file name the file is hashed, with no argument standard input. The bytes are taken as
    // they are, so a final line break changes the digest.
    std::string bytes;
    if (args.size() == 2) {
      if (!kxtool::ReadFile(args[1], &bytes)) {
        std::fprintf(stderr, "kxtool md5: cannot read %s\n", args[1].c_str());
        return 1;
      }
    } else {
      bytes = ReadStdin();
    }
    // The library takes the length as an int. 0x7FFFFFFF is the largest value that the cast below
    // can carry without turning negative.
    if (bytes.size() > 0x7FFFFFFFu) {
      std::fprintf(stderr, "kxtool md5: input larger than 2 GiB\n");
      return 1;
    }
    digest = KxMD5::CreateMD5Code(reinterpret_cast<unsigned char*>(&bytes[0]),
                                  static_cast<int>(bytes.size()));
  } else {
    return kxtool::UsageError("md5");
  }
  std::printf("%s\n", ToUtf8(digest).c_str());
  // The digest is registered with the library, so it is unregistered while the pointer is still
  // valid and deleted after that.
  KX_UNREGISTER(digest);
  delete[] digest;
  return 0;
}

bool TourMd5() {
  kxtool::TourHeading("MD5 digest (KxMD5)");
  // Has no terminating zero, which is why this overload is given the length 3.
  unsigned char abc[] = {'a', 'b', 'c'};
  wchar_t* d1 = KxMD5::CreateMD5Code(abc, 3);
  // The cast gives the null pointer the type of the wide text overload.
  wchar_t* d2 = KxMD5::CreateMD5Code(static_cast<wchar_t*>(nullptr));
  wchar_t chinese[] = L"\x4E2D\x6587";
  wchar_t* d3 = KxMD5::CreateMD5Code(chinese);
  std::printf("  CreateMD5Code(\"abc\", 3)      %s\n", ToUtf8(d1).c_str());
  std::printf("  CreateMD5Code(nullptr)        %s  (the empty text)\n", ToUtf8(d2).c_str());
  std::printf("  CreateMD5Code(L\"中文\")         %s  (its bytes in code page %u)\n",
              ToUtf8(d3).c_str(), GetACP());
  // The second constant is the MD5 of zero bytes, which shows that a null text is treated as an
  // empty one. d3 is printed but not compared, because its bytes, and so its digest, change with
  // the machine's code page.
  bool ok = std::wcscmp(d1, L"900150983cd24fb0d6963f7d28e17f72") == 0 &&
            std::wcscmp(d2, L"d41d8cd98f00b204e9800998ecf8427e") == 0;
  for (wchar_t* d : {d1, d2, d3}) {
    KX_UNREGISTER(d);
    delete[] d;
  }
  std::printf("  results are registered; the caller unregisters and deletes them\n");
  return ok;
}

// --- base64 ------------------------------------------------------------

int RunBase64(const kxtool::Args& args) {
  Options o = ParseOptions(args, false, false);
  if (!o.ok) return kxtool::UsageError("base64");
  if (o.direction > 0) {
    // Encoding reads the input unchanged, so a final line break is data: "hi\n" becomes "aGkK".
    // Decoding below drops line breaks at the end, since there they merely close the line of
    // Base64 text.
    std::string bytes = ReadStdin();
    char* text = nullptr;
    KxBase64::EncodeBase64(reinterpret_cast<unsigned char*>(&bytes[0]),
                           static_cast<long>(bytes.size()), text);
    std::printf("%s\n", text);
    // The encoded text is registered and has to be unregistered before the delete; the decoded
    // bytes in the other branch are plainly deleted.
    KX_UNREGISTER(text);
    delete[] text;
  } else {
    std::string text = ReadStdinLine();
    unsigned char* bytes = nullptr;
    long len = 0;
    KxBase64::DecodeBase64(&text[0], bytes, len);
    Write(bytes, static_cast<size_t>(len));
    delete[] bytes;
  }
  return 0;
}

bool TourBase64() {
  kxtool::TourHeading("Base64 (KxBase64)");
  char* text = nullptr;
  unsigned char foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  KxBase64::EncodeBase64(foobar, 6, text);
  std::printf("  EncodeBase64(\"foobar\")   %s\n", text);
  unsigned char* bytes = nullptr;
  long len = 0;
  KxBase64::DecodeBase64(text, bytes, len);
  // Six bytes are two full groups of three, so the text has eight characters and no '=' at its
  // end.
  bool ok = len == 6 && std::memcmp(bytes, foobar, 6) == 0 && std::strcmp(text, "Zm9vYmFy") == 0;
  std::printf("  DecodeBase64 gives back   %.*s (outLen %ld)\n", static_cast<int>(len),
              reinterpret_cast<char*>(bytes), len);
  delete[] bytes;
  KX_UNREGISTER(text);
  delete[] text;
  // Three characters carry 18 bits: two whole bytes and two bits left over. "QUI" therefore
  // decodes to "AB" with a length of 2.
  char unpadded[] = "QUI";
  KxBase64::DecodeBase64(unpadded, bytes, len);
  std::printf(
      "  DecodeBase64(\"QUI\")       %.*s (outLen %ld: an unpadded last group still "
      "decodes)\n",
      static_cast<int>(len), reinterpret_cast<char*>(bytes), len);
  ok = ok && len == 2;
  delete[] bytes;
  return ok;
}

// --- des ---------------------------------------------------------------

int RunDes(const kxtool::Args& args) {
  // The key is required here, while "--padding" is refused as an unknown argument.
  Options o = ParseOptions(args, true, false);
  if (!o.ok) return kxtool::UsageError("des");
  if (o.direction > 0) {
    std::string bytes = ReadStdin();
    wchar_t* hex = nullptr;
    // The key goes in as a bare pointer without a length, whereas the data comes with its byte
    // count and may contain zeros.
    KxDES::EncodeInfo2HEX(&o.key[0], reinterpret_cast<unsigned char*>(&bytes[0]),
                          static_cast<long>(bytes.size()), hex);
    std::printf("%s\n", ToUtf8(hex).c_str());
    delete[] hex;
  } else {
    // The hexadecimal text is wanted as wide characters, and the line break that ended it must not
    // be taken for a digit.
    std::wstring hex = Wide(ReadStdinLine());
    unsigned char* plain = nullptr;
    long len = 0;
    KxDES::DecodeHEX2Info(&o.key[0], &hex[0], plain, len);
    Write(plain, static_cast<size_t>(len - 1));  // without the terminating zero
    delete[] plain;
  }
  return 0;
}

// A fresh key for each tour run: nothing secret is built into the tool.
std::string RandomKey(size_t size) {
  std::random_device device;
  std::string key(size, '\0');
  // The remainder is 0 to 93, so the characters run from '!' (33) to '~' (126). A zero can never
  // occur, which matters because the DES calls receive the key without a length and a zero would
  // look like its end.
  for (char& c : key) c = static_cast<char>('!' + device() % 94);
  return key;
}

bool TourDes() {
  kxtool::TourHeading("DES hex cipher (KxDES, compatibility only: single DES, ECB)");
  char classic_key[] = "\x01\x23\x45\x67\x89\xAB\xCD\xEF";
  // Exactly one DES block of 8 bytes, so the expected text is 16 digits long with no further
  // block.
  unsigned char block[] = {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
  wchar_t* hex = nullptr;
  KxDES::EncodeInfo2HEX(classic_key, block, 8, hex);
  std::printf("  \"Now is t\" under 0123456789ABCDEF   %s (the published answer)\n",
              ToUtf8(hex).c_str());
  bool ok = std::wcscmp(hex, L"3FA40E8A984D4815") == 0;
  delete[] hex;

  std::string key = RandomKey(8);
  unsigned char hello[] = {'h', 'e', 'l', 'l', 'o'};
  // Five bytes do not fill a block; they are padded to 8 and again give 16 digits.
  KxDES::EncodeInfo2HEX(&key[0], hello, 5, hex);
  std::printf("  \"hello\" under a random key         %s (16 digits per block)\n",
              ToUtf8(hex).c_str());
  unsigned char* plain = nullptr;
  long len = 0;
  KxDES::DecodeHEX2Info(&key[0], hex, plain, len);
  std::printf("  DecodeHEX2Info                      \"%s\", outLen %ld (the zero is counted)\n",
              reinterpret_cast<char*>(plain), len);
  // The length is 5 characters plus the zero. Comparing 6 bytes checks that zero as well, which
  // the %s above relies on.
  ok = ok && len == 6 && std::memcmp(plain, "hello", 6) == 0;
  delete[] plain;
  delete[] hex;
  return ok;
}

// --- aes ---------------------------------------------------------------

int RunAes(const kxtool::Args& args) {
  Options o = ParseOptions(args, true, true);
  // The padding name is checked before any input is read. Past this point it is one of three known
  // words, so the code below can treat "neither hex nor pkcs" as zero padding.
  if (!o.ok || (o.padding != "zero" && o.padding != "pkcs" && o.padding != "hex"))
    return kxtool::UsageError("aes");
  // Counts bytes, not characters: in UTF-8 a Chinese character uses up three of the 16, 24 or 32.
  int key_len = static_cast<int>(o.key.size());
  if (key_len != 16 && key_len != 24 && key_len != 32) {
    std::fprintf(stderr, "kxtool aes: the key must be 16, 24 or 32 bytes long\n");
    return 2;
  }
  unsigned char* key = reinterpret_cast<unsigned char*>(&o.key[0]);
  if (o.padding == "hex") {
    // This mode works on text in both directions, so the final line break is dropped even before
    // encrypting. The zero and pkcs modes further down keep it as data.
    std::string text = ReadStdinLine();
    char* out = nullptr;
    int result = o.direction > 0 ? KxAES::EncodingHEXInfo(key_len, key, &text[0], out)
                                 : KxAES::DecodingHEXInfo(key_len, key, &text[0], out);
    if (result == 0) {
      std::fprintf(stderr, "kxtool aes: not a hexadecimal ciphertext\n");
      return 1;
    }
    // The encrypted text gets a line break to end its line; decrypted text is printed exactly as
    // it came back. The pointer is tested because a successful result is not taken as proof that
    // there is a buffer.
    if (out != nullptr) std::printf(o.direction > 0 ? "%s\n" : "%s", out);
    delete[] out;
    return 0;
  }
  std::string bytes = ReadStdin();
  // The library counts in int, so the size has to be checked before the cast to len.
  if (bytes.size() > 0x7FFFFFF0u) {
    std::fprintf(stderr, "kxtool aes: input larger than 2 GiB\n");
    return 1;
  }
  unsigned char* data = reinterpret_cast<unsigned char*>(&bytes[0]);
  int len = static_cast<int>(bytes.size());
  unsigned char* out = nullptr;
  int out_len = 0;
  bool pkcs = o.padding == "pkcs";
  // The inner choice picks one of two functions with the same parameters, the outer one the
  // direction, so the four combinations share one argument list. A result of 0 means failure for
  // each of them.
  int result = o.direction > 0 ? (pkcs ? KxAES::EncodingPKCSByteInfo : KxAES::EncodingByteInfo)(
                                     key_len, key, data, len, out, out_len)
                               : (pkcs ? KxAES::DecodingPKCSByteInfo : KxAES::DecodingByteInfo)(
                                     key_len, key, data, len, out, out_len);
  if (result == 0) {
    std::fprintf(stderr, "kxtool aes: the padding is not valid (wrong key or damaged data)\n");
    return 1;
  }
  Write(out, static_cast<size_t>(out_len));
  delete[] out;
  return 0;
}

bool TourAes() {
  kxtool::TourHeading("AES cipher (KxAES, compatibility only: ECB)");
  // FIPS-197's published example, to show the cipher itself.
  unsigned char fips_key[16], fips_plain[16];
  // Builds the key 00 01 02 up to 0f and the plain text 00 11 22 up to ff, as 15 * 0x11 is 255.
  for (int i = 0; i < 16; ++i) {
    fips_key[i] = static_cast<unsigned char>(i);
    fips_plain[i] = static_cast<unsigned char>(i * 0x11);
  }
  unsigned char* cipher = nullptr;
  int cipher_len = 0;
  KxAES::EncodingByteInfo(16, fips_key, fips_plain, 16, cipher, cipher_len);
  std::printf("  FIPS-197 example, AES-128         ");
  for (int i = 0; i < cipher_len; ++i) std::printf("%02x", cipher[i]);
  static const unsigned char kExpected[] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                            0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  // The input is exactly one block and this call adds no further one, so 16 bytes must come back.
  // The PKCS call below differs in just this point.
  bool ok = cipher_len == 16 && std::memcmp(cipher, kExpected, 16) == 0;
  std::printf(" (%s)\n", ok ? "the published answer" : "WRONG");
  delete[] cipher;

  std::string key = RandomKey(32);
  unsigned char* k = reinterpret_cast<unsigned char*>(&key[0]);
  char hello[] = "hello";
  char* hex = nullptr;
  KxAES::EncodingHEXInfo(32, k, hello, hex);
  std::printf("  EncodingHEXInfo(\"hello\"), AES-256, random key\n    %s\n", hex);
  std::printf("    prefix %.8s: the length 5 in hex, filled up with '0'\n", hex);
  char* back = nullptr;
  KxAES::DecodingHEXInfo(32, k, hex, back);
  std::printf("  DecodingHEXInfo gives back        \"%s\"\n", back);
  // Compares the first eight characters, the length field, and then the round trip. The cipher
  // text after the field cannot be compared with a constant because the key is new on each run.
  ok = ok && std::strncmp(hex, "50000000", 8) == 0 && std::strcmp(back, "hello") == 0;
  delete[] back;
  delete[] hex;

  unsigned char sixteen[16];
  std::memset(sixteen, 'x', 16);
  KxAES::EncodingPKCSByteInfo(32, k, sixteen, 16, cipher, cipher_len);
  std::printf("  EncodingPKCSByteInfo of 16 bytes  outLen %d (a whole block of padding)\n",
              cipher_len);
  // PKCS padding is always present: a full last block is followed by 16 more bytes, so 16 bytes
  // grow to 32 and the padding can be told from the data when decrypting.
  ok = ok && cipher_len == 32;
  delete[] cipher;
  // 20 is none of the three AES key sizes, and the tour counts the refusal, result 0, as the
  // correct outcome.
  int bad = KxAES::EncodingByteInfo(20, k, sixteen, 16, cipher, cipher_len);
  std::printf("  a 20-byte key                     refused (result %d)\n", bad);
  return ok && bad == 0;
}

// --- url ---------------------------------------------------------------

int RunUrl(const kxtool::Args& args) {
  Options o = ParseOptions(args, false, false);
  if (!o.ok) return kxtool::UsageError("url");
  std::string text = ReadStdinLine();
  if (o.direction > 0) {
    std::printf("%s\n", ToUtf8(KxURL::URLEncode(text.c_str())).c_str());
  } else {
    // Each decoded character stands for one byte: write the bytes.
    CString decoded = KxURL::URLDecode(text.c_str());
    // For "%E4%B8%AD" the decoded string holds the three characters E4, B8 and AD. Narrowing them
    // one by one restores the three UTF-8 bytes of one Chinese character; ToUtf8 would instead
    // encode each as a character of its own and give six bytes.
    std::string bytes;
    for (int i = 0; i < decoded.GetLength(); ++i)
      bytes += static_cast<char>(decoded.GetString()[i]);
    Write(bytes.data(), bytes.size());
  }
  return 0;
}

bool TourUrl() {
  kxtool::TourHeading("URL encoding (KxURL)");
  // The input is UTF-8 and is escaped byte by byte, so the Chinese character becomes three
  // escapes. '/' and '~' are escaped too, and the space becomes %20, not '+'.
  CString encoded = KxURL::URLEncode("a b/\xE4\xB8\xAD~");
  std::printf("  URLEncode(\"a b/中~\" in UTF-8)   %s\n", ToUtf8(encoded).c_str());
  CString decoded = KxURL::URLDecode("a+b%41%42%zz");
  std::printf("  URLDecode(\"a+b%%41%%42%%zz\")      %s  ('+' is a space; a bad escape is kept)\n",
              ToUtf8(decoded).c_str());
  // Encoding and decoding are not mirror images here: the encoder writes a space as %20, while the
  // decoder also accepts '+'.
  return encoded == CString(L"a%20b%2F%E4%B8%AD%7E") && decoded == CString(L"a bAB%zz");
}

// A namespace-scope object, so constructing it at program start is what announces the command. The
// first name is also the one RunMd5 gives to UsageError; change both together.
kxtool::Registrar md5({"md5", "md5 [FILE|-s TEXT]",
                       "MD5 digest of a file, of standard input or of a text's ANSI form", RunMd5,
                       TourMd5, 50});
kxtool::Registrar base64({"base64", "base64 -e|-d", "Base64 of standard input", RunBase64,
                          TourBase64, 51});
kxtool::Registrar des({"des", "des -e|-d --key K",
                       "single-DES ECB to/from hexadecimal text (compatibility only)", RunDes,
                       TourDes, 52});
kxtool::Registrar aes({"aes", "aes -e|-d --key K [--padding zero|pkcs|hex]",
                       "AES-ECB of standard input, key of 16/24/32 bytes (default: hex text)",
                       RunAes, TourAes, 53});
kxtool::Registrar url({"url", "url -e|-d", "percent-encoding of standard input", RunUrl, TourUrl,
                       54});

}  // namespace
