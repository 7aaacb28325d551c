// The detail panel and the apply action on the largest documents: selecting
// a row and redrawing the panel must cost the panel, not the document; a
// complete apply of a changed number runs from apply_changes to the
// refreshed window (variable rows and panel) through the fake view.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "../tests/window/fake_view.h"
#include "generate.h"
#include "sol/decode.h"
#include "window/browser.h"
#include "window/detail_panel.h"
#include "window/edit_actions.h"
#include "window/editor_state.h"

namespace {

using tb::window::ControlId;
using tb::window::Editor;
using tb::window::testing::FakeView;

enum class Save { Tree200k, String32MB };

struct Window {
  FakeView view;
  Editor editor{view};
};

// A fresh window with the save open in list mode and its first page shown.
std::unique_ptr<Window> open_window(Save which) {
  static const tb::sol::Bytes tree = tb::bench::amf3_tree_save();
  static const tb::sol::Bytes string = tb::bench::long_string_and_number_save();
  auto w = std::make_unique<Window>();
  auto doc = tb::sol::decode_sol(which == Save::Tree200k ? tree : string);
  if (!doc) throw std::runtime_error(doc.error().message);
  w->editor.state.session.open(std::move(*doc));
  w->editor.state.loaded.emplace(tb::window::LoadedSave{"bench.sol", 0});
  tb::window::refresh_all(w->editor, "");
  return w;
}

// The first row on page 0 that shows a number.
int number_row(const Window& w) {
  const auto& state = w.editor.state;
  for (std::size_t i = 0; i < state.page_rows.size(); ++i) {
    if (state.session.document().nodes()[state.page_rows[i]].kind == tb::sol::ValueKind::Number) return static_cast<int>(i);
  }
  throw std::runtime_error("no number on the first page");
}

void report(benchmark::State& state, const Window& w) {
  state.counters["nodes"] = static_cast<double>(w.editor.state.session.document().nodes().size());
  state.counters["box_bytes"] = static_cast<double>(w.view.text(ControlId::value_box).size());
}

// A click on a row: the selection changes and the panel is redrawn.  On the
// 32 MB save row 0 is the string itself, cut for the box.
void BM_SelectRow(benchmark::State& state, Save which, int row) {
  auto w = open_window(which);
  const int item = row >= 0 ? row : number_row(*w);
  for (auto _ : state) tb::window::select_row(w->editor, item);
  report(state, *w);
}
BENCHMARK_CAPTURE(BM_SelectRow, tree_200k_number, Save::Tree200k, -1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SelectRow, tree_200k_object, Save::Tree200k, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SelectRow, string_32mb_string, Save::String32MB, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SelectRow, string_32mb_number, Save::String32MB, 1)->Unit(benchmark::kMicrosecond);

// "应用修改" on a number whose text the user changed: the edit, the decode of
// the new bytes, the commit with its undo snapshot, and the refresh of rows
// and panel.  Alternate values, so every apply changes the save.
void BM_ApplyNumber(benchmark::State& state, Save which) {
  auto w = open_window(which);
  tb::window::select_row(w->editor, number_row(*w));
  std::uint64_t n = 0;
  for (auto _ : state) {
    w->view.type_text(ControlId::value_box, (n++ % 2) == 0 ? "2" : "3");
    tb::window::apply_changes(w->editor);
  }
  if (w->view.text(ControlId::status_label) != "已应用修改") state.SkipWithError("the apply did not commit");
  report(state, *w);
}
BENCHMARK_CAPTURE(BM_ApplyNumber, tree_200k, Save::Tree200k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyNumber, string_32mb, Save::String32MB)->Unit(benchmark::kMillisecond);
// The first apply in a fresh window: its new byte image touches fresh pages.
BENCHMARK_CAPTURE(BM_ApplyNumber, tree_200k_cold, Save::Tree200k)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK_CAPTURE(BM_ApplyNumber, string_32mb_cold, Save::String32MB)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
