#include "window/value_find.h"

#include "fileio/file_io.h"
#include "sol/value_text.h"
#include "window/browser.h"
#include "window/comparison.h"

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
  std::string text = std::to_string(find.results.hits.size()) + " 个结果";
  if (find.results.vanished > 0) text += "，" + std::to_string(find.results.vanished) + " 个已不存在";
  return text;
}

// The row the user is on, known again after the results change by its path key.
struct Kept {
  std::uint64_t key = 0;
  std::uint32_t occurrence = 0;
};

std::optional<Kept> focused_result(const Editor& editor) {
  const SearchResults& results = editor.state.find->results;
  const std::optional<std::size_t> item = editor.find_view->focused_row();
  if (!item || *item >= results.hits.size()) return std::nullopt;
  return Kept{results.hits[*item].key, results.hits[*item].occurrence};
}

// Draws the results; the focus on `keep` when it is still a result,
// otherwise on the first row (a list of results opens at its first row).
void draw(Editor& editor, std::optional<Kept> keep = std::nullopt) {
  FindView& view = *editor.find_view;
  const ValueFind& find = *editor.state.find;
  view.set_summary(summary_of(find));
  view.set_narrow_enabled(find.searched && !find.results.hits.empty());
  view.set_previous_column(find.results.narrowed);
  std::optional<std::size_t> focus;
  const auto& hits = find.results.hits;
  if (keep) {
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (hits[i].key == keep->key && hits[i].occurrence == keep->occurrence) {
        focus = i;
        break;
      }
    }
  }
  if (!focus && !hits.empty()) focus = 0;
  view.set_row_count(hits.size(), focus);
}

// Takes new results, or shows why there are none without touching the old;
// whether there are new results.
bool take(Editor& editor, sol::Result<SearchResults> results) {
  if (!results) {
    editor.find_view->set_summary(results.error().message);
    return false;
  }
  editor.state.find->results = std::move(*results);
  editor.state.find->searched = true;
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
  return take(editor, sol::first_search(editor.state.loaded->document, *test));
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
  return take(editor,
              sol::narrow(find.results, editor.state.loaded->document, narrowing_of(mode), test ? &*test : nullptr));
}

std::string file_name(const std::filesystem::path& path) { return fileio::path_to_text(path.filename()); }

}  // namespace

void start_find(Editor& editor) {
  if (!editor.state.loaded || editor.find_view == nullptr) return;
  if (!editor.state.find) editor.state.find.emplace();
  draw(editor, focused_result(editor));
  editor.find_view->show(find_caption(editor));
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
  if (done && !editor.state.find->results.hits.empty()) editor.find_view->focus_list();
}

void find_go_to(Editor& editor, int item) {
  if (!finding(editor)) return;
  const auto& hits = editor.state.find->results.hits;
  if (item < 0 || static_cast<std::size_t>(item) >= hits.size()) return;
  const sol::NodeIndex node = hits[static_cast<std::size_t>(item)].node;
  if (node >= editor.state.loaded->document.nodes.size()) return;
  show_field(editor, node);
}

void find_closed(Editor& editor) { end_find(editor); }

void find_after_change(Editor& editor) {
  if (!finding(editor)) return;
  const std::optional<Kept> keep = focused_result(editor);
  sol::place_results(editor.state.find->results, editor.state.loaded->document);
  draw(editor, keep);
}

void end_find(Editor& editor) {
  editor.state.find.reset();
  if (editor.find_view != nullptr && editor.find_view->shown()) editor.find_view->close();
}

std::string find_cell(const Editor& editor, std::size_t item, int column) {
  if (!editor.state.find || !editor.state.loaded) return {};
  const auto& hits = editor.state.find->results.hits;
  const sol::SolDocument& doc = editor.state.loaded->document;
  if (item >= hits.size() || hits[item].node >= doc.nodes.size()) return {};
  const sol::SearchResult& hit = hits[item];
  switch (column) {
    case 0:
      return path_cell(doc, hit.node);
    case 1:
      return std::string(sol::display_name(doc.nodes.kind(hit.node)));
    case 2:
      return value_cell(doc, hit.node);
    case 3:
      return hit.previous ? sol::cut_text(sol::seen_value_text(*hit.previous), sol::kListTextLimit) : std::string();
    default:
      return {};
  }
}

std::string find_caption(const Editor& editor) {
  if (!editor.state.loaded) return {};
  return "查找值 — " + file_name(editor.state.loaded->path);
}

}  // namespace tb::window
