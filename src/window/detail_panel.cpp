#include "window/detail_panel.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/value_text.h"
#include "text/utf8.h"
#include "window/browser.h"

namespace tb::window {

namespace {

using sol::SolDocument;
using sol::SolValue;
using sol::ValueKind;

// Kinds from Null on have no text to type: null, undefined, containers and
// the kinds that cannot be written.
bool has_no_value_text(ValueKind kind) {
  return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(ValueKind::Null);
}

// The program's texts fit the boxes: a text set here is whole again.
void set_value_box(Editor& editor, std::string_view text) {
  editor.view.set_text(ControlId::value_box, to_box_line_breaks(text));
  editor.state.value_box_cut = false;
}

void set_path_box(Editor& editor, std::string_view text) {
  editor.view.set_text(ControlId::path_box, text);
  editor.state.path_box_cut = false;
}

// The kind selected in type_box, when the selection stands for a choice.
std::optional<ValueKind> selected_kind(const Editor& editor) {
  const std::optional<std::size_t> index = editor.view.combo_selection(ControlId::type_box);
  if (!index || *index >= editor.state.type_choices.size()) return std::nullopt;
  return editor.state.type_choices[*index];
}

bool can_be_deleted(const SolValue& node) {
  return node.role == sol::FieldRole::TopLevel || node.role == sol::FieldRole::NamedMember ||
         node.role == sol::FieldRole::DenseElement;
}

}  // namespace

bool cannot_show_whole(const SolDocument& doc, NodeIndex node) {
  if (node >= doc.nodes().size()) return false;
  const sol::ValuePayload& payload = doc.nodes()[node].payload;
  if (const auto* text = std::get_if<std::string_view>(&payload)) {
    // More code points than the limit: the offset after the first 65,536
    // stops short of the end.  Only the bytes of those code points are read.
    std::size_t shown = text->size();
    if (shown > sol::kDetailTextLimit) {
      shown = text::offset_after_code_points(*text, sol::kDetailTextLimit);
      if (shown < text->size()) return true;
    }
    // A U+0000 ends the text of an edit control: the box would hold only what
    // comes before it.
    return text->substr(0, shown).find('\0') != std::string_view::npos;
  }
  if (const auto* range = std::get_if<sol::ByteRange>(&payload)) {
    return range->end - range->start > sol::kDetailTextLimit;
  }
  return false;
}

std::string_view default_value_text(ValueKind kind) {
  switch (kind) {
    case ValueKind::Number:
    case ValueKind::Integer:
    case ValueKind::Date:
      return "0";
    case ValueKind::Boolean:
      return "false";
    default:
      return "";
  }
}

std::string to_box_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  // Copied a line at a time: a 32 MB text is copied, not walked byte by byte.
  std::size_t from = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
    if (lf > 0 && text[lf - 1] == '\r') continue;
    out.append(text, from, lf - from);
    out.push_back('\r');
    from = lf;
  }
  out.append(text, from);
  return out;
}

void fill_type_box(Editor& editor, std::span<const ValueKind> choices, std::optional<ValueKind> preferred) {
  View& view = editor.view;
  std::vector<std::string> names;
  names.reserve(choices.size());
  for (ValueKind kind : choices) names.emplace_back(sol::display_name(kind));
  view.combo_set_items(ControlId::type_box, names);

  std::optional<std::size_t> selection;
  if (preferred) {
    const auto it = std::find(choices.begin(), choices.end(), *preferred);
    if (it != choices.end()) selection = static_cast<std::size_t>(it - choices.begin());
  }
  if (!selection && !choices.empty()) selection = 0;
  view.combo_select(ControlId::type_box, selection);
  // A single choice is shown but cannot be changed.
  view.set_enabled(ControlId::type_box, choices.size() >= 2);
  editor.state.type_choices.assign(choices.begin(), choices.end());
}

void refresh_detail(Editor& editor) {
  EditorState& state = editor.state;
  View& view = editor.view;
  view.set_visible(ControlId::cancel_add_button, state.adding);
  view.set_text(ControlId::apply_button, state.adding ? "新增变量" : "应用修改");
  view.set_read_only(ControlId::path_box, !state.adding);
  view.set_text(ControlId::detail_title_label, kDetailTitle);

  std::vector<ValueKind> choices;
  std::optional<ValueKind> preferred;
  std::string value;
  bool editable = false;
  // Both buttons are set once, when their state is known: disabling a
  // focused button only to enable it again would push the focus away.
  bool can_delete = false;
  bool can_enter = false;
  const SolDocument* doc = state.loaded ? &state.session.document() : nullptr;
  if (doc == nullptr) {
    if (!state.adding && !state.selected) set_path_box(editor, "");
  } else if (state.adding) {
    view.set_text(ControlId::detail_title_label, kAddModeTitle);
    choices = sol::type_choices_for_path(*doc, state.current_dir, view.text(ControlId::path_box));
    preferred = ValueKind::Number;
    value = default_value_text(ValueKind::Number);
    editable = true;
  } else if (state.selected && *state.selected < doc->nodes().size()) {
    const NodeIndex x = *state.selected;
    const SolValue& node = doc->nodes()[x];
    set_path_box(editor, sol::cut_text(sol::format_field_path(*doc, x), kPathBoxLimit));
    if (!node.note.empty()) {
      std::string title(kDetailTitle);
      title.append(" · ");
      title.append(sol::cut_text(node.note, kNoteLimit));
      view.set_text(ControlId::detail_title_label, title);
    }
    can_delete = can_be_deleted(node);
    const bool reference = std::holds_alternative<sol::Amf3Reference>(node.payload);
    view.set_text(ControlId::enter_button, reference ? "引用目标" : "进入目录");
    can_enter = reference || node.has_children || holds_nested(state, x);
    editable = !cannot_show_whole(*doc, x);
    choices = sol::type_choices_for_node(*doc, x);
    preferred = node.kind;
    value = sol::value_text(*doc, x, sol::kDetailTextLimit);
  } else if (const NestedRow* row = selected_nested_row(editor)) {
    // A value inside a byte array or an XML value: the kinds its layer can
    // write back; an element with child elements takes none.
    set_path_box(editor, sol::cut_text(row->text.path, kPathBoxLimit));
    view.set_text(ControlId::enter_button, "进入目录");
    can_enter = row->children > 0;
    if (const auto target = nested_target(state, *row)) {
      sol::NestedValue nested = sol::nested_value(*target, sol::kDetailTextLimit);
      choices = std::move(nested.kinds);
      preferred = row->text.kind;
      value = std::move(nested.value_text);
      editable = !choices.empty() && !row->text.cut;
    }
  } else {
    set_path_box(editor, "");
  }
  view.set_enabled(ControlId::delete_button, can_delete);
  view.set_enabled(ControlId::enter_button, can_enter);

  fill_type_box(editor, choices, preferred);
  set_value_box(editor, value);
  const std::optional<ValueKind> kind = selected_kind(editor);
  if (kind && editable) {
    view.set_read_only(ControlId::value_box, has_no_value_text(*kind));
    view.set_enabled(ControlId::apply_button, true);
  } else {
    view.set_read_only(ControlId::value_box, true);
    view.set_enabled(ControlId::apply_button, false);
  }
}

void type_choice_changed(Editor& editor) {
  const std::optional<ValueKind> kind = selected_kind(editor);
  if (!kind) return;
  const EditorState& state = editor.state;
  std::string value;
  bool cut = false;
  const SolDocument* doc = state.loaded ? &state.session.document() : nullptr;
  if (doc != nullptr && state.selected && *state.selected < doc->nodes().size() && !state.adding &&
      doc->nodes()[*state.selected].kind == *kind) {
    // The node's own kind again: its current value comes back.
    value = sol::value_text(*doc, *state.selected, sol::kDetailTextLimit);
    cut = cannot_show_whole(*doc, *state.selected);
  } else if (const NestedRow* row = state.adding ? nullptr : selected_nested_row(editor);
             row != nullptr && row->text.kind == *kind) {
    if (const auto target = nested_target(editor.state, *row)) {
      value = sol::nested_value(*target, sol::kDetailTextLimit).value_text;
    }
    cut = row->text.cut;
  } else {
    value = default_value_text(*kind);
  }
  set_value_box(editor, value);
  editor.view.set_read_only(ControlId::value_box, has_no_value_text(*kind) || cut);
  editor.view.set_enabled(ControlId::apply_button, !cut);
}

void path_text_changed(Editor& editor) {
  const EditorState& state = editor.state;
  if (!state.loaded) return;
  const std::optional<ValueKind> noted = selected_kind(editor);
  const std::vector<ValueKind> choices =
      sol::type_choices_for_path(state.session.document(), state.current_dir, editor.view.text(ControlId::path_box));
  if (choices == state.type_choices) return;
  fill_type_box(editor, choices, noted);
  // A kind that survives keeps what the user typed; otherwise the value box
  // starts again from the new kind's default.
  if (!noted || std::find(choices.begin(), choices.end(), *noted) == choices.end()) type_choice_changed(editor);
}

void begin_adding(Editor& editor) {
  editor.state.adding = true;
  set_path_box(editor, "");
  refresh_detail(editor);
  editor.view.set_focus(ControlId::path_box);
}

void cancel_adding(Editor& editor) {
  // The cancel button hides itself; a hidden control keeps no focus, and
  // the keyboard would be left with the main window, where Space presses
  // "打开存档…".  The variable list takes it first.
  editor.view.set_focus(ControlId::var_list);
  editor.state.adding = false;
  refresh_detail(editor);
}

void note_text_cut(Editor& editor, ControlId box) {
  if (box == ControlId::value_box) editor.state.value_box_cut = true;
  if (box == ControlId::path_box) editor.state.path_box_cut = true;
}

}  // namespace tb::window
