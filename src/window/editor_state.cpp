#include "window/editor_state.h"

#include <numeric>
#include <utility>

#include "fileio/file_io.h"
#include "sol/decode.h"
#include "sol/field_path.h"
#include "window/browser.h"
#include "window/comparison.h"
#include "window/value_find.h"
#include "window/detail_panel.h"

namespace tb::window {

namespace {

// The file name without its last "." and what follows; names whose only "."
// is the first character (".sol") and ".." are their own stems.
std::string_view stem_of(std::string_view file) {
  if (file == "..") return file;
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file;
  return file.substr(0, dot);
}

// The node at the same field path in `after` as `node` has in `before`.
std::optional<NodeIndex> same_path(const sol::SolDocument& before, NodeIndex node, const sol::SolDocument& after) {
  if (node >= before.nodes().size()) return std::nullopt;
  return sol::find_node_by_path(after, sol::format_field_path(before, node));
}

bool same_name(const sol::SolDocument& before, const sol::SolDocument& after, NodeIndex node) {
  return node < before.nodes().size() && node < after.nodes().size() &&
         before.nodes()[node].name == after.nodes()[node].name;
}

}  // namespace

bool is_dirty(const EditorState& state) {
  return state.loaded && state.loaded->revision != state.loaded->exported_revision;
}

void set_status(Editor& editor, std::string_view text) { editor.view.set_text(ControlId::status_label, text); }

std::string file_info_line(const LoadedSave& loaded) {
  const sol::SolDocument& doc = loaded.document;
  const std::string file = fileio::path_to_text(loaded.path.filename());
  std::string line = file;
  line.append(" · AMF");
  line.append(std::to_string(static_cast<int>(doc.amf_version())));
  if (!doc.root_name().empty() && doc.root_name() != stem_of(file)) {
    line.append(" · ");
    line.append(doc.root_name());
  }
  line.append(" · ");
  line.append(std::to_string(doc.nodes().size()));
  line.append(" 个变量");
  return line;
}

void refresh_all(Editor& editor, std::string_view message) {
  if (editor.state.loaded) editor.view.set_text(ControlId::info_label, file_info_line(*editor.state.loaded));
  if (!message.empty()) set_status(editor, message);
  rebuild_rows(editor);
  refresh_detail(editor);
}

void trim_undo_history(std::deque<UndoSnapshot>& history) {
  std::uint64_t total = std::accumulate(history.begin(), history.end(), std::uint64_t{0},
                                        [](std::uint64_t sum, const UndoSnapshot& s) { return sum + s.bytes.size(); });
  while (!history.empty() && (history.size() > kMaxUndoSnapshots || total > kMaxUndoBytes)) {
    total -= history.front().bytes.size();
    history.pop_front();
  }
}

void commit_edit(Editor& editor, sol::SolDocument document, std::string_view message) {
  EditorState& state = editor.state;
  if (!state.loaded) return;
  LoadedSave& loaded = *state.loaded;
  const sol::SolDocument& previous = loaded.document;

  // Everything that can fail (allocations) comes before the first change of
  // the state, so that a failure leaves the save exactly as it was: never a
  // new document without its undo snapshot and its new revision.
  //
  // Node indices belong to one document.  A directory that still sits at the
  // same index under the same name is kept; otherwise it is found again by its
  // field path (none: the top level).
  std::optional<NodeIndex> dir = state.current_dir;
  if (dir) {
    const NodeIndex d = *dir;
    const bool kept = same_name(previous, document, d) && document.nodes()[d].has_children;
    if (!kept) dir = same_path(previous, d, document);
  }
  std::optional<NodeIndex> selected = state.selected;
  if (selected && !same_name(previous, document, *selected)) selected.reset();
  state.undo_history.push_back(UndoSnapshot{{}, loaded.revision});

  sol::SolDocument replaced = std::exchange(loaded.document, std::move(document));
  loaded.referrers.reset();
  loaded.nested_rows.reset();
  loaded.nested_values.reset();
  // The decoder takes the replaced document back whole and hands out its
  // bytes, which become the undo snapshot.
  state.undo_history.back().bytes = editor.decoder.recycle(std::move(replaced));
  trim_undo_history(state.undo_history);
  state.current_dir = dir;
  state.selected = selected;
  ++state.revision_counter;
  loaded.revision = state.revision_counter;
  state.adding = false;
  refresh_all(editor, message);
  comparison_after_change(editor);
  find_after_change(editor);
}

void undo(Editor& editor) {
  EditorState& state = editor.state;
  if (state.undo_history.empty()) return;
  UndoSnapshot snapshot = std::move(state.undo_history.back());
  state.undo_history.pop_back();
  if (!state.loaded) return;

  auto decoded = editor.decoder.decode(std::move(snapshot.bytes));
  if (!decoded) {
    set_status(editor, decoded.error().message);
    return;
  }
  LoadedSave& loaded = *state.loaded;
  if (state.current_dir) state.current_dir = same_path(loaded.document, *state.current_dir, *decoded);
  // The field the user was on, found again by its path, so that the undone
  // value is in sight and the keyboard can go on from its row.
  if (state.selected) state.selected = same_path(loaded.document, *state.selected, *decoded);
  state.adding = false;
  editor.decoder.recycle(std::exchange(loaded.document, std::move(*decoded)));
  loaded.referrers.reset();
  loaded.nested_rows.reset();
  loaded.nested_values.reset();
  loaded.revision = snapshot.revision;
  refresh_all(editor, "已撤销上一步");
  comparison_after_change(editor);
  find_after_change(editor);
  show_selected_row(editor);
}

void request_close(Editor& editor) {
  if (is_dirty(editor.state) &&
      !editor.view.ask_yes_no("关闭编辑器？", "当前存档还有未导出的修改。要关闭编辑器吗？")) {
    return;
  }
  end_comparison(editor);
  end_find(editor);
  editor.view.quit();
}

}  // namespace tb::window
