// Where the keyboard focus goes when the detail panel hides or disables a
// control, and how "应用修改" treats a box that cut what was pasted into it.
#include <gtest/gtest.h>

#include "window/detail_test_support.h"

namespace tb::window::testing {
namespace {

TEST_F(PanelTest, CancellingAddModeHandsTheFocusToTheVariableList) {
  open(amf3_panel_save());
  click(ControlId::add_button);
  view.set_focus(ControlId::cancel_add_button);  // the user clicked it
  click(ControlId::cancel_add_button);
  EXPECT_FALSE(editor.state.adding);
  EXPECT_FALSE(view.visible(ControlId::cancel_add_button));
  EXPECT_EQ(view.focus, ControlId::var_list);
  EXPECT_TRUE(view.focus_lost_by.empty());
}

TEST_F(PanelTest, ARefreshDoesNotDisableAButtonItLeavesEnabled) {
  open(amf3_panel_save());
  select_path("hero");
  for (ControlId button : {ControlId::delete_button, ControlId::enter_button}) {
    view.set_focus(button);
    refresh_detail(editor);
    EXPECT_EQ(view.focus, button) << static_cast<int>(button);
  }
  EXPECT_TRUE(view.focus_lost_by.empty());

  // A button that the new state disables does give the focus up.
  view.set_focus(ControlId::delete_button);
  select_path("vec[0]");
  EXPECT_FALSE(view.enabled(ControlId::delete_button));
  EXPECT_EQ(view.focus_lost_by, std::vector<ControlId>{ControlId::delete_button});
}

// EN_MAXTEXT: the box refused part of what was pasted.
class CutPasteTest : public PanelTest {
 protected:
  void cut_by_the_box(ControlId box) { send(Event{.control = box, .type = EventType::TextLimited}); }
};

TEST_F(CutPasteTest, AValueBoxThatCutAPasteIsNotApplied) {
  open(amf3_panel_save());
  select_path("gold");
  type_value("123456");  // what was left of a longer paste
  cut_by_the_box(ControlId::value_box);
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "值太长，输入框已截断粘贴的内容，未应用修改");
  EXPECT_EQ(field("gold"), "5.5");
  EXPECT_TRUE(editor.state.session.undo_history().empty());

  // Once the program sets the box's text anew, applying works again.
  choose_type("数字");
  type_value("7");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(field("gold"), "7");

  // Selecting a row sets the text anew too.
  cut_by_the_box(ControlId::value_box);
  select_path("n");
  type_value("4");
  click(ControlId::apply_button);
  EXPECT_EQ(field("n"), "4");
}

TEST_F(CutPasteTest, APathBoxThatCutAPasteAddsNothing) {
  open(amf3_panel_save());
  click(ControlId::add_button);
  type_path("coins");
  cut_by_the_box(ControlId::path_box);
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "路径太长，输入框已截断粘贴的内容，未新增变量");
  EXPECT_EQ(field("coins"), "(missing)");
  EXPECT_TRUE(editor.state.adding);

  // The value box's cut refuses an add as well.
  click(ControlId::cancel_add_button);
  click(ControlId::add_button);
  type_path("coins");
  cut_by_the_box(ControlId::value_box);
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "值太长，输入框已截断粘贴的内容，未应用修改");

  // A fresh add mode starts with both boxes set anew.
  click(ControlId::cancel_add_button);
  click(ControlId::add_button);
  type_path("coins");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已新增变量");
  EXPECT_EQ(field("coins"), "0");
}

}  // namespace
}  // namespace tb::window::testing
