#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "sol/detail/assembly.h"
#include "sol/detail/session_history.h"
#include "window/editor_fixture.h"

namespace tb::window::testing {
namespace {

using sol::AmfVersion;

// An AMF0 save "game" with the variables n (a number) and s (a string).
sol::Bytes number_save(double n) {
  SolBuilder b(AmfVersion::Amf0);
  b.name("n").amf0_number(n).end_variable();
  b.name("s").amf0_string("text").end_variable();
  return b.file("game");
}

double value_of_n(const sol::SolDocument& doc) { return std::get<double>(doc.nodes().at(0).payload); }

class RevisionTest : public EditorTest {
 protected:
  void SetUp() override {
    open(number_save(0));
    ASSERT_TRUE(editor.state.loaded);
  }
  void export_to(const std::string& name) {
    view.dialog_results.push_back(folder() / name);
    click(ControlId::export_button);
  }
  void close() { send(Event{.control = ControlId::main_window, .type = EventType::Close}); }
};

TEST_F(RevisionTest, OpenEditUndoIsCleanAndClosesWithoutAsking) {
  commit_bytes(number_save(1));
  EXPECT_TRUE(is_dirty(editor.state));
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_TRUE(view.enabled(ControlId::undo_button));

  click(ControlId::undo_button);
  EXPECT_FALSE(is_dirty(editor.state));
  EXPECT_EQ(status(), "已撤销上一步");
  EXPECT_EQ(value_of_n(doc()), 0);
  EXPECT_FALSE(view.enabled(ControlId::undo_button));

  close();
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(view.quits, 1);
}

TEST_F(RevisionTest, TwoEditsExportUndoIsDirtyAndCloseAsks) {
  commit_bytes(number_save(1));
  commit_bytes(number_save(2));
  export_to("out.sol");
  EXPECT_FALSE(is_dirty(editor.state));

  click(ControlId::undo_button);
  EXPECT_TRUE(is_dirty(editor.state));
  EXPECT_EQ(value_of_n(doc()), 1);

  close();  // answered No
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "关闭编辑器？");
  EXPECT_EQ(view.questions[0].text, "当前存档还有未导出的修改。要关闭编辑器吗？");
  EXPECT_EQ(view.quits, 0);
  EXPECT_TRUE(editor.state.loaded);

  view.answers.push_back(true);
  close();
  EXPECT_EQ(view.quits, 1);
}

TEST_F(RevisionTest, EditAfterUndoGetsAFreshRevision) {
  commit_bytes(number_save(1));
  const std::uint64_t first = editor.state.session.revision();
  click(ControlId::undo_button);
  commit_bytes(number_save(2));
  EXPECT_NE(editor.state.session.revision(), first);
  EXPECT_NE(editor.state.session.revision(), 0u);
  EXPECT_TRUE(is_dirty(editor.state));
  EXPECT_EQ(editor.state.session.revision_counter(), 2u);
}

TEST_F(RevisionTest, UndoingBackToTheExportedContentIsClean) {
  commit_bytes(number_save(1));
  export_to("out.sol");
  commit_bytes(number_save(2));
  EXPECT_TRUE(is_dirty(editor.state));
  click(ControlId::undo_button);
  EXPECT_FALSE(is_dirty(editor.state));
}

TEST_F(RevisionTest, NineteenEditsKeepEighteenSnapshots) {
  for (int i = 1; i <= 19; ++i) commit_bytes(number_save(i));
  EXPECT_EQ(editor.state.session.undo_history().size(), 18u);
  for (int i = 0; i < 18; ++i) {
    EXPECT_TRUE(view.enabled(ControlId::undo_button)) << i;
    click(ControlId::undo_button);
  }
  EXPECT_FALSE(view.enabled(ControlId::undo_button));
  EXPECT_EQ(value_of_n(doc()), 1);  // the content after the first edit
  EXPECT_TRUE(is_dirty(editor.state));

  const std::string before = status();
  click(ControlId::undo_button);  // empty history: nothing happens
  EXPECT_EQ(value_of_n(doc()), 1);
  EXPECT_EQ(status(), before);
}

TEST_F(RevisionTest, SnapshotThatDoesNotDecodeIsDroppedWithTheDecoderMessage) {
  commit_bytes(number_save(1));
  const std::uint64_t revision = editor.state.session.revision();
  sol::detail::SessionHistory::keep_snapshot(editor.state.session, UndoSnapshot{{0x01, 0x02}, 77});
  const int clears = view.list(ControlId::var_list).clears;

  click(ControlId::undo_button);
  EXPECT_EQ(status(), "这不是 Flash SOL 存档（位置 0x2）");
  EXPECT_EQ(editor.state.session.undo_history().size(), 1u);
  EXPECT_EQ(editor.state.session.revision(), revision);
  EXPECT_EQ(value_of_n(doc()), 1);
  EXPECT_EQ(view.list(ControlId::var_list).clears, clears);  // nothing redrawn
}

TEST_F(RevisionTest, OpeningAnotherSaveEmptiesTheHistoryButKeepsTheCounter) {
  commit_bytes(number_save(1));
  view.answers.push_back(true);  // discard the unexported change
  open(number_save(5), "other.sol");
  EXPECT_TRUE(editor.state.session.undo_history().empty());
  EXPECT_EQ(editor.state.session.revision(), 0u);
  EXPECT_EQ(editor.state.session.revision_counter(), 1u);
  commit_bytes(number_save(6));
  EXPECT_EQ(editor.state.session.revision(), 2u);
}

// ---- The 96 MiB bound, with synthetic images of the largest save ----

sol::SolDocument synthetic_document(std::size_t size, std::uint8_t fill) {
  sol::SolDocument doc;
  sol::detail::DocumentAssembly::set_bytes(doc, sol::Bytes(size, fill));
  return doc;
}

TEST(UndoTrim, KeepsAtMostEighteenSnapshotsAnd96MiB) {
  struct Case {
    std::vector<std::uint64_t> sizes;  // oldest first
    std::size_t kept;
  };
  const Case cases[] = {
      {std::vector<std::uint64_t>(18, 10), 18},
      {std::vector<std::uint64_t>(19, 10), 18},
      {{33'554'432, 33'554'432, 33'554'432}, 3},  // exactly 100,663,296
      {{1, 33'554'432, 33'554'432, 33'554'432}, 3},
      {{100'663'297}, 0},
      {{5, 100'663'296}, 1},
  };
  for (const Case& c : cases) {
    std::deque<UndoSnapshot> history;
    for (std::uint64_t i = 0; i < c.sizes.size(); ++i) {
      history.push_back(UndoSnapshot{sol::Bytes(c.sizes[i]), i});
    }
    trim_undo_history(history);
    ASSERT_EQ(history.size(), c.kept);
    // The newest snapshots survive.
    if (!history.empty()) {
      EXPECT_EQ(history.back().revision, c.sizes.size() - 1);
    }
  }
}

TEST(UndoTrim, FourEditsOfTheLargestSaveLeaveThreeSnapshots) {
  FakeView view;
  Editor editor(view);
  editor.state.session.open(synthetic_document(sol::kMaxSaveSize, 0));
  editor.state.loaded.emplace(LoadedSave{"big.sol", 0});
  for (std::uint8_t i = 1; i <= 4; ++i) {
    seam::commit_edit(editor, synthetic_document(sol::kMaxSaveSize, i), "已应用修改");
  }
  ASSERT_EQ(editor.state.session.undo_history().size(), 3u);
  // The oldest image (the opened content) was dropped; the others remain in order.
  EXPECT_EQ(editor.state.session.undo_history()[0].bytes[0], 1);
  EXPECT_EQ(editor.state.session.undo_history()[2].bytes[0], 3);
  EXPECT_EQ(editor.state.session.undo_history()[0].revision, 1u);
  const std::uint64_t total = std::accumulate(
      editor.state.session.undo_history().begin(), editor.state.session.undo_history().end(), std::uint64_t{0},
      [](std::uint64_t s, const UndoSnapshot& u) { return s + u.bytes.size(); });
  EXPECT_EQ(total, kMaxUndoBytes);
}

// ---- File information line ----

TEST(FileInfoLine, ShowsTheRootNameOnlyWhenItDiffersFromTheStem) {
  struct Case {
    const char* path;
    std::string_view root;
    sol::AmfVersion version;
    std::size_t nodes;
    const char* line;
  };
  const Case cases[] = {
      {"/saves/game.sol", "game", AmfVersion::Amf3, 42, "game.sol · AMF3 · 42 个变量"},
      {"/saves/copy.sol", "game", AmfVersion::Amf3, 42, "copy.sol · AMF3 · game · 42 个变量"},
      {"/saves/game.sol", "", AmfVersion::Amf0, 0, "game.sol · AMF0 · 0 个变量"},
      {"/saves/game", "game", AmfVersion::Amf0, 1, "game · AMF0 · 1 个变量"},
      {"/saves/a.b.sol", "a.b", AmfVersion::Amf0, 1, "a.b.sol · AMF0 · 1 个变量"},
      {"/saves/a.b.sol", "a", AmfVersion::Amf0, 1, "a.b.sol · AMF0 · a · 1 个变量"},
      {"/saves/.sol", ".sol", AmfVersion::Amf0, 1, ".sol · AMF0 · 1 个变量"},
      {"/saves/.sol", "", AmfVersion::Amf0, 1, ".sol · AMF0 · 1 个变量"},
      {"/saves/x/..", "..", AmfVersion::Amf0, 1, ".. · AMF0 · 1 个变量"},
      {"/saves/x/..", ".", AmfVersion::Amf0, 1, ".. · AMF0 · . · 1 个变量"},
      {"/saves/Game.sol", "game", AmfVersion::Amf0, 1, "Game.sol · AMF0 · game · 1 个变量"},
      {"/saves/", "game", AmfVersion::Amf0, 1, " · AMF0 · game · 1 个变量"},
  };
  for (const Case& c : cases) {
    sol::SolDocument doc;
    sol::detail::DocumentAssembly::set_root_name(doc, c.root);
    sol::detail::DocumentAssembly::set_amf_version(doc, c.version);
    sol::detail::DocumentAssembly::resize_nodes(doc, c.nodes);
    EXPECT_EQ(file_info_line(c.path, doc), c.line) << c.path << " / " << c.root;
  }
}

TEST_F(EditorTest, InformationLineCountsEveryNodeAtEveryDepth) {
  SolBuilder b(AmfVersion::Amf3);
  b.name("player").amf3_object().name("gold").amf3_int(5).name("hp").amf3_int(9).amf3_object_end().end_variable();
  const sol::Bytes bytes = b.file("game");
  open(bytes, "game.sol");
  EXPECT_EQ(view.text(ControlId::info_label), "game.sol · AMF3 · 3 个变量");
  open(bytes, "copy.sol");
  EXPECT_EQ(view.text(ControlId::info_label), "copy.sol · AMF3 · game · 3 个变量");
}

// ---- Close ----

TEST_F(EditorTest, CloseWithoutASaveQuitsAtOnce) {
  send(Event{.control = ControlId::main_window, .type = EventType::Close});
  EXPECT_TRUE(view.questions.empty());
  EXPECT_EQ(view.quits, 1);
}

// ---- Re-establishing the directory and the selection ----

// Top-level objects a {x} and b {y, z}; node indices a=0, x=1, b=2, y=3, z=4.
sol::Bytes two_objects(bool with_a, bool b_is_object = true) {
  SolBuilder s(AmfVersion::Amf3);
  if (with_a) s.name("a").amf3_object().name("x").amf3_int(1).amf3_object_end().end_variable();
  s.name("b");
  if (b_is_object) {
    s.amf3_object().name("y").amf3_int(2).name("z").amf3_int(3).amf3_object_end();
  } else {
    s.amf3_int(7);
  }
  s.end_variable();
  return s.file("game");
}

class ReestablishTest : public EditorTest {
 protected:
  void SetUp() override {
    open(two_objects(true));
    ASSERT_TRUE(editor.state.loaded);
    enter(2);  // inside b
    select_item(1);              // z
    ASSERT_EQ(editor.state.selected, 4u);
  }
};

TEST_F(ReestablishTest, EditThatKeepsIndicesKeepsDirectoryAndSelection) {
  commit_bytes(two_objects(true));
  EXPECT_EQ(editor.state.current_dir, 2u);
  EXPECT_EQ(editor.state.selected, 4u);
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"y", "z"}));
  EXPECT_TRUE(view.list(ControlId::var_list).rows[1].selected);
}

TEST_F(ReestablishTest, EditThatShiftsIndicesFindsTheDirectoryByPathAndDropsTheSelection) {
  commit_bytes(two_objects(false));  // a removed: b=0, y=1, z=2
  EXPECT_EQ(editor.state.current_dir, 0u);
  EXPECT_EQ(editor.state.selected, std::nullopt);
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(view.text(ControlId::dir_label), "b");
}

TEST_F(ReestablishTest, DirectoryTurnedIntoAValueListsNothing) {
  commit_bytes(two_objects(true, false));  // b becomes an integer at index 2
  EXPECT_EQ(editor.state.current_dir, 2u);
  EXPECT_TRUE(view.list(ControlId::var_list).rows.empty());
  EXPECT_EQ(view.text(ControlId::page_label), "/ 1 页 · 0 项");
  EXPECT_FALSE(view.enabled(ControlId::add_button));
}

TEST_F(EditorTest, UndoGoesBackToTheTopLevelWhenTheDirectoryIsGoneAndClampsThePage) {
  // Before: only x.  After the edit: also c with 30 members.
  SolBuilder before(AmfVersion::Amf3);
  before.name("x").amf3_int(1).end_variable();
  SolBuilder after(AmfVersion::Amf3);
  after.name("x").amf3_int(1).end_variable();
  after.name("c").amf3_object();
  for (int i = 0; i < 30; ++i) after.name("m" + std::to_string(i)).amf3_int(static_cast<std::uint32_t>(i));
  after.amf3_object_end().end_variable();

  open(before.file("game"));
  commit_bytes(after.file("game"));
  enter(1);  // c
  click(ControlId::next_button);
  ASSERT_EQ(editor.state.page, 1u);

  click(ControlId::undo_button);
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::Directory);
  EXPECT_EQ(editor.state.current_dir, std::nullopt);
  EXPECT_EQ(editor.state.page, 0u);
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"x"}));
  EXPECT_EQ(view.text(ControlId::dir_label), "根目录");
}

TEST_F(ReestablishTest, UndoKeepsTheSelectedFieldByItsPathAndPutsTheKeyboardInTheList) {
  commit_bytes(two_objects(false));  // a removed: b=0, y=1, z=2
  enter(0);
  select_item(1);  // z at its new index
  ASSERT_EQ(editor.state.selected, 2u);
  view.focus = ControlId::undo_button;
  view.items_shown.clear();
  click(ControlId::undo_button);  // a back: b=2, z=4
  EXPECT_EQ(editor.state.current_dir, 2u);
  EXPECT_EQ(editor.state.selected, 4u);
  EXPECT_TRUE(view.list(ControlId::var_list).rows[1].selected);
  EXPECT_EQ(view.text(ControlId::path_box), "b.z");
  EXPECT_EQ(view.text(ControlId::value_box), "3");
  EXPECT_EQ(view.focus, ControlId::var_list);
  EXPECT_EQ(view.items_shown.back(), (std::pair{ControlId::var_list, 1}));
  EXPECT_EQ(status(), "已撤销上一步");
}

TEST_F(EditorTest, UndoDropsASelectionWhosePathIsGone) {
  open(two_objects(true, false));   // b = 7
  commit_bytes(two_objects(true));  // b = {y, z}
  enter(2);
  select_item(1);  // b.z
  ASSERT_EQ(view.text(ControlId::path_box), "b.z");
  click(ControlId::undo_button);
  EXPECT_EQ(editor.state.selected, std::nullopt);
  EXPECT_EQ(view.text(ControlId::path_box), "");
  EXPECT_EQ(view.focus, ControlId::var_list);
}

TEST_F(EditorTest, UndoFindsTheDirectoryByPathEvenAtAnotherIndex) {
  open(two_objects(false));          // b=0
  commit_bytes(two_objects(true));   // b=2
  enter(2);
  click(ControlId::undo_button);
  EXPECT_EQ(editor.state.current_dir, 0u);
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"y", "z"}));
}

}  // namespace
}  // namespace tb::window::testing
