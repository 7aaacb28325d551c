// The comparison window on two 200,000-node saves that differ in 1,000
// numbers: from the chosen file to the filled list (read, decode, compare,
// the texts of the rows in view), the recompute after an edit, and a filter
// keystroke over 200,000 rows.  Cold runs give every iteration fresh memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "../tests/window/fake_view.h"
#include "cold.h"
#include "generate.h"
#include "sol/decode.h"
#include "window/comparison.h"
#include "window/editor_state.h"

namespace {

using tb::bench::return_memory_to_system;
using tb::window::Editor;
using tb::window::testing::FakeView;
namespace sol = tb::sol;

constexpr int kRowsInView = 30;

class CountingView final : public tb::window::ComparisonView {
 public:
  void show(std::string_view) override { shown_ = true; }
  void close() override { shown_ = false; }
  [[nodiscard]] bool shown() const override { return shown_; }
  void set_summary(std::string_view) override {}
  [[nodiscard]] std::string filter_text() const override { return filter; }
  void set_filter_text(std::string_view text) override { filter = std::string(text); }
  void set_column_title(int, std::string_view) override {}
  void set_row_count(std::size_t count, std::optional<std::size_t> focus) override {
    rows = count;
    focused = focus;
  }
  [[nodiscard]] std::optional<std::size_t> focused_row() const override { return focused; }
  void focus_row(std::size_t row) override { focused = row; }
  void bring_to_front() override {}
  std::optional<std::size_t> show_menu(const tb::window::MenuPlace&,
                                       std::span<const tb::window::MenuEntry>) override {
    return std::nullopt;
  }
  std::string filter;
  std::size_t rows = 0;
  std::optional<std::size_t> focused;

 private:
  bool shown_ = false;
};

// The tree save with 1,000 of its numbers (spread over the whole save)
// changed in place: the same size, the same nodes.
sol::Bytes changed_copy(const sol::Bytes& bytes, std::size_t changes) {
  auto doc = sol::decode_sol(sol::Bytes(bytes));
  if (!doc) throw std::runtime_error(doc.error().message);
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < doc->nodes().size(); ++i) {
    if (doc->nodes().kind(i) == sol::ValueKind::Number) numbers.push_back(i);
  }
  if (numbers.size() < changes) throw std::runtime_error("too few numbers");
  sol::Bytes out = bytes;
  const std::size_t step = numbers.size() / changes;
  for (std::size_t k = 0; k < changes; ++k) {
    const std::size_t node = numbers[k * step];
    // The marker 0x05, then the big-endian double.
    const std::size_t at = doc->nodes().value_start(node) + 1;
    const auto bits = std::bit_cast<std::uint64_t>(-1.0 - static_cast<double>(k));
    for (int b = 0; b < 8; ++b) out[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (56 - 8 * b));
  }
  return out;
}

std::filesystem::path write_temp(const std::string& name, const sol::Bytes& bytes) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct Session {
  FakeView view;
  CountingView compare;
  Editor editor{view};
  std::filesystem::path chosen;
  Session() { editor.comparison_view = &compare; }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    std::error_code ignored;
    if (!chosen.empty()) std::filesystem::remove(chosen, ignored);
  }
};

Session& session() {
  static std::unique_ptr<Session> s;
  if (!s) {
    s = std::make_unique<Session>();
    const sol::Bytes open = tb::bench::amf3_tree_save(200'000);
    s->chosen = write_temp("tallowbrook-compare-bench-" + std::to_string(::getpid()) + ".sol", changed_copy(open, 1000));
    auto doc = sol::decode_sol(sol::Bytes(open));
    if (!doc) throw std::runtime_error(doc.error().message);
    s->editor.state.session.open(std::move(*doc));
    s->editor.state.loaded.emplace(tb::window::LoadedSave{"open.sol", 0});
  }
  return *s;
}

// What the list draws first: the cells of the rows in view.
std::size_t draw_rows(const Editor& editor, std::size_t rows) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(rows, kRowsInView); ++i) {
    for (int c = 0; c < tb::window::kCompareColumnCount; ++c) bytes += tb::window::comparison_cell(editor, i, c).size();
  }
  return bytes;
}

void start(benchmark::State& state, bool cold) {
  Session& s = session();
  for (auto _ : state) {
    s.view.dialog_results.push_back(s.chosen);
    tb::window::start_comparison(s.editor);
    benchmark::DoNotOptimize(draw_rows(s.editor, s.compare.rows));
    if (cold) {
      state.PauseTiming();
      tb::window::end_comparison(s.editor);
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  if (s.compare.rows != 1000) state.SkipWithError("expected 1,000 rows");
  state.counters["nodes"] = static_cast<double>(s.editor.state.session.document().nodes().size());
  state.counters["rows"] = static_cast<double>(s.compare.rows);
}
void BM_CompareFromFile(benchmark::State& state) { start(state, false); }
void BM_CompareFromFile_Cold(benchmark::State& state) { start(state, true); }
BENCHMARK(BM_CompareFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareFromFile_Cold)->Unit(benchmark::kMillisecond);

// The rows made again after an edit replaced the open save's document.
void recompute(benchmark::State& state, bool cold) {
  Session& s = session();
  s.view.dialog_results.push_back(s.chosen);
  tb::window::start_comparison(s.editor);
  for (auto _ : state) {
    tb::window::comparison_after_change(s.editor);
    benchmark::DoNotOptimize(draw_rows(s.editor, s.compare.rows));
    if (cold) {
      state.PauseTiming();
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  state.counters["rows"] = static_cast<double>(s.compare.rows);
}
void BM_RecomputeAfterEdit(benchmark::State& state) { recompute(state, false); }
void BM_RecomputeAfterEdit_Cold(benchmark::State& state) { recompute(state, true); }
BENCHMARK(BM_RecomputeAfterEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecomputeAfterEdit_Cold)->Unit(benchmark::kMillisecond);

// 200,000 rows: the tree save against a save of one variable, every field
// of the tree "－".  "zq" matches no row (every row's texts are searched),
// "tag" about a tenth of them.
struct WideSession {
  FakeView view;
  CountingView compare;
  Editor editor{view};
};

WideSession& wide() {
  static std::unique_ptr<WideSession> w;
  if (!w) {
    w = std::make_unique<WideSession>();
    w->editor.comparison_view = &w->compare;
    auto doc = sol::decode_sol(tb::bench::flat_save_of(1));
    if (!doc) throw std::runtime_error(doc.error().message);
    w->editor.state.session.open(std::move(*doc));
    w->editor.state.loaded.emplace(tb::window::LoadedSave{"small.sol", 0});
    const auto path =
        write_temp("tallowbrook-compare-wide-" + std::to_string(::getpid()) + ".sol", tb::bench::amf3_tree_save(200'000));
    w->view.dialog_results.push_back(path);
    tb::window::start_comparison(w->editor);
    std::filesystem::remove(path);
  }
  return *w;
}

void BM_CompareFilterKeystroke(benchmark::State& state, const char* needle) {
  WideSession& w = wide();
  w.compare.filter = needle;
  for (auto _ : state) {
    tb::window::comparison_filter_changed(w.editor);
    benchmark::DoNotOptimize(draw_rows(w.editor, w.compare.rows));
  }
  state.counters["rows"] = static_cast<double>(w.editor.state.comparison->rows.size());
  state.counters["shown"] = static_cast<double>(w.compare.rows);
}
BENCHMARK_CAPTURE(BM_CompareFilterKeystroke, no_match, "zq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CompareFilterKeystroke, tag, "tag")->Unit(benchmark::kMillisecond);

}  // namespace
