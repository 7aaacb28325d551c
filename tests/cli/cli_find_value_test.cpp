// find by value (--equals, --between) and among the results of an earlier
// find --json (--among with --equals, --increased, --decreased, --changed,
// --unchanged).
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "support/sol_bytes.h"

namespace tb::cli {
namespace {

using harness::CliFolderTest;
using harness::Output;
using harness::run_cli;
using test::ByteWriter;
using Paths = std::vector<std::string>;

// AMF3 variables: integers, numbers, texts, Booleans.
struct Save {
  ByteWriter w;
  Save& integer(std::string_view name, std::uint32_t v) {
    w.str3(name).u8(0x04).u29(v).u8(0x00);
    return *this;
  }
  Save& number(std::string_view name, double v) {
    w.str3(name).u8(0x05).f64(v).u8(0x00);
    return *this;
  }
  Save& text(std::string_view name, std::string_view v) {
    w.str3(name).u8(0x06).str3(v).u8(0x00);
    return *this;
  }
  Save& boolean(std::string_view name, bool v) {
    w.str3(name).u8(v ? 0x03 : 0x02).u8(0x00);
    return *this;
  }
  [[nodiscard]] sol::Bytes bytes() const { return test::sol_file(3, w.bytes(), "game"); }
};

// The first column of every row.
Paths paths_of(const std::string& out) {
  Paths paths;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    paths.push_back(line.substr(0, line.find('\t')));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return paths;
}

class FindValueTest : public CliFolderTest {
 protected:
  void SetUp() override {
    CliFolderTest::SetUp();
    save_ = write("game.sol", Save{}
                                  .integer("gold", 150)
                                  .number("gems", 150.0)
                                  .text("label", "150")
                                  .integer("big", 1500)
                                  .text("tag", "x150y")
                                  .boolean("flag", true)
                                  .text("hero", "Ada")
                                  .number("half", 150.5)
                                  .bytes());
  }
  std::string save_;
};

TEST_F(FindValueTest, FirstSearchesFindValuesNotSubstrings) {
  struct Case {
    std::vector<std::string> args;
    int code;
    Paths paths;
  };
  const Case cases[] = {
      {{"--equals", "150"}, 0, {"gold", "gems", "label"}},
      {{"--equals", "150.0"}, 0, {"gold", "gems", "label"}},
      {{"--equals=1500"}, 0, {"big"}},
      {{"--equals", "True"}, 0, {"flag"}},
      {{"--equals", "ADA"}, 0, {"hero"}},
      {{"--between", "100", "150"}, 0, {"gold", "gems", "label"}},
      {{"--between", "151", "100"}, 0, {"gold", "gems", "label", "half"}},
      {{"--between", "-1e9", "1e9"}, 0, {"gold", "gems", "label", "big", "half"}},
      // The plain search keeps its meaning: the text anywhere in a name, path or value.
      {{"150"}, 0, {"gold", "gems", "label", "big", "tag", "half"}},
      {{"--equals", "7"}, 1, {}},
      {{"--between", "2000", "3000"}, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", save_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output o = run_cli(args);
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    EXPECT_EQ(o.code, c.code) << o.err;
    EXPECT_EQ(paths_of(o.out), c.paths);
    EXPECT_EQ(o.err, c.code == 1 ? "没有匹配的字段\n" : "");
  }
  // Rows as dump writes them.
  EXPECT_EQ(run_cli({"find", save_, "--equals", "1500"}).out, "big\t整数\t1500\n");
  EXPECT_EQ(run_cli({"find", save_, "--equals", "1500", "--json"}).out,
            "{\"path\":\"big\",\"type\":\"整数\",\"kind\":\"Integer\",\"value\":\"1500\"}\n");
}

TEST_F(FindValueTest, UsageErrorsSayWhatIsWrong) {
  const std::string results = write("r.json", {});
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {{"find", save_}, "find 需要存档文件和要找的文本"},
      {{"find", save_, "--between", "1"}, "--between 需要两个数：--between A B"},
      {{"find", save_, "--between", "a", "2"}, "请输入有效的数字"},
      {{"find", save_, "--equals", "  "}, "请输入要查找的值"},
      {{"find", save_, "--equals", "1", "--between", "1", "2"}, "选项 --equals 和 --between 只能用一个"},
      {{"find", save_, "gold", "--equals", "1"}, "TEXT 不能与 --equals 一起使用"},
      {{"find", save_, "gold", "--among", results, "--changed"}, "TEXT 不能与 --changed 一起使用"},
      {{"find", save_, "--increased"}, "选项 --increased 需要 --among RESULTS"},
      {{"find", save_, "--among", results}, "--among 需要 --equals、--increased、--decreased、--changed 或 --unchanged"},
      {{"find", save_, "--among", results, "--increased", "--changed"}, "选项 --increased 和 --changed 只能用一个"},
      {{"find", save_, "--among", results, "--between", "1", "2", "--changed"}, "选项 --between 和 --changed 只能用一个"},
      {{"find", "-", "--among", "-", "--changed"}, "标准输入只能读取一次"},
  };
  for (const Case& c : cases) {
    const Output o = run_cli(c.args);
    EXPECT_EQ(o.code, 2) << c.problem;
    EXPECT_EQ(o.err.rfind(c.problem + "\n用法：tallowbrook-cli find ", 0), 0u) << o.err;
    EXPECT_EQ(o.out, "");
  }
  const Output help = run_cli({"find", "--help"});
  EXPECT_NE(help.out.find("--among RESULTS"), std::string::npos);
  EXPECT_NE(help.out.find("--between A B"), std::string::npos);
}

// The journey of a player: find 150, play on, find among the results.
TEST_F(FindValueTest, AmongEarlierResultsComparesEachPathWithItsRecordedValue) {
  const Output first = run_cli({"find", save_, "--equals", "150", "--json"});
  ASSERT_EQ(first.code, 0);
  const std::string results = write("r.json", sol::Bytes(first.out.begin(), first.out.end()));
  // The game: a new field first, gold up, gems gone, the label the same.
  const std::string later = write("later.sol", Save{}
                                                   .integer("arrived", 150)
                                                   .integer("gold", 160)
                                                   .text("label", "150")
                                                   .integer("big", 1400)
                                                   .bytes());
  struct Case {
    std::vector<std::string> args;
    int code;
    Paths paths;
  };
  const Case cases[] = {
      {{"--increased"}, 0, {"gold"}},
      {{"--unchanged"}, 0, {"label"}},
      {{"--changed"}, 0, {"gold"}},
      {{"--equals", "160"}, 0, {"gold"}},
      {{"--equals", "150"}, 0, {"label"}},
      {{"--decreased"}, 1, {}},
      // Among the results, the values a first search would keep.
      {{"--between", "155", "200"}, 0, {"gold"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", later, "--among", results};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output o = run_cli(args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(paths_of(o.out), c.paths);
    // gems is counted, naming the results file.
    EXPECT_EQ(o.err.rfind(results + "：1 个字段已不在存档中\n", 0), 0u) << o.err;
  }
  // The results through standard input, and narrowed again from the narrowed rows.
  const Output up = run_cli({"find", later, "--among", "-", "--increased", "--json"}, first.out);
  ASSERT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.out, "{\"path\":\"gold\",\"type\":\"整数\",\"kind\":\"Integer\",\"value\":\"160\"}\n");
  const std::string last = write("last.sol", Save{}.integer("gold", 160).number("gold2", 1).bytes());
  EXPECT_EQ(run_cli({"find", last, "--among", "-", "--unchanged"}, up.out).out, "gold\t整数\t160\n");
  EXPECT_EQ(run_cli({"find", last, "--among", "-", "--changed"}, up.out).code, 1);
}

// Variables that share a name: each result stands for its own field, found
// again as the same occurrence of its path whatever else the results hold.
TEST_F(FindValueTest, AmongResultsOfRepeatedNamesKeepsEachFieldApart) {
  const std::string before =
      write("dup.sol", Save{}.integer("a", 150).integer("a", 3).integer("b", 3).integer("a", 150).bytes());
  const std::string after =
      write("dup2.sol", Save{}.integer("a", 150).integer("a", 4).integer("b", 3).integer("a", 140).bytes());
  struct Case {
    std::vector<std::string> first;  // the first search on before
    std::string save;                // narrowed on this save
    std::vector<std::string> narrowing;
    std::string out;
  };
  // The rows name each field as get takes it: "a[#N]" for the N-th "a".
  const Case cases[] = {
      {{"--equals", "3"}, before, {"--unchanged"}, "a[#2]\t整数\t3\nb\t整数\t3\n"},
      {{"--equals", "3"}, before, {"--changed"}, ""},
      {{"--equals", "3"}, after, {"--increased"}, "a[#2]\t整数\t4\n"},
      {{"--equals", "3"}, after, {"--unchanged"}, "b\t整数\t3\n"},
      {{"--equals", "150"}, after, {"--decreased"}, "a[#3]\t整数\t140\n"},
      {{"--equals", "150"}, after, {"--unchanged"}, "a[#1]\t整数\t150\n"},
      {{"--between", "100", "200"}, before, {"--changed"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", before, "--json"};
    args.insert(args.end(), c.first.begin(), c.first.end());
    const Output first = run_cli(args);
    ASSERT_EQ(first.code, 0) << first.err;
    std::vector<std::string> again = {"find", c.save, "--among", "-"};
    again.insert(again.end(), c.narrowing.begin(), c.narrowing.end());
    const Output o = run_cli(again, first.out);
    SCOPED_TRACE(c.first[1] + " " + c.narrowing[0] + " " + c.save);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.code, c.out.empty() ? 1 : 0) << o.err;
    EXPECT_EQ(o.err.find("已不在存档中"), std::string::npos) << o.err;
  }
  // A row given twice is one result.
  const std::string row = "{\"path\":\"b\",\"type\":\"整数\",\"kind\":\"Integer\",\"value\":\"3\"}\n";
  const Output twice = run_cli({"find", before, "--among", "-", "--unchanged"}, row + row);
  EXPECT_EQ(twice.out, "b\t整数\t3\n");
  EXPECT_EQ(twice.err, "");
}

TEST_F(FindValueTest, ResultsThatAreNotFindOutputAreRefusedByLine) {
  struct Case {
    std::string content;
    std::string message;
  };
  const Case cases[] = {
      {"not json\n", "第 1 行："},
      {"\n{\"path\":\"gold\",\"value\":\"1\"}\n", "第 2 行：不是 find --json 输出的行（需要 path、kind 和 value）"},
      {"{\"path\":\"a..b\",\"kind\":\"Integer\",\"value\":\"1\"}\n", "第 1 行：路径格式不正确"},
      {"{\"path\":\"gold\",\"kind\":\"Gold\",\"value\":\"1\"}\n", "第 1 行：未知的类型 Gold"},
      {"{\"path\":\"gold\",\"kind\":\"Integer\",\"value\":\"many\"}\n", "第 1 行：value 不是数"},
      {"{\"path\":\"gold\",\"kind\":\"Integer\",\"value\":\"1\",\"occurrence\":-1}\n",
       "第 1 行：occurrence 不是 0 或正整数"},
      {"{\"path\":\"gold\",\"kind\":\"Integer\",\"value\":\"1\",\"occurrence\":\"2\"}\n",
       "第 1 行：occurrence 不是 0 或正整数"},
      {"{\"path\":\"gold\",\"kind\":\"Integer\",\"value\":\"1\",\"occurrence\":1.5}\n",
       "第 1 行：occurrence 不是 0 或正整数"},
  };
  for (const Case& c : cases) {
    const std::string results = write("bad.json", sol::Bytes(c.content.begin(), c.content.end()));
    const Output o = run_cli({"find", save_, "--among", results, "--changed"});
    EXPECT_EQ(o.code, 2) << c.content;
    EXPECT_EQ(o.err.rfind(results + "：" + c.message, 0), 0u) << o.err;
    EXPECT_EQ(o.out, "");
  }
  const Output missing = run_cli({"find", save_, "--among", save_ + ".none", "--changed"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "无法读取结果文件：" + save_ + ".none\n");
}

}  // namespace
}  // namespace tb::cli
