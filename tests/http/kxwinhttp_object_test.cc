// CKxWinHTTP's state, copying and text conversions; CKxBufferBuilder.
#include <cstring>

#include "http_fixtures.h"

namespace kxtest {
namespace {

TEST(WinHttpObjectTest, StartsWithTheBoundaryAndNothingElse) {
  TestableWinHTTP http;
  // Spelled out as a literal because multipart bodies are delimited by this exact text: 27 hyphens
  // and 12 characters, hence the length of 39 below.
  EXPECT_EQ("---------------------------7d33afd30ada", Utf8(http.m_strBoundary));
  EXPECT_EQ(39, http.m_strBoundary.GetLength());
  EXPECT_TRUE(http.GetWinHTTPLastError().IsEmpty());
  EXPECT_TRUE(http.GetCookie().IsEmpty());
  EXPECT_EQ(nullptr, http.m_pPostData);
  EXPECT_EQ(0, http.m_nPostDataLen);
  http.OnError(L"boom");
  EXPECT_EQ("boom", Utf8(http.GetWinHTTPLastError()));
}

TEST(WinHttpObjectTest, CopiesOwnTheirBodyBlocks) {
  TempFile file("c.bin", "body");
  TestableWinHTTP original;
  CStringArray names, values;
  // With both arrays empty the body is just the file's bytes, which makes the copies easy to
  // compare.
  ASSERT_EQ(1, original.BuildLbxDataContent(names, values, file.path()));
  original.SetCookie(L"k=v");
  original.OnError(L"e");

  TestableWinHTTP copy(original);
  EXPECT_EQ("body", copy.body());
  // Equal bytes at different addresses show a deep copy. If the two objects shared one block, both
  // destructors would release it.
  EXPECT_NE(original.m_pPostData, copy.m_pPostData);
  EXPECT_EQ("k=v", Utf8(copy.GetCookie()));
  EXPECT_EQ("e", Utf8(copy.GetWinHTTPLastError()));

  TestableWinHTTP target;
  TempFile other("d.bin", "old body");
  // The target needs a body of its own before the assignment, otherwise the release of the old
  // block would go untested.
  ASSERT_EQ(1, target.BuildLbxDataContent(names, values, other.path()));
  target = original;  // releases "old body" (ASan reports a leak otherwise)
  EXPECT_EQ("body", target.body());
  EXPECT_NE(original.m_pPostData, target.m_pPostData);
  // Self-assignment: releasing the target's block before copying would destroy the source here.
  target = target;
  EXPECT_EQ("body", target.body());

  TestableWinHTTP empty;
  // Assigning from an object without a body must clear both pointer and length, not leave the
  // earlier four bytes behind.
  target = empty;
  EXPECT_EQ(nullptr, target.m_pPostData);
  EXPECT_EQ(0, target.m_nPostDataLen);
}

TEST(WinHttpObjectTest, UnicodeToUtf8EndsInTwoZeroBytesAndIsRegistered) {
  char* bytes = CKxWinHTTP::UnicodeToUTF8(L"\x4E2D");
  // Five bytes are three for the character plus the two zeros; memcmp is needed because a string
  // comparison would stop at the first zero.
  EXPECT_EQ(0, std::memcmp(bytes, "\xE4\xB8\xAD\0\0", 5));
  EXPECT_TRUE(CKxMemoryManager::Instance()->IsRegistered(bytes));
  KX_UNREGISTER(bytes);
  delete[] bytes;
  char* empty = CKxWinHTTP::UnicodeToUTF8(L"");
  EXPECT_EQ(0, std::memcmp(empty, "\0\0", 2));
  KX_UNREGISTER(empty);
  delete[] empty;
}

TEST(WinHttpObjectTest, ConvertUtf82TUndoesTheAnsiDecoding) {
  TestableWinHTTP http;
  // Taken before anything is allocated, so the equal count at the end shows that the conversions
  // left no registered block behind.
  size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  // UTF-8 of 文中 read as code page 936 text, as the text GET delivers it.
  wchar_t* misread = KxKernel::Fun::Kx_A2T("\xE6\x96\x87\xE4\xB8\xAD!");
  CString target = L"old";
  http.ConvertUtf82T(misread, target);
  KX_UNREGISTER(misread);
  delete[] misread;
  EXPECT_EQ("\xE6\x96\x87\xE4\xB8\xAD!", Utf8(target));
  CString empty = L"old";
  http.ConvertUtf82T(L"", empty);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(live, CKxMemoryManager::Instance()->GetLiveCount());
}

TEST(BufferBuilderTest, AppendsInOrderAndCopiesOutRegisteredBlocks) {
  size_t live = CKxMemoryManager::Instance()->GetLiveCount();
  {
    // The inner scope destroys the builder before the live count is compared, since its own buffer
    // is registered too.
    CKxBufferBuilder builder;
    builder.Append("abc", 3);
    builder.Append("de", 2);
    EXPECT_EQ(5, builder.m_nLength);
    EXPECT_TRUE(CKxMemoryManager::Instance()->IsRegistered(builder.m_pBuffer));
    unsigned char* out = nullptr;
    int size = 0;
    builder.CopyOut(out, size);
    ASSERT_EQ(5, size);
    EXPECT_EQ(0, std::memcmp(out, "abcde", 5));
    EXPECT_NE(builder.m_pBuffer, out);
    EXPECT_TRUE(CKxMemoryManager::Instance()->IsRegistered(out));
    KX_UNREGISTER(out);
    delete[] out;
  }
  {
    CKxBufferBuilder empty;
    unsigned char* out = nullptr;
    // Starts at -1 so that the zero below proves CopyOut wrote it. Even an empty builder hands out
    // a block, so callers release it the same way in both cases.
    int size = -1;
    empty.CopyOut(out, size);
    EXPECT_EQ(0, size);
    ASSERT_NE(nullptr, out);
    EXPECT_TRUE(CKxMemoryManager::Instance()->IsRegistered(out));
    KX_UNREGISTER(out);
    delete[] out;
  }
  EXPECT_EQ(live, CKxMemoryManager::Instance()->GetLiveCount());
}

}  // namespace
}  // namespace kxtest
