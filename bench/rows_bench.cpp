// The texts the variable list computes for every node during a search:
// the field path and the value text cut to the list's limit.
#include <benchmark/benchmark.h>

#include "generate.h"
#include "sol/decode.h"
#include "sol/field_path.h"
#include "sol/value_text.h"

namespace tb::bench {
namespace {

void rows_loop(benchmark::State& state, const Bytes& save) {
  auto doc = sol::decode_sol(save);
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return;
  }
  std::string path;
  std::size_t total = 0;
  for (auto _ : state) {
    for (sol::NodeIndex i = 0; i < doc->nodes().size(); ++i) {
      path.clear();
      sol::append_field_path(*doc, i, path);
      const std::string value = sol::value_text(*doc, i, sol::kListTextLimit);
      total += path.size() + value.size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["nodes"] = static_cast<double>(doc->nodes().size());
}

void BM_PathAndValueTextAmf3Tree200k(benchmark::State& state) {
  static const Bytes save = amf3_tree_save();
  rows_loop(state, save);
}
BENCHMARK(BM_PathAndValueTextAmf3Tree200k)->Unit(benchmark::kMillisecond);

void BM_PathAndValueTextAmf0Tree200k(benchmark::State& state) {
  static const Bytes save = amf0_tree_save();
  rows_loop(state, save);
}
BENCHMARK(BM_PathAndValueTextAmf0Tree200k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tb::bench
