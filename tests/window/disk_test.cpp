// The open save's file on a disk that another program (the game) writes
// too, and the backups of replaced files: the window's logic on an
// in-memory file store, driven through the dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "fileio/backup_store.h"
#include "fileio/file_io.h"
#include "support/fake_file_store.h"
#include "window/editor_fixture.h"
#include "window/explorer.h"
#include "window/open_export.h"

namespace tb::window::testing {
namespace {

using fileio::NativeString;
using tb::testing::FakeFileStore;
namespace fs = std::filesystem;

sol::Bytes small_save(double n) {
  SolBuilder b(sol::AmfVersion::Amf0);
  b.name("n").amf0_number(n).end_variable();
  return b.file("game");
}

const fs::path kSave = "C:/Games/Saves/game.sol";
const fs::path kLocal = "C:/Users/p/AppData/Local";
const fs::path kBackups = "C:/Users/p/AppData/Local/TallowBrook/Backups";
const std::string kChanged = "磁盘上的存档已被其他程序修改（例如游戏写入了新进度）；按 Ctrl+R 重新载入";

class DiskTest : public EditorTest {
 protected:
  DiskTest() {
    editor.state.files = &files;
    files.env["LOCALAPPDATA"] = kLocal.native();
    files.env["SystemRoot"] = fileio::ascii_native("C:\\Windows");
    files.put(kSave, small_save(1));
    drop({kSave});
  }

  void activate() { send(Event{.control = ControlId::main_window, .type = EventType::Activated}); }
  // The game writes its own progress: other bytes, a later time.
  void game_writes(double n) { files.put(kSave, small_save(n)); }
  void edit(double n) { commit_bytes(small_save(n)); }
  void export_to(const fs::path& chosen) {
    view.dialog_results.push_back(chosen);
    click(ControlId::export_button);
  }
  [[nodiscard]] std::vector<NativeString> backups() const { return files.names(kBackups); }
  [[nodiscard]] static std::string exported_to(const fs::path& path) {
    return "已导出到 " + fileio::path_to_text(path);
  }

  FakeFileStore files;
};

// ---- The change on disk, told when the window becomes active ----

TEST_F(DiskTest, ActivationTellsOfAChangeOncePerChange) {
  ASSERT_EQ(status(), "存档已打开");
  activate();
  EXPECT_EQ(status(), "存档已打开");

  game_writes(2);
  activate();
  EXPECT_EQ(status(), kChanged);
  // Nothing else changes: the editor keeps what it read.
  EXPECT_EQ(std::get<double>(doc().nodes[0].payload), 1);
  EXPECT_FALSE(is_dirty(editor.state));

  // Said once: another activation with the same file says nothing new.
  set_status(editor, "别的消息");
  activate();
  EXPECT_EQ(status(), "别的消息");

  // A second write is a second change.
  game_writes(3);
  activate();
  EXPECT_EQ(status(), kChanged);

  // Put back as it was read (bytes and time): forgotten, so that the next
  // change is told again.
  files.put(kSave, small_save(1), editor.state.loaded->disk->stamp.write_time);
  set_status(editor, "别的消息");
  activate();
  EXPECT_EQ(status(), "别的消息");
  game_writes(4);
  activate();
  EXPECT_EQ(status(), kChanged);
}

TEST_F(DiskTest, ActivationTellsOfARemovedFileAndOfBytesWrittenWithinOneTick) {
  const std::uint64_t opened_time = files.write_time(kSave);
  // Same size, same time, other bytes.
  files.put(kSave, small_save(9), opened_time);
  activate();
  EXPECT_EQ(status(), kChanged);

  files.erase(kSave);
  set_status(editor, "别的消息");
  activate();
  EXPECT_EQ(status(), kChanged);
}

TEST_F(DiskTest, ActivationWithoutASaveOrWithAnUnreadableFileSaysNothing) {
  files.unstampable.insert(FakeFileStore::key(kSave));
  game_writes(2);
  activate();
  EXPECT_EQ(status(), "存档已打开");

  Editor empty(view);
  empty.state.files = &files;
  dispatch(empty, Event{.control = ControlId::main_window, .type = EventType::Activated});
  EXPECT_EQ(status(), "存档已打开");
}

// ---- Exporting over the open save's own file ----

TEST_F(DiskTest, OverwritingAChangedSaveAsksAndNoKeepsTheGamesProgress) {
  edit(5);
  game_writes(2);
  export_to(kSave);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "覆盖较新的存档？");
  EXPECT_EQ(view.questions[0].text, "磁盘上的存档在打开后已被其他程序修改。覆盖它会丢失那些修改。仍要覆盖吗？");
  EXPECT_EQ(files.bytes(kSave), small_save(2));
  EXPECT_TRUE(is_dirty(editor.state));
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_TRUE(backups().empty());
}

TEST_F(DiskTest, OverwritingAChangedSaveWithYesBacksUpTheGamesProgressFirst) {
  edit(5);
  game_writes(2);
  view.answers.push_back(true);
  export_to(kSave);
  EXPECT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(files.bytes(kSave), small_save(5));
  EXPECT_FALSE(is_dirty(editor.state));
  EXPECT_EQ(status(), exported_to(kSave) + "（原文件已备份）");
  ASSERT_EQ(backups(), std::vector<NativeString>{fileio::ascii_native("game.sol.20250314-092653-589.sol")});
  EXPECT_EQ(files.bytes(kBackups / backups()[0]), small_save(2));

  // The written file is the one now known: no change to tell, no question next time.
  activate();
  EXPECT_EQ(status(), exported_to(kSave) + "（原文件已备份）");
  edit(6);
  export_to(kSave);
  EXPECT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(files.bytes(kSave), small_save(6));
}

TEST_F(DiskTest, TheOwnFileIsRecognisedThroughAnotherSpelling) {
  edit(5);
  game_writes(2);
  export_to("c:\\GAMES\\saves\\.\\GAME.sol");
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "覆盖较新的存档？");
  EXPECT_EQ(files.bytes(kSave), small_save(2));
}

TEST_F(DiskTest, AnUnchangedSaveIsOverwrittenWithoutAQuestionAndBackedUp) {
  edit(5);
  export_to(kSave);
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(files.bytes(kSave), small_save(5));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(files.bytes(kBackups / backups()[0]), small_save(1));
}

TEST_F(DiskTest, AnotherFileIsNeverAskedAboutEvenWhenTheSaveChanged) {
  game_writes(2);
  export_to("C:/Games/Saves/copy.sol");
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(files.bytes("C:/Games/Saves/copy.sol"), small_save(1));
  // A new file replaces nothing: no backup, and no backup folder either.
  EXPECT_EQ(status(), exported_to("C:/Games/Saves/copy.sol"));
  EXPECT_FALSE(files.has(kBackups));
  // The open save's file is still the changed one.
  activate();
  EXPECT_EQ(status(), kChanged);
}

// ---- Backups ----

TEST_F(DiskTest, ABackupThatFailsStopsTheExportAndLeavesTheDestination) {
  files.put("D:/other.sol", {1, 2, 3});
  edit(5);
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string status;
  };
  const Case cases[] = {
      {"no LOCALAPPDATA", [this] { files.env.erase("LOCALAPPDATA"); }, "无法备份原文件：未设置环境变量 LOCALAPPDATA"},
      {"no backup folder", [this] { files.no_new_folders.insert(FakeFileStore::key(kBackups)); },
       "无法备份原文件：拒绝访问。"},
      {"destination unreadable", [this] { files.unreadable.insert(FakeFileStore::key("D:/other.sol")); },
       "无法备份原文件：拒绝访问。 (os error 5)"},
  };
  for (const Case& c : cases) {
    files.env["LOCALAPPDATA"] = kLocal.native();
    files.no_new_folders.clear();
    files.unreadable.clear();
    c.plant();
    export_to("D:/other.sol");
    EXPECT_EQ(status(), c.status) << c.what;
    EXPECT_EQ(files.bytes("D:/other.sol"), (sol::Bytes{1, 2, 3})) << c.what;
    EXPECT_TRUE(is_dirty(editor.state)) << c.what;
  }
  EXPECT_TRUE(backups().empty());
}

TEST_F(DiskTest, AFailedWriteKeepsTheBackupAndPrunesNothing) {
  for (int i = 0; i < 20; ++i) {
    files.put(kBackups / fileio::backup_file_name(fileio::ascii_native("game.sol"), {2024, 1, 1, 0, 0, 0, i}, 0),
              {1}, i + 1);
  }
  files.unwritable.insert(FakeFileStore::key(kSave));
  edit(5);
  export_to(kSave);
  EXPECT_TRUE(status().starts_with("无法导出存档：")) << status();
  EXPECT_EQ(files.bytes(kSave), small_save(1));
  EXPECT_EQ(backups().size(), 21u);

  // Written at last: the oldest of the twenty-one goes.
  files.unwritable.clear();
  export_to(kSave);
  EXPECT_EQ(status(), exported_to(kSave) + "（原文件已备份）");
  const std::vector<NativeString> kept = backups();
  EXPECT_EQ(kept.size(), 20u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), fileio::ascii_native("game.sol.20240101-000000-000.sol")), 0);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), fileio::ascii_native("game.sol.20240101-000000-001.sol")), 0);
}

TEST_F(DiskTest, AFolderOrAMissingFileAtTheDestinationNeedsNoBackup) {
  files.folder("C:/Games/Saves/taken.sol");
  export_to("C:/Games/Saves/taken.sol");
  EXPECT_TRUE(status().starts_with("无法导出存档：")) << status();
  EXPECT_FALSE(files.has(kBackups));
}

// ---- Reloading and the backup folder ----

TEST_F(DiskTest, ReloadingTakesUpWhatTheGameWrote) {
  game_writes(2);
  activate();
  reload_save(editor);
  EXPECT_EQ(std::get<double>(doc().nodes[0].payload), 2);
  EXPECT_EQ(status(), "存档已打开");
  activate();
  EXPECT_EQ(status(), "存档已打开");

  // Unexported changes are asked about first; No keeps them.
  edit(7);
  game_writes(3);
  reload_save(editor);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "放弃未保存修改？");
  EXPECT_EQ(std::get<double>(doc().nodes[0].payload), 7);
  view.answers.push_back(true);
  reload_save(editor);
  EXPECT_EQ(std::get<double>(doc().nodes[0].payload), 3);
  EXPECT_FALSE(is_dirty(editor.state));
}

TEST_F(DiskTest, TheBackupFolderOpensInExplorerAndIsMadeWhenMissing) {
  show_backup_folder(editor);
  EXPECT_TRUE(files.is_directory_following_links(kBackups.native()));
  ASSERT_EQ(view.processes.size(), 1u);
  EXPECT_EQ(view.processes[0].program.native(), fileio::ascii_native("C:\\Windows\\explorer.exe"));
  EXPECT_EQ(view.processes[0].command_line,
            fileio::ascii_native("\"C:\\Windows\\explorer.exe\" C:\\Users\\p\\AppData\\Local\\TallowBrook\\Backups"));

  files.env.erase("LOCALAPPDATA");
  show_backup_folder(editor);
  EXPECT_EQ(status(), "无法打开目录：未设置环境变量 LOCALAPPDATA");
  files.env["LOCALAPPDATA"] = fileio::ascii_native("C:/blocked");
  files.no_new_folders.insert(FakeFileStore::key("C:/blocked/TallowBrook/Backups"));
  show_backup_folder(editor);
  EXPECT_EQ(status(), "无法打开目录：拒绝访问。");
  EXPECT_EQ(view.processes.size(), 1u);
}

// ---- Explorer's argument ----

TEST(ExplorerArgument, SlashesBecomeBackslashesAndLongPathsTheirShortForm) {
  FakeFileStore files;
  const auto n = [](std::string_view s) { return fileio::ascii_native(s); };
  EXPECT_EQ(explorer_argument(files, n("C:\\R/Macromedia/Flash Player/#SharedObjects/site")),
            n("C:\\R\\Macromedia\\Flash Player\\#SharedObjects\\site"));
  EXPECT_EQ(explorer_argument(files, n("\\\\server\\share/x")), n("\\\\server\\share\\x"));

  std::string deep = "C:\\Saves";
  while (deep.size() < 300) deep += "\\a rather long folder name";
  files.short_forms[FakeFileStore::key(n(deep))] = n("C:\\Saves\\ARATHE~1\\ARATHE~1");
  EXPECT_EQ(explorer_argument(files, n(deep)), n("C:\\Saves\\ARATHE~1\\ARATHE~1"));
  // Without a short form it stays whole: Explorer may still take it where the system allows long paths.
  files.short_forms.clear();
  EXPECT_EQ(explorer_argument(files, n(deep)), n(deep));
}

}  // namespace
}  // namespace tb::window::testing
