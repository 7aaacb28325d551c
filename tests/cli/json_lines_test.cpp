// The JSON Lines records of apply: flat objects read by RFC 8259, and the
// message for each way a line can be wrong.
#include "cli/json_lines.h"

#include <gtest/gtest.h>

namespace tb::cli {
namespace {

using Type = JsonScalar::Type;

TEST(JsonRecord, ReadsFlatObjectsExactly) {
  struct Case {
    std::string line;
    JsonRecord record;
  };
  const Case cases[] = {
      {"{}", {}},
      {" \t{ \"a\" : \"x\" ,\"b\":-0.5e+3, \"c\":true,\"d\":false,\"e\":null}\r ",
       {{"a", {Type::String, "x"}},
        {"b", {Type::Number, "-0.5e+3"}},
        {"c", {Type::Boolean, "true"}},
        {"d", {Type::Boolean, "false"}},
        {"e", {Type::Null, ""}}}},
      // Escapes, a surrogate pair and raw UTF-8 decode to the exact text.
      {R"({"p":"a\"b\\c\/\n\u00e9\ud83d\ude00金"})", {{"p", {Type::String, "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80金"}}}},
      {R"({"n":0,"m":12,"k":1E9})", {{"n", {Type::Number, "0"}}, {"m", {Type::Number, "12"}}, {"k", {Type::Number, "1E9"}}}},
  };
  for (const Case& c : cases) {
    auto r = parse_json_record(c.line, 8);
    ASSERT_TRUE(r.has_value()) << c.line << ": " << r.error().message;
    ASSERT_EQ(r->size(), c.record.size()) << c.line;
    for (std::size_t i = 0; i < r->size(); ++i) {
      EXPECT_EQ((*r)[i].first, c.record[i].first) << c.line;
      EXPECT_EQ((*r)[i].second.type, c.record[i].second.type) << c.line;
      EXPECT_EQ((*r)[i].second.text, c.record[i].second.text) << c.line;
    }
  }
}

TEST(JsonRecord, RefusesWhatIsNotOneFlatObject) {
  struct Case {
    std::string line;
    std::string error;
    JsonLineKind kind;
  };
  const Case cases[] = {
      {"[1]", "JSON 格式不正确（第 1 个字节）：每行应是一个 JSON 对象", JsonLineKind::NotObject},
      {"{\"a\":1}{}", "JSON 格式不正确（第 8 个字节）：对象之后还有多余的内容", JsonLineKind::TrailingContent},
      {"{\"a\":1,}", "JSON 格式不正确（第 8 个字节）：应是带双引号的字符串", JsonLineKind::NotString},
      {"{\"a\":1 \"b\":2}", "JSON 格式不正确（第 8 个字节）：成员之间应是逗号，对象应以 } 结束", JsonLineKind::NoComma},
      {"{\"a\":{}}", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组", JsonLineKind::NestedValue},
      {"{\"a\":[1]}", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组", JsonLineKind::NestedValue},
      {"{\"a\":1,\"a\":2}", "JSON 格式不正确（第 8 个字节）：成员 \"a\" 重复", JsonLineKind::RepeatedMember},
      {"{\"a\":01}", "JSON 格式不正确（第 7 个字节）：数字不能以 0 开头", JsonLineKind::LeadingZero},
      {"{\"a\":1.}", "JSON 格式不正确（第 8 个字节）：小数点后应有数字", JsonLineKind::NoFraction},
      {"{\"a\":1e}", "JSON 格式不正确（第 8 个字节）：指数应有数字", JsonLineKind::NoExponent},
      {"{\"a\":tru}", "JSON 格式不正确（第 6 个字节）：无法识别的值", JsonLineKind::UnknownValue},
      {"{\"a\":\"x", "JSON 格式不正确（第 6 个字节）：字符串没有结束的双引号", JsonLineKind::UnendedString},
      {"{\"a\":\"\\x\"}", "JSON 格式不正确（第 6 个字节）：字符串中有无效的转义或控制字符", JsonLineKind::BadEscape},
      {"{\"a\":\"\\ud800\"}", "JSON 格式不正确（第 6 个字节）：字符串中有无效的转义或控制字符", JsonLineKind::BadEscape},
      {"{\"a\":\"\t\"}", "JSON 格式不正确（第 6 个字节）：字符串中有无效的转义或控制字符", JsonLineKind::BadEscape},
      {"{\"a\"}", "JSON 格式不正确（第 5 个字节）：成员名后应是冒号", JsonLineKind::NoColon},
      {"{\"a\":", "JSON 格式不正确（第 6 个字节）：缺少值", JsonLineKind::NoValue},
      {"", "JSON 格式不正确（第 1 个字节）：每行应是一个 JSON 对象", JsonLineKind::NotObject},
      // The ninth member is refused where its name starts.
      {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9})",
       "JSON 格式不正确（第 50 个字节）：成员太多（一行最多 8 个）", JsonLineKind::TooManyMembers},
  };
  for (const Case& c : cases) {
    auto r = parse_json_record(c.line, 8);
    ASSERT_FALSE(r.has_value()) << c.line;
    EXPECT_EQ(r.error().message, c.error) << c.line;
    EXPECT_EQ(r.error().kind, c.kind) << c.line;
  }
}

// A line of very many members is refused at the first one too many, before
// any of the rest is read (names are compared with all earlier ones).
TEST(JsonRecord, RefusesARecordOfTooManyMembers) {
  std::string line = "{";
  for (int i = 0; i < 100'000; ++i) line += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  line += "\"end\":0}";
  auto r = parse_json_record(line, 7);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "JSON 格式不正确（第 51 个字节）：成员太多（一行最多 7 个）");
  EXPECT_EQ(r.error().kind, JsonLineKind::TooManyMembers);
  EXPECT_EQ(r.error().position, 50u);
  EXPECT_EQ(r.error().detail, "7");
  auto seven = parse_json_record(R"({"m0":0,"m1":1,"m2":2,"m3":3,"m4":4,"m5":5,"m6":6})", 7);
  ASSERT_TRUE(seven.has_value()) << seven.error().message;
  EXPECT_EQ(seven->size(), 7u);
}

}  // namespace
}  // namespace tb::cli
