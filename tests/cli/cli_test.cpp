#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/cli.h"
#include "cli_support.h"
#include "support/sol_bytes.h"

namespace tb::cli {
namespace {

namespace fs = std::filesystem;
using test::ByteWriter;
using test::sol_file;

using harness::Output;
using harness::run_cli;
using CliTest = harness::CliFolderTest;

// AMF0: score = 12 (number), obj = {name: "a\tb", list: [1]}.
sol::Bytes amf0_save() {
  ByteWriter w;
  w.name0("score").u8(0x00).f64(12).u8(0x00);
  w.name0("obj").u8(0x03);
  w.name0("name").u8(0x02).name0("a\tb\nc");
  w.name0("list").u8(0x0A).u32(1).u8(0x00).f64(1);
  w.u8s({0x00, 0x00, 0x09}).u8(0x00);
  return sol_file(0, w.bytes(), "game");
}

TEST_F(CliTest, CheckSummarisesOrRefuses) {
  const std::string good = write("good.sol", amf0_save());
  Output o = run_cli({"check", good, "--json"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out,
            "{\"ok\":true,\"amf\":0,\"root_name\":\"game\",\"variables\":2,\"nodes\":5,"
            "\"header_length_mismatch\":false}\n");

  o = run_cli({"check", good});
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("AMF0"), std::string::npos);
  EXPECT_NE(o.out.find("顶层变量：2 个"), std::string::npos);
  EXPECT_NE(o.out.find("字段：5 个"), std::string::npos);
  EXPECT_EQ(o.out.find("原存档的文件头长度与实际大小不同"), std::string::npos);

  sol::Bytes wrong_length = amf0_save();
  wrong_length[5] ^= 0x10;
  o = run_cli({"check", write("mismatch.sol", wrong_length)});
  EXPECT_NE(o.out.find("原存档的文件头长度与实际大小不同"), std::string::npos);
  o = run_cli({"check", path("mismatch.sol"), "--json"});
  EXPECT_NE(o.out.find("\"header_length_mismatch\":true"), std::string::npos);

  sol::Bytes broken = amf0_save();
  broken.pop_back();  // the last separator is missing
  const std::string bad = write("bad.sol", broken);
  o = run_cli({"check", bad, "--json"});
  EXPECT_EQ(o.code, 1);
  char expected[128];
  std::snprintf(expected, sizeof expected, "{\"ok\":false,\"error\":\"存档数据不完整（位置 0x%zX）\"}\n", broken.size());
  EXPECT_EQ(o.out, expected);
}

TEST_F(CliTest, FileProblemsAndUsage) {
  Output o = run_cli({"check", path("missing.sol")});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind(path("missing.sol") + "：无法读取存档：", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("(os error "), std::string::npos);

  sol::Bytes huge(sol::kMaxSaveSize + 1, 0);
  o = run_cli({"check", write("huge.sol", huge), "--json"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "{\"ok\":false,\"error\":\"存档超过 32 MB 上限\"}\n");

  EXPECT_EQ(run_cli({}).code, 2);
  EXPECT_EQ(run_cli({"frobnicate"}).code, 2);
  EXPECT_EQ(run_cli({"check"}).code, 2);
  EXPECT_EQ(run_cli({"check", "a.sol", "b.sol"}).code, 2);
  EXPECT_EQ(run_cli({"dump", "a.sol", "--limit", "x"}).code, 2);
  EXPECT_EQ(run_cli({"dump", "a.sol", "--limit"}).code, 2);
}

TEST_F(CliTest, DumpListsEveryNodeInDocumentOrder) {
  const std::string file = write("game.sol", amf0_save());
  Output o = run_cli({"dump", file});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out,
            "score\t数字\t12\n"
            "obj\t对象\t2 项\n"
            "obj.name\t字符串\ta\\tb\\nc\n"
            "obj.list\t数组\t1 项\n"
            "obj.list[0]\t数字\t1\n");

  o = run_cli({"dump", file, "--json", "--limit", "2"});
  EXPECT_EQ(o.code, 0);
  std::istringstream lines(o.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2], "{\"path\":\"obj.name\",\"type\":\"字符串\",\"kind\":\"String\",\"value\":\"a\\t…\",\"cut\":true}");
  EXPECT_EQ(rows[4], "{\"path\":\"obj.list[0]\",\"type\":\"数字\",\"kind\":\"Number\",\"value\":\"1\"}");

  sol::Bytes broken = amf0_save();
  broken[33] = 0x04;  // the marker of score's value
  o = run_cli({"dump", write("bad.sol", broken)});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind(path("bad.sol") + "：无法识别的 AMF0 类型 0x4", 0), 0u) << o.err;
}

TEST_F(CliTest, TextFromTheSaveCannotDriveTheTerminal) {
  ByteWriter w;
  w.name0("e\x1b").u8(0x02).name0("a\x1b]0;x\x07\u2028b\u0085c\nd\\").u8(0x00);
  const std::string file = write("esc.sol", sol_file(0, w.bytes()));
  Output o = run_cli({"dump", file});
  // The path quotes the name, so that it can be pasted into get.
  EXPECT_EQ(o.out, "[\"e\\u001b\"]\t字符串\ta\\u001b]0;x\\u0007\\u2028b\\u0085c\\nd\\\\\n");
  o = run_cli({"get", file, "e\x1b"});
  EXPECT_EQ(o.out, "字段路径：[\"e\\u001b\"]\n类型：字符串\n值：a\\u001b]0;x\\u0007\\u2028b\\u0085c\nd\\\\\n");
  EXPECT_EQ(run_cli({"get", file, "[\"e\\u001b\"]"}).code, 0);
  // Arguments must be UTF-8 text.
  EXPECT_EQ(run_cli({"get", file, "\xff"}).code, 2);
}

TEST_F(CliTest, GetFindsOneNodeOrSaysWhy) {
  ByteWriter w;
  w.name0("obj").u8(0x03).name0("x").u8(0x05).name0("x").u8(0x06).u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("n").u8(0x00).f64(-1.5).u8(0x00);
  const std::string file = write("g.sol", sol_file(0, w.bytes()));

  Output o = run_cli({"get", file, "n"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "字段路径：n\n类型：数字\n值：-1.5\n");
  o = run_cli({"get", file, "$.n", "--json"});
  EXPECT_EQ(o.out, "{\"path\":\"n\",\"type\":\"数字\",\"kind\":\"Number\",\"value\":\"-1.5\"}\n");

  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"obj.x", "路径匹配多个同名字段；请在名称后加 [#N] 指定第几个，例如 a[#2].gold"},
      {"a..b", "路径格式不正确，例如 progress.gold、items[0] 或 [\"带点.的名称\"]"},
      {"obj.y", "存档中没有这个字段路径：obj.y"},
      {"n.deeper", "存档中没有这个字段路径：n.deeper"},
  };
  for (const Case& c : cases) {
    o = run_cli({"get", file, c.path});
    EXPECT_EQ(o.code, 1) << c.path;
    EXPECT_EQ(o.err, file + "：" + c.reason + "\n") << c.path;
  }
}

TEST_F(CliTest, SetWritesAtomicallyOrNothing) {
  const sol::Bytes original = amf0_save();
  const std::string file = write("game.sol", original);
  const std::string out = path("out.sol");

  // A negative number is a value, not an option.
  Output o = run_cli({"set", file, "score", "-5", "-o", out});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "已应用修改\n");
  EXPECT_EQ(run_cli({"get", out, "score"}).out, "字段路径：score\n类型：数字\n值：-5\n");
  const sol::Bytes changed = read(out);
  ASSERT_EQ(changed.size(), original.size());

  // The same value again: the file's bytes exactly as read.
  o = run_cli({"set", out, "score", "-5", "-o", path("same.sol")});
  EXPECT_EQ(o.out, "变量值没有变化\n");
  EXPECT_EQ(read(path("same.sol")), changed);

  // "--" ends the options: "-o" after it is a value.
  o = run_cli({"set", file, "-o", out, "--", "obj.name", "-o"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(run_cli({"get", out, "obj.name"}).out, "字段路径：obj.name\n类型：字符串\n值：-o\n");

  // Refusals exit 1 and write nothing.
  const std::string never = path("never.sol");
  o = run_cli({"set", file, "score", "abc", "-o", never});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, file + "：请输入有效的数字\n");
  o = run_cli({"set", file, "obj", "1", "--type", "Number", "-o", never});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("--force"), std::string::npos);
  EXPECT_FALSE(fs::exists(never));

#ifndef _WIN32
  // --force confirms the conversion only: a read-only OUT stays refused and
  // keeps the members (--overwrite is the flag for where OUT may be written).
  const std::string read_only = path("ro.sol");
  fs::copy_file(file, read_only);
  fs::permissions(read_only, fs::perms::owner_read);
  const sol::Bytes kept_members = read(read_only);
  o = run_cli({"set", file, "obj", "7", "--type", "数字", "--force", "-o", read_only});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "无法写入 " + read_only + "：文件是只读的\n");
  EXPECT_EQ(read(read_only), kept_members);
  o = run_cli({"set", file, "obj", "7", "--type", "数字", "-o", read_only, "--overwrite"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("--force"), std::string::npos) << o.err;
  EXPECT_EQ(read(read_only), kept_members);
  fs::permissions(read_only, fs::perms::owner_write, fs::perm_options::add);
#endif

  // --force converts the container and drops its members.
  o = run_cli({"set", file, "obj", "7", "--type", "数字", "--force", "-o", file});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(run_cli({"get", file, "obj"}).out, "字段路径：obj\n类型：数字\n值：7\n");

  EXPECT_EQ(run_cli({"set", file, "score", "1"}).code, 2);                        // no -o
  EXPECT_EQ(run_cli({"set", file, "score", "1", "--type", "Bogus", "-o", out}).code, 2);
  // A destination folder that does not exist: nothing is left behind.
  o = run_cli({"set", file, "score", "3", "-o", path("no/such/dir/out.sol")});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind("无法写入 " + path("no/such/dir/out.sol") + "：", 0), 0u) << o.err;
  for (const std::string& name : leftovers()) EXPECT_EQ(name.find(".tallowbrook-sol-"), std::string::npos) << name;
}

TEST_F(CliTest, ForceIsAskedOnlyForAConversionThatCanHappen) {
  ByteWriter w;
  w.str3("v").u8(0x0D).u29(5).u8(0x00).u32(1).u32(2).u8(0x00);  // Vector.<int> with two items
  w.str3("o").u8(0x0A).u29(0x0B).str3("").str3("k").u8(0x01).u8(0x01).u8(0x00);
  const std::string file = write("v.sol", sol_file(3, w.bytes()));
  const std::string out = path("out.sol");
  Output o = run_cli({"set", file, "v", "1", "--type", "Number", "-o", out});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, file + "：此字段无法转换为选中的类型\n");
  o = run_cli({"set", file, "o", "abc", "--type", "Number", "-o", out});
  EXPECT_EQ(o.err, file + "：请输入有效的数字\n");
  o = run_cli({"set", file, "o", "1", "--type", "Number", "-o", out});
  EXPECT_NE(o.err.find("--force"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(out));
  // Edit commands answer every failure, an unreadable save included, with exit code 1.
  o = run_cli({"set", path("missing.sol"), "o", "1", "-o", out});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind(path("missing.sol") + "：无法读取存档：", 0), 0u) << o.err;
}

#ifndef _WIN32
TEST_F(CliTest, ReplacingAFileKeepsItsPermissions) {
  const std::string file = write("game.sol", amf0_save());
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(run_cli({"set", file, "score", "9", "-o", file}).code, 0);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST_F(CliTest, AddAndDelete) {
  const std::string file = write("game.sol", amf0_save());
  const std::string out = path("out.sol");
  Output o = run_cli({"add", file, "obj.list[1]", "2", "--type", "Number", "-o", out});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "已新增变量\n");
  EXPECT_EQ(run_cli({"get", out, "obj.list[1]"}).out, "字段路径：obj.list[1]\n类型：数字\n值：2\n");

  o = run_cli({"add", file, "gold", "5", "-o", out});
  EXPECT_EQ(o.code, 2);  // --type is required
  o = run_cli({"add", file, "gold", "5", "--type", "Integer", "-o", out});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, file + "：AMF0 不支持这种类型\n");

  o = run_cli({"delete", file, "obj.name", "-o", out});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "已删除变量\n");
  EXPECT_EQ(run_cli({"get", out, "obj.name"}).code, 1);
  o = run_cli({"delete", file, "nothing", "-o", out});
  EXPECT_EQ(o.code, 1);
}

}  // namespace
}  // namespace tb::cli
