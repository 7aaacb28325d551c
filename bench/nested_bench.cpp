// Looking into byte arrays and XML values: the fort save's zlib stream
// inflated and its AMF3 XML value read as a tree, and every save of the
// corpus looked into, each after its decode (warm: one process, repeated).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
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

// A hostile save: an XML value of one element whose name is 100,000 bytes
// long with 100,000 empty children, and a byte array of AMF3 values whose one
// member of that name holds 100,000 integers.  Listed in full its rows would
// name ten gigabytes of paths; both values stay as they are, so the rows
// (counter path_bytes) and the time stay small.
void put_u29(Bytes& out, std::uint32_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
  } else if (v < 0x4000) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 7 | 0x80), static_cast<std::uint8_t>(v & 0x7F)});
  } else if (v < 0x200000) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 14 | 0x80), static_cast<std::uint8_t>((v >> 7 & 0x7F) | 0x80),
                           static_cast<std::uint8_t>(v & 0x7F)});
  } else {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 22 | 0x80), static_cast<std::uint8_t>((v >> 15 & 0x7F) | 0x80),
                           static_cast<std::uint8_t>((v >> 8 & 0x7F) | 0x80), static_cast<std::uint8_t>(v & 0xFF)});
  }
}
void put_str3(Bytes& out, std::string_view s) {
  put_u29(out, static_cast<std::uint32_t>(s.size() * 2 + 1));
  out.insert(out.end(), s.begin(), s.end());
}

Bytes long_name_save() {
  constexpr std::size_t kCount = 100'000;
  const std::string name(kCount, 'n');
  std::string xml = "<" + name + ">";
  for (std::size_t i = 0; i < kCount; ++i) xml += "<c/>";
  xml += "</" + name + ">";
  Bytes values = {0x0A, 0x0B, 0x01};
  put_str3(values, name);
  values.push_back(0x09);
  put_u29(values, static_cast<std::uint32_t>(kCount * 2 + 1));
  values.push_back(0x01);
  for (std::size_t i = 0; i < kCount; ++i) values.insert(values.end(), {0x04, 0x05});
  values.push_back(0x01);
  Bytes body;
  put_str3(body, "x");
  body.push_back(0x0B);
  put_str3(body, xml);
  body.push_back(0x00);
  put_str3(body, "ba");
  body.push_back(0x0C);
  put_u29(body, static_cast<std::uint32_t>(values.size() * 2 + 1));
  body.insert(body.end(), values.begin(), values.end());
  body.push_back(0x00);
  const std::string head = "TCSO";
  Bytes rest(head.begin(), head.end());
  rest.insert(rest.end(), {0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 't', 'e', 's', 't', 0x00, 0x00, 0x00, 0x03});
  rest.insert(rest.end(), body.begin(), body.end());
  const auto size = static_cast<std::uint32_t>(rest.size());
  Bytes file = {0x00, 0xBF, static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}

void BM_ReadNestedLongNames(benchmark::State& state) {
  auto doc = sol::decode_sol(long_name_save());
  if (!doc) {
    state.SkipWithError(doc.error().message.c_str());
    return;
  }
  std::size_t path_bytes = 0;
  for (auto _ : state) {
    const sol::InnerValues inner = sol::read_nested(*doc);
    std::vector<sol::FieldText> rows;
    for (const auto& [node, held] : inner) sol::append_nested_rows(*doc, node, *held, 64, rows, nullptr);
    path_bytes = 0;
    for (const sol::FieldText& row : rows) path_bytes += row.path.size();
    benchmark::DoNotOptimize(path_bytes);
  }
  state.counters["path_bytes"] = static_cast<double>(path_bytes);
}
BENCHMARK(BM_ReadNestedLongNames)->Unit(benchmark::kMillisecond);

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
