#include <gtest/gtest.h>

#include "base/url_encoding.h"

namespace orv {
namespace {

TEST(UrlEncoding, EncodesOnlyWhatAUrlMayNotHold) {
  struct Case { const wchar_t* given; const wchar_t* sent; };
  const Case cases[] = {
      {L"", L""},
      {L"http://127.0.0.1:81/OrvFGUpdate/Version.xml", L"http://127.0.0.1:81/OrvFGUpdate/Version.xml"},
      // Every reserved and unreserved character stays, and so does "%".
      {L"http://h/a-._~:/?#[]@!$&'()*+,;=%", L"http://h/a-._~:/?#[]@!$&'()*+,;=%"},
      {L"http://h/a%20b%E4%B8%AD", L"http://h/a%20b%E4%B8%AD"},  // already encoded
      {L"http://h/%zz%", L"http://h/%zz%"},                       // a stray % is not ours to fix
      {L"http://h/a b.dll", L"http://h/a%20b.dll"},
      {L"http://h/lib\\a.dll", L"http://h/lib%5Ca.dll"},
      {L"\"<>\\^`{|}", L"%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {L"a\tb\r\n\x01\x7F", L"a%09b%0D%0A%01%7F"},
      {L"/\u4E2D\u6587.dll", L"/%E4%B8%AD%E6%96%87.dll"},  // 中文
      {L"\u00E9", L"%C3%A9"},
      {L"\U0001F600", L"%F0%9F%98%80"},                    // a surrogate pair is one code point
      {L"a\xD800" L"b", L"a%EF%BF%BDb"},                   // an unpaired surrogate
      {L"\xDC00", L"%EF%BF%BD"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeUrlText(c.given), c.sent) << c.given;
}

TEST(UrlEncoding, EncodedTextIsAFixedPoint) {
  const std::wstring once = EncodeUrlText(L"http://h/sub dir\\\u6587 {1}.dll?x=\u00E9");
  EXPECT_EQ(EncodeUrlText(once), once);
  for (const wchar_t c : once) EXPECT_LT(c, 0x80) << "only ASCII goes on the request line";
}

}  // namespace
}  // namespace orv
