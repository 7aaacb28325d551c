#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/backup_store.h"
#include "fileio/file_io.h"
#include "fileio/safe_replace.h"
#include "support/fake_file_store.h"

namespace tb::fileio {
namespace {

using tb::testing::FakeFileStore;
using Names = std::vector<NativeString>;

NativeString n(std::string_view ascii) { return ascii_native(ascii); }

const std::filesystem::path kLocal = "C:/Users/p/AppData/Local";
const std::filesystem::path kBackups = "C:/Users/p/AppData/Local/TallowBrook/Backups";

TEST(BackupNames, CarryTheFileNameTheLocalTimeAndASequence) {
  const LocalTime t{2025, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(backup_file_name(n("game.sol"), t, 1), n("game.sol.20250304-050607-008.1.sol"));
  EXPECT_EQ(backup_file_name(n("x"), LocalTime{2024, 12, 31, 23, 59, 59, 999}, 4071), n("x.20241231-235959-999.4071.sol"));
}

TEST(BackupNames, ALongFileNameIsCutKeepingTheStampAndTheExtension) {
  const NativeString long_name = n(std::string(236, 'a') + ".sol");  // 240 units
  const NativeString name = backup_file_name(long_name, LocalTime{2025, 3, 4, 5, 6, 7, 8}, 12);
  EXPECT_EQ(name.size(), kMaxNameLength);
  EXPECT_TRUE(name.ends_with(n(".20250304-050607-008.12.sol")));
  EXPECT_TRUE(name.starts_with(n(std::string(200, 'a'))));
  EXPECT_EQ(backup_sequence(name), 12u);
}

TEST(BackupNames, AreCutBetweenCharactersNeverInsideOne) {
  const LocalTime t{2025, 1, 1, 0, 0, 0, 0};
  // "存" is three UTF-8 bytes, or one UTF-16 unit: too long either way, and
  // the cut name is whole characters either way.
  std::u8string cjk(100, u8'x');
  for (int i = 0; i < 100; ++i) cjk += u8"存档";
  cjk += u8".sol";
  const NativeString name = backup_file_name(std::filesystem::path(cjk).native(), t, 1);
  EXPECT_LE(name.size(), kMaxNameLength);
  const std::u8string text = std::filesystem::path(name).u8string();
  EXPECT_TRUE(text.ends_with(u8"存.20250101-000000-000.1.sol") || text.ends_with(u8"档.20250101-000000-000.1.sol"))
      << std::string(text.begin(), text.end());

  // "😀" is four UTF-8 bytes, or a UTF-16 pair: the limit falls inside it on
  // both, and the whole character goes.
  const std::size_t room = kMaxNameLength - std::string_view(".20250101-000000-000.1.sol").size();
  std::u8string pair(room - 1, u8'x');
  pair += u8"😀😀.sol";
  const NativeString cut_pair = backup_file_name(std::filesystem::path(pair).native(), t, 1);
  EXPECT_EQ(std::filesystem::path(cut_pair).u8string(),
            std::u8string(room - 1, u8'x') + u8".20250101-000000-000.1.sol");
}

TEST(BackupNames, AreToldFromOtherFiles) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> sequence;
  };
  const Case cases[] = {
      {"game.sol.20250304-050607-008.1.sol", 1},
      {"game.sol.20250304-050607-008.123456.sol", 123456},
      {"a.20250304-050607-008.2.sol.20250305-000000-000.9.sol", 9},
      {".20250304-050607-008.1.sol", std::nullopt},  // no file name before the time
      {"game.sol.20250304-050607-008.sol", std::nullopt},  // the names of the older flat backups
      {"game.sol.20250304-050607-008-2.sol", std::nullopt},
      {"game.sol", std::nullopt},
      {"game.sol.20250304-050607-08.1.sol", std::nullopt},
      {"game.sol.20250304-050607-008..sol", std::nullopt},
      {"game.sol.20250304-050607-008.1.bak", std::nullopt},
      {"game.sol.20250304-050607-008.99999999999999999999.sol", std::nullopt},
      {".tallowbrook-sol-12-0.tmp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(backup_sequence(n(c.name)), c.sequence) << c.name;
}

TEST(BackupFolders, AreOnePerOriginalByItsFullPath) {
  const NativeString a = original_folder_name(n("save.sol"), n("C:\\Games\\A\\save.sol"), true);
  const NativeString b = original_folder_name(n("save.sol"), n("C:\\Games\\B\\save.sol"), true);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(n("save.sol-")));
  EXPECT_EQ(a.size(), n("save.sol-").size() + 8);
  // Where names ignore case, another spelling is the same original.
  EXPECT_EQ(original_folder_name(n("save.sol"), n("c:\\GAMES\\a\\SAVE.sol"), true), a);
  EXPECT_NE(original_folder_name(n("save.sol"), n("c:\\GAMES\\a\\SAVE.sol"), false),
            original_folder_name(n("save.sol"), n("C:\\Games\\A\\save.sol"), false));
  EXPECT_EQ(original_folder_name(n(std::string(240, 'z')), n("C:\\x"), true).size(), 100u + 9u);
}

class BackupTest : public ::testing::Test {
 protected:
  BackupTest() { files.env["LOCALAPPDATA"] = kLocal.native(); }

  // One export of `bytes` over the file at path (made first when missing).
  std::optional<std::filesystem::path> export_over(const std::filesystem::path& path, base::Bytes bytes = {9}) {
    if (!files.has(path)) files.put(path, {0});
    auto done = replace_with_backup(files, path, bytes, [] { return true; });
    EXPECT_TRUE(done.has_value()) << done.error().description;
    if (!done) return std::nullopt;
    EXPECT_FALSE(done->left_at.has_value()) << done->problem;
    return done->backup;
  }
  std::filesystem::path folder_of(const std::filesystem::path& original) {
    return *backup_folder_of(files, original);
  }
  std::vector<NativeString> backups_of(const std::filesystem::path& original) {
    Names names = files.names(folder_of(original));
    std::erase(names, original_record_name().native());
    return names;
  }

  FakeFileStore files;
};

TEST_F(BackupTest, TheReplacedFileGoesIntoItsOriginalsFolderWithItsPath) {
  files.put("D:/games/game.sol", {7, 7, 7});
  const auto backup = export_over("D:/games/game.sol", {1});
  ASSERT_TRUE(backup.has_value());
  EXPECT_EQ(backup->parent_path(), folder_of("D:/games/game.sol"));
  EXPECT_EQ(backup->filename().native(), n("game.sol.20250314-092653-589.1.sol"));
  EXPECT_EQ(files.bytes(*backup), (base::Bytes{7, 7, 7}));
  EXPECT_EQ(files.bytes("D:/games/game.sol"), base::Bytes{1});
  const base::Bytes& record = files.bytes(folder_of("D:/games/game.sol") / original_record_name());
  EXPECT_EQ(std::string(record.begin(), record.end()), "D:\\games\\game.sol\r\n");
  // Nothing is left beside the save.
  EXPECT_EQ(files.names("D:/games"), Names{n("game.sol")});
}

TEST_F(BackupTest, ANewFileNeedsNoBackupAndNoFolder) {
  files.folder("D:/games");
  auto done = replace_with_backup(files, "D:/games/new.sol", base::Bytes{4}, [] { return true; });
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->backup.has_value());
  EXPECT_EQ(files.bytes("D:/games/new.sol"), base::Bytes{4});
  EXPECT_FALSE(files.has(kBackups));
}

TEST_F(BackupTest, SequencesRunOnAcrossTheStore) {
  const auto a1 = export_over("D:/a/save.sol");
  const auto b1 = export_over("D:/b/save.sol");
  const auto a2 = export_over("D:/a/save.sol");
  EXPECT_EQ(backup_sequence(a1->filename().native()), 1u);
  EXPECT_EQ(backup_sequence(b1->filename().native()), 2u);
  EXPECT_EQ(backup_sequence(a2->filename().native()), 3u);
  EXPECT_NE(a1->parent_path(), b1->parent_path());
}

TEST_F(BackupTest, SameNamedSavesInTwoFoldersArePrunedApart) {
  files.put("D:/b/save.sol", {0xB});
  const auto only_b = export_over("D:/b/save.sol");
  std::vector<std::filesystem::path> a;
  for (int i = 0; i < 25; ++i) {
    files.put("D:/a/save.sol", {static_cast<std::uint8_t>(i)});
    a.push_back(*export_over("D:/a/save.sol"));
  }
  ASSERT_TRUE(only_b.has_value());
  EXPECT_TRUE(files.has(*only_b));
  EXPECT_EQ(files.bytes(*only_b), base::Bytes{0xB});
  EXPECT_EQ(backups_of("D:/a/save.sol").size(), kBackupsPerOriginal);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(files.has(a[i]), i >= 5) << i;
}

TEST_F(BackupTest, TheClockMovingBackNeverRemovesTheNewest) {
  std::vector<std::filesystem::path> made;
  for (int i = 0; i < 20; ++i) made.push_back(*export_over("D:/g/game.sol"));
  // A day back, and file times that run backwards too.
  files.clock.day -= 1;
  files.tick = 10;
  files.put("D:/g/game.sol", {0x42});
  const auto after = export_over("D:/g/game.sol");
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(files.has(*after));
  EXPECT_EQ(files.bytes(*after), base::Bytes{0x42});
  EXPECT_FALSE(files.has(made[0]));
  for (int i = 1; i < 20; ++i) EXPECT_TRUE(files.has(made[i])) << i;

  // The store's oldest by file time is not the oldest by sequence either.
  files.set_write_time(made[1], 1);
  files.set_write_time(*after, 0);
  files.put("D:/g/game.sol", {0x43});
  const auto next = export_over("D:/g/game.sol");
  EXPECT_FALSE(files.has(made[1]));
  EXPECT_TRUE(files.has(*after));
  EXPECT_TRUE(files.has(*next));
}

TEST_F(BackupTest, TheGlobalLimitKeepsEveryOriginalsNewestBackup) {
  constexpr std::uint64_t mb = 1 << 20;
  const auto small = export_over("D:/small/a.sol");
  ASSERT_TRUE(small.has_value());
  std::vector<std::filesystem::path> big;
  for (int i = 0; i < 10; ++i) {
    files.put("D:/big/huge.sol", {static_cast<std::uint8_t>(i)});
    big.push_back(*export_over("D:/big/huge.sol"));
    files.put_sized(big.back(), 32 * mb, files.write_time(big.back()));
  }
  // 10 × 32 MB: the oldest large ones go until 256 MB or less remain; the
  // small save's only backup, older than all of them, stays.
  EXPECT_TRUE(files.has(*small));
  std::uint64_t total = 0;
  for (const auto& p : big) {
    if (files.has(p)) total += 32 * mb;
  }
  EXPECT_LE(total, kBackupBytesLimit);
  EXPECT_EQ(total, 8 * 32 * mb);
  EXPECT_TRUE(files.has(big.back()));

  // One backup larger than the limit is still the newest of its original.
  files.put_sized(big.back(), 300 * mb, files.write_time(big.back()));
  files.put("D:/small/a.sol", {1});
  const auto small2 = export_over("D:/small/a.sol");
  EXPECT_TRUE(files.has(big.back()));
  EXPECT_TRUE(files.has(*small2));
  EXPECT_FALSE(files.has(*small));
  for (std::size_t i = 0; i + 1 < big.size(); ++i) EXPECT_FALSE(files.has(big[i])) << i;
}

TEST_F(BackupTest, OlderBackupsAndOtherFilesAreNeverTouched) {
  const std::filesystem::path flat = kBackups / "game.sol.20240101-000000-000.sol";
  files.put_sized(flat, 300 << 20, 1);
  files.put(kBackups / "notes.txt", {1}, 1);
  files.put(kBackups / "loose" / "x.sol.20240101-000000-000.1.sol", {1}, 1);  // a folder without a record
  for (int i = 0; i < 22; ++i) export_over("D:/g/game.sol");
  files.put(folder_of("D:/g/game.sol") / "mine.txt", {1}, 1);
  export_over("D:/g/game.sol");
  EXPECT_TRUE(files.has(flat));
  EXPECT_TRUE(files.has(kBackups / "notes.txt"));
  EXPECT_TRUE(files.has(kBackups / "loose" / "x.sol.20240101-000000-000.1.sol"));
  EXPECT_TRUE(files.has(folder_of("D:/g/game.sol") / "mine.txt"));
  EXPECT_EQ(backups_of("D:/g/game.sol").size(), kBackupsPerOriginal + 1);  // mine.txt among them
}

TEST_F(BackupTest, ABackupThatCannotBeRemovedIsLeftAndTheRestGoOn) {
  std::vector<std::filesystem::path> made;
  for (int i = 0; i < 20; ++i) made.push_back(*export_over("D:/g/game.sol"));
  files.undeletable.insert(FakeFileStore::key(made[0]));
  made.push_back(*export_over("D:/g/game.sol"));
  made.push_back(*export_over("D:/g/game.sol"));
  EXPECT_TRUE(files.has(made[0]));
  EXPECT_FALSE(files.has(made[1]));
  EXPECT_TRUE(files.has(made[2]));
}

TEST_F(BackupTest, AFileNameOf240CharactersIsBackedUp) {
  const std::filesystem::path save = std::filesystem::path("D:/g") / (std::string(236, 'q') + ".sol");
  files.put(save, {5});
  const auto backup = export_over(save, {6});
  ASSERT_TRUE(backup.has_value());
  EXPECT_LE(backup->filename().native().size(), kMaxNameLength);
  EXPECT_LE(backup->parent_path().filename().native().size(), kMaxNameLength);
  EXPECT_EQ(files.bytes(*backup), base::Bytes{5});
  EXPECT_EQ(files.bytes(save), base::Bytes{6});
}

TEST_F(BackupTest, FailuresSayWhy) {
  files.put("D:/games/game.sol", {1});
  const auto attempt = [&] { return replace_with_backup(files, "D:/games/game.sol", base::Bytes{2}, [] { return true; }); };
  // No folder for backups: nothing is written.
  files.env.erase("LOCALAPPDATA");
  auto done = attempt();
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().backup);
  EXPECT_EQ(done.error().description, "未设置环境变量 LOCALAPPDATA");
  files.env["LOCALAPPDATA"] = kLocal.native();
  files.no_new_folders.insert(FakeFileStore::key(folder_of("D:/games/game.sol")));
  done = attempt();
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().backup);
  EXPECT_EQ(done.error().description, "拒绝访问。");
  EXPECT_EQ(files.bytes("D:/games/game.sol"), base::Bytes{1});
  files.no_new_folders.clear();

  // A destination that cannot be replaced: the staged file goes again.
  files.unwritable.insert(FakeFileStore::key("D:/games/game.sol"));
  done = attempt();
  ASSERT_FALSE(done.has_value());
  EXPECT_FALSE(done.error().backup);
  EXPECT_EQ(files.names("D:/games"), Names{n("game.sol")});

  // Cancelled before the replace: nothing changes and nothing is left.
  files.unwritable.clear();
  done = replace_with_backup(files, "D:/games/game.sol", base::Bytes{2}, [] { return false; });
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->cancelled);
  EXPECT_EQ(files.bytes("D:/games/game.sol"), base::Bytes{1});
  EXPECT_EQ(files.names("D:/games"), Names{n("game.sol")});
}

TEST_F(BackupTest, AReplacedFileThatCannotEnterTheStoreStaysBesideTheSave) {
  files.put("D:/games/game.sol", {1});
  files.folder(folder_of("D:/games/game.sol"));
  files.put(folder_of("D:/games/game.sol") / original_record_name(), {1});
  // The store refuses the move (every backup name there is unwritable).
  for (std::uint64_t s = 1; s < 200; ++s) {
    files.unwritable.insert(FakeFileStore::key(folder_of("D:/games/game.sol") /
                                               backup_file_name(n("game.sol"), files.clock, s)));
  }
  auto done = replace_with_backup(files, "D:/games/game.sol", base::Bytes{2}, [] { return true; });
  ASSERT_TRUE(done.has_value());
  ASSERT_TRUE(done->left_at.has_value());
  EXPECT_FALSE(done->problem.empty());
  EXPECT_EQ(files.bytes(*done->left_at), base::Bytes{1});
  EXPECT_EQ(files.bytes("D:/games/game.sol"), base::Bytes{2});
}

// A replace that went half way leaves the replaced file at its kept name:
// it goes into the store all the same, whether the export then goes on
// (nothing at the save) or stops (another program wrote the save meanwhile).
TEST_F(BackupTest, AReplaceThatWentHalfWayStillKeepsTheReplacedFile) {
  struct Case {
    const char* name;
    std::optional<base::Bytes> written_meanwhile;
    bool exported;
    base::Bytes at_save;
  };
  const Case cases[] = {
      {"nothing at the save then", std::nullopt, true, {2}},
      {"the game wrote the save then", base::Bytes{5}, false, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileStore& f = files = FakeFileStore{};
    f.env["LOCALAPPDATA"] = kLocal.native();
    f.put("D:/games/game.sol", {1});
    f.half_replaces = 1;
    f.written_after_half_replace = c.written_meanwhile;
    auto done = replace_with_backup(f, "D:/games/game.sol", base::Bytes{2}, [] { return true; });
    EXPECT_EQ(done.has_value(), c.exported);
    EXPECT_EQ(f.bytes("D:/games/game.sol"), c.at_save);
    // The file that was replaced is in the store, and said to be there.
    const Names kept = backups_of("D:/games/game.sol");
    ASSERT_EQ(kept.size(), 1u);
    const std::filesystem::path backup = folder_of("D:/games/game.sol") / kept[0];
    EXPECT_EQ(f.bytes(backup), base::Bytes{1});
    if (done) {
      EXPECT_EQ(done->backup, backup);
    } else {
      EXPECT_NE(done.error().description.find(path_to_text(backup)), std::string::npos) << done.error().description;
    }
    // Nothing is left beside the save.
    EXPECT_EQ(f.names("D:/games"), Names{n("game.sol")});
  }
}

}  // namespace
}  // namespace tb::fileio
