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

// Workers handed to the thread starter, not yet run.
std::vector<std::function<void()>>& workers() {
  static std::vector<std::function<void()>> pending;
  return pending;
}

bool queue_worker(std::function<void()> work) {
  workers().push_back(std::move(work));
  return true;
}

bool refuse_worker(std::function<void()>) { return false; }

class DiskTest : public EditorTest {
 protected:
  DiskTest() {
    workers().clear();
    editor.state.disk_check.start_worker = &queue_worker;
    editor.state.files = &files;
    files.env["LOCALAPPDATA"] = kLocal.native();
    files.env["SystemRoot"] = fileio::ascii_native("C:\\Windows");
    files.put(kSave, small_save(1));
    drop({kSave});
  }

  ~DiskTest() override { workers().clear(); }

  // The program becomes active again: size and time are read at once,
  // nothing is hashed on the window thread, and a worker's hash, when one is
  // wanted, comes back through its notice.
  void activate() {
    become_active();
    run_workers();
  }
  void become_active() {
    const int hashed = files.hashes;
    send(Event{.control = ControlId::main_window, .type = EventType::Activated});
    EXPECT_EQ(files.hashes, hashed) << "hashed on the window thread";
  }
  // Every waiting worker runs to its end; then its notice reaches the window.
  void run_workers() {
    while (!workers().empty()) {
      std::vector<std::function<void()>> running = std::move(workers());
      workers().clear();
      for (auto& work : running) work();
      for (std::size_t i = 0; i < running.size(); ++i) disk_notice();
    }
  }
  void disk_notice() { send(Event{.control = ControlId::disk_notice, .type = EventType::Notice}); }
  // The game writes its own progress: other bytes, a later time.
  void game_writes(double n) { files.put(kSave, small_save(n)); }
  void edit(double n) { commit_bytes(small_save(n)); }
  void export_to(const fs::path& chosen) {
    view.dialog_results.push_back(chosen);
    click(ControlId::export_button);
  }
  // The backups of the open save, by name (its folder's record left out).
  [[nodiscard]] std::vector<NativeString> backups() const { return backups_of(kSave); }
  [[nodiscard]] std::vector<NativeString> backups_of(const fs::path& original) const {
    std::vector<NativeString> names = files.names(folder_of(original));
    std::erase(names, fileio::original_record_name().native());
    return names;
  }
  [[nodiscard]] fs::path folder_of(const fs::path& original) const {
    return *fileio::backup_folder_of(files, original);
  }
  // The bytes of every file in the backup store.
  [[nodiscard]] std::vector<sol::Bytes> stored() const {
    std::vector<sol::Bytes> out;
    for (const NativeString& folder : files.names(kBackups)) {
      for (const NativeString& name : files.names(kBackups / folder)) out.push_back(files.bytes(kBackups / folder / name));
    }
    return out;
  }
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
  EXPECT_EQ(std::get<double>(doc().nodes()[0].payload), 1);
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

TEST_F(DiskTest, ActivationReadsOnlySizeAndTimeAndHashesOnAWorker) {
  // Other bytes of the same size: only the worker can tell.
  game_writes(2);
  files.hashes = 0;
  become_active();
  ASSERT_EQ(workers().size(), 1u);
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_TRUE(editor.state.disk_check.running);
  // The worker reads the file (not the window thread), and its notice tells.
  workers()[0]();
  EXPECT_EQ(files.hashes, 1);
  EXPECT_EQ(status(), "存档已打开");
  workers().clear();
  disk_notice();
  EXPECT_EQ(status(), kChanged);
  EXPECT_FALSE(editor.state.disk_check.running);

  // Another size, or no file at all, is told at once: no worker at all.
  files.put(kSave, sol::Bytes(small_save(1).size() + 3, 0));
  set_status(editor, "别的消息");
  files.hashes = 0;
  become_active();
  EXPECT_TRUE(workers().empty());
  EXPECT_EQ(status(), kChanged);
  files.erase(kSave);
  set_status(editor, "别的消息");
  become_active();
  EXPECT_TRUE(workers().empty());
  EXPECT_EQ(status(), kChanged);
  EXPECT_EQ(files.hashes, 0);
}

TEST_F(DiskTest, AGameRewritingTheSameBytesIsNoChange) {
  // The same progress again, at a later time.
  files.put(kSave, small_save(1));
  const std::uint64_t rewritten = files.write_time(kSave);
  activate();
  EXPECT_EQ(status(), "存档已打开");
  // Known by its new time from now on: exporting over it asks nothing.
  EXPECT_EQ(editor.state.loaded->disk->stamp.write_time, rewritten);
  edit(5);
  export_to(kSave);
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(files.bytes(kSave), small_save(5));
  EXPECT_EQ(status(), exported_to(kSave) + "（原文件已备份）");

  // Other bytes after that are a change again.
  game_writes(3);
  activate();
  EXPECT_EQ(status(), kChanged);
  // Written back as the editor knows it, under yet another time: forgotten,
  // so the next change is told again.
  files.put(kSave, small_save(5));
  set_status(editor, "别的消息");
  activate();
  EXPECT_EQ(status(), "别的消息");
  game_writes(4);
  activate();
  EXPECT_EQ(status(), kChanged);
}

TEST_F(DiskTest, AnExportOverTheSameBytesUnderANewTimeAsksNothing) {
  // No activation in between: the export looks at the bytes itself.
  files.put(kSave, small_save(1));
  edit(5);
  export_to(kSave);
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(files.bytes(kSave), small_save(5));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(files.bytes(folder_of(kSave) / backups()[0]), small_save(1));
}

TEST_F(DiskTest, AHashOfAFileKnownNoLongerIsDropped) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::string status;
  };
  const Case cases[] = {
      // The export wrote the file and knows it anew: what the worker read is stale.
      {"exported over it", [this] { edit(7); export_to(kSave); }, exported_to(kSave) + "（原文件已备份）"},
      {"read again", [this] { reload_save(editor); }, "存档已打开"},
      {"another save opened",
       [this] {
         files.put("C:/Games/other.sol", small_save(8));
         drop({"C:/Games/other.sol"});
       },
       "存档已打开"},
  };
  for (const Case& c : cases) {
    reload_save(editor);
    edit(50);
    view.answers.assign(2, true);
    game_writes(2);
    become_active();
    ASSERT_EQ(workers().size(), 1u) << c.what;
    c.meanwhile();
    view.answers.clear();
    workers()[0]();
    workers().clear();
    disk_notice();
    EXPECT_EQ(status(), c.status) << c.what;
    EXPECT_FALSE(editor.state.disk_check.running) << c.what;
    drop({kSave});
  }
}

TEST_F(DiskTest, AnActivationWhileTheWorkerRunsLooksAgainAfterIt) {
  become_active();
  ASSERT_EQ(workers().size(), 1u);
  // The worker has read the unchanged file; then the game writes and the
  // user switches away and back.
  workers()[0]();
  workers().clear();
  game_writes(2);
  become_active();
  EXPECT_TRUE(workers().empty());  // one worker at a time
  disk_notice();
  EXPECT_EQ(status(), "存档已打开");
  ASSERT_EQ(workers().size(), 1u);  // the second look
  run_workers();
  EXPECT_EQ(status(), kChanged);
}

TEST_F(DiskTest, TheWorkersNoticeDuringAQuestionIsTakenAfterIt) {
  game_writes(2);
  become_active();
  ASSERT_EQ(workers().size(), 1u);
  workers()[0]();
  workers().clear();
  // The notice comes while the reload asks about unexported changes.
  edit(5);
  std::vector<std::string> seen;
  view.during_modal = [&] {
    disk_notice();
    seen.push_back(status());
  };
  run_held(editor, [&] { reload_save(editor); });  // Ctrl+R, answered No
  view.during_modal = nullptr;
  EXPECT_EQ(seen, std::vector<std::string>{"已应用修改"});
  // Taken once the question was over; nothing waits any more.
  EXPECT_EQ(status(), kChanged);
  EXPECT_FALSE(editor.state.disk_check.running);
  EXPECT_FALSE(editor.queued_disk_notice);
  EXPECT_TRUE(is_dirty(editor.state));
}

TEST_F(DiskTest, WithoutAWorkerNothingIsToldAndTheNextActivationTriesAgain) {
  game_writes(2);
  editor.state.disk_check.start_worker = &refuse_worker;
  become_active();
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_FALSE(editor.state.disk_check.running);
  editor.state.disk_check.start_worker = &queue_worker;
  activate();
  EXPECT_EQ(status(), kChanged);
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
  ASSERT_EQ(backups(), std::vector<NativeString>{fileio::ascii_native("game.sol.20250314-092653-589.1.sol")});
  EXPECT_EQ(files.bytes(folder_of(kSave) / backups()[0]), small_save(2));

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
  EXPECT_EQ(files.bytes(folder_of(kSave) / backups()[0]), small_save(1));
  // Nothing is left beside the save.
  EXPECT_EQ(files.names(kSave.parent_path()), std::vector<NativeString>{fileio::ascii_native("game.sol")});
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
      {"no backup folder", [this] { files.no_new_folders.insert(FakeFileStore::key(folder_of("D:/other.sol"))); },
       "无法备份原文件：拒绝访问。"},
      {"no record of the original",
       [this] {
         files.unwritable.insert(FakeFileStore::key(folder_of("D:/other.sol") / fileio::original_record_name()));
       },
       "无法备份原文件：拒绝访问。 (os error 5)"},
  };
  for (const Case& c : cases) {
    files.env["LOCALAPPDATA"] = kLocal.native();
    files.no_new_folders.clear();
    files.unwritable.clear();
    c.plant();
    export_to("D:/other.sol");
    EXPECT_EQ(status(), c.status) << c.what;
    EXPECT_EQ(files.bytes("D:/other.sol"), (sol::Bytes{1, 2, 3})) << c.what;
    EXPECT_TRUE(is_dirty(editor.state)) << c.what;
  }
  EXPECT_TRUE(backups_of("D:/other.sol").empty());
  EXPECT_EQ(files.names("D:/"), std::vector<NativeString>{fileio::ascii_native("other.sol")});
}

TEST_F(DiskTest, AFailedWriteMakesNoBackupAndPrunesNothing) {
  for (int i = 0; i < 20; ++i) {
    edit(10 + i);
    export_to(kSave);
  }
  ASSERT_EQ(backups().size(), 20u);
  const NativeString oldest = backups_of(kSave)[0];
  files.unwritable.insert(FakeFileStore::key(kSave));
  edit(5);
  export_to(kSave);
  EXPECT_TRUE(status().starts_with("无法导出存档：")) << status();
  EXPECT_EQ(files.bytes(kSave), small_save(29));
  EXPECT_EQ(backups().size(), 20u);

  // Written at last: the oldest of the twenty-one goes.
  files.unwritable.clear();
  export_to(kSave);
  EXPECT_EQ(status(), exported_to(kSave) + "（原文件已备份）");
  const std::vector<NativeString> kept = backups();
  EXPECT_EQ(kept.size(), 20u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), oldest), 0);
}

TEST_F(DiskTest, ASaveWithA240CharacterNameIsExportedAndBackedUp) {
  // No backup name of the whole file name and its stamp fits in 255 units.
  const fs::path save = fs::path("C:/Games/Saves") / (std::string(236, 'q') + ".sol");
  files.put(save, small_save(1));
  drop({save});
  edit(5);
  export_to(save);
  EXPECT_EQ(status(), exported_to(save) + "（原文件已备份）");
  EXPECT_EQ(files.bytes(save), small_save(5));
  const std::vector<NativeString> made = backups_of(save);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].size(), fileio::kMaxNameLength);
  EXPECT_TRUE(made[0].ends_with(fileio::ascii_native(".20250314-092653-589.1.sol")));
  EXPECT_EQ(files.bytes(folder_of(save) / made[0]), small_save(1));
}

TEST_F(DiskTest, AFolderOrAMissingFileAtTheDestinationNeedsNoBackup) {
  files.folder("C:/Games/Saves/taken.sol");
  export_to("C:/Games/Saves/taken.sol");
  EXPECT_TRUE(status().starts_with("无法导出存档：")) << status();
  EXPECT_FALSE(files.has(kBackups));
}

// ---- A game writing during an export ----

// The game writes its progress between any two steps the export takes on
// the disk (the question included): that version is never lost; it is in
// the save or in a backup, and a version the export cannot have seen is
// asked about before it is replaced.
TEST_F(DiskTest, AGameWriteBetweenAnyTwoStepsOfAnExportIsKept) {
  bool fired = true;
  for (int k = 0; fired; ++k) {
    const sol::Bytes ours = small_save(100 + k);
    const sol::Bytes games = small_save(1000 + k);
    edit(100 + k);
    int step = 0;
    fired = false;
    files.before_step = [&](std::string_view) {
      if (step++ == k) {
        fired = true;
        game_writes(1000 + k);
      }
    };
    const std::size_t asked = view.questions.size();
    view.answers.assign(4, true);
    export_to(kSave);
    files.before_step = nullptr;
    if (!fired) break;
    const std::vector<sol::Bytes> kept = stored();
    const bool in_store = std::find(kept.begin(), kept.end(), games) != kept.end();
    EXPECT_TRUE(files.bytes(kSave) == games || in_store) << "step " << k;
    // The export went ahead (every question answered Yes), or the game's
    // write came after the replace and is told at the next activation.
    if (files.bytes(kSave) == ours) {
      EXPECT_TRUE(in_store) << "step " << k;
      // A write after the first look at the file is asked about.
      EXPECT_LE(view.questions.size(), asked + 1) << "step " << k;
    } else {
      set_status(editor, "别的消息");
      activate();
      EXPECT_EQ(status(), kChanged) << "step " << k;
    }
    EXPECT_EQ(files.names(kSave.parent_path()), std::vector<NativeString>{fileio::ascii_native("game.sol")})
        << "step " << k;
    // Every question was about overwriting the newer save.
    for (std::size_t q = asked; q < view.questions.size(); ++q) {
      EXPECT_EQ(view.questions[q].caption, "覆盖较新的存档？") << "step " << k;
    }
    // Known again for the next round.
    reload_save(editor);
  }
  EXPECT_GT(files.names(kBackups).size(), 0u);
}

TEST_F(DiskTest, AWriteAfterTheQuestionIsAskedAboutAgain) {
  edit(5);
  game_writes(2);
  // The game writes once more while the new file is being written.
  files.before_step = [this](std::string_view what) {
    if (what == "stage") game_writes(3);
  };
  view.answers = {true, false};
  export_to(kSave);
  files.before_step = nullptr;
  ASSERT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(view.questions[1].caption, "覆盖较新的存档？");
  EXPECT_EQ(files.bytes(kSave), small_save(3));
  EXPECT_TRUE(is_dirty(editor.state));
  EXPECT_TRUE(backups().empty());
  EXPECT_EQ(files.names(kSave.parent_path()), std::vector<NativeString>{fileio::ascii_native("game.sol")});

  // Yes twice: the write the second question was about is the backup.
  files.before_step = [this](std::string_view what) {
    if (what == "stage") game_writes(4);
  };
  view.answers = {true, true};
  export_to(kSave);
  files.before_step = nullptr;
  EXPECT_EQ(view.questions.size(), 4u);
  EXPECT_EQ(files.bytes(kSave), small_save(5));
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(files.bytes(folder_of(kSave) / backups()[0]), small_save(4));
}

// ---- Reloading and the backup folder ----

TEST_F(DiskTest, ReloadingTakesUpWhatTheGameWrote) {
  game_writes(2);
  activate();
  reload_save(editor);
  EXPECT_EQ(std::get<double>(doc().nodes()[0].payload), 2);
  EXPECT_EQ(status(), "存档已打开");
  activate();
  EXPECT_EQ(status(), "存档已打开");

  // Unexported changes are asked about first; No keeps them.
  edit(7);
  game_writes(3);
  reload_save(editor);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "放弃未保存修改？");
  EXPECT_EQ(view.questions[0].text, "重新载入会丢失未导出的修改。仍要重新载入吗？");
  EXPECT_EQ(std::get<double>(doc().nodes()[0].payload), 7);
  view.answers.push_back(true);
  reload_save(editor);
  EXPECT_EQ(std::get<double>(doc().nodes()[0].payload), 3);
  EXPECT_FALSE(is_dirty(editor.state));
}

TEST_F(DiskTest, TheBackupFolderOpensInExplorerAndIsMadeWhenMissing) {
  // The open save's own folder, with the record of where the save is.
  show_backup_folder(editor);
  EXPECT_TRUE(files.is_directory_following_links(folder_of(kSave).native()));
  EXPECT_TRUE(files.has(folder_of(kSave) / fileio::original_record_name()));
  ASSERT_EQ(view.processes.size(), 1u);
  EXPECT_EQ(view.processes[0].program.native(), fileio::ascii_native("C:\\Windows\\explorer.exe"));
  const std::string folder_text = fileio::path_to_text(folder_of(kSave));
  EXPECT_EQ(view.processes[0].command_line,
            fileio::ascii_native("\"C:\\Windows\\explorer.exe\" \"C:\\Users\\p\\AppData\\Local\\TallowBrook\\Backups\\" +
                                 fs::path(folder_text).filename().string() + "\""));

  // Without a save: the whole store.
  Editor empty(view);
  empty.state.files = &files;
  show_backup_folder(empty);
  ASSERT_EQ(view.processes.size(), 2u);
  EXPECT_EQ(view.processes[1].command_line,
            fileio::ascii_native("\"C:\\Windows\\explorer.exe\" \"C:\\Users\\p\\AppData\\Local\\TallowBrook\\Backups\""));

  files.env.erase("LOCALAPPDATA");
  show_backup_folder(editor);
  EXPECT_EQ(status(), "无法打开目录：未设置环境变量 LOCALAPPDATA");
  files.env["LOCALAPPDATA"] = fileio::ascii_native("C:/blocked");
  files.no_new_folders.insert(FakeFileStore::key("C:/blocked/TallowBrook/Backups"));
  show_backup_folder(empty);
  EXPECT_EQ(status(), "无法打开目录：拒绝访问。");
  files.no_new_folders.insert(FakeFileStore::key(folder_of(kSave)));
  show_backup_folder(editor);
  EXPECT_EQ(status(), "无法打开目录：拒绝访问。");
  EXPECT_EQ(view.processes.size(), 2u);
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
  // Without a short form: the deepest folder above it whose path, or its
  // short form, fits; the status line says so.
  files.short_forms.clear();
  const ExplorerTarget target = explorer_target(files, n(deep));
  EXPECT_TRUE(target.ancestor);
  EXPECT_LT(target.argument.size(), 260u);
  EXPECT_TRUE(n(deep).starts_with(target.argument + n("\\")));
  EXPECT_GE(target.argument.size() + std::string("\\a rather long folder name").size(), 260u);
  const std::string up = deep.substr(0, deep.rfind('\\'));
  files.short_forms[FakeFileStore::key(n(up))] = n("C:\\Saves\\ARATHE~1");
  EXPECT_EQ(explorer_target(files, n(deep)).argument, n("C:\\Saves\\ARATHE~1"));
  EXPECT_FALSE(explorer_target(files, n("C:\\short")).ancestor);

  FakeView view;
  Editor editor(view);
  files.env["SystemRoot"] = n("C:\\Windows");
  files.short_forms.clear();
  start_explorer(editor, files, n(deep));
  ASSERT_EQ(view.processes.size(), 1u);
  EXPECT_EQ(view.text(ControlId::status_label),
            std::string(kExplorerAncestor) + fileio::path_to_text(fs::path(target.argument)));
}

}  // namespace
}  // namespace tb::window::testing
