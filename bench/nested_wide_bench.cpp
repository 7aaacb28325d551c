// Nested content with many siblings: an XML value of the save with thousands
// of elements under its root.  The comparison of two such values (each
// element's "{n} 项" changed), and the narrowing and re-placing of nested
// find results, as the comparison and find windows do after every edit.
// Warm: one document, repeated; cold: memory given back before each.
#include <benchmark/benchmark.h>

#include <string>

#include "cold.h"
#include "generate.h"
#include "sol/decode.h"
#include "sol/nested.h"
#include "sol/nested_diff.h"
#include "sol/value_search.h"

namespace tb::bench {
namespace {

// A save whose one variable `x` is an XML value: <r> holding `count`
// copies of `element`.
Bytes xml_value_save(std::size_t count, std::string_view element) {
  std::string text = "<r>";
  for (std::size_t i = 0; i < count; ++i) text += element;
  text += "</r>";
  ByteWriter w;
  w.u29(3);
  w.raw("x");
  w.u8(0x0B);
  w.u29(static_cast<std::uint32_t>(text.size() * 2 + 1));
  w.raw(text);
  w.u8(0x00);
  return w.file(kRoot);
}

struct Side {
  sol::SolDocument doc;
  sol::InnerValues nested;
};

Side side_of(const Bytes& bytes) {
  auto doc = sol::decode_sol(bytes);
  Side side{std::move(*doc), {}};
  side.nested = sol::read_nested(side.doc);
  return side;
}

void diff_grown(benchmark::State& state, bool cold) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const Side a = side_of(xml_value_save(count, "<e><a/></e>"));
  const Side b = side_of(xml_value_save(count, "<e><a/><a/></e>"));
  const sol::NodeIndex na = a.nested.front().first;
  const sol::NodeIndex nb = b.nested.front().first;
  std::size_t shown = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      return_memory_to_system();
      state.ResumeTiming();
    }
    const auto changes =
        sol::diff_nested(a.doc, na, *a.nested.front().second, b.doc, nb, *b.nested.front().second, 0);
    shown = changes.size();
    benchmark::DoNotOptimize(shown);
  }
  state.counters["changes"] = static_cast<double>(shown);
}

void BM_NestedDiffGrownElements(benchmark::State& state) { diff_grown(state, false); }
BENCHMARK(BM_NestedDiffGrownElements)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
void BM_NestedDiffGrownElementsCold(benchmark::State& state) { diff_grown(state, true); }
BENCHMARK(BM_NestedDiffGrownElementsCold)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// 30,000 <e>0</e> (a 270 KB save): every element found by --equals 0, then
// narrowed to the unchanged ones, or placed again, in the same save.
enum class Again : std::uint8_t { Narrow, Place };
void find_wide(benchmark::State& state, Again again, bool cold) {
  const Side side = side_of(xml_value_save(30'000, "<e>0</e>"));
  const auto test = sol::equals_test("0");
  const sol::NestedSearchResults found = sol::search_nested(side.doc, *test);
  std::size_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) return_memory_to_system();
    sol::NestedSearchResults results = found;
    state.ResumeTiming();
    if (again == Again::Narrow) {
      results = sol::narrow_nested(results, side.doc, sol::Narrowing::Unchanged, nullptr);
    } else {
      sol::place_nested(results, side.doc);
    }
    kept = results.hits.size();
    benchmark::DoNotOptimize(kept);
  }
  state.counters["hits"] = static_cast<double>(kept);
}

void BM_NestedNarrowWide(benchmark::State& state) { find_wide(state, Again::Narrow, false); }
BENCHMARK(BM_NestedNarrowWide)->Unit(benchmark::kMillisecond);
void BM_NestedNarrowWideCold(benchmark::State& state) { find_wide(state, Again::Narrow, true); }
BENCHMARK(BM_NestedNarrowWideCold)->Unit(benchmark::kMillisecond);
void BM_NestedPlaceWide(benchmark::State& state) { find_wide(state, Again::Place, false); }
BENCHMARK(BM_NestedPlaceWide)->Unit(benchmark::kMillisecond);
void BM_NestedPlaceWideCold(benchmark::State& state) { find_wide(state, Again::Place, true); }
BENCHMARK(BM_NestedPlaceWideCold)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tb::bench
