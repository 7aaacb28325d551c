#include "window/comparison.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>
#include <variant>

#include "fileio/file_io.h"
#include "sol/decode.h"
#include "sol/nested.h"
#include "sol/nested_diff.h"
#include "sol/value_text.h"
#include "text/lowercase.h"
#include "text/whitespace.h"
#include "window/browser.h"
#include "window/detail_panel.h"
#include "window/kept_row.h"
#include "window/sort_key.h"
#include "window/tool_list.h"
#include "window/open_export.h"

namespace tb::window {

namespace {

using sol::DiffOp;
using sol::DiffRow;
using sol::DiffSubject;
using sol::SolDocument;

constexpr std::uint64_t kHeaderValueLimit = 96;  // code points of a root name in a cell
constexpr std::array<std::string_view, kCompareColumnCount> kColumnTitles = {"变化", "字段路径", "原类型",
                                                                             "原值",  "新类型",   "新值"};

std::string_view change_text(DiffOp op) {
  switch (op) {
    case DiffOp::Added:
      return "＋";
    case DiffOp::Removed:
      return "－";
    case DiffOp::Changed:
      break;
  }
  return "～";
}

// The three cells a row is filtered and sorted by: its path, old value and
// new value, as the list shows them.
std::array<std::string, 3> text_cells(const SolDocument& old_doc, const SolDocument& now, const DiffRow& row,
                                      const std::optional<sol::NestedChange>& nested) {
  if (nested) {
    const sol::FieldText& named = nested->old_row ? *nested->old_row : *nested->new_row;
    return {path_text_cell(named.path), nested->old_row ? value_text_cell(nested->old_row->value) : std::string(),
            nested->new_row ? value_text_cell(nested->new_row->value) : std::string()};
  }
  switch (row.subject) {
    case DiffSubject::RootName:
      return {"根名称", sol::cut_text(old_doc.root_name(), kHeaderValueLimit),
              sol::cut_text(now.root_name(), kHeaderValueLimit)};
    case DiffSubject::AmfVersion:
      return {"AMF 版本", std::to_string(static_cast<int>(old_doc.amf_version())),
              std::to_string(static_cast<int>(now.amf_version()))};
    case DiffSubject::Field:
      break;
  }
  std::array<std::string, 3> cells;
  const bool has_old = row.old_node && *row.old_node < old_doc.nodes().size();
  const bool has_new = row.new_node && *row.new_node < now.nodes().size();
  if (has_old) {
    cells[0] = path_cell(old_doc, *row.old_node);
    cells[1] = value_cell(old_doc, *row.old_node);
  } else if (has_new) {
    cells[0] = path_cell(now, *row.new_node);
  }
  if (has_new) cells[2] = value_cell(now, *row.new_node);
  return cells;
}

std::string_view type_text(const SolDocument& doc, const std::optional<sol::NodeIndex>& node) {
  if (!node || *node >= doc.nodes().size()) return {};
  return sol::display_name(doc.nodes().kind(*node));
}

// A type cell: of a nested row's side, or of the node.
std::string_view type_text(const SolDocument& doc, const std::optional<sol::NodeIndex>& node,
                           const std::optional<sol::NestedChange>& nested, bool old_side) {
  if (!nested) return type_text(doc, node);
  const std::optional<sol::FieldText>& side = old_side ? nested->old_row : nested->new_row;
  return side ? sol::shown_type(*side) : std::string_view();
}

// Everything a comparison shows, made before any of it replaces what the
// window shows now: a failure (no memory) leaves the comparison as it was.
struct Made {
  std::vector<DiffRow> rows;
  std::vector<std::optional<sol::NestedChange>> nested;
  std::string keys;
  std::vector<std::size_t> key_starts;
  std::vector<std::uint32_t> order;
};

// The engine's rows, a changed byte array or XML value replaced by the
// nested rows that differ inside it, as the command line's diff shows them.
void add_rows(Made& made, const SolDocument& old_doc, const SolDocument& now) {
  std::optional<sol::InnerValues> old_nested;
  std::optional<sol::InnerValues> new_nested;
  for (const DiffRow& row : sol::diff_saves(old_doc, now)) {
    if (sol::may_hold_nested_changes(old_doc, now, row)) {
      if (!old_nested) old_nested = sol::read_nested(old_doc);
      if (!new_nested) new_nested = sol::read_nested(now);
      const sol::Inner* before = sol::inner_at(*old_nested, *row.old_node);
      const sol::Inner* after = sol::inner_at(*new_nested, *row.new_node);
      if (before != nullptr && after != nullptr) {
        std::vector<sol::NestedChange> changes =
            sol::diff_nested(old_doc, *row.old_node, *before, now, *row.new_node, *after, sol::kDetailTextLimit);
        if (!changes.empty()) {
          for (sol::NestedChange& change : changes) {
            made.rows.push_back(DiffRow{change.op, DiffSubject::Field, row.old_node, row.new_node});
            made.nested.emplace_back(std::move(change));
          }
          continue;
        }
      }
    }
    made.rows.push_back(row);
    made.nested.emplace_back();
  }
}

Made make_rows(const SolDocument& old_doc, const SolDocument& now) {
  Made made;
  add_rows(made, old_doc, now);
  made.key_starts.reserve(made.rows.size() + 1);
  for (std::size_t i = 0; i < made.rows.size(); ++i) {
    const DiffRow& row = made.rows[i];
    made.key_starts.push_back(made.keys.size());
    const std::array<std::string, 3> cells = text_cells(old_doc, now, row, made.nested[i]);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) made.keys.push_back('\0');
      text::append_lower(cells[i], made.keys);
    }
  }
  made.key_starts.push_back(made.keys.size());
  made.order.resize(made.rows.size());
  std::iota(made.order.begin(), made.order.end(), std::uint32_t{0});
  return made;
}

// Piece `part` (0 path, 1 old value, 2 new value) of a row's keys.
std::string_view key_part(const Comparison& c, std::uint32_t row, int part) {
  std::string_view all(c.keys.data() + c.key_starts[row], c.key_starts[row + 1] - c.key_starts[row]);
  for (int i = 0; i < part; ++i) {
    const std::size_t end = all.find('\0');
    if (end == std::string_view::npos) return {};
    all.remove_prefix(end + 1);
  }
  return all.substr(0, all.find('\0'));
}

// A row's key in one column.  Values order as the variable list orders its
// value column (numbers by value, then flags, then texts); every other
// column by its text.  Nothing in the column (the side a field lacks) has
// no key.
SortKey text_key(std::string_view text) {
  return SortKey{text.empty() ? ValueKeyKind::None : ValueKeyKind::Text, 0, false, text};
}

SortKey value_key(const SolDocument& doc, const DiffRow& row, const std::optional<sol::NodeIndex>& node,
                  std::string_view cell) {
  if (row.subject != DiffSubject::Field) return text_key(cell);
  if (!node || *node >= doc.nodes().size()) return {};
  const ValueKey key = value_sort_key(doc, *node);
  return SortKey{key.kind, key.number, key.flag, key.kind == ValueKeyKind::Text ? cell : std::string_view()};
}

SortKey sort_key(const Comparison& c, const SolDocument& now, std::uint32_t row, int column) {
  const DiffRow& r = c.rows[row];
  const std::optional<sol::NestedChange>& nested = c.nested[row];
  switch (static_cast<CompareColumn>(column)) {
    case CompareColumn::Change:
      return text_key(change_text(r.op));
    case CompareColumn::Path:
      return text_key(key_part(c, row, 0));
    case CompareColumn::OldType:
      return text_key(type_text(c.old_doc, r.old_node, nested, true));
    case CompareColumn::OldValue:
      // A nested row's value is a text of what the byte array holds.
      if (nested) return text_key(key_part(c, row, 1));
      return value_key(c.old_doc, r, r.old_node, key_part(c, row, 1));
    case CompareColumn::NewType:
      return text_key(type_text(now, r.new_node, nested, false));
    case CompareColumn::NewValue:
      if (nested) return text_key(key_part(c, row, 2));
      return value_key(now, r, r.new_node, key_part(c, row, 2));
  }
  return {};
}

// Sorts every row by the chosen column; a second click reverses all but
// the place of rows without a key, which stay last, as in the variable
// list.  Equal keys keep the engine's order.
void sort_rows(Comparison& c, const SolDocument& now) {
  std::iota(c.order.begin(), c.order.end(), std::uint32_t{0});
  if (!c.sort) return;
  const CompareSort sort = *c.sort;
  std::vector<SortKey> keys(c.rows.size());
  for (std::uint32_t i = 0; i < keys.size(); ++i) keys[i] = sort_key(c, now, i, sort.column);
  std::sort(c.order.begin(), c.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return sorts_before(keys[a], a, keys[b], b, sort.ascending);
  });
}

void filter_rows(Comparison& c, std::string_view filter) {
  const std::string needle = text::to_lower(text::trim_white_space(filter));
  c.shown.clear();
  if (needle.empty()) {
    c.shown = c.order;
    return;
  }
  const std::string_view keys(c.keys);
  for (std::uint32_t row : c.order) {
    const std::string_view own = keys.substr(c.key_starts[row], c.key_starts[row + 1] - c.key_starts[row]);
    if (own.find(needle) != std::string_view::npos) c.shown.push_back(row);
  }
}

std::string file_name(const std::filesystem::path& path) { return fileio::path_to_text(path.filename()); }

// A row is known again after the rows were made anew, filtered or sorted by
// its lowercased path, the first cell of its filter key.
std::string_view path_key(const Comparison& c, std::uint32_t row) {
  const std::string_view own = std::string_view(c.keys).substr(c.key_starts[row], c.key_starts[row + 1] - c.key_starts[row]);
  return own.substr(0, own.find('\0'));
}

// The path key of the row the user is on, before the rows change.
std::optional<std::string> focused_key(const Editor& editor) {
  const Comparison& c = *editor.state.comparison;
  return key_of_row<std::string>(editor.comparison_view->focused_row(), c.shown.size(),
                                 [&c](std::size_t row) { return path_key(c, c.shown[row]); });
}

// `keep`: the path key of the row to stay focused; `first`: the first row
// focused when no row is kept (a list that opens).
void draw(Editor& editor, const std::optional<std::string>& keep = std::nullopt, bool first = false) {
  ComparisonView& view = *editor.comparison_view;
  const Comparison& c = *editor.state.comparison;
  std::string summary = file_name(c.chosen) + " → " + file_name(editor.state.loaded->path) + " · ";
  if (c.rows.empty()) {
    summary.append(kNoDifferences);
  } else {
    summary.append(std::to_string(c.rows.size()) + " 处不同");
    if (c.shown.size() != c.rows.size()) summary.append("，筛选后显示 " + std::to_string(c.shown.size()) + " 处");
  }
  view.set_summary(summary);
  for (int column = 0; column < kCompareColumnCount; ++column) {
    view.set_column_title(column,
                          with_sort_arrow(kColumnTitles[static_cast<std::size_t>(column)], sort_direction(c.sort, column)));
  }
  const std::optional<std::size_t> focus = row_to_focus(
      keep, c.shown.size(), [&c](std::size_t row) { return path_key(c, c.shown[row]); }, first);
  view.set_row_count(c.shown.size(), focus);
}

bool comparing(const Editor& editor) {
  return editor.state.comparison && editor.state.loaded && editor.comparison_view != nullptr;
}

// Makes the rows again against the open save as it is now, keeping the
// filter and the sort.  Should that fail, the comparison ends rather than
// keep rows that name nodes of a document that is gone.
void remake(Editor& editor) {
  Comparison& c = *editor.state.comparison;
  const SolDocument& now = editor.state.session.document();
  const std::optional<std::string> keep = focused_key(editor);
  try {
    Made made = make_rows(c.old_doc, now);
    c.rows = std::move(made.rows);
    c.nested = std::move(made.nested);
    c.keys = std::move(made.keys);
    c.key_starts = std::move(made.key_starts);
    c.order = std::move(made.order);
    sort_rows(c, now);
    filter_rows(c, editor.comparison_view->filter_text());
  } catch (...) {
    end_comparison(editor);
    throw;
  }
  draw(editor, keep);
}

}  // namespace

void start_comparison(Editor& editor) {
  EditorState& state = editor.state;
  if (!state.loaded || editor.comparison_view == nullptr) return;
  FileDialogResult result = editor.view.show_file_dialog(FileDialogKind::OpenFile, kCompareDialogTitle);
  if (const auto* failed = std::get_if<DialogFailed>(&result)) {
    set_status(editor, failed->description);
    return;
  }
  auto* path = std::get_if<std::filesystem::path>(&result);
  if (path == nullptr) return;
  // Read and decoded exactly as a save is opened, with the same messages.
  std::optional<SolDocument> document = read_save_document(editor, *path);
  if (!document) return;
  Comparison fresh{.chosen = std::move(*path), .old_doc = std::move(*document)};
  Made made = make_rows(fresh.old_doc, state.session.document());
  fresh.rows = std::move(made.rows);
  fresh.nested = std::move(made.nested);
  fresh.keys = std::move(made.keys);
  fresh.key_starts = std::move(made.key_starts);
  fresh.order = std::move(made.order);
  fresh.shown = fresh.order;
  state.comparison = std::move(fresh);
  // A new comparison starts unfiltered and in the engine's order.
  editor.comparison_view->set_filter_text("");
  draw(editor, std::nullopt, true);
  editor.comparison_view->show(comparison_caption(editor));
  const Comparison& c = *state.comparison;
  set_status(editor, "已与 " + file_name(c.chosen) + " 比较 · " +
                         (c.rows.empty() ? std::string(kNoDifferences) : std::to_string(c.rows.size()) + " 处不同"));
}

bool comparison_shown(const Editor& editor) {
  return comparing(editor) && editor.comparison_view->shown();
}

void comparison_key(Editor& editor) {
  if (comparison_shown(editor)) {
    editor.comparison_view->bring_to_front();
  } else {
    start_comparison(editor);
  }
}

void comparison_tool_key(Editor& editor, ToolKeyAction action) {
  if (!comparing(editor)) return;
  ComparisonView& view = *editor.comparison_view;
  switch (action) {
    case ToolKeyAction::IntoList:
      if (!editor.state.comparison->shown.empty()) view.focus_row(0);
      return;
    case ToolKeyAction::ClearFilterOrClose:
      if (view.filter_text().empty()) {
        end_comparison(editor);
        return;
      }
      // The box's own notice of the change arrives while the state is held.
      view.set_filter_text("");
      comparison_filter_changed(editor);
      return;
    case ToolKeyAction::ToMainWindow:
      to_next_window(editor, ControlId::compare_window);
      return;
    case ToolKeyAction::RowMenu:
      comparison_menu(editor, Event{.control = ControlId::compare_list, .type = EventType::ContextMenu});
      return;
    case ToolKeyAction::ReadAgain:
      reload_save(editor);
      return;
  }
}

void comparison_menu(Editor& editor, const Event& event) {
  if (!comparing(editor)) return;
  const Comparison& c = *editor.state.comparison;
  const ListMenuChoice chosen = run_list_menu(*editor.comparison_view, event, c.shown.size(), kColumnTitles, c.sort);
  if (chosen.go_to) {
    comparison_go_to(editor, static_cast<int>(*chosen.go_to));
  } else if (chosen.sort_by) {
    comparison_sort_by(editor, *chosen.sort_by);
  }
}

void comparison_filter_changed(Editor& editor) {
  if (!comparing(editor)) return;
  const std::optional<std::string> keep = focused_key(editor);
  filter_rows(*editor.state.comparison, editor.comparison_view->filter_text());
  draw(editor, keep);
}

void comparison_sort_by(Editor& editor, int column) {
  if (!comparing(editor) || column < 0 || column >= kCompareColumnCount) return;
  Comparison& c = *editor.state.comparison;
  const std::optional<std::string> keep = focused_key(editor);
  c.sort = next_sort(c.sort, column);
  sort_rows(c, editor.state.session.document());
  filter_rows(c, editor.comparison_view->filter_text());
  draw(editor, keep);
}

void comparison_go_to(Editor& editor, int item) {
  if (!comparing(editor)) return;
  const Comparison& c = *editor.state.comparison;
  if (item < 0 || static_cast<std::size_t>(item) >= c.shown.size()) return;
  const DiffRow& row = c.rows[c.shown[static_cast<std::size_t>(item)]];
  if (row.subject != DiffSubject::Field) {
    set_status(editor, kNotAField);
    return;
  }
  if (!row.new_node) {
    set_status(editor, kOnlyInChosen);
    return;
  }
  if (*row.new_node >= editor.state.session.document().nodes().size()) return;
  // A nested row goes to the value inside itself, when the open save has it.
  const std::optional<sol::NestedChange>& nested = c.nested[c.shown[static_cast<std::size_t>(item)]];
  if (nested && nested->new_row) {
    show_field(editor, *row.new_node, nested->new_row->path);
  } else {
    show_field(editor, *row.new_node);
  }
}

void comparison_closed(Editor& editor) { end_comparison(editor); }

void comparison_after_change(Editor& editor) {
  if (comparing(editor)) remake(editor);
}

void comparison_after_export(Editor& editor, const std::filesystem::path& destination) {
  if (!comparing(editor)) return;
  Comparison& c = *editor.state.comparison;
  // The chosen file now holds the open save: what it held before is gone
  // from the disk, and the comparison shows the file as it is.
  if (editor.state.files->same_file(destination, c.chosen)) {
    if (auto bytes = editor.state.files->read_save(c.chosen)) {
      if (auto document = sol::decode_sol(std::move(*bytes))) c.old_doc = std::move(*document);
    }
  }
  remake(editor);
}

void end_comparison(Editor& editor) {
  editor.state.comparison.reset();
  if (editor.comparison_view != nullptr && editor.comparison_view->shown()) editor.comparison_view->close();
}

std::string comparison_cell(const Editor& editor, std::size_t item, int column) {
  if (!editor.state.comparison || !editor.state.loaded) return {};
  const Comparison& c = *editor.state.comparison;
  if (item >= c.shown.size() || column < 0 || column >= kCompareColumnCount) return {};
  const std::uint32_t index = c.shown[item];
  const DiffRow& row = c.rows[index];
  const SolDocument& now = editor.state.session.document();
  switch (static_cast<CompareColumn>(column)) {
    case CompareColumn::Change:
      return std::string(change_text(row.op));
    case CompareColumn::OldType:
      return std::string(type_text(c.old_doc, row.old_node, c.nested[index], true));
    case CompareColumn::NewType:
      return std::string(type_text(now, row.new_node, c.nested[index], false));
    default:
      break;
  }
  // Made again for the few rows in view rather than kept for every row.
  std::array<std::string, 3> cells = text_cells(c.old_doc, now, row, c.nested[index]);
  switch (static_cast<CompareColumn>(column)) {
    case CompareColumn::Path:
      return std::move(cells[0]);
    case CompareColumn::OldValue:
      return std::move(cells[1]);
    default:
      return std::move(cells[2]);
  }
}

std::string comparison_caption(const Editor& editor) {
  if (!editor.state.comparison || !editor.state.loaded) return {};
  return "存档差异 — " + file_name(editor.state.comparison->chosen) + " → " + file_name(editor.state.loaded->path);
}

}  // namespace tb::window
