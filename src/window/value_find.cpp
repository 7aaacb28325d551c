#include "window/value_find.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <vector>

#include "fileio/file_io.h"
#include "sol/value_text.h"
#include "window/browser.h"
#include "window/comparison.h"
#include "window/kept_row.h"
#include "window/sort_key.h"
#include "window/tool_list.h"
#include "window/open_export.h"

namespace tb::window {

namespace {

using sol::Narrowing;
using sol::SearchResults;

bool finding(const Editor& editor) {
  return editor.state.find && editor.state.loaded && editor.find_view != nullptr;
}

bool compares_only(FindMode mode) { return static_cast<int>(mode) >= static_cast<int>(FindMode::Increased); }

FindMode chosen_mode(const Editor& editor) {
  const int mode = editor.find_view->mode();
  if (mode < 0 || mode >= static_cast<int>(kFindModeTexts.size())) return FindMode::Equals;
  return static_cast<FindMode>(mode);
}

// The test of a first-search choice and the typed value.
sol::Result<sol::ValueTest> test_of(FindMode mode, std::string_view typed) {
  switch (mode) {
    case FindMode::Contains:
      return sol::contains_test(typed);
    case FindMode::Between:
      return sol::between_test(typed);
    case FindMode::Unknown:
      return sol::any_number_test();
    default:
      return sol::equals_test(typed);
  }
}

Narrowing narrowing_of(FindMode mode) {
  switch (mode) {
    case FindMode::Increased:
      return Narrowing::Increased;
    case FindMode::Decreased:
      return Narrowing::Decreased;
    case FindMode::Changed:
      return Narrowing::Changed;
    case FindMode::Unchanged:
      return Narrowing::Unchanged;
    default:
      return Narrowing::Equals;
  }
}

std::string summary_of(const ValueFind& find) {
  if (!find.searched) return {};
  std::string text = std::to_string(find.count()) + " 个结果";
  if (const std::uint64_t gone = find.results.vanished + find.nested.vanished; gone > 0) {
    text += "，" + std::to_string(gone) + " 个已不存在";
  }
  return text;
}

// One row of the list: a field of the save or a value inside.
struct FindItem {
  const sol::SearchResult* field = nullptr;
  const sol::NestedSearchResult* nested = nullptr;
};

std::string cell_of(const sol::SolDocument& doc, const sol::SearchResult& hit, int column) {
  if (hit.node >= doc.nodes().size()) return {};
  switch (column) {
    case 0:
      return path_cell(doc, hit.node);
    case 1:
      return std::string(sol::display_name(doc.nodes().kind(hit.node)));
    case 2:
      return value_cell(doc, hit.node);
    case 3:
      return hit.previous ? sol::cut_text(sol::seen_value_text(*hit.previous), sol::kListTextLimit) : std::string();
    default:
      return {};
  }
}

std::string cell_of(const sol::NestedSearchResult& hit, int column) {
  switch (column) {
    case 0:
      return path_text_cell(hit.row.path);
    case 1:
      return std::string(sol::shown_type(hit.row));
    case 2:
      return value_text_cell(hit.row.value);
    case 3:
      return hit.previous ? sol::cut_text(sol::seen_value_text(*hit.previous), sol::kListTextLimit) : std::string();
    default:
      return {};
  }
}

// The result numbered `index` in the list's order.
FindItem result_numbered(const ValueFind& find, std::size_t index) {
  const auto& hits = find.results.hits;
  if (index < hits.size()) return FindItem{&hits[index], nullptr};
  index -= hits.size();
  return index < find.nested.hits.size() ? FindItem{nullptr, &find.nested.hits[index]} : FindItem{};
}

// The result shown as item `item` of the list.
FindItem result_at(const ValueFind& find, std::size_t item) {
  const std::size_t index = find.order.size() == find.count() && item < find.order.size() ? find.order[item] : item;
  return result_numbered(find, index);
}

// A result's key in one column: values as the variable list orders its value
// column (numbers by value, then flags, then texts), every other column by
// its text; an empty cell has no key.
struct FindKey {
  ValueKeyKind kind = ValueKeyKind::None;
  std::uint64_t number = 0;
  bool flag = false;
  std::string text;
};

FindKey key_of(const sol::SolDocument& doc, const sol::SearchResult& hit, int column) {
  FindKey key;
  key.text = cell_of(doc, hit, column);
  if (column == 2 && hit.node < doc.nodes().size()) {
    const ValueKey value = value_sort_key(doc, hit.node);
    key.kind = value.kind;
    key.number = value.number;
    key.flag = value.flag;
    return key;
  }
  key.kind = key.text.empty() ? ValueKeyKind::None : ValueKeyKind::Text;
  return key;
}

// A value inside orders as a field does: by its number when it has one (its
// whole text is a number), else by its text.
FindKey key_of(const sol::NestedSearchResult& hit, int column) {
  FindKey key;
  key.text = cell_of(hit, column);
  if (column == 2 && hit.value.number) {
    key.kind = ValueKeyKind::Number;
    const auto bits = std::bit_cast<std::uint64_t>(*hit.value.number);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    key.number = (bits & sign) != 0 ? ~bits : bits | sign;  // as value_sort_key orders doubles
    return key;
  }
  key.kind = key.text.empty() ? ValueKeyKind::None : ValueKeyKind::Text;
  return key;
}

SortKey sort_key_of(const FindKey& key) { return SortKey{key.kind, key.number, key.flag, key.text}; }

// The list's order: the results' own without a sort; a reversed sort keeps
// the results without a key last, equal keys keep the results' order.
void sort_results(ValueFind& find, const sol::SolDocument& doc) {
  // "上次的值" is gone after a new first search, and its sort with it.
  if (find.sort && find.sort->column == 3 && !find.results.narrowed) find.sort.reset();
  find.order.resize(find.count());
  std::iota(find.order.begin(), find.order.end(), std::uint32_t{0});
  if (!find.sort) return;
  const CompareSort sort = *find.sort;
  std::vector<FindKey> keys;
  keys.reserve(find.count());
  for (const sol::SearchResult& hit : find.results.hits) keys.push_back(key_of(doc, hit, sort.column));
  for (const sol::NestedSearchResult& hit : find.nested.hits) keys.push_back(key_of(hit, sort.column));
  std::sort(find.order.begin(), find.order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return sorts_before(sort_key_of(keys[a]), a, sort_key_of(keys[b]), b, sort.ascending);
  });
}

// The row the user is on, known again after the results change by its path
// key, or a value inside by its nested path.
struct Kept {
  std::uint64_t key = 0;
  std::uint32_t occurrence = 0;
  std::optional<std::string> nested_path;
  friend bool operator==(const Kept&, const Kept&) = default;
};

Kept kept_at(const ValueFind& find, std::size_t row) {
  const FindItem hit = result_at(find, row);
  if (hit.nested != nullptr) return Kept{0, 0, hit.nested->path};
  if (hit.field == nullptr) return Kept{};
  return Kept{hit.field->key, hit.field->occurrence, std::nullopt};
}

std::optional<Kept> focused_result(const Editor& editor) {
  const ValueFind& find = *editor.state.find;
  return key_of_row<Kept>(editor.find_view->focused_row(), find.count(),
                          [&find](std::size_t row) { return kept_at(find, row); });
}

// Draws the results; the focus on `keep` when it is still a result,
// otherwise on the first row (a list of results opens at its first row).
void draw(Editor& editor, std::optional<Kept> keep = std::nullopt) {
  FindView& view = *editor.find_view;
  ValueFind& find = *editor.state.find;
  sort_results(find, editor.state.session.document());
  view.set_summary(summary_of(find));
  view.set_narrow_enabled(find.searched && find.count() > 0);
  view.set_previous_column(find.results.narrowed);
  const int columns = find.results.narrowed ? kFindColumnCount : kFindColumnCount - 1;
  for (int column = 0; column < columns; ++column) {
    view.set_column_title(
        column, with_sort_arrow(kFindColumnTitles[static_cast<std::size_t>(column)], sort_direction(find.sort, column)));
  }
  const std::size_t count = find.count();
  const std::optional<std::size_t> focus =
      row_to_focus(keep, count, [&find](std::size_t row) { return kept_at(find, row); }, true);
  view.set_row_count(count, focus);
}

// Takes new results, or shows why there are none without touching the old;
// whether there are new results.
bool take(Editor& editor, sol::Result<SearchResults> results, sol::NestedSearchResults nested = {}) {
  if (!results) {
    editor.find_view->set_summary(results.error().message);
    return false;
  }
  ValueFind& find = *editor.state.find;
  find.found = std::move(*results);
  find.results = find.found;
  find.found_nested = std::move(nested);
  find.nested = find.found_nested;
  find.searched = true;
  draw(editor);
  return true;
}

bool search(Editor& editor, FindMode mode) {
  if (compares_only(mode)) {
    editor.find_view->set_summary(kFirstSearchFirst);
    return false;
  }
  auto test = test_of(mode, editor.find_view->value_text());
  if (!test) return take(editor, std::unexpected(std::move(test.error())));
  const sol::SolDocument& doc = editor.state.session.document();
  return take(editor, sol::first_search(doc, *test), sol::search_nested(doc, *test));
}

bool narrow(Editor& editor, FindMode mode) {
  ValueFind& find = *editor.state.find;
  if (!find.searched) {
    editor.find_view->set_summary(kFirstSearchFirst);
    return false;
  }
  std::optional<sol::ValueTest> test;
  if (!compares_only(mode)) {
    auto t = test_of(mode, editor.find_view->value_text());
    if (!t) return take(editor, std::unexpected(std::move(t.error())));
    test = std::move(*t);
  }
  const sol::SolDocument& doc = editor.state.session.document();
  const sol::ValueTest* tested = test ? &*test : nullptr;
  sol::NestedSearchResults nested = sol::narrow_nested(find.nested, doc, narrowing_of(mode), tested);
  return take(editor, sol::narrow(find.results, doc, narrowing_of(mode), tested), std::move(nested));
}

std::string file_name(const std::filesystem::path& path) { return fileio::path_to_text(path.filename()); }

}  // namespace

void start_find(Editor& editor) {
  if (!editor.state.loaded || editor.find_view == nullptr) return;
  if (!editor.state.find) editor.state.find.emplace();
  draw(editor, focused_result(editor));
  editor.find_view->show(find_caption(editor));
}

bool find_shown(const Editor& editor) { return finding(editor) && editor.find_view->shown(); }

void find_key(Editor& editor) {
  if (find_shown(editor)) {
    editor.find_view->bring_to_front();
  } else {
    start_find(editor);
  }
}

void find_sort_by(Editor& editor, int column) {
  if (!finding(editor) || column < 0 || column >= kFindColumnCount) return;
  ValueFind& find = *editor.state.find;
  if (column == 3 && !find.results.narrowed) return;
  const std::optional<Kept> keep = focused_result(editor);
  find.sort = next_sort(find.sort, column);
  draw(editor, keep);
}

void find_menu(Editor& editor, const Event& event) {
  if (!finding(editor)) return;
  const ValueFind& find = *editor.state.find;
  const auto columns = static_cast<std::size_t>(find.results.narrowed ? kFindColumnCount : kFindColumnCount - 1);
  const ListMenuChoice chosen = run_list_menu(*editor.find_view, event, find.count(),
                                              std::span(kFindColumnTitles).first(columns), find.sort);
  if (chosen.go_to) {
    find_go_to(editor, static_cast<int>(*chosen.go_to));
  } else if (chosen.sort_by) {
    find_sort_by(editor, *chosen.sort_by);
  }
}

void find_window_key(Editor& editor, ToolKeyAction action) {
  if (!finding(editor)) return;
  switch (action) {
    case ToolKeyAction::IntoList:
      if (editor.state.find->count() > 0) editor.find_view->focus_list();
      return;
    case ToolKeyAction::ClearFilterOrClose:
      end_find(editor);
      return;
    case ToolKeyAction::ToMainWindow:
      to_next_window(editor, ControlId::find_window);
      return;
    case ToolKeyAction::RowMenu:
      find_menu(editor, Event{.control = ControlId::find_list, .type = EventType::ContextMenu});
      return;
    case ToolKeyAction::ReadAgain:
      // What the game wrote, with the results kept to be narrowed.
      reload_save(editor);
      return;
  }
}

void find_search(Editor& editor) {
  if (finding(editor)) (void)search(editor, chosen_mode(editor));
}

void find_narrow(Editor& editor) {
  if (finding(editor)) (void)narrow(editor, chosen_mode(editor));
}

void find_enter(Editor& editor) {
  if (!finding(editor)) return;
  const FindMode mode = chosen_mode(editor);
  // A text that is no search keeps the keyboard in the box, to be mended.
  const bool done = compares_only(mode) ? narrow(editor, mode) : search(editor, mode);
  if (done && editor.state.find->count() > 0) editor.find_view->focus_list();
}

void find_go_to(Editor& editor, int item) {
  if (!finding(editor)) return;
  if (item < 0) return;
  const FindItem hit = result_at(*editor.state.find, static_cast<std::size_t>(item));
  if (hit.nested != nullptr) {
    // The row of that value in the main window, or its holder's.
    const std::string path = hit.nested->path;
    show_field(editor, hit.nested->holder, path);
    return;
  }
  if (hit.field == nullptr || hit.field->node >= editor.state.session.document().nodes().size()) return;
  show_field(editor, hit.field->node);
}

void find_closed(Editor& editor) { end_find(editor); }

void find_after_change(Editor& editor) {
  if (!finding(editor)) return;
  const std::optional<Kept> keep = focused_result(editor);
  ValueFind& find = *editor.state.find;
  find.results = find.found;
  sol::place_results(find.results, editor.state.session.document());
  find.nested = find.found_nested;
  sol::place_nested(find.nested, editor.state.session.document());
  draw(editor, keep);
}

void end_find(Editor& editor) {
  editor.state.find.reset();
  if (editor.find_view != nullptr && editor.find_view->shown()) editor.find_view->close();
}

std::string find_cell(const Editor& editor, std::size_t item, int column) {
  if (!editor.state.find || !editor.state.loaded) return {};
  const FindItem hit = result_at(*editor.state.find, item);
  if (hit.nested != nullptr) return cell_of(*hit.nested, column);
  if (hit.field == nullptr) return {};
  return cell_of(editor.state.session.document(), *hit.field, column);
}

std::string find_caption(const Editor& editor) {
  if (!editor.state.loaded) return {};
  return "查找值 — " + file_name(editor.state.loaded->path);
}

}  // namespace tb::window
