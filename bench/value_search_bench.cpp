// Finding fields by value in the 200,000-node save: first searches ("等于 150",
// a text, "包含文字", "介于", every number) and narrowings over the results in
// a document read again from changed bytes.  Cold runs give every iteration
// fresh memory.
#include <benchmark/benchmark.h>

#include <bit>
#include <memory>
#include <stdexcept>

#include "cold.h"
#include "generate.h"
#include "sol/decode.h"
#include "sol/value_search.h"

namespace {

namespace sol = tb::sol;
using tb::bench::return_memory_to_system;

// Both documents share one layout: `after` is decoded from the bytes of `before` with eight-byte
// doubles overwritten in place, so no field moves or changes length.
struct Saves {
  sol::SolDocument before;
  sol::SolDocument after;  // every Number of `before` plus one: what a game wrote meanwhile
};

// Takes over the bytes and turns a failed decode into an exception carrying the decoder's message,
// so a benchmark never runs on a broken save.
sol::SolDocument decode(sol::Bytes bytes) {
  auto doc = sol::decode_sol(std::move(bytes));
  if (!doc) throw std::runtime_error(doc.error().message);
  return std::move(*doc);
}

// Built on the first call and shared by every benchmark here, which call it before their timing
// loops so that generating and decoding are not measured.
const Saves& saves() {
  static std::unique_ptr<Saves> s;
  if (!s) {
    const sol::Bytes bytes = tb::bench::amf3_tree_save(200'000);
    s = std::make_unique<Saves>();
    // Decodes a copy, because `bytes` is needed again below as the base of the changed save.
    s->before = decode(sol::Bytes(bytes));
    sol::Bytes changed = bytes;
    for (std::size_t i = 0; i < s->before.nodes().size(); ++i) {
      const sol::ValuePayload p = s->before.nodes().payload(i);
      const auto* d = std::get_if<double>(&p);
      // Both checks must pass: the payload holds a double and the kind is Number. Any other node
      // keeps its bytes.
      if (d == nullptr || s->before.nodes().kind(i) != sol::ValueKind::Number) continue;
      // The marker 0x05, then the big-endian double.
      const std::size_t at = s->before.nodes().value_start(i) + 1;
      const auto bits = std::bit_cast<std::uint64_t>(*d + 1);
      // Highest byte first: 150 becomes 151, whose bits are 0x4062E00000000000, so the shifts by
      // 56, 48 and 40 write 0x40, 0x62 and 0xE0.
      for (int b = 0; b < 8; ++b) changed[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (56 - 8 * b));
    }
    s->after = decode(std::move(changed));
  }
  return *s;
}

// Times one first search per iteration over the unchanged save. The hit count is copied out
// because the results die with each iteration.
void first(benchmark::State& state, const sol::ValueTest& test, bool cold) {
  const Saves& s = saves();
  std::size_t found = 0;
  for (auto _ : state) {
    sol::SearchResults results = sol::first_search(s.before, test);
    found = results.hits.size();
    benchmark::DoNotOptimize(results);
    if (cold) {
      state.PauseTiming();
      // The results must be dropped before memory is returned, or their buffers would still be
      // held. Both steps run with the clock stopped, so a cold run times only the search.
      results = {};
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  state.counters["nodes"] = static_cast<double>(s.before.nodes().size());
  state.counters["found"] = static_cast<double>(found);
}

// Unwraps a parsed test; text that does not parse throws instead of timing a search for something
// else.
sol::ValueTest must(sol::Result<sol::ValueTest> test) {
  if (!test) throw std::runtime_error(test.error().message);
  return *test;
}

void BM_FirstSearch(benchmark::State& state, const char* how, const char* typed, bool cold) {
  const std::string_view h = how;
  // Compared as string_view, since == on two char pointers would compare addresses. A word that
  // matches none of the three, such as "unknown", selects any_number_test and leaves `typed`
  // unused.
  const sol::ValueTest test = h == "equals"     ? must(sol::equals_test(typed))
                              : h == "contains" ? must(sol::contains_test(typed))
                              : h == "between"  ? must(sol::between_test(typed))
                                                : sol::any_number_test();
  first(state, test, cold);
}
BENCHMARK_CAPTURE(BM_FirstSearch, equals_150, "equals", "150", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSearch, equals_150_cold, "equals", "150", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSearch, equals_text, "equals", "Tag", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSearch, contains_5, "contains", "5", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSearch, contains_5_cold, "contains", "5", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSearch, between, "between", "0 1000", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSearch, unknown, "unknown", "", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSearch, unknown_cold, "unknown", "", true)->Unit(benchmark::kMillisecond);

// Narrowing every number of the save (the largest result set a first search
// gives) in the document read again after the game changed them.
void BM_Narrow(benchmark::State& state, sol::Narrowing how, bool cold) {
  const Saves& s = saves();
  // Searched once outside the loop; every iteration narrows this same full set, so the iterations
  // do equal work.
  const sol::SearchResults all = sol::first_search(s.before, sol::any_number_test());
  std::size_t kept = 0;
  for (auto _ : state) {
    sol::SearchResults results = sol::narrow(all, s.after, how, nullptr);
    kept = results.hits.size();
    benchmark::DoNotOptimize(results);
    if (cold) {
      state.PauseTiming();
      results = {};
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  state.counters["results"] = static_cast<double>(all.hits.size());
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK_CAPTURE(BM_Narrow, increased, sol::Narrowing::Increased, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Narrow, increased_cold, sol::Narrowing::Increased, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Narrow, unchanged, sol::Narrowing::Unchanged, false)->Unit(benchmark::kMillisecond);

// The usual case: a handful of results (those equal to one value).
void BM_NarrowFew(benchmark::State& state, bool cold) {
  const Saves& s = saves();
  // Found in `before`, where these fields equal 150; a Number among them reads 151 in `after`,
  // which gives Changed a difference to find.
  const sol::SearchResults few = sol::first_search(s.before, must(sol::equals_test("150")));
  for (auto _ : state) {
    sol::SearchResults results = sol::narrow(few, s.after, sol::Narrowing::Changed, nullptr);
    benchmark::DoNotOptimize(results);
    if (cold) {
      state.PauseTiming();
      results = {};
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  state.counters["results"] = static_cast<double>(few.hits.size());
}
BENCHMARK_CAPTURE(BM_NarrowFew, warm, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NarrowFew, cold, true)->Unit(benchmark::kMillisecond);

}  // namespace
