#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "text/utf16.h"
#include "text/utf8.h"
#include "text/utf8_simd.h"
#include "text/whitespace.h"

namespace tb::text {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
};

const Utf8Case kUtf8Cases[] = {
    {"", true},
    {"plain ascii text that is longer than sixteen bytes", true},
    {"带点.的名称", true},
    {"\xF0\x9F\x98\x80", true},       // U+1F600
    {"\xC2\x80", true},               // U+0080, smallest two-byte form
    {"\xDF\xBF", true},               // U+07FF
    {"\xE0\xA0\x80", true},           // U+0800, smallest three-byte form
    {"\xED\x9F\xBF", true},           // U+D7FF, just below the surrogates
    {"\xEE\x80\x80", true},           // U+E000, just above them
    {"\xEF\xBF\xBF", true},           // U+FFFF
    {"\xF0\x90\x80\x80", true},       // U+10000, smallest four-byte form
    {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
    {"\xC0\x80", false},              // overlong NUL
    {"\xC1\xBF", false},              // overlong U+007F
    {"\xE0\x80\xAF", false},          // overlong
    {"\xE0\x9F\xBF", false},          // overlong U+07FF
    {"\xF0\x8F\xBF\xBF", false},      // overlong U+FFFF
    {"\xED\xA0\x80", false},          // surrogate
    {"\xED\xBF\xBF", false},          // last surrogate
    {"\xF4\x90\x80\x80", false},      // above U+10FFFF
    {"\xF5\x80\x80\x80", false},      // lead byte past F4
    {"\xF8\x88\x80\x80\x80", false},  // five-byte form
    {"\xFE", false},
    {"\xFF", false},
    {"\xE4\xB8", false},              // truncated
    {"\xF0\x9F\x98", false},          // truncated
    {"\xC3", false},                  // truncated
    {"\xE4" "a\xB8", false},          // ASCII inside a sequence
    {"\xC3\xC3\xA9", false},          // lead where a continuation belongs
    {"\xC3\xA9\xA9", false},          // continuation after a complete sequence
    {"abcdefghijklmnop\xFF", false},  // bad byte after the fast path
    {"\x80", false},                  // lone continuation
    {"\xBF", false},
};

TEST(Utf8, ValidatesStrictly) {
  for (const Utf8Case& c : kUtf8Cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// Decodes from the definition rather than from byte ranges: the lead byte
// gives the length, each continuation carries six bits, and the code point
// must need exactly that length and be a scalar value.
bool reference_valid(std::span<const std::uint8_t> s) {
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t c = s[i];
    std::size_t length;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

struct Validator {
  std::string name;
  detail::Utf8Validator validate;
};

// Each validator this CPU can run, and the dispatching entry point.
std::vector<Validator> validators() {
  std::vector<Validator> out;
  for (const detail::Utf8Kernel& k : detail::utf8_kernels()) out.push_back({k.name, k.validate});
  out.push_back({"is_valid_utf8", [](const std::uint8_t* data, std::size_t size) {
                   return is_valid_utf8(data, size);
                 }});
  return out;
}

// Runs a validator on an exact-size heap copy, so that AddressSanitizer
// sees any read before the first byte or past the last.
bool validate_exact(const Validator& v, const std::vector<std::uint8_t>& bytes) {
  const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return v.validate(copy.get(), bytes.size());
}

TEST(Utf8, EveryValidatorFindsEachCaseAtEveryBlockOffset) {
  // ASCII around a piece never changes its validity; the lengths put the
  // piece across and against the ends of 16-, 32- and 64-byte blocks, and
  // at the very end of the text.
  const std::size_t lengths[] = {16, 17, 31, 32, 33, 63, 64, 65, 96, 129};
  for (const Validator& v : validators()) {
    for (const Utf8Case& c : kUtf8Cases) {
      for (std::size_t length : lengths) {
        if (c.bytes.size() > length) continue;
        for (std::size_t at = 0; at + c.bytes.size() <= length; ++at) {
          std::vector<std::uint8_t> text(length, 'a');
          std::copy(c.bytes.begin(), c.bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
          ASSERT_EQ(validate_exact(v, text), c.valid) << v.name << " " << c.bytes << " at " << at << " of " << length;
        }
      }
    }
  }
}

// Writes cp in `length` bytes whether or not that is a valid form, to make
// overlong forms, surrogates and values above U+10FFFF.
void append_encoded(char32_t cp, std::size_t length, std::vector<std::uint8_t>& out) {
  constexpr std::uint8_t kLead[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  out.push_back(static_cast<std::uint8_t>(kLead[length] | (cp >> (6 * (length - 1)))));
  for (std::size_t k = length - 1; k > 0; --k) out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> (6 * (k - 1))) & 0x3F)));
}

class RandomUtf8 {
 public:
  explicit RandomUtf8(std::uint32_t seed) : rng_(seed) {}

  std::vector<std::uint8_t> text() {
    std::vector<std::uint8_t> out;
    const std::size_t target = pick(301);
    while (out.size() < target) append_piece(out);
    out.resize(target);  // may cut the last sequence short
    const std::size_t faults = pick(4) == 0 ? 1 + pick(2) : 0;
    for (std::size_t f = 0; f < faults && !out.empty(); ++f) corrupt(out);
    return out;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  char32_t in(char32_t lo, char32_t hi) { return std::uniform_int_distribution<char32_t>(lo, hi)(rng_); }

  void append_piece(std::vector<std::uint8_t>& out) {
    switch (pick(8)) {
      case 0:
      case 1:
      case 2: {  // a run of ASCII, so that whole blocks are ASCII
        const std::size_t n = 1 + pick(48);
        for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<std::uint8_t>(pick(0x80)));
        break;
      }
      case 3: append_encoded(in(0x80, 0x7FF), 2, out); break;
      case 4: append_encoded(pick(2) == 0 ? in(0x800, 0xD7FF) : in(0xE000, 0xFFFF), 3, out); break;
      case 5: append_encoded(in(0x10000, 0x10FFFF), 4, out); break;
      case 6: {  // code points at the edges of the length classes and ranges
        constexpr char32_t kEdges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
        const char32_t cp = kEdges[pick(std::size(kEdges))];
        append_encoded(cp, cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4, out);
        break;
      }
      default:  // rarely, a form that is never valid
        switch (pick(4)) {
          case 0: append_encoded(in(0, 0x7FF), 3, out); break;  // overlong
          case 1: append_encoded(in(0xD800, 0xDFFF), 3, out); break;
          case 2: append_encoded(in(0x110000, 0x1FFFFF), 4, out); break;
          default: append_encoded(in(0, 0x7F), 2, out); break;  // overlong
        }
        break;
    }
  }

  // One fault, half the time within a few bytes of a block boundary.
  void corrupt(std::vector<std::uint8_t>& out) {
    std::size_t at = pick(out.size());
    if (pick(2) == 0) {
      const std::size_t boundary = 16 * (1 + pick(16));
      const std::size_t near = boundary + pick(8) - 4;
      if (near < out.size()) at = near;
    }
    constexpr std::uint8_t kBytes[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                       0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF, 0x00, 0x7F};
    const auto where = out.begin() + static_cast<std::ptrdiff_t>(at);
    switch (pick(4)) {
      case 0: out[at] = kBytes[pick(std::size(kBytes))]; break;
      case 1: out[at] = static_cast<std::uint8_t>(pick(256)); break;
      case 2: out.erase(where); break;
      default: out.insert(where, kBytes[pick(std::size(kBytes))]); break;
    }
  }

  std::mt19937 rng_;
};

TEST(Utf8, EveryValidatorAgreesWithTheReferenceOnRandomTexts) {
  const std::vector<Validator> all = validators();
  RandomUtf8 random(20240607);
  std::size_t valid = 0;
  constexpr std::size_t kTexts = 20000;
  for (std::size_t n = 0; n < kTexts; ++n) {
    const std::vector<std::uint8_t> text = random.text();
    const bool expected = reference_valid(text);
    valid += expected;
    for (const Validator& v : all) {
      ASSERT_EQ(validate_exact(v, text), expected)
          << v.name << " on " << ::testing::PrintToString(text);
    }
  }
  // Both answers must be common, or the comparison proves little.
  EXPECT_GT(valid, kTexts / 5);
  EXPECT_LT(valid, kTexts * 4 / 5);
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

// ASCII is converted eight bytes at a time: every mixture of ASCII runs
// (across the eight-byte steps), multi-byte characters and invalid bytes
// converts as one code point at a time does.
TEST(Utf16, AsciiRunsOfEveryLengthBetweenOtherCharacters) {
  const auto one_at_a_time = [](std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
      char32_t cp = next_code_point(s, i);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(cp));
      }
    }
    return out;
  };
  const std::string_view others[] = {"存", "\U0001F600", "\xFF", "\xE5\xAD", "é", "\x80"};
  for (std::size_t run = 0; run <= 17; ++run) {
    for (std::string_view other : others) {
      std::string text(run, 'a');
      text.append(other);
      text.append(std::string(17 - run, 'b'));
      text.append(other);
      const std::u16string expected = one_at_a_time(text);
      EXPECT_EQ(utf8_to_utf16(text), expected) << run;
      // Into memory of the caller's: exactly the units counted.
      ASSERT_EQ(utf16_length(text), expected.size()) << run;
      std::u16string units(expected.size() + 1, u'#');
      EXPECT_EQ(utf8_to_utf16(text, units.data()), expected.size()) << run;
      EXPECT_EQ(units, expected + u'#') << run;
    }
  }
  EXPECT_EQ(utf8_to_utf16(std::string(1000, 'x')), std::u16string(1000, u'x'));
  EXPECT_EQ(utf8_to_utf16(""), u"");
}

TEST(Utf16, ConvertsLossily) {
  EXPECT_EQ(utf8_to_utf16("存档😀"), u"存档😀");
  EXPECT_EQ(utf16_to_utf8(u"存档😀"), "存档😀");
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(utf16_to_utf8(std::u16string_view(lone, 4)), "a\uFFFDb\uFFFD");
}

}  // namespace
}  // namespace tb::text
