// Paths the command line prints are paths it takes back: field paths of
// text output pasted into get, fields that share a name addressed by
// occurrence, and the file paths of scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/sol_bytes.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tb::cli {
namespace {

namespace fs = std::filesystem;
using harness::Output;
using harness::read_file;
using harness::run_cli;
using test::ByteWriter;
using test::sol_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using CliPaths = harness::CliFolderTest;

// Names a terminal or the path syntax would trip over: quotes and
// backslashes, a tab, a control character in a plain name, a C1 control, a
// bidirectional override, a line separator.
TEST_F(CliPaths, EveryPrintedPathIsOneGetAccepts) {
  const std::vector<std::string> names = {
      "say \"hi\"", "back\\slash", "tab\there", "bell\x07name", "c1\xC2\x85name", "rtl\xE2\x80\xAEname",
      "ls\xE2\x80\xA8name", "plain",
  };
  ByteWriter w;
  w.name0("box").u8(0x03);
  for (const std::string& name : names) w.name0(name).u8(0x00).f64(1);
  w.u8s({0x00, 0x00, 0x09}).u8(0x00);
  const std::string file = write("names.sol", sol_file(0, w.bytes(), "game"));

  const Output dumped = run_cli({"dump", file});
  ASSERT_EQ(dumped.code, 0) << dumped.err;
  const std::vector<std::string> rows = lines_of(dumped.out);
  ASSERT_EQ(rows.size(), names.size() + 1);
  for (const std::string& row : rows) {
    const std::string shown = row.substr(0, row.find('\t'));
    // Nothing a terminal acts on is printed raw.
    for (const char c : shown) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) << shown;
    EXPECT_EQ(shown.find("\xE2\x80\xAE"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xE2\x80\xA8"), std::string::npos) << shown;
    const Output got = run_cli({"get", file, shown});
    EXPECT_EQ(got.code, 0) << shown << ": " << got.err;
    EXPECT_EQ(got.out.substr(0, got.out.find('\n')), "字段路径：" + shown) << shown;
  }
  EXPECT_EQ(rows[1].substr(0, rows[1].find('\t')), R"(box["say \"hi\""])");
  EXPECT_EQ(rows[2].substr(0, rows[2].find('\t')), R"(box["back\\slash"])");
  EXPECT_EQ(rows[4].substr(0, rows[4].find('\t')), R"(box["bell\u0007name"])");
  EXPECT_EQ(rows[6].substr(0, rows[6].find('\t')), R"(box["rtl\u202ename"])");
  EXPECT_EQ(rows[8].substr(0, rows[8].find('\t')), "box.plain");
}

// Two variables of one name, the first with members: a legal save that the
// window asks the user to pick from.  The command line reaches each by
// "[#N]", and a dump applied unchanged, or with an unrelated change, works.
TEST_F(CliPaths, FieldsThatShareANameCanBeAddressed) {
  ByteWriter w;
  w.name0("a").u8(0x03).name0("gold").u8(0x00).f64(5).u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("a").u8(0x00).f64(7).u8(0x00);
  w.name0("b").u8(0x00).f64(1).u8(0x00);
  const sol::Bytes original = sol_file(0, w.bytes(), "game");
  const std::string file = write("dup.sol", original);
  const std::string out = path("out.sol");

  struct Case {
    std::string path;
    std::string shown;  // the value line of get, or the message
    int code;
  };
  const Case cases[] = {
      {"a.gold", "值：5", 0},
      {"a[#1].gold", "值：5", 0},
      {"a[#2]", "值：7", 0},
      {"a[#1]", "值：1 项", 0},
      {"a", file + "：路径匹配多个同名字段；请在名称后加 [#N] 指定第几个，例如 a[#2].gold", 1},
      {"a[#3]", file + "：存档中没有这个字段路径：a[#3]", 1},
  };
  for (const Case& c : cases) {
    const Output o = run_cli({"get", file, c.path});
    EXPECT_EQ(o.code, c.code) << c.path << ": " << o.err;
    const std::string& text = c.code == 0 ? o.out : o.err;
    EXPECT_NE(text.find(c.shown + "\n"), std::string::npos) << c.path << ": " << text;
  }
  ASSERT_EQ(run_cli({"set", file, "a[#2]", "8", "-o", out}).code, 0);
  EXPECT_EQ(run_cli({"get", out, "a[#2]"}).out, "字段路径：a[#2]\n类型：数字\n值：8\n");
  ASSERT_EQ(run_cli({"set", file, "a.gold", "6", "-o", out}).code, 0);
  EXPECT_NE(run_cli({"get", out, "a.gold"}).out.find("值：6\n"), std::string::npos);

  // dump → apply, unchanged and with b changed.
  const std::string dumped = run_cli({"dump", file, "--json"}).out;
  Output o = run_cli({"apply", file, "-", "-o", out}, dumped);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(read_file(out), original);
  std::string edited = dumped;
  const std::string row = "{\"path\":\"b\",\"type\":\"数字\",\"kind\":\"Number\",\"value\":\"1\"}";
  const std::size_t at = edited.find(row);
  ASSERT_NE(at, std::string::npos) << dumped;
  edited.replace(at, row.size(), "{\"path\":\"b\",\"value\":\"2\"}");
  o = run_cli({"apply", file, "-", "-o", out}, edited);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(run_cli({"get", out, "b"}).out.find("值：2\n"), std::string::npos);
  EXPECT_EQ(read_file(out).size(), original.size());
  // apply takes the form too.
  o = run_cli({"apply", file, "-", "-o", out}, "{\"path\":\"a[#2]\",\"value\":\"9\"}\n");
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_NE(run_cli({"get", out, "a[#2]"}).out.find("值：9\n"), std::string::npos);
}

// Fields whose whole path other fields share: every row of the text output
// names its own field, and pasted into get gives that field back.
TEST_F(CliPaths, PrintedPathsOfFieldsThatSharePathsTellThemApart) {
  ByteWriter w;
  w.name0("a").u8(0x03).name0("gold").u8(0x00).f64(5).u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("a").u8(0x03).name0("gold").u8(0x00).f64(7).u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("a").u8(0x00).f64(9).u8(0x00);
  w.name0("b").u8(0x00).f64(1).u8(0x00);
  const std::string file = write("shared.sol", sol_file(0, w.bytes(), "game"));

  const Output dumped = run_cli({"dump", file});
  ASSERT_EQ(dumped.code, 0) << dumped.err;
  std::vector<std::string> shown;
  for (const std::string& row : lines_of(dumped.out)) {
    const std::string path = row.substr(0, row.find('\t'));
    shown.push_back(path);
    const Output got = run_cli({"get", file, path});
    ASSERT_EQ(got.code, 0) << path << ": " << got.err;
    EXPECT_EQ(got.out.substr(0, got.out.find('\n')), "字段路径：" + path);
    // The value the row shows is the value of the field get finds.
    EXPECT_NE(got.out.find("值：" + row.substr(row.rfind('\t') + 1) + "\n"), std::string::npos) << row;
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"a[#1]", "a[#1].gold", "a[#2]", "a[#2].gold", "a[#3]", "b"}));

  // find and diff print the same paths.
  const Output found = run_cli({"find", file, "--equals", "7"});
  ASSERT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.out.substr(0, found.out.find('\t')), "a[#2].gold");
  const std::string changed = path("changed.sol");
  ASSERT_EQ(run_cli({"set", file, "a[#2].gold", "8", "-o", changed}).code, 0);
  const Output diffed = run_cli({"diff", file, changed});
  EXPECT_EQ(diffed.code, 1) << diffed.err;
  EXPECT_NE(diffed.out.find("a[#2].gold"), std::string::npos) << diffed.out;
  EXPECT_EQ(diffed.out.find("a.gold"), std::string::npos) << diffed.out;
  // A path only one field has is printed plain.
  const std::string got_b = run_cli({"get", file, "b"}).out;
  EXPECT_EQ(got_b.substr(0, got_b.find('\n')), "字段路径：b");
}

// Adding under a name that several fields share: add and the add rows of
// apply say how to name one of them, in the command line's words; a new
// field with the shared name itself is a field that is already there.
TEST_F(CliPaths, AddingUnderASharedNameSaysHowToNameOne) {
  ByteWriter w;
  w.name0("a").u8(0x03).name0("gold").u8(0x00).f64(5).u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("a").u8(0x03).name0("gold").u8(0x00).f64(6).u8s({0x00, 0x00, 0x09}).u8(0x00);
  const std::string file = write("dup.sol", sol_file(0, w.bytes(), "game"));
  const std::string out = path("out.sol");
  struct Case {
    std::string path;
    std::string message;  // empty: added
  };
  const Case cases[] = {
      {"a", "这个路径已经有变量"},
      {"a.zz", "路径匹配多个同名字段；请在名称后加 [#N] 指定第几个，例如 a[#2].gold"},
      {"a.gold", "路径匹配多个同名字段；请在名称后加 [#N] 指定第几个，例如 a[#2].gold"},
      {"a[#2].zz", ""},
  };
  for (const Case& c : cases) {
    const Output added = run_cli({"add", file, c.path, "1", "--type", "Number", "-o", out});
    const Output applied = run_cli({"apply", file, "-", "-o", out},
                                   "{\"op\":\"add\",\"path\":\"" + c.path + "\",\"value\":\"1\",\"type\":\"Number\"}\n");
    if (c.message.empty()) {
      EXPECT_EQ(added.code, 0) << c.path << ": " << added.err;
      EXPECT_EQ(applied.code, 0) << c.path << ": " << applied.err;
      EXPECT_NE(run_cli({"get", out, c.path}).out.find("值：1\n"), std::string::npos) << c.path;
    } else {
      EXPECT_EQ(added.code, 1) << c.path;
      EXPECT_EQ(added.err, file + "：" + c.message + "\n") << c.path;
      EXPECT_EQ(applied.code, 1) << c.path;
      EXPECT_EQ(applied.err, file + "：标准输入 第 1 行：" + c.message + "\n") << c.path;
    }
  }
}

#ifndef _WIN32

// scan's text output: one line per save, quoted as ls quotes when the name
// would be ambiguous or would drive the terminal; "." spelled out; a link
// that loops named as such; times far ahead written.
TEST_F(CliPaths, ScanPrintsPathsThatCanBeOpened) {
  const sol::Bytes save = sol_file(0, ByteWriter().name0("g").u8(0x00).f64(1).u8(0x00).bytes(), "game");
  struct Case {
    std::string name;
    std::string shown;  // after the folder and "/"
  };
  const Case cases[] = {
      {"new\nline.sol", "new\\nline.sol"},       {"tab\there.sol", "tab\\there.sol"},
      {"back\\slash.sol", "back\\\\slash.sol"},  {"quote'd.sol", "quote\\'d.sol"},
      {"rtl\xE2\x80\xAEloS.sol", "rtl\\xe2\\x80\\xaeloS.sol"},
      {"bad\xFFname.sol", "bad\\xffname.sol"},
  };
  for (const Case& c : cases) {
    const fs::path folder = dir_ / ("f" + std::to_string(&c - cases));
    fs::create_directories(folder);
    std::ofstream(folder / c.name, std::ios::binary).write(reinterpret_cast<const char*>(save.data()),
                                                           static_cast<std::streamsize>(save.size()));
    const Output o = run_cli({"scan", folder.string()});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out, "$'" + folder.string() + "/" + c.shown + "'\n") << c.name;
  }
  // A plain name stays plain, and "." is the folder's own name.
  const fs::path plain = dir_ / "plain";
  fs::create_directories(plain);
  std::ofstream(plain / "game.sol", std::ios::binary).write(reinterpret_cast<const char*>(save.data()),
                                                          static_cast<std::streamsize>(save.size()));
  const fs::path before = fs::current_path();
  fs::current_path(plain);
  const Output here = run_cli({"scan", "."});
  const Output up = run_cli({"scan", "../plain/."});
  fs::current_path(before);
  EXPECT_EQ(here.out, (plain / "game.sol").string() + "\n");
  EXPECT_EQ(up.out, (plain / "game.sol").string() + "\n");

  // A time past 2262 (where nanoseconds since 1970 overflow 64 bits).
  const timespec times[2] = {{0, UTIME_OMIT}, {10'413'792'000, 0}};  // 2300-01-01T00:00:00Z
  ASSERT_EQ(::utimensat(AT_FDCWD, (plain / "game.sol").c_str(), times, 0), 0);
  const Output json = run_cli({"scan", plain.string(), "--json"});
  EXPECT_NE(json.out.find("\"modified\":\"2300-01-01T00:00:00Z\""), std::string::npos) << json.out;

  // A link that leads to itself.
  fs::create_symlink("loop", dir_ / "loop");
  const Output loop = run_cli({"scan", path("loop")});
  EXPECT_EQ(loop.code, 1);
  EXPECT_EQ(loop.err, "无法读取文件夹 " + path("loop") + "：链接形成循环\n");
}

#endif

}  // namespace
}  // namespace tb::cli
