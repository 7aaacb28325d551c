// tallowbrook-cli scan on a real folder: the window's walk (links not
// followed, the results pane's order) with text and JSON output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace tb::cli {
namespace {

namespace fs = std::filesystem;
using harness::Output;
using harness::run_cli;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using CliScan = harness::CliFolderTest;

#ifndef _WIN32
TEST_F(CliScan, WalksAFolderWithoutFollowingLinks) {
  const fs::path root = dir_ / "saves";
  fs::create_directories(root / "site" / "deeper");
  write("saves/site/b.sol", {1});
  write("saves/A.SOL", {1, 2});
  write("saves/site/deeper/c.sol", {});
  write("saves/notes.txt", {});
  write(std::string("saves/caf\xe9.sol"), {3});
  fs::create_directory_symlink("..", root / "site" / "loop");     // a loop back up
  fs::create_directory_symlink(dir_, root / "outside");            // a way out
  write("elsewhere.sol", {});
  fs::create_symlink(dir_ / "elsewhere.sol", root / "linked.sol");  // a link to a save

  Output o = run_cli({"scan", root.string()});
  EXPECT_EQ(o.code, 0) << o.err;
  const std::string r = root.string();
  // File names in natural order, lowercased; the name that is not UTF-8
  // quoted with its byte, as a shell reads it back.
  EXPECT_EQ(lines_of(o.out), (std::vector<std::string>{r + "/A.SOL", r + "/site/b.sol", r + "/site/deeper/c.sol",
                                                        "$'" + r + "/caf\\xe9.sol'"}));
  EXPECT_EQ(o.err, "找到 4 个 .sol 文件\n");

  o = run_cli({"scan", root.string(), "--json"});
  EXPECT_EQ(o.code, 0);
  const std::vector<std::string> rows = lines_of(o.out);
  ASSERT_EQ(rows.size(), 4u);
  const std::regex row(R"re(\{"path":"([^"]*)",("path_bytes":"([0-9a-f]*)",)?"file":"([^"]*)","folder":"([^"]*)",)re"
                       R"re("size":([0-9]+),"modified":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(rows[0], m, row)) << rows[0];
  EXPECT_EQ(m[1], r + "/A.SOL");
  EXPECT_FALSE(m[2].matched);
  EXPECT_EQ(m[4], "A.SOL");
  EXPECT_EQ(m[5], r);
  EXPECT_EQ(m[6], "2");
  ASSERT_TRUE(std::regex_match(rows[3], m, row)) << rows[3];
  EXPECT_EQ(m[4], "caf\xEF\xBF\xBD.sol");
  // The bytes of the name, so that a script can still open it.
  std::string hex;
  for (const char c : r + "/caf\xe9.sol") {
    static constexpr char kHex[] = "0123456789abcdef";
    hex.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
  }
  EXPECT_EQ(m[3], hex);

  // A folder named through a link is walked where it leads; a relative
  // folder gives full paths.
  fs::create_directory_symlink(root, dir_ / "via");
  o = run_cli({"scan", (dir_ / "via").string()});
  EXPECT_EQ(lines_of(o.out).size(), 4u) << o.err;
  EXPECT_EQ(o.out.find("/via/"), std::string::npos) << o.out;
  const fs::path here = fs::current_path();
  fs::current_path(dir_);
  o = run_cli({"scan", "saves"});
  fs::current_path(here);
  EXPECT_EQ(lines_of(o.out).front(), r + "/A.SOL");
}

TEST_F(CliScan, FolderProblemsAndUsage) {
  write("file.sol", {});
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const Case cases[] = {
      {{"scan", path("none")}, 1, "无法读取文件夹 " + path("none") + "：文件夹不存在\n"},
      {{"scan", path("file.sol")}, 1, "无法读取文件夹 " + path("file.sol") + "：不是文件夹\n"},
      {{"scan", path("a"), path("b")}, 2, "scan 最多需要一个文件夹\n"},
      {{"scan", "--deep"}, 2, "未知选项 --deep\n"},
  };
  for (const Case& c : cases) {
    const Output o = run_cli(c.args);
    EXPECT_EQ(o.code, c.code) << c.args[1];
    EXPECT_EQ(o.err.substr(0, o.err.find('\n') + 1), c.err);
    EXPECT_EQ(o.out, "");
  }
  // An empty folder: the walk ran.
  fs::create_directories(path("empty"));
  const Output o = run_cli({"scan", path("empty")});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.err, "找到 0 个 .sol 文件\n");
}

// Without FOLDER: the platform's roots, from the environment.
TEST_F(CliScan, WithoutAFolderTheWellKnownFoldersAreWalked) {
  const char* old_home = std::getenv("HOME");
  const std::optional<std::string> home = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  const char* old_data = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> data = old_data ? std::optional<std::string>(old_data) : std::nullopt;
  ::setenv("HOME", dir_.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
#ifdef __APPLE__
  fs::create_directories(dir_ / "Library/Preferences/Macromedia/Flash Player/#SharedObjects/X/localhost");
  write("Library/Preferences/Macromedia/Flash Player/#SharedObjects/X/localhost/game.sol", {});
#else
  fs::create_directories(dir_ / ".macromedia/Flash_Player/#SharedObjects/X/localhost");
  write(".macromedia/Flash_Player/#SharedObjects/X/localhost/game.sol", {});
  fs::create_directories(dir_ / ".config/chromium/Default/Pepper Data/Shockwave Flash/WritableRoot/#SharedObjects/h");
  write(".config/chromium/Default/Pepper Data/Shockwave Flash/WritableRoot/#SharedObjects/h/pepper.sol", {});
#endif
  const Output o = run_cli({"scan"});
  if (home) ::setenv("HOME", home->c_str(), 1);
  if (data) ::setenv("XDG_DATA_HOME", data->c_str(), 1);
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("/localhost/game.sol\n"), std::string::npos) << o.out;
#ifndef __APPLE__
  EXPECT_NE(o.out.find("/h/pepper.sol\n"), std::string::npos) << o.out;
#endif
}
#else
// Windows: the window's walk as it is, paths joined with backslashes.
TEST_F(CliScan, WalksAFolderAsTheWindowDoes) {
  fs::create_directories(dir_ / "saves" / "site");
  write("saves/site/b.sol", {1});
  write("saves/A.SOL", {1, 2});
  write("saves/notes.txt", {});
  const std::string root = (dir_ / "saves").string();
  Output o = run_cli({"scan", root});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(lines_of(o.out), (std::vector<std::string>{root + "\\A.SOL", root + "\\site\\b.sol"}));
  EXPECT_EQ(o.err, "找到 2 个 .sol 文件\n");
  o = run_cli({"scan", root, "--json"});
  EXPECT_NE(o.out.find("\"file\":\"A.SOL\""), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\"size\":2,"), std::string::npos) << o.out;
  EXPECT_EQ(run_cli({"scan", path("none")}).code, 1);
}
#endif

}  // namespace
}  // namespace tb::cli
