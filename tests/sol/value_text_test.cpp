#include "sol/value_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sol/detail/assembly.h"

namespace tb::sol {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(unit);
  return out;
}

// A document with one node per payload; value_text reads nothing else but
// the node's children count and, for byte ranges, the document's bytes.
SolDocument document_of(std::vector<SolValue> nodes, Bytes bytes = {}) {
  SolDocument doc;
  detail::DocumentAssembly::set_nodes(doc, nodes);
  detail::DocumentAssembly::set_bytes(doc, std::move(bytes));
  return doc;
}

SolValue node_with(ValuePayload payload) {
  SolValue v;
  v.payload = payload;
  return v;
}

std::string text_of(ValuePayload payload, std::uint64_t limit = kDetailTextLimit) {
  const SolDocument doc = document_of({node_with(payload)});
  return value_text(doc, 0, limit);
}

TEST(ValueTextDouble, ShortestDigitsWithoutExponent) {
  struct Case {
    double v;
    std::string text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {100.0, "100"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {1e21, "1" + std::string(21, '0')},
      {1.5e-7, "0.00000015"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-5, "0.00001"},
      {9007199254740993.0, "9007199254740992"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_double(c.v), c.text);
    EXPECT_EQ(text_of(c.v, 3), c.text) << "numbers are never cut";
  }
}

TEST(ValueText, ScalarsReferencesAndContainers) {
  SolValue container = node_with(NoPayload{});
  container.has_children = true;
  container.children_count = 3;
  SolValue empty_container = container;
  empty_container.children_count = 0;
  const SolDocument doc = document_of({
      node_with(std::int64_t{0}),
      node_with(std::int64_t{-268'435'456}),
      node_with(std::numeric_limits<std::int64_t>::min()),
      node_with(true),
      node_with(false),
      node_with(Amf0Reference{7}),
      node_with(Amf3Reference{0, 12}),
      container,
      empty_container,
      node_with(NoPayload{}),
  });
  const std::vector<std::string> expected = {
      "0", "-268435456", "-9223372036854775808", "true", "false", "引用 #7", "引用 #12", "3 项", "0 项", ""};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(value_text(doc, i, 1), expected[i]) << i;
  EXPECT_EQ(value_text(doc, doc.nodes().size(), 10), "") << "an index outside the document";
}

TEST(ValueText, TextIsCutByCodePoints) {
  const std::string exact = repeat("字", 65'536);
  EXPECT_EQ(text_of(std::string_view(exact)), exact);
  const std::string longer = exact + "尾";
  EXPECT_EQ(text_of(std::string_view(longer)), exact + "…");
  EXPECT_EQ(text_of(std::string_view("a带😀z"), 3), "a带😀…");
  EXPECT_EQ(text_of(std::string_view("  \n")), "  \n");
}

TEST(ValueText, ByteArraysAsHexPairsOrTheirLength) {
  // Bytes 0..2 belong to another node; the array is 0A FF 01.
  const Bytes bytes = {0x99, 0x99, 0x99, 0x0A, 0xFF, 0x01, 0x77};
  struct Case {
    ByteRange range;
    std::uint64_t limit;
    std::string text;
  };
  const Case cases[] = {
      {{3, 6}, 96, "0a ff 01"},
      {{3, 6}, 3, "0a ff 01"},
      {{3, 6}, 2, "3 字节"},
      {{3, 3}, 96, ""},
      {{6, 7}, 1, "77"},
      // Described by its length without touching the bytes, which this
      // document does not even hold.
      {{0, 33'000'000}, 65'536, "33000000 字节"},
  };
  for (const Case& c : cases) {
    const SolDocument doc = document_of({node_with(c.range)}, bytes);
    EXPECT_EQ(value_text(doc, 0, c.limit), c.text) << c.range.start << ".." << c.range.end << " limit " << c.limit;
  }
}

TEST(CutText, ByCodePointsWithAnEllipsis) {
  struct Case {
    std::string text;
    std::uint64_t limit;
    std::string result;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc…"},
      {"abc", 3, "abc"},
      {"abc", 0, "abc"},
      {"", 5, ""},
      {"存档存档", 2, "存档…"},
      {"存档存", 3, "存档存"},
      {"😀😀", 1, "😀…"},
      {repeat("x", 100'000), 0, repeat("x", 100'000)},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_text(c.text, c.limit), c.result) << c.text.substr(0, 20);
}

struct ParseCase {
  ValueKind kind;
  std::string text;
  ScalarEncoding selector;
  NewPayload expected;  // compared when `error` is empty
  std::string error;
};

void check(const ParseCase& c) {
  const auto r = parse_value_text(c.kind, c.text, c.selector);
  const std::string what = std::string(kind_name(c.kind)) + " \"" + c.text.substr(0, 40) + "\"";
  if (!c.error.empty()) {
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_EQ(r.error().message, c.error) << what;
    return;
  }
  ASSERT_TRUE(r.has_value()) << what << ": " << r.error().message;
  ASSERT_EQ(r->index(), c.expected.index()) << what;
  if (const double* d = std::get_if<double>(&c.expected)) {
    const double got = std::get<double>(*r);
    if (std::isnan(*d)) {
      EXPECT_TRUE(std::isnan(got)) << what;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(*d)) << what << " gave " << got;
    }
  } else {
    EXPECT_EQ(*r, c.expected) << what;
  }
}

const std::string kNumberError = "请输入有效的数字";
const std::string kDefaultRange = "请输入 -268435456 到 268435455 之间的整数";
const std::string kInt32Range = "请输入 -2147483648 到 2147483647 之间的整数";
const std::string kUInt32Range = "请输入 0 到 4294967295 之间的整数";
constexpr auto kU29 = ScalarEncoding::Amf3Integer;
constexpr auto kNum = ValueKind::Number;
constexpr auto kInt = ValueKind::Integer;

TEST(ParseValueText, Numbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ParseCase cases[] = {
      {kNum, "1e3", kU29, 1000.0, ""},
      {kNum, " 2.5 ", kU29, 2.5, ""},
      {kNum, "\u3000\t2.5\n", kU29, 2.5, ""},
      {kNum, "+7", kU29, 7.0, ""},
      {kNum, "-0", kU29, -0.0, ""},
      {kNum, ".5", kU29, 0.5, ""},
      {kNum, "5.", kU29, 5.0, ""},
      {kNum, "-1.25E-2", kU29, -0.0125, ""},
      {kNum, "1e+2", kU29, 100.0, ""},
      {kNum, "0.1", kU29, 0.1, ""},
      {kNum, "000123", kU29, 123.0, ""},
      // Too small for a double: refused like a number too large, unless it says zero.
      {kNum, "1e-400", kU29, {}, kNumberError},
      {kNum, "-1e-999", kU29, {}, kNumberError},
      {kNum, "0." + std::string(400, '0') + "1", kU29, {}, kNumberError},
      {kNum, "4.9e-324", kU29, 4.9e-324, ""},  // the smallest subnormal
      {kNum, "-0.000e-400", kU29, -0.0, ""},
      {kNum, "0e999999999999999999999", kU29, 0.0, ""},
      {kNum, "0." + std::string(400, '0') + "1e400", kU29, 0.1, ""},
      {kNum, "NaN", kU29, nan, ""},
      {kNum, "Infinity", kU29, kInf, ""},
      {kNum, "+Infinity", kU29, kInf, ""},
      {kNum, "-Infinity", kU29, -kInf, ""},
      {kNum, " Infinity\n", kU29, kInf, ""},
      // Read, but infinite or NaN without being one of the four words.
      {kNum, "inf", kU29, {}, kNumberError},
      {kNum, "-INF", kU29, {}, kNumberError},
      {kNum, "infinity", kU29, {}, kNumberError},
      {kNum, "nan", kU29, {}, kNumberError},
      {kNum, "-NaN", kU29, {}, kNumberError},
      {kNum, "1e400", kU29, {}, kNumberError},
      {kNum, "-1e400", kU29, {}, kNumberError},
      {kNum, "1.7976931348623159e308", kU29, {}, kNumberError},
      {kNum, "1" + std::string(400, '0'), kU29, {}, kNumberError},
      // Not numbers at all.
      {kNum, "", kU29, {}, kNumberError},
      {kNum, "   ", kU29, {}, kNumberError},
      {kNum, "abc", kU29, {}, kNumberError},
      {kNum, ".", kU29, {}, kNumberError},
      {kNum, "+", kU29, {}, kNumberError},
      {kNum, "1.2.3", kU29, {}, kNumberError},
      {kNum, "1e", kU29, {}, kNumberError},
      {kNum, "1e+", kU29, {}, kNumberError},
      {kNum, "e5", kU29, {}, kNumberError},
      {kNum, "0x10", kU29, {}, kNumberError},
      {kNum, "1,000", kU29, {}, kNumberError},
      {kNum, "1_000", kU29, {}, kNumberError},
      {kNum, "1 000", kU29, {}, kNumberError},
      {kNum, "--1", kU29, {}, kNumberError},
      {kNum, "1\xE0\x89", kU29, {}, kNumberError},  // not UTF-8
      {kNum, "１", kU29, {}, kNumberError},         // full-width digit
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(ParseValueText, IntegersAndTheirThreeRanges) {
  const ParseCase cases[] = {
      {kInt, "268435455", kU29, std::int64_t{268'435'455}, ""},
      {kInt, "-268435456", kU29, std::int64_t{-268'435'456}, ""},
      {kInt, "268435456", kU29, {}, kDefaultRange},
      {kInt, "-268435457", kU29, {}, kDefaultRange},
      {kInt, "1.5", kU29, {}, kDefaultRange},
      {kInt, "1e2", kU29, std::int64_t{100}, ""},
      {kInt, "1.0", kU29, std::int64_t{1}, ""},
      {kInt, "-0", kU29, std::int64_t{0}, ""},
      {kInt, " 42 ", kU29, std::int64_t{42}, ""},
      {kInt, "abc", kU29, {}, kNumberError},
      {kInt, "inf", kU29, {}, kNumberError},
      {kInt, "1e400", kU29, {}, kNumberError},
      {kInt, "1e-400", kU29, {}, kNumberError},
      {kInt, "NaN", kU29, {}, kDefaultRange},
      {kInt, "Infinity", kU29, {}, kDefaultRange},
      {kInt, "-Infinity", kU29, {}, kDefaultRange},
      // Any selector other than the two vector encodings means the 29-bit range.
      {kInt, "268435456", ScalarEncoding::Double8, {}, kDefaultRange},
      {kInt, "268435456", ScalarEncoding::None, {}, kDefaultRange},
      {kInt, "2147483647", ScalarEncoding::Int32, std::int64_t{2'147'483'647}, ""},
      {kInt, "-2147483648", ScalarEncoding::Int32, std::int64_t{-2'147'483'648LL}, ""},
      {kInt, "2147483648", ScalarEncoding::Int32, {}, kInt32Range},
      {kInt, "-2147483649", ScalarEncoding::Int32, {}, kInt32Range},
      {kInt, "4294967295", ScalarEncoding::UInt32, std::int64_t{4'294'967'295LL}, ""},
      {kInt, "0", ScalarEncoding::UInt32, std::int64_t{0}, ""},
      {kInt, "-1", ScalarEncoding::UInt32, {}, kUInt32Range},
      {kInt, "4294967296", ScalarEncoding::UInt32, {}, kUInt32Range},
      {kInt, "0.5", ScalarEncoding::UInt32, {}, kUInt32Range},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(ParseValueText, BooleansDatesAndTexts) {
  const std::string booleans = "布尔值只能是 true 或 false";
  const std::string timestamp = "请输入有效的毫秒时间戳";
  const ParseCase cases[] = {
      {ValueKind::Boolean, "true", kU29, true, ""},
      {ValueKind::Boolean, " true\r\n", kU29, true, ""},
      {ValueKind::Boolean, "false", kU29, false, ""},
      {ValueKind::Boolean, "True", kU29, {}, booleans},
      {ValueKind::Boolean, "1", kU29, {}, booleans},
      {ValueKind::Boolean, "", kU29, {}, booleans},
      {ValueKind::Boolean, "t\xFFrue", kU29, {}, booleans},
      {ValueKind::Date, "1.5", kU29, 1.5, ""},
      {ValueKind::Date, "-86400000", kU29, -86'400'000.0, ""},
      {ValueKind::Date, "NaN", kU29, {}, timestamp},
      {ValueKind::Date, "Infinity", kU29, {}, timestamp},
      {ValueKind::Date, "-Infinity", kU29, {}, timestamp},
      {ValueKind::Date, "inf", kU29, {}, kNumberError},
      {ValueKind::Date, "1e400", kU29, {}, kNumberError},
      {ValueKind::Date, "today", kU29, {}, kNumberError},
      {ValueKind::String, "  padded \n", kU29, std::string("  padded \n"), ""},
      {ValueKind::String, "", kU29, std::string(), ""},
      {ValueKind::String, "line\r\nbreak", kU29, std::string("line\r\nbreak"), ""},
      {ValueKind::Xml, " <a/>\n", kU29, std::string(" <a/>\n"), ""},
      {ValueKind::Null, "anything", kU29, NoPayload{}, ""},
      {ValueKind::Undefined, "", kU29, NoPayload{}, ""},
      {ValueKind::Object, "{}", kU29, NoPayload{}, ""},
      {ValueKind::Array, "[1]", kU29, NoPayload{}, ""},
      {ValueKind::Vector, "1", kU29, NoPayload{}, ""},
      {ValueKind::Reserved, "1", kU29, NoPayload{}, ""},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(ParseValueText, HexPairsForByteArrays) {
  const std::string hex = "请输入成对的十六进制字符，例如 0A FF";
  const ParseCase cases[] = {
      {ValueKind::ByteArray, "0A FF", kU29, Bytes{0x0A, 0xFF}, ""},
      {ValueKind::ByteArray, "0AFF", kU29, Bytes{0x0A, 0xFF}, ""},
      {ValueKind::ByteArray, "0a\r\nff\n\t01", kU29, Bytes{0x0A, 0xFF, 0x01}, ""},
      {ValueKind::ByteArray, "0 a\u3000f f", kU29, Bytes{0x0A, 0xFF}, ""},  // white space inside a pair too
      {ValueKind::ByteArray, "", kU29, Bytes{}, ""},
      {ValueKind::ByteArray, " \n ", kU29, Bytes{}, ""},
      {ValueKind::ByteArray, "0A F", kU29, {}, hex},
      {ValueKind::ByteArray, "0G", kU29, {}, hex},
      {ValueKind::ByteArray, "0x0A", kU29, {}, hex},
      {ValueKind::ByteArray, "0A,FF", kU29, {}, hex},
      {ValueKind::ByteArray, "０A", kU29, {}, hex},  // full-width digit
      {ValueKind::ByteArray, "0A\xFF", kU29, {}, hex},
  };
  for (const ParseCase& c : cases) check(c);
}

TEST(ParseValueText, FormattedDoublesReadBackExactly) {
  // Bit patterns across the whole range, subnormals included.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 20'000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double d = std::bit_cast<double>(state);
    if (!std::isfinite(d)) continue;
    const std::string text = format_double(d);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    const auto r = parse_value_text(kNum, text, kU29);
    ASSERT_TRUE(r.has_value()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::get<double>(*r)), state) << text;
  }
}

TEST(NormalizeLineBreaks, OnlyCrLfPairsBecomeLf) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a\r\nb", "a\nb"},     {"\r\n\r\n", "\n\n"}, {"\r\r\n", "\r\n"}, {"\n\r", "\n\r"},
      {"a\rb", "a\rb"},       {"\r", "\r"},         {"", ""},           {"无\r\n换", "无\n换"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_line_breaks(c.in), c.out);
}

}  // namespace
}  // namespace tb::sol
