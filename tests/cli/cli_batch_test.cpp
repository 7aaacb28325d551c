// find, diff, apply and --backup of tallowbrook-cli, and the lossless JSON
// round trip over the real saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/json_lines.h"
#include "cli_support.h"
#include "sol/decode.h"
#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"
#include "support/sol_bytes.h"

namespace tb::cli {
namespace {

// Decodes the edits of these tests.
sol::Decoder decoder;

namespace fs = std::filesystem;
using test::ByteWriter;
using test::sol_file;

using harness::Output;
using harness::read_file;
using harness::run_cli;

// gold = 1234; hero = {name: "Ada", hp: 12345}; dup = {x: 1, x: 2} (one path,
// two fields); tags = ["a"].
sol::Bytes game_save() {
  ByteWriter w;
  w.name0("gold").u8(0x00).f64(1234).u8(0x00);
  w.name0("hero").u8(0x03).name0("name").u8(0x02).name0("Ada").name0("hp").u8(0x00).f64(12345);
  w.u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("dup").u8(0x03).name0("x").u8(0x00).f64(1).name0("x").u8(0x00).f64(2).u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("tags").u8(0x0A).u32(1).u8(0x02).name0("a").u8(0x00);
  return sol_file(0, w.bytes(), "game");
}

class CliBatchTest : public harness::CliFolderTest {
 protected:
  void SetUp() override {
    CliFolderTest::SetUp();
    game_ = write("game.sol", game_save());
  }

  std::string game_;
};

TEST_F(CliBatchTest, FindMatchesNamePathAndValueTextLikeTheSearchBox) {
  struct Case {
    std::string text;
    std::string rows;
  };
  const Case cases[] = {
      // A number is found by the text shown for it.
      {"1234", "gold\t数字\t1234\nhero.hp\t数字\t12345\n"},
      // Trimmed and lowercased; a path that contains the text finds every field under it.
      {" \u3000HERO ", "hero\t对象\t2 项\nhero.name\t字符串\tAda\nhero.hp\t数字\t12345\n"},
      {"ada", "hero.name\t字符串\tAda\n"},
      {"s[0", "tags[0]\t字符串\ta\n"},
      // Fields that share a path are printed as get takes them, one by one.
      {"x", "dup.x[#1]\t数字\t1\ndup.x[#2]\t数字\t2\n"},
  };
  for (const Case& c : cases) {
    Output o = run_cli({"find", game_, c.text});
    EXPECT_EQ(o.code, 0) << c.text;
    EXPECT_EQ(o.out, c.rows) << c.text;
  }
  Output o = run_cli({"find", game_, "Ada", "--json"});
  EXPECT_EQ(o.out, "{\"path\":\"hero.name\",\"type\":\"字符串\",\"kind\":\"String\",\"value\":\"Ada\"}\n");
  o = run_cli({"find", game_, "nowhere"});
  EXPECT_EQ(o.code, 1);  // as grep: nothing matches
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "没有匹配的字段\n");
  EXPECT_EQ(run_cli({"find", game_}).code, 2);
  EXPECT_EQ(run_cli({"find", path("missing.sol"), "x"}).code, 2);
}

TEST_F(CliBatchTest, DiffReportsWhatOneEditChanged) {
  struct Case {
    std::vector<std::string> edit;  // a CLI edit of game.sol, or empty for the file itself
    std::string rows;
  };
  const Case cases[] = {
      {{}, ""},
      {{"set", game_, "gold", "5"}, "~\tgold\t数字\t1234\t数字\t5\n"},
      {{"set", game_, "gold", "x", "--type", "String"}, "~\tgold\t数字\t1234\t字符串\tx\n"},
      // A field only in NEW comes where NEW has it, before the next field both share.
      {{"add", game_, "hero.level", "3", "--type", "Number"},
       "~\thero\t对象\t2 项\t对象\t3 项\n+\thero.level\t数字\t3\n"},
      {{"delete", game_, "hero.name"}, "~\thero\t对象\t2 项\t对象\t1 项\n-\thero.name\t字符串\tAda\n"},
      {{"add", game_, "zed", "true", "--type", "Boolean"}, "+\tzed\t布尔值\ttrue\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string other = game_;
    if (!c.edit.empty()) {
      other = path("edited" + std::to_string(n++) + ".sol");
      std::vector<std::string> args = c.edit;
      args.insert(args.end(), {"-o", other});
      ASSERT_EQ(run_cli(args).code, 0) << args[2];
    }
    Output o = run_cli({"diff", game_, other});
    EXPECT_EQ(o.code, c.rows.empty() ? 0 : 1) << c.rows;
    EXPECT_EQ(o.out, c.rows);
    // The other way round, + and - swap.
    o = run_cli({"diff", other, game_});
    EXPECT_EQ(o.code, c.rows.empty() ? 0 : 1);
  }
  Output o = run_cli({"diff", game_, path("edited0.sol"), "--json"});
  EXPECT_EQ(o.out,
            "{\"op\":\"~\",\"path\":\"gold\",\"old\":{\"type\":\"数字\",\"kind\":\"Number\",\"value\":\"1234\"},"
            "\"new\":{\"type\":\"数字\",\"kind\":\"Number\",\"value\":\"5\"}}\n");
  o = run_cli({"diff", game_, path("edited3.sol"), "--json"});
  EXPECT_EQ(o.out.substr(o.out.find('\n') + 1),
            "{\"op\":\"-\",\"path\":\"hero.name\",\"type\":\"字符串\",\"kind\":\"String\",\"value\":\"Ada\"}\n");
}

// diff compares what dump shows: numbers by their text (every NaN is "NaN",
// -0 is not 0), containers by their number of members.
TEST_F(CliBatchTest, DiffComparesTheShownValues) {
  auto save = [&](const std::string& name, std::uint64_t bits, int members) {
    ByteWriter w;
    w.name0("n").u8(0x00).u32(static_cast<std::uint32_t>(bits >> 32)).u32(static_cast<std::uint32_t>(bits)).u8(0x00);
    w.name0("o").u8(0x03);
    for (int k = 0; k < members; ++k) w.name0("m" + std::to_string(k)).u8(0x05);
    w.u8s({0x00, 0x00, 0x09}).u8(0x00);
    return write(name, sol_file(0, w.bytes()));
  };
  const std::string nan = save("nan.sol", 0x7FF8000000000000, 1);
  const std::string other_nan = save("nan2.sol", 0x7FF4000000000001, 1);
  const std::string zero = save("zero.sol", 0, 1);
  const std::string minus_zero = save("minus0.sol", 0x8000000000000000, 1);
  const std::string two_members = save("two.sol", 0, 2);
  EXPECT_EQ(run_cli({"diff", nan, other_nan}).code, 0);
  Output o = run_cli({"diff", zero, minus_zero});
  EXPECT_EQ(o.out, "~\tn\t数字\t0\t数字\t-0\n");
  o = run_cli({"diff", zero, two_members});
  EXPECT_EQ(o.out, "~\to\t对象\t1 项\t对象\t2 项\n+\to.m1\tnull\t\n");
}

TEST_F(CliBatchTest, DiffMatchesRepeatedPathsOccurrenceByOccurrence) {
  // The second of the two dup.x changes; the first keeps its value.
  ASSERT_EQ(run_cli({"apply", game_, "-", "-o", path("new.sol")},
                    "{\"path\":\"dup.x\",\"value\":\"1\"}\n{\"path\":\"dup.x\",\"value\":\"20\"}\n")
                .code,
            0);
  Output o = run_cli({"diff", game_, path("new.sol")});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "~\tdup.x[#2]\t数字\t2\t数字\t20\n");

  // A third x: the first two match, the third is new.
  ByteWriter w;
  w.name0("dup").u8(0x03);
  for (double x : {1.0, 2.0, 3.0}) w.name0("x").u8(0x00).f64(x);
  w.u8s({0x00, 0x00, 0x09}).u8(0x00);
  const std::string three = write("three.sol", sol_file(0, w.bytes(), "other"));
  o = run_cli({"diff", game_, three});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out,
            "~\t根名称\tgame\tother\n"
            "-\tgold\t数字\t1234\n-\thero\t对象\t2 项\n-\thero.name\t字符串\tAda\n-\thero.hp\t数字\t12345\n"
            "~\tdup\t对象\t2 项\t对象\t3 项\n+\tdup.x[#3]\t数字\t3\n-\ttags\t数组\t1 项\n-\ttags[0]\t字符串\ta\n");

  // The save's form comes first; errors exit 2 as diff(1) does.
  ByteWriter w3;
  w3.str3("gold").u8(0x05).f64(1234).u8(0x00);
  o = run_cli({"diff", game_, write("amf3.sol", sol_file(3, w3.bytes(), "game")), "--json"});
  EXPECT_EQ(o.out.substr(0, o.out.find('\n')), "{\"op\":\"~\",\"amf\":{\"old\":0,\"new\":3}}");
  EXPECT_EQ(run_cli({"diff", game_, path("missing.sol")}).code, 2);
  sol::Bytes broken = game_save();
  broken.pop_back();
  EXPECT_EQ(run_cli({"diff", write("broken.sol", broken), game_}).code, 2);
  EXPECT_EQ(run_cli({"diff", game_}).code, 2);
}

TEST_F(CliBatchTest, ApplyRunsEveryLineOrWritesNothing) {
  struct Case {
    std::string name;
    std::string edits;
    std::string error;  // empty: the batch succeeds
    std::string dump;   // rows of the result that must appear in its dump
  };
  std::string many_members = "{";
  for (int i = 0; i < 100'000; ++i) many_members += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many_members += "\"path\":\"gold\"}\n";
  const Case cases[] = {
      {"values, kinds by either name, numbers as JSON numbers",
       "{\"path\":\"gold\",\"value\":99}\n{\"op\":\"set\",\"path\":\"hero.name\",\"value\":\"Bo\",\"kind\":\"String\"}\n"
       "\n{\"path\":\"tags[0]\",\"value\":\"1.5\",\"type\":\"数字\"}\r\n",
       "", "gold\t数字\t99\nhero\t对象\t2 项\nhero.name\t字符串\tBo\n"},
      {"an add under a path an earlier line created",
       "{\"op\":\"add\",\"path\":\"bag\",\"type\":\"Object\",\"value\":\"\"}\n"
       "{\"op\":\"add\",\"path\":\"bag.coins\",\"type\":\"Number\",\"value\":\"7\"}\n"
       "{\"path\":\"bag.coins\",\"value\":\"8\"}\n",
       "", "bag\t对象\t1 项\nbag.coins\t数字\t8\n"},
      {"rows of a repeated path stand for its occurrences",
       "{\"path\":\"dup.x\",\"value\":\"10\"}\n{\"path\":\"dup.x\",\"value\":\"20\"}\n", "",
       "dup.x[#1]\t数字\t10\ndup.x[#2]\t数字\t20\n"},
      {"a delete, then a set of the field that moved up",
       "{\"op\":\"delete\",\"path\":\"hero.name\"}\n{\"path\":\"hero.hp\",\"value\":\"1\"}\n", "",
       "hero\t对象\t1 项\nhero.hp\t数字\t1\n"},
      {"a conversion with force", "{\"path\":\"hero\",\"value\":\"3\",\"type\":\"Number\",\"force\":true}\n", "",
       "hero\t数字\t3\ndup\t"},
      {"a failing middle line", "{\"path\":\"gold\",\"value\":\"1\"}\n{\"path\":\"hero.hp\",\"value\":\"abc\"}\n"
       "{\"path\":\"gold\",\"value\":\"2\"}\n",
       "第 2 行：请输入有效的数字", ""},
      {"a conversion that drops members needs force", "{\"path\":\"gold\",\"value\":\"1\"}\n"
       "{\"path\":\"hero\",\"value\":\"3\",\"type\":\"Number\"}\n",
       "第 2 行：转换类型会移除这个变量的 2 个子项；确认要转换请在这一行加 \"force\":true", ""},
      {"every row of a repeated path kept, only the second changed",
       "{\"path\":\"dup.x\",\"value\":\"1\"}\n{\"path\":\"dup.x\",\"value\":\"20\"}\n", "",
       "dup.x[#1]\t数字\t1\ndup.x[#2]\t数字\t20\n"},
      // The one row would go to the first field, not to the one it was written for.
      {"one row of a path with two fields",
       "{\"path\":\"gold\",\"value\":\"1\"}\n{\"path\":\"dup.x\",\"value\":\"20\"}\n"
       "{\"path\":\"gold\",\"value\":\"2\"}\n",
       "第 2 行：路径匹配多个同名字段；请在名称后加 [#N] 指定第几个，例如 a[#2].gold。这个路径有 2 个字段，但只有 1 行；"
       "请保留 dump 为这个路径写出的每一行，顺序不变", ""},
      {"a line of very many members", many_members, "第 1 行：JSON 格式不正确（第 58 个字节）：成员太多（一行最多 8 个）",
       ""},
      {"a third row of a path with two fields", "{\"path\":\"dup.x\",\"value\":\"1\"}\n"
       "{\"path\":\"dup.x\",\"value\":\"2\"}\n{\"path\":\"dup.x\",\"value\":\"3\"}\n",
       "第 3 行：路径匹配多个同名字段；请在名称后加 [#N] 指定第几个，例如 a[#2].gold", ""},
      {"a delete of a repeated path", "{\"op\":\"delete\",\"path\":\"dup.x\"}\n",
       "第 1 行：路径匹配多个同名字段；请在名称后加 [#N] 指定第几个，例如 a[#2].gold", ""},
      {"a missing path after good lines", "{\"path\":\"gold\",\"value\":\"1\"}\n\n{\"path\":\"silver\",\"value\":\"1\"}\n",
       "第 3 行：存档中没有这个字段路径：silver", ""},
      {"not JSON", "{\"path\":\"gold\",\"value\":\"1\"}\n{path: gold}\n",
       "第 2 行：JSON 格式不正确（第 2 个字节）：应是带双引号的字符串", ""},
      {"an unknown member", "{\"path\":\"gold\",\"valeu\":\"1\"}\n", "第 1 行：未知的成员 \"valeu\"", ""},
      {"type and kind disagree", "{\"path\":\"gold\",\"value\":\"1\",\"type\":\"数字\",\"kind\":\"String\"}\n",
       "第 1 行：\"type\" 和 \"kind\" 指的不是同一种类型", ""},
      {"an unknown op", "{\"op\":\"rename\",\"path\":\"gold\"}\n",
       "第 1 行：\"op\" 只能是 \"set\"、\"add\" 或 \"delete\"", ""},
      {"an add without a type", "{\"op\":\"add\",\"path\":\"new\",\"value\":\"1\"}\n", "第 1 行：add 需要 \"type\"", ""},
      {"a cut value that is not the field's", "{\"path\":\"hero.name\",\"value\":\"Xy…\",\"cut\":true}\n",
       "第 1 行：这一行的值是 dump 截断的文本（\"cut\":true），与存档中的值不同；请写出完整的值并去掉 \"cut\"", ""},
      {"a line that is not UTF-8", "{\"path\":\"gold\",\"value\":\"\xff\"}\n", "第 1 行：不是有效的 UTF-8 文本", ""},
  };
  const sol::Bytes original = read_file(game_);
  for (const Case& c : cases) {
    const std::string out = path("out.sol");
    fs::remove(out);
    // Every case runs from a file and from standard input.
    for (bool from_stdin : {false, true}) {
      const std::string edits = from_stdin ? std::string("-") : write_text("edits.jsonl", c.edits);
      Output o = run_cli({"apply", game_, edits, "-o", out}, from_stdin ? c.edits : std::string());
      if (c.error.empty()) {
        EXPECT_EQ(o.code, 0) << c.name << ": " << o.err;
        EXPECT_NE(run_cli({"dump", out}).out.find(c.dump), std::string::npos)
            << c.name << "\n" << run_cli({"dump", out}).out;
      } else {
        EXPECT_EQ(o.code, 1) << c.name;
        // The message names the save and the file of the line.
        EXPECT_EQ(o.err, game_ + "：" + (from_stdin ? std::string("标准输入") : edits) + " " + c.error + "\n") << c.name;
        EXPECT_FALSE(fs::exists(out)) << c.name;
      }
    }
    EXPECT_EQ(read_file(game_), original) << c.name;
  }
  EXPECT_EQ(run_cli({"apply", game_, "-"}).code, 2);  // no -o
}

// EDITS must be a regular file, a pipe or "-": anything else is refused
// like a missing file, never read (a folder throws inside the stream, a
// device may never end).
TEST_F(CliBatchTest, ApplyReadsEditsOnlyFromAFileOrStandardInput) {
  fs::create_directories(path("folder.jsonl"));
  std::vector<std::string> refused = {path("none.jsonl"), path("folder.jsonl")};
#ifndef _WIN32
  refused.push_back("/dev/zero");
#endif
  const std::string out = path("out.sol");
  for (const std::string& edits : refused) {
    Output o = run_cli({"apply", game_, edits, "-o", out});
    EXPECT_EQ(o.code, 1) << edits;
    EXPECT_EQ(o.err, "无法读取修改文件：" + edits + "\n");
    EXPECT_FALSE(fs::exists(out)) << edits;
  }
}

#ifndef _WIN32
// A pipe by name (a shell's <(…)) is read to its end like standard input.
TEST_F(CliBatchTest, ApplyReadsEditsFromAPipe) {
  const std::string fifo = path("edits.pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo) << "{\"path\":\"gold\",\"value\":\"5\"}\n"; });
  const std::string out = path("out.sol");
  const Output o = run_cli({"apply", game_, fifo, "-o", out});
  writer.join();
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(run_cli({"get", out, "gold"}).out, "字段路径：gold\n类型：数字\n值：5\n");
}
#endif

// The size cap, with a small limit: the same reader serves EDITS and the
// file --backup keeps.
TEST_F(CliBatchTest, InputReaderRefusesMoreThanTheLimit) {
  const std::string ten = write_text("ten.txt", "0123456789");
  fs::create_directories(path("folder"));
  struct Case {
    std::string name;
    std::uint64_t limit;
    std::optional<InputProblem> problem;  // none: the text is read whole
  };
  const Case cases[] = {
      {ten, 10, std::nullopt},
      {ten, 9, InputProblem::TooLarge},
      {"-", 10, std::nullopt},
      {"-", 9, InputProblem::TooLarge},
      {path("folder"), 100, InputProblem::Unreadable},
      {path("none.txt"), 100, InputProblem::Unreadable},
  };
  for (const Case& c : cases) {
    std::istringstream in("0123456789");
    auto text = read_input(c.name, in, c.limit);
    if (c.problem) {
      ASSERT_FALSE(text.has_value()) << c.name << " " << c.limit;
      EXPECT_EQ(text.error(), *c.problem) << c.name << " " << c.limit;
    } else {
      ASSERT_TRUE(text.has_value()) << c.name << " " << c.limit;
      EXPECT_EQ(*text, "0123456789") << c.name;
    }
  }
  // Longer than one read of the stream.
  std::istringstream big(std::string(200'000, 'x'));
  auto text = read_input("-", big, 200'000);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), 200'000u);
}

TEST_F(CliBatchTest, CutRowsStandOnlyForTheValueTheyWereCutFrom) {
  // A long string and a byte array that dump --limit 2 cuts.
  ByteWriter w;
  w.str3("s").u8(0x06).str3("abcdef").u8(0x00);
  w.str3("b").u8(0x0C).u29(7).u8s({1, 2, 3}).u8(0x00);
  w.str3("n").u8(0x04).u29(5).u8(0x00);
  const std::string file = write("cut.sol", sol_file(3, w.bytes()));
  Output dumped = run_cli({"dump", file, "--json", "--limit", "2"});
  EXPECT_NE(dumped.out.find("\"value\":\"ab…\",\"cut\":true"), std::string::npos) << dumped.out;
  EXPECT_NE(dumped.out.find("\"value\":\"3 字节\",\"cut\":true"), std::string::npos) << dumped.out;
  const std::string out = path("out.sol");
  Output o = run_cli({"apply", file, "-", "-o", out}, dumped.out);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(read_file(out), read_file(file));
  // A change after the cut keeps the rows valid; a change inside it does not.
  ASSERT_EQ(run_cli({"set", file, "s", "abXdef", "-o", file}).code, 0);
  EXPECT_EQ(run_cli({"apply", file, "-", "-o", out}, dumped.out).code, 0);
  ASSERT_EQ(run_cli({"set", file, "s", "Xbcdef", "-o", file}).code, 0);
  o = run_cli({"apply", file, "-", "-o", out}, dumped.out);
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind(file + "：标准输入 第 1 行：", 0), 0u) << o.err;
}

TEST_F(CliBatchTest, BackupKeepsThePreviousOutput) {
  const sol::Bytes first = read_file(game_);
  const std::string bak = game_ + ".bak";
  struct Step {
    std::vector<std::string> args;
    std::string input;
  };
  // Edits in place: each keeps the bytes before it as game.sol.bak.
  const Step steps[] = {
      {{"set", game_, "gold", "1", "-o", game_, "--backup"}, ""},
      {{"add", game_, "more", "2", "--type", "Number", "-o", game_, "--backup"}, ""},
      {{"delete", game_, "more", "-o", game_, "--backup"}, ""},
      {{"apply", game_, "-", "-o", game_, "--backup"}, "{\"path\":\"gold\",\"value\":\"7\"}\n"},
  };
  sol::Bytes before = first;
  for (const Step& s : steps) {
    Output o = run_cli(s.args, s.input);
    ASSERT_EQ(o.code, 0) << s.args[0] << ": " << o.err;
    EXPECT_EQ(read_file(bak), before) << s.args[0];
    before = read_file(game_);
  }
  EXPECT_NE(before, first);

  // No OUT yet: nothing to keep.  A refused edit touches neither file.
  const std::string fresh = path("fresh.sol");
  ASSERT_EQ(run_cli({"set", game_, "gold", "3", "-o", fresh, "--backup"}).code, 0);
  EXPECT_FALSE(fs::exists(fresh + ".bak"));
  const sol::Bytes kept = read_file(bak);
  EXPECT_EQ(run_cli({"apply", game_, "-", "-o", game_, "--backup"}, "{\"path\":\"gold\",\"value\":\"x\"}\n").code, 1);
  EXPECT_EQ(read_file(game_), before);
  EXPECT_EQ(read_file(bak), kept);
  // Without --backup the older backup is left alone.
  ASSERT_EQ(run_cli({"set", game_, "gold", "4", "-o", game_}).code, 0);
  EXPECT_EQ(read_file(bak), kept);
#ifndef _WIN32
  // A private save gets a private backup.
  fs::permissions(game_, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(bak);
  ASSERT_EQ(run_cli({"set", game_, "gold", "5", "-o", game_, "--backup"}).code, 0);
  EXPECT_EQ(fs::status(bak).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tallowbrook-sol-"), std::string::npos);
  }
}

// A scalar whose value a test can change: the new text and what it means.
std::optional<std::string> changed_text(const sol::SolDocument& doc, sol::NodeIndex i) {
  const sol::SolValue& v = doc.nodes()[i];
  if (!v.has_scalar() || sol::type_choices_for_node(doc, i).empty()) return std::nullopt;
  switch (v.kind) {
    case sol::ValueKind::Number:
      return sol::value_text(doc, i, 0) == "42.5" ? "43.5" : "42.5";
    case sol::ValueKind::Integer:
      return sol::value_text(doc, i, 0) == "42" ? "43" : "42";
    case sol::ValueKind::Boolean:
      return sol::value_text(doc, i, 0) == "true" ? "false" : "true";
    case sol::ValueKind::String:
      return sol::value_text(doc, i, 0) + " changed";
    default:
      return std::nullopt;
  }
}

// dump --json, change nothing or one value, apply: nothing changes but that
// value, spliced exactly as the editor's own operation splices it.
class CliRoundTrip : public harness::CliFolderTest {};

TEST_F(CliRoundTrip, DumpThenApplyOnEveryCorpusSave) {
  const fs::path root(TB_CORPUS_DIR);
  ASSERT_TRUE(fs::is_directory(root)) << "no corpus at " << TB_CORPUS_DIR;
  const std::string out = path("out.sol");
  int unchanged = 0;
  int changed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sol") continue;
    const std::string file = entry.path().string();
    const std::string name = entry.path().filename().string();
    const sol::Bytes original = read_file(file);
    auto doc = sol::decode_sol(original);
    if (!doc) continue;
    Output dumped = run_cli({"dump", file, "--json"});
    ASSERT_EQ(dumped.code, 0) << name;
    Output o = run_cli({"apply", file, "-", "-o", out}, dumped.out);
    ASSERT_EQ(o.code, 0) << name << ": " << o.err;
    EXPECT_EQ(read_file(out), original) << name;
    ++unchanged;

    // One changed value: the first field whose value the editor can rewrite.
    // One row per field, each followed by the rows of what it holds when it
    // is a byte array or XML value that holds more (their paths go through "[>]").
    std::vector<std::string> rows;
    std::vector<std::size_t> field_rows;
    std::istringstream lines(dumped.out);
    for (std::string line; std::getline(lines, line);) {
      const auto record = parse_json_record(line, 16);
      ASSERT_TRUE(record.has_value()) << line;
      ASSERT_EQ((*record)[0].first, "path") << line;
      if (!sol::is_nested_path((*record)[0].second.text)) field_rows.push_back(rows.size());
      rows.push_back(line);
    }
    ASSERT_EQ(field_rows.size(), doc->nodes().size()) << name;
    for (sol::NodeIndex i = 0; i < doc->nodes().size(); ++i) {
      const std::optional<std::string> text = changed_text(*doc, i);
      if (!text) continue;
      // The value member is the last but "cut"; an editor replaces its text.
      std::string row = rows[field_rows[i]];
      const std::size_t at = row.find(",\"value\":");
      ASSERT_NE(at, std::string::npos) << row;
      row.resize(at);
      row += ",\"value\":";
      sol::append_json_string(*text, row);
      row += "}";
      rows[field_rows[i]] = row;
      std::string edits;
      for (const std::string& r : rows) edits += r + "\n";
      o = run_cli({"apply", file, "-", "-o", out}, edits);
      ASSERT_EQ(o.code, 0) << name << ": " << o.err;
      auto expected = sol::edit_value(*doc, i, doc->nodes()[i].kind, *text, decoder);
      ASSERT_TRUE(expected.has_value()) << name;
      ASSERT_TRUE(std::holds_alternative<sol::SolDocument>(*expected)) << name;
      EXPECT_EQ(read_file(out), std::get<sol::SolDocument>(*expected).bytes()) << name << " " << rows[field_rows[i]];
      // diff sees exactly that one change.
      Output d = run_cli({"diff", file, out});
      EXPECT_EQ(d.code, 1) << name;
      EXPECT_EQ(std::count(d.out.begin(), d.out.end(), '\n'), 1) << name << "\n" << d.out;
      ++changed;
      break;
    }
  }
  EXPECT_GT(unchanged, 40);
  EXPECT_GT(changed, 35);
}

}  // namespace
}  // namespace tb::cli
