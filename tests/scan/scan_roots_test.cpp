// The default roots of every platform, as plain data read against a given
// environment and file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/fake_file_system.h"
#include "scan/scanner.h"

namespace tb::scan::testing {
namespace {

using Paths = std::vector<NativeString>;

TEST(ScanRoots, WindowsIsTheWindowsList) {
  FakeFileSystem fs;
  fs.env["APPDATA"] = "C:\\R";
  fs.env["LOCALAPPDATA"] = "C:\\L";
  fs.env["HOME"] = "/home/u";
  fs.dir("C:/L/Chromium/User Data/Default");
  EXPECT_EQ(collect_scan_roots(fs, RootPlatform::Windows), collect_scan_roots(fs));
  EXPECT_EQ(collect_scan_roots(fs, RootPlatform::Windows).size(), 5u);  // roots that are not there count too
}

// Each case: an environment, the folders that exist, and the roots in order.
struct Case {
  const char* name;
  RootPlatform platform;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> dirs;
  std::vector<std::string> files;
  Paths roots;
};

TEST(ScanRoots, LinuxAndMacOsListTheFoldersThatExistInOrder) {
  const std::string pepper = "/Pepper Data/Shockwave Flash/WritableRoot/#SharedObjects";
  const Case cases[] = {
      {"Linux: every kind of root",
       RootPlatform::Linux,
       {{"HOME", "/home/u"}},
       {"/home/u/.macromedia/Flash_Player/#SharedObjects", "/home/u/.local/share/ruffle/SharedObjects",
        "/home/u/.var/app/rs.ruffle.Ruffle/data/ruffle/SharedObjects", "/home/u/.config/google-chrome/Default" + pepper,
        "/home/u/.config/google-chrome/Profile 1", "/home/u/.config/microsoft-edge/Default" + pepper},
       {"/home/u/.config/google-chrome/Local State"},
       {"/home/u/.macromedia/Flash_Player/#SharedObjects", "/home/u/.local/share/ruffle/SharedObjects",
        "/home/u/.var/app/rs.ruffle.Ruffle/data/ruffle/SharedObjects",
        "/home/u/.config/google-chrome/Default" + pepper, "/home/u/.config/microsoft-edge/Default" + pepper}},
      {"Linux: nothing there",
       RootPlatform::Linux,
       {{"HOME", "/home/u"}},
       {"/home/u"},
       {},
       {}},
      {"Linux: XDG_DATA_HOME, when absolute, holds Ruffle's saves",
       RootPlatform::Linux,
       {{"HOME", "/home/u/"}, {"XDG_DATA_HOME", "/data"}},
       {"/data/ruffle/SharedObjects", "/home/u/.local/share/ruffle/SharedObjects"},
       {},
       {"/data/ruffle/SharedObjects"}},
      {"Linux: a relative XDG_DATA_HOME is ignored",
       RootPlatform::Linux,
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}},
       {"/home/u/.local/share/ruffle/SharedObjects", "data/ruffle/SharedObjects"},
       {},
       {"/home/u/.local/share/ruffle/SharedObjects"}},
      {"Linux: an empty XDG_DATA_HOME is unset",
       RootPlatform::Linux,
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}},
       {"/home/u/.local/share/ruffle/SharedObjects"},
       {},
       {"/home/u/.local/share/ruffle/SharedObjects"}},
      {"Linux: no HOME, only XDG_DATA_HOME",
       RootPlatform::Linux,
       {{"XDG_DATA_HOME", "/data"}},
       {"/data/ruffle/SharedObjects", "/.macromedia/Flash_Player/#SharedObjects"},
       {},
       {"/data/ruffle/SharedObjects"}},
      {"Linux: an empty HOME is no home",
       RootPlatform::Linux,
       {{"HOME", ""}},
       {".macromedia/Flash_Player/#SharedObjects"},
       {},
       {}},
      {"macOS",
       RootPlatform::MacOs,
       {{"HOME", "/Users/u"}},
       {"/Users/u/Library/Preferences/Macromedia/Flash Player/#SharedObjects",
        "/Users/u/Library/Application Support/ruffle/SharedObjects",
        "/Users/u/Library/Application Support/Google/Chrome/Default" + pepper,
        "/Users/u/Library/Application Support/Chromium/Profile 2" + pepper,
        "/Users/u/Library/Application Support/Microsoft Edge/Default"},
       {},
       {"/Users/u/Library/Preferences/Macromedia/Flash Player/#SharedObjects",
        "/Users/u/Library/Application Support/ruffle/SharedObjects",
        "/Users/u/Library/Application Support/Google/Chrome/Default" + pepper,
        "/Users/u/Library/Application Support/Chromium/Profile 2" + pepper}},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    for (const auto& [name, value] : c.env) fs.env[name] = value;
    for (const std::string& d : c.dirs) fs.dir(d);
    for (const std::string& f : c.files) fs.file(f);
    EXPECT_EQ(collect_scan_roots(fs, c.platform), c.roots) << c.name;
  }
}

// The walk from such roots finds what the window's walk finds there.
TEST(ScanRoots, TheWalkTakesThePlatformsRoots) {
  FakeFileSystem fs;
  fs.env["HOME"] = "/home/u";
  fs.file("/home/u/.macromedia/Flash_Player/#SharedObjects/ABC/localhost/game.sol");
  fs.file("/home/u/.local/share/ruffle/SharedObjects/localhost/other.sol");
  const ScanReport report = scan_roots(fs, collect_scan_roots(fs, RootPlatform::Linux));
  ASSERT_EQ(report.entries.size(), 2u);
  EXPECT_EQ(report.entries[0].path, "/home/u/.local/share/ruffle/SharedObjects\\localhost\\other.sol");
  EXPECT_EQ(report.unreadable, 0u);
}

}  // namespace
}  // namespace tb::scan::testing
