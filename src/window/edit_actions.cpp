#include "window/edit_actions.h"

#include <utility>
#include <variant>

#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"
#include "window/browser.h"
#include "window/comparison.h"
#include "window/detail_panel.h"
#include "window/edit_seam.h"
#include "window/value_find.h"

namespace tb::window {

namespace {

using sol::SolDocument;
using sol::ValueKind;

// Line feeds and not one CR LF.
bool has_only_lf_breaks(std::string_view text) {
  // One CR LF anywhere makes this false: "a\nb" passes, "a\r\nb\nc" does not, nor does a text
  // without breaks.
  return text.find('\n') != std::string_view::npos && text.find("\r\n") == std::string_view::npos;
}

// Commits a plan whose question, if any, was answered; the browser follows
// into the new document.  None (the error on the status line): the save is
// exactly as it was.
std::optional<sol::SessionChange> commit_and_follow(Editor& editor, sol::EditPlan plan) {
  EditorState& state = editor.state;
  const BrowsePlace before = browse_place(state);
  auto change = state.session.commit(std::move(plan));
  if (!change) {
    set_status(editor, change.error().message);
    return std::nullopt;
  }
  if (change->document_replaced) {
    // What was built over the replaced document views memory it gave back:
    // dropped before anything else can fail.
    if (state.loaded) forget_document_indexes(*state.loaded);
    follow_edit(state, before);
  }
  return *change;
}

void add_variable(Editor& editor, ValueKind kind, std::string_view value) {
  const EditorState& state = editor.state;
  // The path starts at the directory shown; in list mode at the top level.
  // On a refusal add mode and every typed text stay for a corrected second try.
  commit_plan(editor, state.session.plan_add(state.current_dir, editor.view.text(ControlId::path_box), kind, value));
}

// An edit of a value inside a byte array or an XML value: one edit of the
// save, its layers written back around the new value.
void apply_nested(Editor& editor, const NestedRow& row, ValueKind kind, std::string box_text) {
  const auto target = nested_target(editor.state, row);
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
  commit_plan(editor, editor.state.session.plan_nested(*target, kind, text));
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

  const SolDocument& doc = state.session.document();
  if (!state.selected) {
    if (const NestedRow* row = selected_nested_row(editor)) apply_nested(editor, *row, kind, std::move(box_text));
    return;
  }
  if (*state.selected >= doc.nodes().size()) return;
  const NodeIndex x = *state.selected;
  const sol::SolValue& node = doc.nodes()[x];
  // The box holds a cut text; the apply button is disabled for it.
  if (kind == node.kind && cannot_show_whole(doc, x)) return;

  const std::string text = text_to_write(doc, x, kind, std::move(box_text));
  commit_plan(editor, state.session.plan_value(x, kind, text));
}

void delete_variable(Editor& editor) {
  EditorState& state = editor.state;
  if (!state.loaded || !state.selected) return;
  const SolDocument& doc = state.session.document();
  const NodeIndex x = *state.selected;
  if (x >= doc.nodes().size()) return;
  const std::string path = sol::cut_text(sol::format_field_path(doc, x), kDeleteQuestionPathLimit);
  if (!editor.view.ask_yes_no("删除变量？", path)) return;
  sol::EditPlan plan = state.session.plan_delete(x);
  if (const sol::SolError* refused = plan.refusal()) {
    set_status(editor, refused->message);
    return;
  }
  const auto change = commit_and_follow(editor, std::move(plan));
  if (!change) return;
  state.selected.reset();
  state.selected_nested.reset();
  show_change(editor, *change, change->message);
}

void commit_plan(Editor& editor, sol::EditPlan plan) {
  if (!editor.state.loaded) return;
  // The question comes before the value is read: No leaves everything as
  // it was, a refusal is told after Yes.
  if (plan.needs_confirmation() && !editor.view.ask_yes_no(sol::kConversionTitle, sol::kConversionQuestion)) return;
  if (const sol::SolError* refused = plan.refusal()) {
    set_status(editor, refused->message);
    return;
  }
  if (plan.unchanged()) {
    set_status(editor, sol::change_message(sol::ChangeKind::Unchanged));
    return;
  }
  const auto change = commit_and_follow(editor, std::move(plan));
  if (!change) return;
  if (change->document_replaced) {
    show_change(editor, *change, change->message);
  } else {
    set_status(editor, change->message);
  }
}

void seam::commit_edit(Editor& editor, sol::SolDocument document, std::string_view message) {
  EditorState& state = editor.state;
  if (!state.loaded) return;
  const BrowsePlace before = browse_place(state);
  auto change = state.session.commit_built(sol::ChangeKind::Applied, [&](const sol::SolDocument&, sol::Decoder&) {
    return sol::Result<sol::SolDocument>(std::move(document));
  });
  if (!change) return;
  forget_document_indexes(*state.loaded);
  follow_edit(state, before);
  show_change(editor, *change, message);
}

void undo(Editor& editor) {
  EditorState& state = editor.state;
  const BrowsePlace before = browse_place(state);
  auto undone = state.session.undo();
  if (!undone) return;
  if (!*undone) {
    set_status(editor, undone->error().message);
    return;
  }
  if (state.loaded) forget_document_indexes(*state.loaded);
  follow_undo(state, before);
  show_change(editor, **undone, (*undone)->message);
  show_selected_row(editor);
}

void show_change(Editor& editor, const sol::SessionChange& change, std::string_view message) {
  if (!editor.state.loaded) return;
  if (change.document_replaced) forget_document_indexes(*editor.state.loaded);
  refresh_all(editor, message);
  comparison_after_change(editor);
  find_after_change(editor);
}

}  // namespace tb::window
