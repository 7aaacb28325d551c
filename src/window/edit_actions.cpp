#include "window/edit_actions.h"

#include <utility>
#include <variant>

#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"
#include "window/browser.h"
#include "window/detail_panel.h"

namespace tb::window {

namespace {

using sol::SolDocument;
using sol::ValueKind;

// Line feeds and not one CR LF.
bool has_only_lf_breaks(std::string_view text) {
  return text.find('\n') != std::string_view::npos && text.find("\r\n") == std::string_view::npos;
}

void add_variable(Editor& editor, ValueKind kind, std::string_view value) {
  const EditorState& state = editor.state;
  // The path starts at the directory shown; in list mode at the top level.
  auto added = sol::add_field(state.loaded->document, state.current_dir, editor.view.text(ControlId::path_box), kind,
                              value, editor.decoder);
  if (!added) {
    // Add mode and every typed text stay for a corrected second try.
    set_status(editor, added.error().message);
    return;
  }
  commit_edit(editor, std::move(*added), "已新增变量");
}

// An edit of a value inside a byte array or an XML value: one edit of the
// save, its layers written back around the new value.
void apply_nested(Editor& editor, const NestedRow& row, ValueKind kind, std::string box_text) {
  LoadedSave& loaded = *editor.state.loaded;
  const auto target = nested_target(loaded, row);
  if (!target) {
    set_status(editor, target.error().message);
    return;
  }
  // The box holds a cut text; the apply button is disabled for it.
  if (kind == row.text.kind && row.text.cut) return;
  std::string text = std::move(box_text);
  if (kind == row.text.kind) {
    const std::string current = sol::nested_value(*target, sol::kDetailTextLimit).value_text;
    if (sol::normalize_line_breaks(current) == sol::normalize_line_breaks(text)) {
      text = current;
    } else if (has_only_lf_breaks(current)) {
      text = sol::normalize_line_breaks(text);
    }
  }
  auto outcome = sol::edit_nested(loaded.document, *target, kind, text, editor.decoder);
  if (!outcome) {
    set_status(editor, outcome.error().message);
    return;
  }
  if (auto* changed = std::get_if<SolDocument>(&*outcome)) {
    commit_edit(editor, std::move(*changed), "已应用修改");
  } else {
    set_status(editor, "变量值没有变化");
  }
}

}  // namespace

std::string text_to_write(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string box_text) {
  const sol::SolValue& x = doc.nodes()[node];
  if (kind == x.kind) {
    std::string current = sol::value_text(doc, node, sol::kDetailTextLimit);
    if (sol::normalize_line_breaks(current) == sol::normalize_line_breaks(box_text)) return current;
  }
  if (const auto* text = std::get_if<std::string_view>(&x.payload); text != nullptr && has_only_lf_breaks(*text)) {
    return sol::normalize_line_breaks(box_text);
  }
  return box_text;
}

void apply_changes(Editor& editor) {
  EditorState& state = editor.state;
  if (!state.loaded) return;
  const std::optional<std::size_t> index = editor.view.combo_selection(ControlId::type_box);
  if (!index || *index >= state.type_choices.size()) return;
  const ValueKind kind = state.type_choices[*index];
  // What a box holds after it cut a paste is not what the user entered.
  if (state.value_box_cut) {
    set_status(editor, kValueBoxCut);
    return;
  }
  if (state.adding && state.path_box_cut) {
    set_status(editor, kPathBoxCut);
    return;
  }
  std::string box_text = editor.view.text(ControlId::value_box);
  if (state.adding) {
    add_variable(editor, kind, box_text);
    return;
  }

  const SolDocument& doc = state.loaded->document;
  if (!state.selected) {
    if (const NestedRow* row = selected_nested_row(editor)) apply_nested(editor, *row, kind, std::move(box_text));
    return;
  }
  if (*state.selected >= doc.nodes().size()) return;
  const NodeIndex x = *state.selected;
  const sol::SolValue& node = doc.nodes()[x];
  // The box holds a cut text; the apply button is disabled for it.
  if (kind == node.kind && cannot_show_whole(doc, x)) return;

  std::string text = text_to_write(doc, x, kind, std::move(box_text));
  if (kind != node.kind && node.has_children && node.children_count > 0 &&
      !editor.view.ask_yes_no("转换变量类型？", "转换后会移除这个变量的子项。")) {
    return;
  }
  auto outcome = sol::edit_value(doc, x, kind, text, editor.decoder);
  if (!outcome) {
    set_status(editor, outcome.error().message);
    return;
  }
  if (auto* changed = std::get_if<SolDocument>(&*outcome)) {
    commit_edit(editor, std::move(*changed), "已应用修改");
  } else {
    set_status(editor, "变量值没有变化");
  }
}

void delete_variable(Editor& editor) {
  EditorState& state = editor.state;
  if (!state.loaded || !state.selected) return;
  const SolDocument& doc = state.loaded->document;
  const NodeIndex x = *state.selected;
  if (x >= doc.nodes().size()) return;
  const std::string path = sol::cut_text(sol::format_field_path(doc, x), kDeleteQuestionPathLimit);
  if (!editor.view.ask_yes_no("删除变量？", path)) return;
  auto deleted = sol::delete_field(doc, x, editor.decoder);
  if (!deleted) {
    set_status(editor, deleted.error().message);
    return;
  }
  state.selected.reset();
  state.selected_nested.reset();
  commit_edit(editor, std::move(*deleted), "已删除变量");
}

}  // namespace tb::window
