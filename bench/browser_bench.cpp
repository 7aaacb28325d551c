// The variable browser on the largest documents: one search keystroke and one
// sort, each a full rebuild_rows in list mode over 200,000 nodes, and the
// cost of filling one page.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "../tests/window/fake_view.h"
#include "generate.h"
#include "sol/decode.h"
#include "sol/field_path.h"
#include "window/browser.h"
#include "window/editor_state.h"

namespace {

using tb::window::ControlId;
using tb::window::Editor;
using tb::window::SortState;
using tb::window::testing::FakeView;

struct Browser {
  FakeView view;
  Editor editor{view};
};

// One browser per generated save, built once for all benchmarks.
Browser& browser_for(bool amf3) {
  static std::unique_ptr<Browser> cached[2];
  std::unique_ptr<Browser>& slot = cached[amf3 ? 1 : 0];
  if (!slot) {
    slot = std::make_unique<Browser>();
    auto doc = tb::sol::decode_sol(amf3 ? tb::bench::amf3_tree_save() : tb::bench::amf0_tree_save());
    if (!doc) throw std::runtime_error(doc.error().message);
    slot->editor.state.session.open(std::move(*doc));
    slot->editor.state.loaded.emplace(tb::window::LoadedSave{"bench.sol", 0});
  }
  Browser& b = *slot;
  b.editor.state.sort_states = {};
  b.editor.state.page = 0;
  b.view.type_text(ControlId::search_box, "");
  return b;
}

void report(benchmark::State& state, const Browser& b) {
  state.counters["nodes"] = static_cast<double>(b.editor.state.session.document().nodes().size());
  state.counters["rows"] = static_cast<double>(b.editor.state.visible_rows.size());
}

// The first list of the 250 KB fort save in list mode: its byte array looked
// into and its 10,000 nested rows made (the document's first rebuild_rows),
// then one search keystroke with them made ("food").
// Opens the 250 KB fort save in `b`; false (the benchmark skipped) without it.
bool open_fort250k(benchmark::State& state, Browser& b) {
  const std::filesystem::path file = std::filesystem::path(TB_CORPUS_DIR) / "minerva/rebuild3_fort_11.sol";
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    state.SkipWithError("no corpus save");
    return false;
  }
  auto doc = tb::sol::decode_sol(tb::sol::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return false;
  }
  b.editor.state.session.open(std::move(*doc));
  b.editor.state.loaded.emplace(tb::window::LoadedSave{"fort.sol", 0});
  return true;
}

void BM_ListFort250k(benchmark::State& state, bool first) {
  Browser b;
  if (!open_fort250k(state, b)) return;
  b.view.type_text(ControlId::search_box, first ? "" : "food");
  tb::window::rebuild_rows(b.editor);
  for (auto _ : state) {
    if (first) {
      b.editor.state.loaded->nested_rows.reset();
      b.editor.state.loaded->nested_values.reset();
    }
    tb::window::rebuild_rows(b.editor);
  }
  report(state, b);
}

// One level of the 250 KB fort's byte array in directory mode (the 60 rows
// of <fort>, picked from its 10,000 nested rows), listed again as a search
// keystroke or an edit lists it; the nested rows are made once.
void BM_DirectoryFort250k(benchmark::State& state) {
  Browser b;
  if (!open_fort250k(state, b)) return;
  b.editor.state.browse_mode = tb::window::BrowseMode::Directory;
  b.editor.state.current_dir = tb::sol::find_node_by_path(b.editor.state.session.document(), "xml");
  b.editor.state.nested_dir = "xml[>][0][>]data.fort";
  tb::window::rebuild_rows(b.editor);
  if (!b.editor.state.nested_dir) {
    state.SkipWithError("no level xml[>][0][>]data.fort");
    return;
  }
  for (auto _ : state) tb::window::rebuild_rows(b.editor);
  report(state, b);
}

// A keystroke in the search box: needle "zq" matches no name, so every node's
// full path is formatted and searched (the worst case); "tag" matches many
// names directly.
void BM_SearchKeystroke(benchmark::State& state, bool amf3, const char* needle) {
  Browser& b = browser_for(amf3);
  b.view.type_text(ControlId::search_box, needle);
  for (auto _ : state) tb::window::rebuild_rows(b.editor);
  report(state, b);
}

void BM_Sort(benchmark::State& state, bool amf3, std::uint64_t column) {
  Browser& b = browser_for(amf3);
  b.editor.state.sort_states[0] = SortState{column, false};
  for (auto _ : state) tb::window::rebuild_rows(b.editor);
  report(state, b);
}

// One page of 200 rows from the middle of the document.
void BM_FillPage(benchmark::State& state, bool amf3) {
  Browser& b = browser_for(amf3);
  b.view.choose_combo(ControlId::page_size_box, 4);
  tb::window::rebuild_rows(b.editor);
  for (auto _ : state) {
    b.editor.state.page = 500;
    tb::window::fill_page(b.editor);
  }
  b.view.choose_combo(ControlId::page_size_box, 1);
  report(state, b);
}

BENCHMARK_CAPTURE(BM_SearchKeystroke, amf3_no_match, true, "zq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, amf0_no_match, false, "zq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, amf3_tag, true, "tag")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, amf0_tag, false, "tag")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, amf3_value_column, true, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, amf0_value_column, false, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, amf3_path_column, true, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, amf0_type_column, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFort250k, first_list, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListFort250k, search_food, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryFort250k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FillPage, amf3, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FillPage, amf0, false)->Unit(benchmark::kMicrosecond);

}  // namespace
