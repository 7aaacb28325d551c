#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scan/path_key.h"
#include "scan/scan_results.h"
#include "scan/scanner.h"
#include "scan/fake_file_system.h"

namespace tb::scan::testing {
namespace {

using Paths = std::vector<NativeString>;

Paths paths_of(const ScanReport& report) {
  Paths out;
  for (const SaveEntry& e : report.entries) out.push_back(e.path);
  return out;
}

std::string n(std::size_t i) { return std::to_string(i); }

// ---- Default roots ----

TEST(CollectScanRoots, WithoutTheVariablesThereAreNoRootsAndTheWalkFindsNothing) {
  FakeFileSystem fs;
  fs.file("C:/Users/u/AppData/Roaming/Macromedia/Flash Player/#SharedObjects/a.sol");
  EXPECT_TRUE(collect_scan_roots(fs).empty());
  const ScanReport report = scan_saves(fs, std::nullopt);
  EXPECT_TRUE(report.entries.empty());
  EXPECT_EQ(report.unreadable, 0u);
  EXPECT_FALSE(report.truncated);
  EXPECT_EQ(fs.total_listings(), 0);
  EXPECT_EQ(scan_summary(report), "找到 0 个 .sol 文件");
}

TEST(CollectScanRoots, FlashPlayerRuffleAndTwoRootsPerBrowserEntryInListingOrder) {
  FakeFileSystem fs;
  fs.env["APPDATA"] = "C:\\R";
  fs.env["LOCALAPPDATA"] = "C:\\L\\";  // already ends in a separator: no second one
  // Chrome: a file among the profiles counts like a folder; an entry that
  // cannot be read is skipped.
  fs.file("C:/L/Google/Chrome/User Data/Local State");
  fs.dir("C:/L/Google/Chrome/User Data/Default");
  fs.bad_entry("C:/L/Google/Chrome/User Data", fileio::kErrorAccessDenied);
  fs.dir("C:/L/Google/Chrome/User Data/Profile 1");
  // Chromium has no "User Data"; Edge's cannot be listed.
  fs.dir("C:/L/Microsoft/Edge/User Data").listing_error = fileio::kErrorAccessDenied;

  const std::string pepper = "\\Pepper Data/Shockwave Flash/WritableRoot\\";
  const std::string chrome = "C:\\L\\Google/Chrome/User Data\\";
  const Paths expected = {
      "C:\\R\\Macromedia/Flash Player/#SharedObjects",
      "C:\\R\\Adobe/Flash Player/#SharedObjects",
      "C:\\L\\ruffle/SharedObjects",
      chrome + "Local State" + pepper + "#SharedObjects",
      chrome + "Local State" + pepper + "Macromedia/Flash Player/#SharedObjects",
      chrome + "Default" + pepper + "#SharedObjects",
      chrome + "Default" + pepper + "Macromedia/Flash Player/#SharedObjects",
      chrome + "Profile 1" + pepper + "#SharedObjects",
      chrome + "Profile 1" + pepper + "Macromedia/Flash Player/#SharedObjects",
  };
  EXPECT_EQ(collect_scan_roots(fs), expected);

  // None of those roots exists, and none of that counts as unreadable.
  const ScanReport report = scan_saves(fs, std::nullopt);
  EXPECT_EQ(report.unreadable, 0u);
  EXPECT_TRUE(report.entries.empty());
}

TEST(CollectScanRoots, EachVariableAlone) {
  FakeFileSystem only_roaming;
  only_roaming.env["APPDATA"] = "D:/roam/";
  EXPECT_EQ(collect_scan_roots(only_roaming),
            (Paths{"D:/roam/Macromedia/Flash Player/#SharedObjects", "D:/roam/Adobe/Flash Player/#SharedObjects"}));

  FakeFileSystem only_local;
  only_local.env["LOCALAPPDATA"] = "";  // set but empty: the fragment alone
  only_local.dir("Chromium/User Data/P");
  EXPECT_EQ(collect_scan_roots(only_local),
            (Paths{"ruffle/SharedObjects", "Chromium/User Data\\P\\Pepper Data/Shockwave Flash/WritableRoot\\#SharedObjects",
                   "Chromium/User Data\\P\\Pepper Data/Shockwave Flash/WritableRoot\\Macromedia/Flash Player/#SharedObjects"}));
}

// ---- The walk ----

TEST(ScanSaves, WalksLastInFirstOutAndKeepsTheFormedPaths) {
  FakeFileSystem fs;
  fs.env["APPDATA"] = "C:\\R";
  const std::string flash = "C:\\R\\Macromedia/Flash Player/#SharedObjects";
  const std::string adobe = "C:\\R\\Adobe/Flash Player/#SharedObjects";
  fs.file(flash + "/x/one.sol");
  fs.dir(flash + "/y");
  fs.file(flash + "/y/two.sol");
  fs.file(flash + "/three.sol");
  fs.file(adobe + "/four.sol");
  // Found as files with the extension; other names are ignored.
  fs.file(flash + "/GAME.SOL");
  for (const char* ignored : {".sol", "a.sol.bak", "a.so", "sol", "a.sole"}) fs.file(flash + "/" + ignored);

  const ScanReport report = scan_saves(fs, std::nullopt);
  // The last root first; in a directory, files as listed and subdirectories
  // after it, the last pushed first.
  const Paths expected = {adobe + "\\four.sol", flash + "\\three.sol", flash + "\\GAME.SOL", flash + "\\y\\two.sol",
                          flash + "\\x\\one.sol"};
  EXPECT_EQ(paths_of(report), expected);
  EXPECT_EQ(report.unreadable, 0u);
  EXPECT_FALSE(report.truncated);
  EXPECT_EQ(report.entries[3].file_name(), "two.sol");
  EXPECT_EQ(report.entries[3].directory(), flash + "\\y");
}

TEST(ScanSaves, AFolderIsWalkedAloneAndLinksAreNeverFollowed) {
  FakeFileSystem fs;
  fs.env["APPDATA"] = "C:/R";
  fs.file("C:/R/Macromedia/Flash Player/#SharedObjects/default.sol");
  fs.file("D:/real/inside.sol");
  fs.file("D:/pick/a.sol");
  fs.link("D:/pick/junction", true);   // a link met as an entry: skipped silently
  fs.link("D:/pick/shortcut.sol", false);
  fs.link("D:/junction-root", true);   // a link given as the folder: not walked
  fs.file("D:/file-root.sol");         // a file given as the folder: ignored

  EXPECT_EQ(paths_of(scan_saves(fs, "D:/pick")), Paths{"D:/pick\\a.sol"});
  for (const char* root : {"D:/junction-root", "D:/file-root.sol"}) {
    const ScanReport report = scan_saves(fs, NativeString(root));
    EXPECT_TRUE(report.entries.empty()) << root;
    EXPECT_EQ(report.unreadable, 0u) << root;
    EXPECT_EQ(fs.listings(root), 0) << root;
  }
  EXPECT_EQ(fs.listings("D:/pick/junction"), 0);
}

TEST(ScanSaves, ErrorsAreCountedOrSilentByKind) {
  struct Case {
    const char* what;
    void (*plant)(FakeFileSystem&);
    std::uint64_t unreadable;
  };
  const Case cases[] = {
      {"nothing wrong", [](FakeFileSystem&) {}, 0},
      {"root missing", [](FakeFileSystem& fs) { fs.remove("D:/s"); }, 0},
      {"root: path not found", [](FakeFileSystem& fs) { fs.dir("D:/s").attribute_error = 3; }, 0},
      {"root: invalid drive", [](FakeFileSystem& fs) { fs.dir("D:/s").attribute_error = 15; }, 0},
      {"root: bad net path", [](FakeFileSystem& fs) { fs.dir("D:/s").attribute_error = 53; }, 0},
      {"root: bad net name", [](FakeFileSystem& fs) { fs.dir("D:/s").attribute_error = 67; }, 0},
      {"root: file not found", [](FakeFileSystem& fs) { fs.dir("D:/s").attribute_error = 2; }, 0},
      {"root: access denied", [](FakeFileSystem& fs) { fs.dir("D:/s").attribute_error = 5; }, 1},
      {"root: sharing violation", [](FakeFileSystem& fs) { fs.dir("D:/s").attribute_error = 32; }, 1},
      {"root cannot be listed", [](FakeFileSystem& fs) { fs.dir("D:/s").listing_error = 5; }, 1},
      {"entry cannot be read", [](FakeFileSystem& fs) { fs.bad_entry("D:/s", 1392); }, 1},
      // Once listed, even a missing entry is a failure to read.
      {"entry vanished", [](FakeFileSystem& fs) { fs.ghost_entry("D:/s", "gone.sol"); }, 1},
      {"entry: access denied", [](FakeFileSystem& fs) { fs.file("D:/s/locked.sol").attribute_error = 5; }, 1},
      {"subfolder cannot be listed", [](FakeFileSystem& fs) { fs.dir("D:/s/sub").listing_error = 5; }, 1},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.file("D:/s/kept.sol");
    fs.file("D:/s/deeper/also.sol");
    c.plant(fs);
    const ScanReport report = scan_saves(fs, NativeString("D:/s"));
    EXPECT_EQ(report.unreadable, c.unreadable) << c.what;
    EXPECT_FALSE(report.truncated) << c.what;
  }

  // Three saves and one folder that cannot be listed.
  FakeFileSystem fs;
  for (const char* f : {"D:/s/a.sol", "D:/s/b/b.sol", "D:/s/c.sol"}) fs.file(f);
  fs.dir("D:/s/locked").listing_error = fileio::kErrorAccessDenied;
  const ScanReport report = scan_saves(fs, NativeString("D:/s"));
  EXPECT_EQ(scan_summary(report), "找到 3 个 .sol 文件 · 1 个项目无法读取");
}

TEST(ScanSaves, ADirectoryIsReadOnceHoweverItIsSpelled) {
  // The first Flash Player root and Chrome's second root of profile P are
  // one directory, spelled with slashes, "." and a doubled separator once and
  // with backslashes once.
  FakeFileSystem fs;
  fs.env["APPDATA"] = "C:/L/./Google//Chrome/User Data/P/Pepper Data/Shockwave Flash/WritableRoot/";
  fs.env["LOCALAPPDATA"] = "C:\\L";
  const std::string shared = "C:/L/Google/Chrome/User Data/P/Pepper Data/Shockwave Flash/WritableRoot/Macromedia/Flash Player/#SharedObjects";
  fs.file(shared + "/site/one.sol");
  const Paths roots = collect_scan_roots(fs);
  ASSERT_EQ(roots.size(), 5u);
  ASSERT_NE(roots.front(), roots.back());

  const ScanReport report = scan_saves(fs, std::nullopt);
  ASSERT_EQ(report.entries.size(), 1u);
  EXPECT_EQ(fs.listings(shared), 1);
  EXPECT_EQ(fs.listings(shared + "/site"), 1);
  // Found under the spelling walked first: the last root.
  EXPECT_EQ(report.entries[0].path, roots.back() + "\\site\\one.sol");
}

TEST(PathKey, SpellingsOfOneDirectory) {
  const auto same = [](std::string_view a, std::string_view b) { return path_key(a) == path_key(b); };
  EXPECT_TRUE(same("a\\b", "a/b/"));
  EXPECT_TRUE(same("a\\b", "a/./b"));
  EXPECT_TRUE(same("a\\b", "a//b\\\\"));
  EXPECT_TRUE(same("C:\\x\\.", "C:/x"));
  EXPECT_FALSE(same("a\\b", "A\\b"));       // names are case-sensitive
  EXPECT_FALSE(same("a\\b", "a\\b\\c"));
  EXPECT_FALSE(same("a\\..\\b", "b"));      // ".." is a name like any other here
  EXPECT_FALSE(same("\\a", "a"));           // the drive's root is not the current directory
  EXPECT_FALSE(same("\\\\srv\\a", "\\srv\\a"));
}

TEST(PathKey, ComponentOrderAgreesWithTheKeys) {
  // A prefix first, then by the bytes of the first unequal component; the
  // separator never takes part ("a/b" before "a-b" though '/' > '-').
  const std::string_view paths[] = {"a/b", "a-b", "a", "a\\b\\", "\\a", "\\\\a", "a/./b/c", "A", "é", "z", ""};
  for (std::string_view x : paths) {
    for (std::string_view y : paths) {
      const int by_components = compare_components(x, y);
      const std::string kx = path_key(x);
      const std::string ky = path_key(y);
      const int by_keys = kx < ky ? -1 : (ky < kx ? 1 : 0);
      EXPECT_EQ(by_components, by_keys) << x << " vs " << y;
    }
  }
  EXPECT_LT(compare_components(std::string_view("a/b"), std::string_view("a-b")), 0);
  EXPECT_LT(compare_components(std::string_view("a"), std::string_view("a/b")), 0);
  EXPECT_GT(compare_components(std::string_view("é"), std::string_view("z")), 0);  // bytes, unsigned
  // UTF-16 paths (Windows) in code point order, as their UTF-8 would compare:
  // a character beyond the BMP after U+FF21, though its surrogate unit is smaller.
  EXPECT_LT(compare_components(std::u16string_view(u"a\\\uFF21"), std::u16string_view(u"a\\\U0001F600")), 0);
  EXPECT_LT(compare_components(std::u16string_view(u"a/b"), std::u16string_view(u"a-b")), 0);
}

// ---- Limits ----

TEST(ScanSaves, ResultLimitExactlyAtAndPast) {
  for (const std::size_t count : {kMaxResults, kMaxResults + 1}) {
    FakeFileSystem fs;
    // Listed first, walked after D:/s.
    fs.file("D:/s/sub/late.txt");
    for (std::size_t i = 0; i < count; ++i) fs.file("D:/s/save" + n(i) + ".sol");
    // Listed after the saves: read only if the walk goes on.
    fs.bad_entry("D:/s", fileio::kErrorAccessDenied);

    const ScanReport report = scan_saves(fs, NativeString("D:/s"));
    ASSERT_EQ(report.entries.size(), kMaxResults) << count;
    if (count == kMaxResults) {
      EXPECT_FALSE(report.truncated);
      EXPECT_EQ(report.unreadable, 1u);
      EXPECT_EQ(fs.listings("D:/s/sub"), 1);
      EXPECT_EQ(scan_summary(report), "找到 5000 个 .sol 文件 · 1 个项目无法读取");
    } else {
      EXPECT_TRUE(report.truncated);
      EXPECT_EQ(report.unreadable, 0u);  // the walk ended at the 5,001st
      EXPECT_EQ(fs.listings("D:/s/sub"), 0);
      EXPECT_EQ(report.entries.back().path, "D:/s\\save4999.sol");
      EXPECT_EQ(scan_summary(report), "找到 5000 个 .sol 文件 · 达到扫描上限，请缩小范围");
    }
  }
}

TEST(ScanSaves, PendingLimitDropsTheDirectoryAndGoesOn) {
  // One folder lists a subfolder, a save, then "." entries: each joins to
  // "D:/s\." which is a directory, so it waits on the stack, but it is D:/s
  // again and is never read twice; the visited count stays at three.  Then a
  // folder "late" that finds the stack full or not, and one more save.
  for (const std::size_t dots : {kMaxPendingDirectories - 2, kMaxPendingDirectories - 1}) {
    FakeFileSystem fs;
    fs.file("D:/s/sub/deep.sol");
    fs.file("D:/s/before.sol");
    for (std::size_t i = 0; i < dots; ++i) fs.ghost_entry("D:/s", ".");
    fs.file("D:/s/late/late.sol");
    fs.file("D:/s/after.sol");
    const ScanReport report = scan_saves(fs, NativeString("D:/s"));
    const bool full = dots + 1 == kMaxPendingDirectories;  // "sub" and the dots fill it
    Paths expected = {"D:/s\\before.sol", "D:/s\\after.sol"};
    if (!full) expected.push_back("D:/s\\late\\late.sol");
    // The walk goes on after the drop, and what was waiting is still read.
    expected.push_back("D:/s\\sub\\deep.sol");
    EXPECT_EQ(paths_of(report), expected) << dots;
    EXPECT_EQ(report.truncated, full) << dots;
    EXPECT_EQ(report.unreadable, 0u) << dots;
    EXPECT_EQ(fs.listings("D:/s"), 1) << dots;
    EXPECT_EQ(fs.listings("D:/s/late"), full ? 0 : 1) << dots;
  }
}

TEST(ScanSaves, VisitedLimitEndsTheWalkBeforeReadingTheNextDirectory) {
  // D:/s and d1 … d24999 make 25,000 visited directories; d0, taken last,
  // would be the 25,001st and is not read.
  FakeFileSystem fs;
  for (std::size_t i = 0; i < kMaxVisitedDirectories; ++i) fs.dir("D:/s/d" + n(i));
  fs.file("D:/s/d1/second.sol");
  fs.file("D:/s/d0/first.sol");
  const ScanReport report = scan_saves(fs, NativeString("D:/s"));
  EXPECT_EQ(paths_of(report), Paths{"D:/s\\d1\\second.sol"});
  EXPECT_EQ(fs.listings("D:/s/d1"), 1);
  EXPECT_EQ(fs.listings("D:/s/d0"), 0);
  EXPECT_TRUE(report.truncated);

  // One directory fewer: every one is read and nothing is cut.
  FakeFileSystem fewer;
  for (std::size_t i = 0; i + 1 < kMaxVisitedDirectories; ++i) fewer.dir("D:/s/d" + n(i));
  fewer.file("D:/s/d0/first.sol");
  const ScanReport whole = scan_saves(fewer, NativeString("D:/s"));
  EXPECT_EQ(paths_of(whole), Paths{"D:/s\\d0\\first.sol"});
  EXPECT_FALSE(whole.truncated);
}

TEST(ScanSummary, Texts) {
  ScanReport r;
  r.entries.resize(3);
  EXPECT_EQ(scan_summary(r), "找到 3 个 .sol 文件");
  r.unreadable = 2;
  EXPECT_EQ(scan_summary(r), "找到 3 个 .sol 文件 · 2 个项目无法读取");
  r.truncated = true;
  EXPECT_EQ(scan_summary(r), "找到 3 个 .sol 文件 · 2 个项目无法读取 · 达到扫描上限，请缩小范围");
  r.unreadable = 0;
  EXPECT_EQ(scan_summary(r), "找到 3 个 .sol 文件 · 达到扫描上限，请缩小范围");
}

}  // namespace
}  // namespace tb::scan::testing
