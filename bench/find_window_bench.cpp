// The find window on the 200,000-node save: "等于" a value and "未知的初始值"
// from Enter to the rows in view, and, after the save was read again with
// every number changed, the results found again by path (what Ctrl+R does)
// and a narrowing to those that increased.  Cold runs give every iteration
// fresh memory.
#include <benchmark/benchmark.h>

#include <bit>
#include <memory>
#include <stdexcept>

#include "../tests/window/fake_view.h"
#include "cold.h"
#include "generate.h"
#include "sol/decode.h"
#include "window/editor_state.h"
#include "window/value_find.h"

namespace {

using tb::bench::return_memory_to_system;
using tb::window::Editor;
using tb::window::FindMode;
using tb::window::testing::FakeView;
namespace sol = tb::sol;

// Caps what draw_rows formats, so a search with many thousands of hits pays for one screenful of
// cells and no more.
constexpr std::size_t kRowsInView = 30;

// Stands in for the find window: the search reads its mode and text from here and reports its row
// count back. Titles, summaries and focus calls are dropped, so no drawing cost enters the
// timings.
class CountingFindView final : public tb::window::FindView {
 public:
  void show(std::string_view) override { shown_ = true; }
  void close() override { shown_ = false; }
  [[nodiscard]] bool shown() const override { return shown_; }
  [[nodiscard]] std::string value_text() const override { return value; }
  [[nodiscard]] int mode() const override { return static_cast<int>(chosen); }
  void set_summary(std::string_view) override {}
  void set_narrow_enabled(bool) override {}
  void set_previous_column(bool) override {}
  void set_column_title(int, std::string_view) override {}
  void set_row_count(std::size_t count, std::optional<std::size_t>) override { rows = count; }
  [[nodiscard]] std::optional<std::size_t> focused_row() const override { return std::nullopt; }
  void focus_list() override {}
  void bring_to_front() override {}
  std::optional<std::size_t> show_menu(const tb::window::MenuPlace&,
                                       std::span<const tb::window::MenuEntry>) override {
    return std::nullopt;
  }
  // Set directly by the benchmarks before a search, in place of typing and choosing a mode.
  std::string value;
  FindMode chosen = FindMode::Equals;
  std::size_t rows = 0;

 private:
  bool shown_ = false;
};

// Throws on a save that does not decode, so a benchmark cannot go on to measure an empty document.
sol::SolDocument decode(sol::Bytes bytes) {
  auto doc = sol::decode_sol(std::move(bytes));
  if (!doc) throw std::runtime_error(doc.error().message);
  return std::move(*doc);
}

// The save with every Number one larger, as a game would have written it.
sol::Bytes numbers_up(const sol::Bytes& bytes) {
  const sol::SolDocument doc = decode(sol::Bytes(bytes));
  sol::Bytes out = bytes;
  for (std::size_t i = 0; i < doc.nodes().size(); ++i) {
    const sol::ValuePayload p = doc.nodes().payload(i);
    const auto* d = std::get_if<double>(&p);
    // A double payload is not enough: the kind must be Number as well, so other kinds that carry a
    // double keep their bytes.
    if (d == nullptr || doc.nodes().kind(i) != sol::ValueKind::Number) continue;
    // Skips the one-byte type marker. The eight bytes after it are overwritten in place, high byte
    // first, so the size and every later offset taken from doc stay valid. For example 1.5 becomes
    // 2.5, bits 0x4004000000000000: b = 0 shifts by 56 and writes 0x40, b = 1 shifts by 48 and
    // writes 0x04.
    const std::size_t at = doc.nodes().value_start(i) + 1;
    const auto bits = std::bit_cast<std::uint64_t>(*d + 1);
    for (int b = 0; b < 8; ++b) out[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (56 - 8 * b));
  }
  return out;
}

// The editor refers to view and points at finder, so both are declared before it and outlive it,
// and a Session must stay at one address.
struct Session {
  FakeView view;
  CountingFindView finder;
  Editor editor{view};
  sol::Bytes before;
  sol::Bytes after;
  Session() { editor.find_view = &finder; }
};

// Built on the first call and shared by all benchmarks here, so each one must reopen its save and
// set the finder's mode itself.
Session& session() {
  static std::unique_ptr<Session> s;
  if (!s) {
    s = std::make_unique<Session>();
    // At 19 nodes per variable the generator stops after 10,526 players, 199,994 nodes.
    s->before = tb::bench::amf3_tree_save(200'000);
    s->after = numbers_up(s->before);
    s->editor.state.session.open(decode(sol::Bytes(s->before)));
    s->editor.state.loaded.emplace(tb::window::LoadedSave{"open.sol", 0});
    tb::window::start_find(s->editor);
  }
  return *s;
}

// Returns the summed text sizes so that the caller has a result to keep and the formatting cannot
// be optimized away.
std::size_t draw_rows(const Editor& editor, std::size_t rows) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < std::min(rows, kRowsInView); ++i) {
    for (int c = 0; c < tb::window::kFindColumnCount; ++c) bytes += tb::window::find_cell(editor, i, c).size();
  }
  return bytes;
}

void first(benchmark::State& state, FindMode mode, const char* typed, bool cold) {
  Session& s = session();
  // An earlier benchmark may have left the changed save open.
  s.editor.state.session.open(decode(sol::Bytes(s.before)));
  s.finder.chosen = mode;
  s.finder.value = typed;
  for (auto _ : state) {
    tb::window::find_enter(s.editor);
    benchmark::DoNotOptimize(draw_rows(s.editor, s.finder.rows));
    if (cold) {
      state.PauseTiming();
      // Both result sets are emptied first, so that their memory is already free when it is handed
      // back to the system.
      s.editor.state.find->results = {};
      s.editor.state.find->found = {};
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  state.counters["rows"] = static_cast<double>(s.finder.rows);
}
void BM_FindEnter(benchmark::State& state, FindMode mode, const char* typed, bool cold) { first(state, mode, typed, cold); }
// The value occurs in the save: score is i * 1.5, so player100 holds 150.0.
BENCHMARK_CAPTURE(BM_FindEnter, equals, FindMode::Equals, "150", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindEnter, equals_cold, FindMode::Equals, "150", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindEnter, unknown, FindMode::Unknown, "", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindEnter, unknown_cold, FindMode::Unknown, "", true)->Unit(benchmark::kMillisecond);

// Every number as the results, the save read again, the results placed in
// it (Ctrl+R) and narrowed to those that increased; measured apart.
void reread_and_narrow(benchmark::State& state, bool narrow_only, bool cold) {
  Session& s = session();
  s.editor.state.session.open(decode(sol::Bytes(s.before)));
  s.finder.chosen = FindMode::Unknown;
  tb::window::find_search(s.editor);
  // A copy, because narrowing replaces the editor's results and every iteration must start from
  // the full set.
  const sol::SearchResults all = s.editor.state.find->results;
  s.editor.state.session.open(decode(sol::Bytes(s.after)));
  s.finder.chosen = FindMode::Increased;
  for (auto _ : state) {
    state.PauseTiming();
    // Restored while the clock is stopped, so copying the results is not measured.
    s.editor.state.find->results = all;
    s.editor.state.find->found = all;
    if (cold) return_memory_to_system();
    state.ResumeTiming();
    // Skipped for narrow_only, which leaves the narrowing alone in the timing; numbers_up changes
    // values only, so both saves have the same structure.
    if (!narrow_only) tb::window::find_after_change(s.editor);
    tb::window::find_narrow(s.editor);
    benchmark::DoNotOptimize(draw_rows(s.editor, s.finder.rows));
  }
  state.counters["results"] = static_cast<double>(all.hits.size());
  state.counters["kept"] = static_cast<double>(s.finder.rows);
}
void BM_FindNarrowAfterReread(benchmark::State& state, bool narrow_only, bool cold) {
  reread_and_narrow(state, narrow_only, cold);
}
// The flags are narrow_only, then cold. The difference between place_and_narrow and narrow is the
// cost of finding the results again.
BENCHMARK_CAPTURE(BM_FindNarrowAfterReread, narrow, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindNarrowAfterReread, narrow_cold, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindNarrowAfterReread, place_and_narrow, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindNarrowAfterReread, place_and_narrow_cold, false, true)->Unit(benchmark::kMillisecond);

}  // namespace
