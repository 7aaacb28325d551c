#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "sol/edit_ops.h"
#include "window/detail_test_support.h"
#include "window/keys.h"

namespace tb::window::testing {
namespace {

class ApplyTest : public PanelTest {
 protected:
  // Nothing changed: same bytes, no undo step, still clean.
  void expect_untouched(const sol::Bytes& before) {
    EXPECT_EQ(doc().bytes(), before);
    EXPECT_TRUE(editor.state.session.undo_history().empty());
    EXPECT_FALSE(is_dirty(editor.state));
  }
  // Opens the save again, as a fresh start for one case of a table.
  void reopen(const sol::Bytes& bytes) {
    if (is_dirty(editor.state)) view.answers.push_back(true);
    open(bytes);
  }
  // The text stored for a string node, whole.
  [[nodiscard]] std::string stored(std::string_view path) const {
    const auto node = sol::find_node_by_path(doc(), path);
    return node ? std::string(std::get<std::string_view>(doc().nodes()[*node].payload)) : "(missing)";
  }
};

// ---- Changing a value ----

TEST_F(ApplyTest, ChangedNumberIsCommittedAndUndoable) {
  open(amf3_panel_save());
  select_path("gold");
  type_value("  7 ");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(field("gold"), "7");
  EXPECT_EQ(value(), "7");  // the selection stays and the panel is redrawn
  EXPECT_EQ(view.text(ControlId::path_box), "gold");
  EXPECT_EQ(editor.state.session.undo_history().size(), 1u);
  EXPECT_TRUE(is_dirty(editor.state));

  click(ControlId::undo_button);
  EXPECT_EQ(field("gold"), "5.5");
}

TEST_F(ApplyTest, UnchangedValuesAndErrorsReachOnlyTheStatusLine) {
  const std::vector<std::tuple<const char*, const char*, std::string, const char*>> cases = {
      {"same number", "gold", "5.50", "变量值没有变化"},
      {"untouched multi-line string", "story", "one\r\ntwo", "变量值没有变化"},
      {"object set to its own type", "hero", "1 项", "变量值没有变化"},
      {"not a number", "gold", "abc", "请输入有效的数字"},
      {"not a byte", "raw", "01 zz", "请输入成对的十六进制字符，例如 0A FF"},
  };
  for (const auto& [name, path, typed, message] : cases) {
    SCOPED_TRACE(name);
    reopen(amf3_panel_save());
    const sol::Bytes before = doc().bytes();
    select_path(path);
    type_value(typed);
    click(ControlId::apply_button);
    EXPECT_EQ(status(), message);
    expect_untouched(before);
    EXPECT_EQ(value(), typed);  // a rejected text stays for correction
    EXPECT_TRUE(editor.state.selected.has_value());
  }
}

TEST_F(ApplyTest, ConvertingANumberToBooleanShowsFalse) {
  open(amf3_panel_save());
  select_path("gold");
  choose_type("布尔值");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(field("gold"), "false");
  EXPECT_EQ(selected_type(), "布尔值");
  EXPECT_TRUE(view.questions.empty());
}

TEST_F(ApplyTest, ConvertingAVariableWithMembersAsksFirst) {
  open(amf0_panel_save());
  const sol::Bytes before = doc().bytes();
  select_path("progress");
  choose_type("数字");
  view.answers.push_back(false);
  click(ControlId::apply_button);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "转换变量类型？");
  EXPECT_EQ(view.questions[0].text, "转换后会移除这个变量的子项。");
  EXPECT_EQ(status(), "存档已打开");  // a declined question says nothing
  expect_untouched(before);

  view.answers.push_back(true);
  click(ControlId::apply_button);
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(field("progress"), "0");

  // Without members there is nothing to lose and no question.
  select_path("blank");
  choose_type("数字");
  click(ControlId::apply_button);
  EXPECT_EQ(view.questions.size(), 2u);
  EXPECT_EQ(field("blank"), "0");
}

TEST_F(ApplyTest, WithoutATypeOrASelectionNothingHappens) {
  open(amf3_panel_save());
  const sol::Bytes before = doc().bytes();
  apply_changes(editor);  // nothing selected
  select_path("gold");
  type_value("9");
  view.choose_combo(ControlId::type_box, std::nullopt);
  click(ControlId::apply_button);
  view.choose_combo(ControlId::type_box, 99);
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "存档已打开");
  expect_untouched(before);
}

TEST_F(ApplyTest, ATextHoldingUPlus0000IsNeverWrittenBackCut) {
  for (const char* path : {"nul", "doc"}) {
    SCOPED_TRACE(path);
    reopen(amf3_nul_save());
    const sol::Bytes before = doc().bytes();
    select_path(path);
    // The button is disabled; the real box would hold the text up to U+0000.
    const std::string full = value();
    type_value(full.substr(0, full.find('\0')));
    apply_changes(editor);
    EXPECT_EQ(status(), "存档已打开");
    expect_untouched(before);
  }
  // Another type still replaces it.
  select_path("nul");
  choose_type("整数");
  type_value("4");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(field("nul"), "4");
}

// ---- Line breaks of edited texts ----

TEST_F(ApplyTest, EditedTextsKeepTheLineBreaksOfTheirValue) {
  // story is "one\ntwo" (LF only); crlf is "a\r\nb"; n is a number that
  // becomes a string.
  const std::vector<std::tuple<const char*, bool, std::string, std::string, const char*>> cases = {
      {"story", false, "one\r\ntwo\r\nthree", "one\ntwo\nthree", "LF text stays LF"},
      {"story", false, "one two", "one two", "LF text made one line"},
      {"gold", true, "x\r\ny", "x\r\ny", "a text that was a number: as typed"},
  };
  for (const auto& [path, convert, typed, expected, name] : cases) {
    SCOPED_TRACE(name);
    reopen(amf3_panel_save());
    select_path(path);
    if (convert) choose_type("字符串");
    type_value(typed);
    click(ControlId::apply_button);
    EXPECT_EQ(status(), "已应用修改");
    EXPECT_EQ(stored(path), expected);
  }

  reopen(amf0_panel_save());
  select_path("crlf");
  EXPECT_EQ(value(), "a\r\nb");
  type_value("a\r\nb\r\nc");
  click(ControlId::apply_button);
  EXPECT_EQ(stored("crlf"), "a\r\nb\r\nc");  // a CR LF text stays CR LF
}

TEST(TextToWrite, UntouchedTextGivesTheCurrentValueBack) {
  auto doc = sol::decode_sol(amf3_panel_save());
  ASSERT_TRUE(doc.has_value());
  const NodeIndex story = *sol::find_node_by_path(*doc, "story");
  EXPECT_EQ(text_to_write(*doc, story, sol::ValueKind::String, "one\r\ntwo"), "one\ntwo");
  EXPECT_EQ(text_to_write(*doc, story, sol::ValueKind::String, "one\ntwo"), "one\ntwo");
  // As Xml the rule of the untouched text does not apply, the LF rule does.
  EXPECT_EQ(text_to_write(*doc, story, sol::ValueKind::Xml, "<a>\r\n</a>"), "<a>\n</a>");
  const NodeIndex gold = *sol::find_node_by_path(*doc, "gold");
  EXPECT_EQ(text_to_write(*doc, gold, sol::ValueKind::Number, "5.5"), "5.5");
  EXPECT_EQ(text_to_write(*doc, gold, sol::ValueKind::String, "a\r\nb"), "a\r\nb");
}

// ---- Adding ----

TEST_F(ApplyTest, AddingIsRelativeToTheDirectoryShown) {
  open(amf3_panel_save());
  click(ControlId::add_button);
  type_path("extra");
  type_value("12");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已新增变量");
  EXPECT_EQ(field("extra"), "12");
  EXPECT_FALSE(editor.state.adding);
  EXPECT_FALSE(view.visible(ControlId::cancel_add_button));

  click(ControlId::dir_mode_button);
  enter(*sol::find_node_by_path(doc(), "hero"));
  click(ControlId::add_button);
  type_path("level");
  choose_type("字符串");
  type_value("a\r\nb");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已新增变量");
  EXPECT_EQ(stored("hero.level"), "a\r\nb");  // an added text is taken as typed
  EXPECT_EQ(field("level"), "(missing)");
  EXPECT_EQ(editor.state.session.undo_history().size(), 2u);
}

TEST_F(ApplyTest, AFailedAddKeepsAddModeAndEveryTypedText) {
  open(amf3_panel_save());
  const sol::Bytes before = doc().bytes();
  select_path("gold");
  click(ControlId::add_button);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"gold", "1", "这个路径已经有变量"},
      {"fresh", "x1", "请输入有效的数字"},
  };
  for (const auto& [path, typed, message] : cases) {
    type_path(path);
    type_value(typed);
    click(ControlId::apply_button);
    EXPECT_EQ(status(), message);
    EXPECT_TRUE(editor.state.adding);
    EXPECT_EQ(view.text(ControlId::path_box), path);
    EXPECT_EQ(value(), typed);
    EXPECT_EQ(view.text(ControlId::detail_title_label), kAddModeTitle);
  }
  expect_untouched(before);
}

// ---- Deleting ----

TEST_F(ApplyTest, DeletingAsksWithThePathAndClearsTheSelection) {
  open(amf3_panel_save());
  const sol::Bytes before = doc().bytes();
  select_path("hero.name");
  click(ControlId::delete_button);  // no answer: No
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "删除变量？");
  EXPECT_EQ(view.questions[0].text, "hero.name");
  expect_untouched(before);
  EXPECT_TRUE(editor.state.selected.has_value());

  view.answers.push_back(true);
  click(ControlId::delete_button);
  EXPECT_EQ(status(), "已删除变量");
  EXPECT_EQ(field("hero.name"), "(missing)");
  EXPECT_FALSE(editor.state.selected.has_value());
  EXPECT_EQ(view.text(ControlId::path_box), "");
  EXPECT_EQ(value(), "");
  EXPECT_FALSE(view.enabled(ControlId::apply_button));
  EXPECT_FALSE(view.enabled(ControlId::delete_button));
}

TEST_F(ApplyTest, TheQuestionCutsALongPathTo240CodePoints) {
  const std::string name(300, 'n');
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name(name).amf3_int(1).end_variable();
  open(b.file("long"));
  select_path(name);
  click(ControlId::delete_button);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].text, std::string(240, 'n') + "…");
}

TEST_F(ApplyTest, ARefusedDeleteKeepsTheSelection) {
  open(amf3_panel_save());
  const sol::Bytes before = doc().bytes();
  select_path("vec[0]");
  view.answers.push_back(true);
  delete_variable(editor);  // the button is disabled; the action still refuses
  EXPECT_EQ(status(), "此字段的结构由类或容器定义，无法删除");
  EXPECT_TRUE(editor.state.selected.has_value());
  expect_untouched(before);
}

// ---- Values inside byte arrays and XML values ----

// state: an XML value with the fort's food and a score with an attribute;
// bag: a byte array that holds the AMF3 integer 8; gold.
sol::Bytes fort_save() {
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("state").byte(0x0B).name(R"(<data><fort><food>63</food><score id="41"/></fort></data>)").end_variable();
  b.name("bag").byte(0x0C).u29(2 << 1 | 1).byte(0x04).byte(0x08).end_variable();
  b.name("gold").amf3_int(1).end_variable();
  return b.file("fort");
}

class NestedApplyTest : public PanelTest {
 protected:
  // Selects the row whose first cell is `path`, as a click on it does.
  void select_row_of(std::string_view path) {
    const Strings cells = first_cells();
    const auto it = std::find(cells.begin(), cells.end(), path);
    ASSERT_NE(it, cells.end()) << path;
    select_item(static_cast<int>(it - cells.begin()));
  }
  [[nodiscard]] std::string cell_of(std::string_view path, int c) const {
    const Strings cells = first_cells();
    const auto it = std::find(cells.begin(), cells.end(), path);
    return it == cells.end() ? std::string("(missing)") : column(c).at(static_cast<std::size_t>(it - cells.begin()));
  }
  [[nodiscard]] std::string xml() const { return field("state"); }
};

TEST_F(NestedApplyTest, AValueInsideShowsInThePanelAndTakesAnEditAsOneStep) {
  open(fort_save());
  select_row_of("state[>]data.fort.food");
  EXPECT_EQ(view.text(ControlId::path_box), "state[>]data.fort.food");
  EXPECT_EQ(type_items(), (Strings{"字符串"}));
  EXPECT_EQ(value(), "63");
  EXPECT_TRUE(view.enabled(ControlId::apply_button));
  EXPECT_FALSE(view.enabled(ControlId::delete_button));

  type_value("99");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(xml(), R"(<data><fort><food>99</food><score id="41"/></fort></data>)");
  // The row stays selected with its new value, drawn selected.
  EXPECT_EQ(value(), "99");
  EXPECT_EQ(cell_of("state[>]data.fort.food", 2), "99");
  EXPECT_TRUE(view.list(ControlId::var_list).rows.at(3).selected);
  // The same value again changes nothing.
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "变量值没有变化");
  EXPECT_EQ(editor.state.session.undo_history().size(), 1u);

  click(ControlId::undo_button);
  EXPECT_EQ(xml(), R"(<data><fort><food>63</food><score id="41"/></fort></data>)");
  EXPECT_EQ(value(), "63");
  EXPECT_TRUE(editor.state.session.undo_history().empty());
}

TEST_F(NestedApplyTest, EachLayerOffersWhatItCanWriteBack) {
  open(fort_save());
  struct Case {
    const char* path;
    const char* value;
    const char* typed;
    const char* after;  // the row's value cell after the edit
  };
  const Case cases[] = {
      {"state[>]data.fort.score.@id", "41", "7", "7"},
      {"bag[>][0]", "8", "9", "9"},
  };
  for (const Case& c : cases) {
    select_row_of(c.path);
    EXPECT_EQ(value(), c.value) << c.path;
    ASSERT_TRUE(view.enabled(ControlId::apply_button)) << c.path;
    type_value(c.typed);
    click(ControlId::apply_button);
    EXPECT_EQ(status(), "已应用修改") << c.path;
    EXPECT_EQ(cell_of(c.path, 2), c.after) << c.path;
  }
  EXPECT_EQ(xml(), R"(<data><fort><food>63</food><score id="7"/></fort></data>)");
  EXPECT_EQ(editor.state.session.undo_history().size(), 2u);
  // An AMF3 value inside takes the kinds of the save's own fields.
  select_row_of("bag[>][0]");
  EXPECT_EQ(selected_type(), "整数");
  EXPECT_TRUE(std::find(type_items().begin(), type_items().end(), "字符串") != type_items().end());
  choose_type("字符串");
  type_value("nine");
  click(ControlId::apply_button);
  EXPECT_EQ(cell_of("bag[>][0]", 1), "字符串");
  EXPECT_EQ(cell_of("bag[>][0]", 2), "nine");
  // An element with child elements is shown, not edited.
  select_row_of("state[>]data.fort");
  EXPECT_TRUE(type_items().empty());
  EXPECT_FALSE(view.enabled(ControlId::apply_button));
  // A node's row again: its own panel.
  select_row_of("gold");
  EXPECT_EQ(view.text(ControlId::path_box), "gold");
  EXPECT_EQ(value(), "1");
}

// Directory mode walks into what a byte array or an XML value holds as into
// a container: the rows of one level, entered with Enter or the enter button,
// left with Backspace or the up button; edits and undo keep the level.
TEST_F(NestedApplyTest, DirectoryModeWalksIntoAValueInsideAndEditsThere) {
  open(fort_save());
  click(ControlId::dir_mode_button);
  ASSERT_EQ(first_cells(), (Strings{"state", "bag", "gold"}));
  const auto activate = [this](std::string_view name) {
    select_row_of(name);
    send(Event{.control = ControlId::var_list, .type = EventType::ItemActivate, .item = 0});
  };
  const auto backspace = [this] {
    view.focus = ControlId::var_list;
    const auto row = find_shortcut({vk::kBack, 0}, ControlId::var_list);
    ASSERT_TRUE(row.has_value());
    send(Event{.control = ControlId::var_list, .type = EventType::Shortcut, .item = static_cast<int>(*row)});
  };
  select_row_of("gold");
  EXPECT_FALSE(view.enabled(ControlId::enter_button));
  select_row_of("state");
  EXPECT_TRUE(view.enabled(ControlId::enter_button));
  activate("state");
  EXPECT_EQ(first_cells(), (Strings{"data"}));
  EXPECT_EQ(view.text(ControlId::dir_label), "state");
  EXPECT_EQ(column(1), (Strings{"XML 元素"}));
  EXPECT_EQ(column(2), (Strings{"1 项"}));
  EXPECT_TRUE(view.enabled(ControlId::up_button));
  EXPECT_FALSE(view.enabled(ControlId::add_button));

  select_row_of("data");
  EXPECT_EQ(view.text(ControlId::path_box), "state[>]data");
  click(ControlId::enter_button);
  EXPECT_EQ(first_cells(), (Strings{"fort"}));
  EXPECT_EQ(view.text(ControlId::dir_label), "state[>]data");
  activate("fort");
  EXPECT_EQ(first_cells(), (Strings{"food", "score"}));
  EXPECT_EQ(column(2).at(0), "63");
  EXPECT_EQ(view.text(ControlId::dir_label), "state[>]data.fort");

  // An element with only text is edited, not entered.
  select_row_of("food");
  EXPECT_EQ(view.text(ControlId::path_box), "state[>]data.fort.food");
  EXPECT_FALSE(view.enabled(ControlId::enter_button));
  type_value("99");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(xml(), R"(<data><fort><food>99</food><score id="41"/></fort></data>)");
  EXPECT_EQ(first_cells(), (Strings{"food", "score"}));
  EXPECT_EQ(column(2).at(0), "99");
  EXPECT_TRUE(view.list(ControlId::var_list).rows.at(0).selected);
  EXPECT_EQ(view.text(ControlId::dir_label), "state[>]data.fort");
  click(ControlId::undo_button);
  EXPECT_EQ(xml(), R"(<data><fort><food>63</food><score id="41"/></fort></data>)");
  EXPECT_EQ(first_cells(), (Strings{"food", "score"}));
  EXPECT_EQ(column(2).at(0), "63");
  EXPECT_EQ(value(), "63");

  // The search and a sort act on the rows of the level.
  type_search("sco");
  EXPECT_EQ(first_cells(), (Strings{"score"}));
  type_search("");
  click_column(0);
  click_column(0);
  EXPECT_EQ(first_cells(), (Strings{"score", "food"}));
  click_column(0);
  EXPECT_EQ(first_cells(), (Strings{"food", "score"}));

  // An element's attributes are its rows.
  activate("score");
  EXPECT_EQ(first_cells(), (Strings{"@id"}));
  EXPECT_EQ(column(1), (Strings{"XML 属性"}));
  EXPECT_EQ(column(2), (Strings{"41"}));
  select_row_of("@id");
  type_value("7");
  click(ControlId::apply_button);
  EXPECT_EQ(column(2), (Strings{"7"}));

  // Back out, one level at a time, to the save's own variables.
  for (const char* level : {"state[>]data.fort", "state[>]data", "state", "根目录"}) {
    backspace();
    EXPECT_EQ(view.text(ControlId::dir_label), level);
  }
  EXPECT_EQ(first_cells(), (Strings{"bag", "gold", "state"}));  // sorted by name still

  // The values of a byte array, by their index.
  activate("bag");
  EXPECT_EQ(first_cells(), (Strings{"[0]"}));
  EXPECT_EQ(column(2), (Strings{"8"}));
  click(ControlId::root_button);
  EXPECT_EQ(first_cells(), (Strings{"bag", "gold", "state"}));
}

// In list mode a value inside that holds values opens its level.
TEST_F(NestedApplyTest, EnterOnAValueInsideInListModeOpensItsLevel) {
  open(fort_save());
  select_row_of("state[>]data.fort.score");
  EXPECT_TRUE(view.enabled(ControlId::enter_button));
  click(ControlId::enter_button);
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::Directory);
  EXPECT_EQ(first_cells(), (Strings{"@id"}));
  EXPECT_EQ(view.text(ControlId::dir_label), "state[>]data.fort.score");
  click(ControlId::list_mode_button);
  EXPECT_EQ(first_cells().size(), 9u);
  EXPECT_FALSE(editor.state.nested_dir.has_value());
}

}  // namespace
}  // namespace tb::window::testing
