// Looking into byte arrays and XML values: the fort save's zlib stream
// inflated and its AMF3 XML value read as a tree, and every save of the
// corpus looked into, each after its decode (warm: one process, repeated).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "sol/decode.h"
#include "sol/nested.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"

namespace tb::bench {
namespace {

namespace fs = std::filesystem;
using sol::Bytes;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void read_nested_of(benchmark::State& state, const fs::path& file) {
  if (!fs::is_regular_file(file)) {
    state.SkipWithError("no corpus save");
    return;
  }
  auto doc = sol::decode_sol(read_all(file));
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return;
  }
  std::size_t values = 0;
  for (auto _ : state) {
    const sol::InnerValues inner = sol::read_nested(*doc);
    values = inner.size();
    benchmark::DoNotOptimize(values);
  }
  state.counters["values"] = static_cast<double>(values);
}

void BM_ReadNestedFort250k(benchmark::State& state) {
  read_nested_of(state, fs::path(TB_CORPUS_DIR) / "minerva/rebuild3_fort_11.sol");
}
BENCHMARK(BM_ReadNestedFort250k)->Unit(benchmark::kMillisecond);

void BM_ReadNestedFort32k(benchmark::State& state) {
  read_nested_of(state, fs::path(TB_CORPUS_DIR) / "minerva/Rebuild2_Fort_0.sol");
}
BENCHMARK(BM_ReadNestedFort32k)->Unit(benchmark::kMicrosecond);

// One edit of the fort's food: its XML text changed, the AMF3 value and the
// zlib stream written again, the save decoded (warm).
void edit_food_of(benchmark::State& state, const fs::path& file, const char* path) {
  if (!fs::is_regular_file(file)) {
    state.SkipWithError("no corpus save");
    return;
  }
  auto doc = sol::decode_sol(read_all(file));
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    sol::Decoder decoder;  // a decoder of its own for each edit, as a single edit has
    auto edited = sol::edit_nested_path(*doc, path, sol::ValueKind::String, "12345", decoder);
    if (!edited) {
      state.SkipWithError(edited.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(edited);
  }
}

void BM_NestedEditFort250k(benchmark::State& state) {
  edit_food_of(state, fs::path(TB_CORPUS_DIR) / "minerva/rebuild3_fort_11.sol", "xml[>][0][>]data.fort.resource_1");
}
BENCHMARK(BM_NestedEditFort250k)->Unit(benchmark::kMillisecond);

void BM_NestedEditFort32k(benchmark::State& state) {
  edit_food_of(state, fs::path(TB_CORPUS_DIR) / "minerva/Rebuild2_Fort_0.sol", "xml[>][0][>]data.fort.food");
}
BENCHMARK(BM_NestedEditFort32k)->Unit(benchmark::kMillisecond);

// The rows of everything the 250 KB fort's byte array holds, as dump lists them.
void BM_NestedRowsFort250k(benchmark::State& state) {
  const fs::path file = fs::path(TB_CORPUS_DIR) / "minerva/rebuild3_fort_11.sol";
  if (!fs::is_regular_file(file)) {
    state.SkipWithError("no corpus save");
    return;
  }
  auto doc = sol::decode_sol(read_all(file));
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return;
  }
  const sol::InnerValues nested = sol::read_nested(*doc);
  std::size_t rows = 0;
  for (auto _ : state) {
    std::vector<sol::FieldText> out;
    for (const auto& [node, inner] : nested) sol::append_nested_rows(*doc, node, *inner, sol::kDetailTextLimit, out);
    rows = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_NestedRowsFort250k)->Unit(benchmark::kMillisecond);

// Every corpus save: the byte arrays' layers as dump --json asks for them.
void BM_ByteArrayLayersCorpus(benchmark::State& state) {
  std::vector<sol::SolDocument> docs;
  if (fs::is_directory(TB_CORPUS_DIR)) {
    for (const auto& e : fs::recursive_directory_iterator(TB_CORPUS_DIR)) {
      if (e.path().extension() != ".sol") continue;
      if (auto doc = sol::decode_sol(read_all(e.path()))) docs.push_back(std::move(*doc));
    }
  }
  if (docs.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  for (auto _ : state) {
    std::size_t layers = 0;
    for (const sol::SolDocument& doc : docs) {
      sol::NestedBudget budget = sol::budget_for(doc);
      for (std::size_t i = 0; i < doc.nodes().size(); ++i) {
        layers += sol::byte_array_layer_names(doc, i, budget).size();
      }
    }
    benchmark::DoNotOptimize(layers);
  }
  state.counters["saves"] = static_cast<double>(docs.size());
}
BENCHMARK(BM_ByteArrayLayersCorpus)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tb::bench
