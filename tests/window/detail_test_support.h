// Saves and a fixture for the detail panel and edit action tests: the real
// panel and actions on the fake view, with rows selected as a user selects
// them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "sol/field_path.h"
#include "sol/value_text.h"
#include "window/detail_panel.h"
#include "window/edit_actions.h"
#include "window/editor_fixture.h"

namespace tb::window::testing {

using Strings = std::vector<std::string>;

inline const Strings kAmf0Kinds = {"数字", "布尔值", "字符串", "日期", "XML", "null", "undefined", "对象", "数组"};
inline const Strings kAmf3Kinds = {"数字", "整数", "布尔值", "字符串", "日期", "XML", "字节数组",
                                   "null", "undefined", "对象", "数组"};

// AMF3: gold = 5.5, hero = Hero {name: "勇者"}, empty = {}, again = a
// reference to hero, vec = Vector.<int> [7, 8], raw = ByteArray 01 02 03,
// long = 65,537 × "a", story = "one\ntwo", n = 3.
inline sol::Bytes amf3_panel_save() {
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("gold").amf3_double(5.5).end_variable();
  b.name("hero").byte(0x0A).byte(0x0B).name("Hero").name("name").amf3_string("勇者").amf3_object_end().end_variable();
  b.name("empty").amf3_object().amf3_object_end().end_variable();
  b.name("again").amf3_object_reference(0).end_variable();
  b.name("vec").byte(0x0D).u29(2 << 1 | 1).byte(0x00).u32(7).u32(8).end_variable();
  b.name("raw").byte(0x0C).u29(3 << 1 | 1).byte(1).byte(2).byte(3).end_variable();
  b.name("long").amf3_string(std::string(65'537, 'a')).end_variable();
  b.name("story").amf3_string("one\ntwo").end_variable();
  b.name("n").amf3_int(3).end_variable();
  return b.file("panel");
}

// AMF3: nul = "a\0b", doc = XMLDocument "<a>\0</a>", gold = 1.  An edit
// control's text ends at U+0000, so neither text can be shown whole.
inline sol::Bytes amf3_nul_save() {
  using namespace std::string_view_literals;
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("nul").amf3_string("a\0b"sv).end_variable();
  b.name("doc").byte(0x07).name("<a>\0</a>"sv).end_variable();
  b.name("gold").amf3_double(1).end_variable();
  return b.file("nul");
}

// AMF0: score = 7, progress = {gold: 1}, blank = {}, crlf = "a\r\nb",
// avm = (AMF3 behind the switch marker) {x: 1}.
inline sol::Bytes amf0_panel_save() {
  SolBuilder b(sol::AmfVersion::Amf0);
  b.name("score").amf0_number(7).end_variable();
  b.name("progress").amf0_object().name("gold").amf0_number(1).amf0_object_end().end_variable();
  b.name("blank").amf0_object().amf0_object_end().end_variable();
  b.name("crlf").amf0_string("a\r\nb").end_variable();
  b.name("avm").byte(0x11).byte(0x0A).byte(0x0B).byte(0x01).byte(0x03).raw("x").byte(0x04).byte(0x01).byte(0x01)
      .end_variable();
  return b.file("panel0");
}

class PanelTest : public EditorTest {
 protected:
  // A user can click only an enabled control; a test that means to press a
  // disabled one calls its action directly.
  void click(ControlId id) {
    ASSERT_TRUE(view.enabled(id)) << "clicked a disabled control " << static_cast<int>(id);
    EditorTest::click(id);
  }

  // Selects the row of the node at this path, as a click on the row does.
  void select_path(std::string_view path) {
    const auto node = sol::find_node_by_path(doc(), path);
    ASSERT_TRUE(node.has_value()) << path;
    const auto& rows = editor.state.page_rows;
    auto it = std::find(rows.begin(), rows.end(), *node);
    if (it == rows.end()) {
      // Not on this page: show 200 rows per page from the start.
      view.choose_combo(ControlId::page_size_box, 4);
      send(Event{.control = ControlId::page_size_box, .type = EventType::SelChange});
      it = std::find(rows.begin(), rows.end(), *node);
    }
    ASSERT_NE(it, rows.end()) << path;
    select_item(static_cast<int>(it - rows.begin()));
    ASSERT_EQ(editor.state.selected, *node);
  }
  // The user picks an item of type_box by its display name.
  void choose_type(std::string_view name) {
    const auto& items = type_items();
    const auto it = std::find(items.begin(), items.end(), name);
    ASSERT_NE(it, items.end()) << name;
    view.choose_combo(ControlId::type_box, static_cast<std::size_t>(it - items.begin()));
    send(Event{.control = ControlId::type_box, .type = EventType::SelChange});
  }
  void type_path(std::string text) {
    view.type_text(ControlId::path_box, std::move(text));
    send(Event{.control = ControlId::path_box, .type = EventType::TextChanged});
  }
  void type_value(std::string text) { view.type_text(ControlId::value_box, std::move(text)); }

  [[nodiscard]] Strings type_items() const { return view.combo(ControlId::type_box).items; }
  [[nodiscard]] std::string selected_type() const {
    const auto sel = view.combo_selection(ControlId::type_box);
    const Strings items = type_items();
    return sel && *sel < items.size() ? items[*sel] : std::string("(none)");
  }
  [[nodiscard]] std::string value() const { return view.text(ControlId::value_box); }
  [[nodiscard]] std::string field(std::string_view path) const {
    const auto node = sol::find_node_by_path(doc(), path);
    return node ? sol::value_text(doc(), *node, 100) : std::string("(missing)");
  }
};

}  // namespace tb::window::testing
