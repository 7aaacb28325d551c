#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/backup_store.h"
#include "support/fake_file_store.h"

namespace tb::fileio {
namespace {

using tb::testing::FakeFileStore;
using Names = std::vector<NativeString>;

NativeString n(std::string_view ascii) { return ascii_native(ascii); }

const std::filesystem::path kLocal = "C:/Users/p/AppData/Local";
const std::filesystem::path kBackups = "C:/Users/p/AppData/Local/TallowBrook/Backups";

TEST(BackupNames, CarryTheFileNameTheLocalTimeAndACounter) {
  const LocalTime t{2025, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(backup_file_name(n("game.sol"), t, 0), n("game.sol.20250304-050607-008.sol"));
  EXPECT_EQ(backup_file_name(n("game.sol"), t, 2), n("game.sol.20250304-050607-008-2.sol"));
  EXPECT_EQ(backup_file_name(n("x"), LocalTime{2024, 12, 31, 23, 59, 59, 999}, 0), n("x.20241231-235959-999.sol"));
}

TEST(BackupNames, AreToldFromOtherFiles) {
  struct Case {
    const char* name;
    std::optional<const char*> original;
  };
  const Case cases[] = {
      {"game.sol.20250304-050607-008.sol", "game.sol"},
      {"game.sol.20250304-050607-008-12.sol", "game.sol"},
      {"a.b.sol.20250304-050607-008.sol.20250305-000000-000.sol", "a.b.sol.20250304-050607-008.sol"},
      {".20250304-050607-008.sol", std::nullopt},  // no file name before the time
      {"game.sol", std::nullopt},
      {"game.sol.20250304-050607-08.sol", std::nullopt},
      {"game.sol.20250304-050607-008-.sol", std::nullopt},
      {"game.sol.20250304-050607-008.bak", std::nullopt},
      {".tallowbrook-sol-12-0.tmp", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<NativeString> got = backed_up_name(n(c.name));
    ASSERT_EQ(got.has_value(), c.original.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, n(*c.original)) << c.name;
    }
  }
}

class BackupTest : public ::testing::Test {
 protected:
  BackupTest() { files.env["LOCALAPPDATA"] = kLocal.native(); }

  // A backup file of `original` written at time t (older for smaller t).
  std::filesystem::path old_backup(std::string_view original, int i, std::uint64_t t, std::size_t size = 1) {
    const LocalTime when{2024, 1, 1, 0, 0, 0, i};
    std::filesystem::path path = kBackups / backup_file_name(n(original), when, 0);
    files.put_sized(path, size, t);
    return path;
  }

  FakeFileStore files;
};

TEST_F(BackupTest, CopiesTheBytesIntoTheFolderItMakes) {
  files.put("D:/games/game.sol", {7, 7, 7});
  auto made = back_up_file(files, "D:/games/game.sol");
  ASSERT_TRUE(made.has_value()) << made.error().description;
  EXPECT_EQ(FakeFileStore::key(*made), FakeFileStore::key(kBackups / "game.sol.20250314-092653-589.sol"));
  EXPECT_EQ(files.bytes(*made), (sol::Bytes{7, 7, 7}));
  EXPECT_EQ(files.bytes("D:/games/game.sol"), (sol::Bytes{7, 7, 7}));
}

TEST_F(BackupTest, ANameTakenInTheSameMillisecondGetsACounter) {
  files.put("D:/games/game.sol", {1});
  ASSERT_TRUE(back_up_file(files, "D:/games/game.sol").has_value());
  files.put("D:/games/game.sol", {2});
  ASSERT_TRUE(back_up_file(files, "D:/games/game.sol").has_value());
  files.put("D:/games/game.sol", {3});
  const auto third = back_up_file(files, "D:/games/game.sol");
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(files.names(kBackups),
            (Names{n("game.sol.20250314-092653-589-1.sol"), n("game.sol.20250314-092653-589-2.sol"),
                   n("game.sol.20250314-092653-589.sol")}));
  EXPECT_EQ(files.bytes(*third), sol::Bytes{3});
}

TEST_F(BackupTest, FailuresSayWhy) {
  files.put("D:/games/game.sol", {1});
  // No folder for backups.
  files.env.erase("LOCALAPPDATA");
  auto made = back_up_file(files, "D:/games/game.sol");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().description, "未设置环境变量 LOCALAPPDATA");

  files.env["LOCALAPPDATA"] = kLocal.native();
  files.no_new_folders.insert(FakeFileStore::key(kBackups));
  made = back_up_file(files, "D:/games/game.sol");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind, FileError::Kind::Other);
  EXPECT_EQ(made.error().description, "拒绝访问。");

  files.no_new_folders.clear();
  files.unreadable.insert(FakeFileStore::key("D:/games/game.sol"));
  made = back_up_file(files, "D:/games/game.sol");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind, FileError::Kind::Other);
  EXPECT_TRUE(files.names(kBackups).empty());

  made = back_up_file(files, "D:/games/missing.sol");
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().kind, FileError::Kind::Missing);
}

TEST_F(BackupTest, PruningKeepsTheNewestTwentyOfEachName) {
  std::vector<std::filesystem::path> game;
  for (int i = 0; i < 23; ++i) game.push_back(old_backup("game.sol", i, 100 + i));
  std::vector<std::filesystem::path> other;
  for (int i = 0; i < 3; ++i) other.push_back(old_backup("other.sol", i, 50 + i));
  files.put(kBackups / "notes.txt", {1}, 1);
  files.put(kBackups / "game.sol.bak", {1}, 1);

  prune_backups(files, kBackups, game.back());
  for (int i = 0; i < 23; ++i) EXPECT_EQ(files.has(game[i]), i >= 3) << i;
  for (const auto& p : other) EXPECT_TRUE(files.has(p));
  EXPECT_TRUE(files.has(kBackups / "notes.txt"));
  EXPECT_TRUE(files.has(kBackups / "game.sol.bak"));
}

TEST_F(BackupTest, PruningKeepsAtMost256MegabytesButNeverTheNewBackup) {
  constexpr std::size_t mb = 1 << 20;
  // Oldest first: 100 + 100 + 60 MB of other names, then the new 10 MB one.
  const auto a = old_backup("a.sol", 0, 1, 100 * mb);
  const auto b = old_backup("b.sol", 0, 2, 100 * mb);
  const auto c = old_backup("c.sol", 0, 3, 56 * mb);
  const auto fresh = old_backup("d.sol", 0, 4, 10 * mb);
  prune_backups(files, kBackups, fresh);
  // 266 MB: the oldest goes, 166 MB stay.
  EXPECT_FALSE(files.has(a));
  EXPECT_TRUE(files.has(b));
  EXPECT_TRUE(files.has(c));
  EXPECT_TRUE(files.has(fresh));

  // A backup larger than the limit on its own is still kept.
  const auto huge = old_backup("e.sol", 0, 5, 300 * mb);
  prune_backups(files, kBackups, huge);
  EXPECT_TRUE(files.has(huge));
  EXPECT_FALSE(files.has(b));
  EXPECT_FALSE(files.has(c));
  EXPECT_FALSE(files.has(fresh));
}

TEST_F(BackupTest, ABackupThatCannotBeRemovedIsLeftAndTheRestGoOn) {
  std::vector<std::filesystem::path> game;
  for (int i = 0; i < 22; ++i) game.push_back(old_backup("game.sol", i, 100 + i));
  files.undeletable.insert(FakeFileStore::key(game[0]));
  prune_backups(files, kBackups, game.back());
  EXPECT_TRUE(files.has(game[0]));
  EXPECT_FALSE(files.has(game[1]));
  EXPECT_TRUE(files.has(game[2]));
}

}  // namespace
}  // namespace tb::fileio
