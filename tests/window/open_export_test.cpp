/*
 * Checks how the editor opens and exports saves by driving its controls and then looking at its
 * state, the status text and the files on disk. A test queues answers and dialog results in the
 * view first, then drops a file or clicks, because the queued items are used up while that action
 * runs. A question with no queued answer counts as no, and a dialog with no queued result counts
 * as cancelled. Most cases start from a save with n = 1 edited to n = 2, so unexported changes are
 * at stake. The two fixtures hold that starting point for failed opens and for exports.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fileio/file_io.h"
#include "window/editor_fixture.h"
#include "window/open_export.h"

namespace tb::window::testing {
namespace {

using sol::AmfVersion;
namespace fs = std::filesystem;

// Gives three nodes: n at index 0, obj at index 1 and k inside obj. Different arguments give
// documents that differ only in the number, which lets a test tell the opened content from the
// edited one.
sol::Bytes small_save(double n) {
  SolBuilder b(AmfVersion::Amf0);
  b.name("n").amf0_number(n).end_variable();
  b.name("obj").amf0_object().name("k").amf0_number(1).amf0_object_end().end_variable();
  return b.file("game");
}

// Binary mode keeps line-ending translation from altering the bytes on Windows. A file that cannot
// be opened yields an empty result, which then fails the comparison with a real save.
sol::Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return sol::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Directory iteration has no guaranteed order, so the names are sorted before being compared.
// Subfolders are listed by name but not entered.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SolExtension, LooksAtTheLastDotOfTheFinalComponent) {
  struct Case {
    const char* path;
    bool sol;
  };
  // A dot that opens the final component starts no extension, so \".sol\" is refused, while
  // \"..sol\" passes because its last dot has another character before it. In \"dir.sol/save\" the
  // dot belongs to the folder and does not count.
  const Case cases[] = {
      {"save.sol", true},      {"save.SOL", true},       {"a.Sol", true},        {"dir/x.tar.sol", true},
      {"..sol", true},         {".sol", false},          {"save.sol.bak", false}, {"save.solx", false},
      {"save.so", false},      {"save", false},          {"save.", false},       {"dir.sol/save", false},
      {"dir/.sol", false},     {"", false},              {"dir/", false},        {"save.s0l", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fileio::has_sol_extension(c.path), c.sol) << c.path;
}

// ---- Opening ----

TEST_F(EditorTest, OpeningReportsAndResetsTheBrowsingPosition) {
  open(small_save(1));
  EXPECT_EQ(status(), "存档已打开");
  // Moves the sorting, mode, folder, selection and search away from their starting values, so that
  // the checks after the second open can tell what is reset from what is kept.
  click_column(2);
  click(ControlId::dir_mode_button);
  click_column(1);
  enter(1);
  select_item(0);
  type_search("k");
  // Index 1 is obj. Without this guard the later nullopt check could pass simply because no folder
  // had been entered.
  ASSERT_EQ(editor.state.current_dir, 1u);

  open(small_save(2), "second.sol");
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_EQ(editor.state.loaded->path, folder() / "second.sol");
  EXPECT_EQ(editor.state.current_dir, std::nullopt);
  EXPECT_EQ(editor.state.selected, std::nullopt);
  EXPECT_EQ(editor.state.page, 0u);
  EXPECT_EQ(view.text(ControlId::search_box), "");
  // The mode and both sort orders outlive the open: column 2 was clicked before switching modes
  // and column 1 after it, and each mode keeps its own entry.
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::Directory);
  EXPECT_EQ(editor.state.sort_states[0], (SortState{2, true}));
  EXPECT_EQ(editor.state.sort_states[1], (SortState{1, true}));
  // The count includes nested values: n, obj and obj's k make 3.
  EXPECT_EQ(view.text(ControlId::info_label), "second.sol · AMF0 · game · 3 个变量");
}

TEST_F(EditorTest, OpeningASaveWithAWrongLengthFieldSaysSo) {
  sol::Bytes bytes = small_save(1);
  // Byte 5 is the lowest byte of the big-endian length at offsets 2 to 5, so flipping its last bit
  // puts the length off by exactly one. The save still opens, with a notice.
  bytes[5] ^= 0x01;
  open(bytes);
  EXPECT_TRUE(editor.state.loaded);
  EXPECT_EQ(status(), "原存档的文件头长度与实际大小不同");
}

class FailedOpenTest : public EditorTest {
 protected:
  void SetUp() override {
    open(small_save(1));
    commit_bytes(small_save(2));
    ASSERT_TRUE(is_dirty(editor.state));
    view.answers.push_back(true);  // discard the unexported change
  }
  // The payload must be 2, the edited value; finding 1 would mean the edit was lost although the
  // path still matched.
  void expect_previous_save_kept() {
    ASSERT_TRUE(editor.state.loaded);
    EXPECT_EQ(editor.state.loaded->path, folder() / "game.sol");
    EXPECT_TRUE(is_dirty(editor.state));
    EXPECT_EQ(editor.state.session.undo_history().size(), 1u);
    EXPECT_EQ(std::get<double>(doc().nodes()[0].payload), 2);
  }
};

TEST_F(FailedOpenTest, MissingFile) {
  drop({folder() / "missing.sol"});
  EXPECT_TRUE(status().starts_with("无法读取存档：")) << status();
  // The text between the prefix and the closing bracket depends on the system, so only the two
  // ends are compared.
  EXPECT_TRUE(status().ends_with(")")) << status();
  expect_previous_save_kept();
}

TEST_F(FailedOpenTest, NotASaveShowsTheDecoderMessage) {
  drop({write_file("notes.txt", {'h', 'e', 'l', 'l', 'o'})});
  EXPECT_EQ(status(), "这不是 Flash SOL 存档（位置 0x2）");
  expect_previous_save_kept();
}

TEST_F(FailedOpenTest, FileAboveThe32MBLimit) {
  const fs::path big = folder() / "big.sol";
  std::ofstream(big).put('x');
  // One byte over the limit is the smallest size that must be refused. The stream above is a
  // temporary, closed at the end of its statement, so the file already exists when it is grown.
  fs::resize_file(big, sol::kMaxSaveSize + 1);
  drop({big});
  EXPECT_EQ(status(), "存档超过 32 MB 上限");
  expect_previous_save_kept();
}

TEST_F(EditorTest, DiscardQuestionAnsweredNoKeepsEverything) {
  open(small_save(1));
  commit_bytes(small_save(2));
  const std::string before = status();
  const fs::path other = write_file("other.sol", small_save(3));

  // No answer is queued, so the question is taken as refused and the status must not change
  // either.
  drop({other});
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "放弃未保存修改？");
  EXPECT_EQ(view.questions[0].text, "当前存档还有未导出的修改。要打开另一个存档吗？");
  EXPECT_EQ(status(), before);
  EXPECT_EQ(editor.state.loaded->path, folder() / "game.sol");
  EXPECT_EQ(editor.state.session.undo_history().size(), 1u);
  EXPECT_TRUE(is_dirty(editor.state));

  view.answers.push_back(true);
  drop({other});
  EXPECT_EQ(editor.state.loaded->path, other);
  EXPECT_FALSE(is_dirty(editor.state));
}

TEST_F(EditorTest, NoDiscardQuestionAfterUndoingBackToTheOpenedContent) {
  open(small_save(1));
  commit_bytes(small_save(2));
  // Undo brings back the opened content, so nothing would be lost and the next open goes ahead
  // without asking.
  click(ControlId::undo_button);
  open(small_save(3), "other.sol");
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(editor.state.loaded->path, folder() / "other.sol");
}

// ---- Exporting ----

class ExportTest : public EditorTest {
 protected:
  void SetUp() override {
    open(small_save(1));
    commit_bytes(small_save(2));
    // Taken after the commit, so an export that wrote the opened bytes instead of the edited ones
    // would fail.
    expected_ = doc().bytes();
  }
  void export_to(fs::path chosen) {
    // The result has to be queued before the click, which is what opens the dialog.
    view.dialog_results.push_back(std::move(chosen));
    click(ControlId::export_button);
  }
  sol::Bytes expected_;
};

TEST_F(ExportTest, NamesTheDestinationAndWritesTheCurrentBytes) {
  struct Case {
    const char* chosen;
    const char* written;
  };
  // The extension is added, not swapped: \"save.txt\" becomes \"save.txt.sol\". \"SAVE.SOL\"
  // already counts and keeps its case, and \".sol\" has no extension, so it becomes \".sol.sol\".
  const Case cases[] = {
      {"save", "save.sol"},
      {"save.txt", "save.txt.sol"},
      {"SAVE.SOL", "SAVE.SOL"},
      {".sol", ".sol.sol"},
  };
  for (const Case& c : cases) {
    const fs::path written = folder() / c.written;
    // On a file system that ignores case, SAVE.SOL replaces save.sol, which
    // is first copied to the backups.
    const bool replaced = fs::exists(written);
    // Once this returns the file exists in every case, so whether it replaced something had to be
    // read beforehand.
    export_to(folder() / c.chosen);
    EXPECT_EQ(read_all(written), expected_) << c.chosen;
    EXPECT_EQ(status(), "已导出到 " + written.string() + (replaced ? "（原文件已备份）" : ""));
    EXPECT_FALSE(is_dirty(editor.state));
    commit_bytes(small_save(2));  // dirty again for the next case
    expected_ = doc().bytes();
  }
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(view.dialogs.back().kind, FileDialogKind::SaveFile);
  EXPECT_EQ(view.dialogs.back().title, "另存为 .sol 存档");
  // Export does not re-point the editor.
  EXPECT_EQ(editor.state.loaded->path, folder() / "game.sol");
}

// The name chosen in the dialog is the very name written, unlike the appended case below, where
// the user never saw the final name.
TEST_F(ExportTest, ChosenSolNameIsReplacedWithoutAQuestion) {
  write_file("keep.sol", {1, 2, 3});
  export_to(folder() / "keep.sol");
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(read_all(folder() / "keep.sol"), expected_);
}

TEST_F(ExportTest, AppendedNameThatExistsAsksBeforeReplacing) {
  write_file("save.sol", {1, 2, 3});
  export_to(folder() / "save");
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "替换文件？");
  EXPECT_EQ(view.questions[0].text, (folder() / "save.sol").string());
  EXPECT_EQ(read_all(folder() / "save.sol"), (sol::Bytes{1, 2, 3}));
  EXPECT_TRUE(is_dirty(editor.state));
  // Still the message from the commit in SetUp: a refused replacement reports nothing.
  EXPECT_EQ(status(), "已应用修改");

  view.answers.push_back(true);
  export_to(folder() / "save");
  EXPECT_EQ(read_all(folder() / "save.sol"), expected_);
  EXPECT_FALSE(is_dirty(editor.state));
}

#ifndef _WIN32
// Symbolic links need privileges on Windows; the rule is the same there.
TEST_F(ExportTest, AppendedNameThatIsADanglingLinkCountsAsExisting) {
  // The error_code overload turns a failure into a readable assertion instead of an exception. The
  // link's target does not exist, so a check that follows links would report the name as free and
  // no question would appear.
  std::error_code ec;
  fs::create_symlink(folder() / "nowhere", folder() / "link.sol", ec);
  ASSERT_FALSE(ec) << ec.message();
  export_to(folder() / "link");
  EXPECT_EQ(view.questions.size(), 1u);
  EXPECT_TRUE(is_dirty(editor.state));
}
#endif

TEST_F(ExportTest, FolderAtTheAppendedNameFailsAndLeavesNoTemporaryFile) {
  fs::create_directory(folder() / "save.sol");
  fs::create_directory(folder() / "save.sol" / "inside");  // a non-empty folder cannot be replaced
  // Agreeing to the replacement is needed to get as far as the write, which is the step meant to
  // fail here.
  view.answers.push_back(true);
  export_to(folder() / "save");
  EXPECT_EQ(view.questions.size(), 1u);
  EXPECT_TRUE(status().starts_with("无法导出存档：")) << status();
  EXPECT_GT(status().size(), std::string("无法导出存档：").size());
  EXPECT_TRUE(is_dirty(editor.state));
  EXPECT_TRUE(fs::is_directory(folder() / "save.sol" / "inside"));
  // Only the opened save and the blocking folder may remain; a leftover staged file would show up
  // as a further name.
  EXPECT_EQ(folder_entries(folder()), (std::vector<std::string>{"game.sol", "save.sol"}));
}

TEST_F(ExportTest, MissingDestinationFolderFails) {
  // The name already ends in .sol, so no question comes first. The failure shows that export does
  // not create the missing folder.
  export_to(folder() / "no-such-folder" / "save.sol");
  EXPECT_TRUE(status().starts_with("无法导出存档：")) << status();
  EXPECT_TRUE(is_dirty(editor.state));
}

TEST_F(ExportTest, CancelledOrFailedDialog) {
  const std::string before = status();
  click(ControlId::export_button);  // no result queued: cancelled
  EXPECT_EQ(status(), before);
  EXPECT_TRUE(is_dirty(editor.state));

  // A failed dialog differs from a cancelled one: its own message becomes the status, though
  // neither writes a file or clears the unexported change.
  view.dialog_results.push_back(DialogFailed{"对话框失败"});
  click(ControlId::export_button);
  EXPECT_EQ(status(), "对话框失败");
  EXPECT_TRUE(is_dirty(editor.state));
  EXPECT_EQ(folder_entries(folder()), (std::vector<std::string>{"game.sol"}));
}

TEST_F(ExportTest, AfterExportOpeningAnotherSaveDoesNotAsk) {
  // Writes out.sol and leaves the document with no unexported change, which is why the open that
  // follows has nothing to ask about.
  export_to(folder() / "out");
  open(small_save(5), "other.sol");
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(editor.state.loaded->path, folder() / "other.sol");
}

TEST_F(EditorTest, ExportWithoutASaveDoesNothing) {
  view.dialog_results.push_back(folder() / "out.sol");
  click(ControlId::export_button);
  // The queued result would have been accepted had a dialog opened, so the empty list shows that
  // the click stopped before that point.
  EXPECT_TRUE(view.dialogs.empty());
  EXPECT_FALSE(fs::exists(folder() / "out.sol"));
}

}  // namespace
}  // namespace tb::window::testing
