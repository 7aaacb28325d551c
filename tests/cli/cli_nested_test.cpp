// dump --json says what a byte array holds ("layers"), and apply takes such
// rows back unchanged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "cli/json_lines.h"
#include "cli_support.h"
#include "support/sol_bytes.h"

namespace tb::cli {
namespace {

using harness::CliFolderTest;
using harness::Output;
using harness::read_file;
using harness::run_cli;
using test::ByteWriter;

sol::Bytes zlib_of(const sol::Bytes& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  sol::Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

ByteWriter& byte_array(ByteWriter& w, const char* name, const sol::Bytes& bytes) {
  return w.str3(name).u8(0x0C).u29(static_cast<std::uint32_t>(bytes.size() * 2 + 1)).raw(bytes).u8(0x00);
}

class CliNestedTest : public CliFolderTest {};

TEST_F(CliNestedTest, DumpJsonNamesTheLayersOfByteArraysAndApplyTakesThemBack) {
  const sol::Bytes hello = ByteWriter().u16(5).raw("Hello").take();
  ByteWriter w;
  byte_array(w, "packed", zlib_of(hello));
  byte_array(w, "text", hello);
  byte_array(w, "values", ByteWriter().u8(0x04).u8(0x07).take());
  byte_array(w, "plain", {0x00, 0x03, 0xFF, 0xFE, 0xFD});
  w.str3("x").u8(0x0B).u29(2 * 4 + 1).raw("<a/>").u8(0x00);
  const std::string file = write("nested.sol", test::sol_file(3, w.bytes()));

  const Output dumped = run_cli({"dump", file, "--json"});
  ASSERT_EQ(dumped.code, 0) << dumped.err;
  struct RowCase {
    const char* path;
    const char* ending;  // how the row ends
  };
  const RowCase rows[] = {
      {"packed", ",\"layers\":[\"zlib\",\"utf\"]}"},
      {"text", "\"value\":\"00 05 48 65 6c 6c 6f\",\"layers\":[\"utf\"]}"},
      {"values", "\"value\":\"04 07\",\"layers\":[\"amf3\"]}"},
      {"plain", "\"value\":\"00 03 ff fe fd\"}"},
      {"x", "\"value\":\"<a/>\"}"},
  };
  for (const RowCase& r : rows) {
    const std::string start = "{\"path\":\"" + std::string(r.path) + "\"";
    const std::size_t at = dumped.out.find(start);
    ASSERT_NE(at, std::string::npos) << r.path;
    const std::string row = dumped.out.substr(at, dumped.out.find('\n', at) - at);
    EXPECT_TRUE(row.ends_with(r.ending)) << row;
  }
  // The text rows are as before: no layers.
  const Output text = run_cli({"dump", file});
  EXPECT_EQ(text.out.find("zlib"), std::string::npos) << text.out;

  const std::string out = path("out.sol");
  Output applied = run_cli({"apply", file, "-", "-o", out}, dumped.out);
  ASSERT_EQ(applied.code, 0) << applied.err;
  EXPECT_EQ(read_file(out), read_file(file));

  // A row's layers are what dump found, not an edit; they must be strings.
  applied = run_cli({"apply", file, "-", "-o", out}, "{\"path\":\"plain\",\"layers\":\"zlib\"}\n");
  EXPECT_EQ(applied.code, 1);
  EXPECT_NE(applied.err.find("\"layers\" 应是字符串数组"), std::string::npos) << applied.err;
}

TEST(JsonRecordStrings, ArraysOfStringsAreReadAndOtherArraysRefused) {
  auto r = parse_json_record(R"({"layers":["zlib", "amf3"],"e":[ ]})", 8);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].second.type, JsonScalar::Type::Strings);
  EXPECT_EQ((*r)[0].second.items, (std::vector<std::string>{"zlib", "amf3"}));
  EXPECT_TRUE((*r)[1].second.items.empty());
  const std::pair<const char*, const char*> refused[] = {
      {R"({"a":["x",1]})", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":[["x"]]})", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":["x" "y"]})", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":["x",]})", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":["x")", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":["\x"]})", "JSON 格式不正确（第 7 个字节）：字符串中有无效的转义或控制字符"},
  };
  for (const auto& [line, error] : refused) {
    auto bad = parse_json_record(line, 8);
    ASSERT_FALSE(bad.has_value()) << line;
    EXPECT_EQ(bad.error(), error) << line;
  }
}

}  // namespace
}  // namespace tb::cli
