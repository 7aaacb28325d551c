#include <gtest/gtest.h>

#include <string>

#include "text/utf16.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tb::text {
namespace {

TEST(Utf8, ValidatesStrictly) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii text that is longer than sixteen bytes", true},
      {"带点.的名称", true},
      {"\xF0\x9F\x98\x80", true},            // U+1F600
      {"\xC0\x80", false},                   // overlong NUL
      {"\xE0\x80\xAF", false},               // overlong
      {"\xED\xA0\x80", false},               // surrogate
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xE4\xB8", false},                   // truncated
      {"abcdefghijklmnop\xFF", false},       // bad byte after the fast path
      {"\x80", false},                       // lone continuation
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, CountsAndCutsByCodePoint) {
  const std::string s = "a带\xF0\x9F\x98\x80z";
  EXPECT_EQ(count_code_points(s), 4u);
  EXPECT_EQ(offset_after_code_points(s, 2), 4u);
  EXPECT_EQ(offset_after_code_points(s, 9), s.size());
}

TEST(Utf8, DecodingNeverStepsPastTheEnd) {
  const std::string cases[] = {"\xE0\xA0", "\xF0", "\xC3", "\xFF", "\xED\xA0\x80"};
  for (const std::string& s : cases) {
    std::size_t i = 0;
    EXPECT_EQ(next_code_point(s, i), 0xFFFDu);
    EXPECT_EQ(i, 1u);
  }
  EXPECT_EQ(trim_white_space("\xE0\xA0"), "\xE0\xA0");
}

TEST(WhiteSpace, TrimsTheUnicodeSet) {
  EXPECT_EQ(trim_white_space("\u3000\t a b \u2028\u00A0"), "a b");
  EXPECT_EQ(trim_white_space("\u200B x"), "\u200B x");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space(" \n "), "");
}

TEST(Utf16, ConvertsLossily) {
  EXPECT_EQ(utf8_to_utf16("存档😀"), u"存档😀");
  EXPECT_EQ(utf16_to_utf8(u"存档😀"), "存档😀");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(utf16_to_utf8(std::u16string_view(lone, 4)), "a\uFFFDb\uFFFD");
}

}  // namespace
}  // namespace tb::text
