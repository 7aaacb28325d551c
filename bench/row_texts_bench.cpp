// The texts of one row beyond its cells: the referrer index behind the row
// tips, one tip, and the copies of the context menu.  Goals: the index of
// the 200,000-node save in at most 20 ms, each tip in at most 1 ms, the copy
// of the 32 MB string's row in at most 100 ms.  Each comes warm and cold
// (_Cold: the memory of the previous iteration went back to the system, as
// after an open; the document itself is decoded once).
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "cold.h"
#include "generate.h"
#include "sol/decode.h"
#include "sol/referrers.h"
#include "text/utf16.h"
#include "window/row_texts.h"

namespace tb::bench {
namespace {

// 66,000 empty objects, then 132,000 references to them in a scattered
// order: almost every node of a 200,000-node save takes part, and the index
// must sort its entries.
Bytes scattered_references_save() {
  constexpr std::uint32_t kObjects = 66'000;
  constexpr std::uint32_t kReferences = 132'000;
  ByteWriter w;
  w.u29(9);
  w.raw("objs");
  w.u8(0x09);  // object 0
  w.u29(kObjects << 1 | 1);
  w.u8(0x01);
  for (std::uint32_t i = 0; i < kObjects; ++i) {
    for (std::uint8_t b : {0x0A, 0x0B, 0x01, 0x01}) w.u8(b);  // objects 1 … kObjects
  }
  w.u8(0x00);
  w.u29(9);
  w.raw("refs");
  w.u8(0x09);
  w.u29(kReferences << 1 | 1);
  w.u8(0x01);
  for (std::uint32_t i = 0; i < kReferences; ++i) {
    w.u8(0x0A);
    w.u29((1 + (i * 7'919u) % kObjects) << 1);
  }
  w.u8(0x00);
  return w.file(kRoot);
}

const sol::SolDocument& document(const Bytes& save) {
  static std::vector<std::unique_ptr<sol::SolDocument>> kept;
  auto doc = sol::decode_sol(save);
  if (!doc) throw std::runtime_error(doc.error().message);
  kept.push_back(std::make_unique<sol::SolDocument>(std::move(*doc)));
  return *kept.back();
}

const sol::SolDocument& tree_200k() {
  static const sol::SolDocument& doc = document(amf3_tree_save());
  return doc;
}
const sol::SolDocument& scattered_200k() {
  static const sol::SolDocument& doc = document(scattered_references_save());
  return doc;
}
const sol::SolDocument& string_32mb() {
  static const sol::SolDocument& doc = document(long_string_save());
  return doc;
}

void index_loop(benchmark::State& state, const sol::SolDocument& doc, bool cold) {
  std::size_t references = 0;
  for (auto _ : state) {
    {
      const sol::ReferrerIndex index = sol::ReferrerIndex::build(doc);
      references = index.reference_count();
      benchmark::DoNotOptimize(references);
    }
    if (cold) {
      state.PauseTiming();
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes().size());
  state.counters["references"] = static_cast<double>(references);
}

void BM_ReferrerIndexTree200k(benchmark::State& s) { index_loop(s, tree_200k(), false); }
void BM_ReferrerIndexTree200k_Cold(benchmark::State& s) { index_loop(s, tree_200k(), true); }
void BM_ReferrerIndexScattered200k(benchmark::State& s) { index_loop(s, scattered_200k(), false); }
void BM_ReferrerIndexScattered200k_Cold(benchmark::State& s) { index_loop(s, scattered_200k(), true); }
BENCHMARK(BM_ReferrerIndexTree200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferrerIndexTree200k_Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferrerIndexScattered200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferrerIndexScattered200k_Cold)->Unit(benchmark::kMillisecond);

// The node with the most referrers.
sol::NodeIndex most_referred(const sol::SolDocument& doc, const sol::ReferrerIndex& index) {
  sol::NodeIndex best = 0;
  for (sol::NodeIndex i = 0; i < doc.nodes().size(); ++i) {
    if (index.referrers(i).size() > index.referrers(best).size()) best = i;
  }
  return best;
}

sol::NodeIndex first_reference(const sol::SolDocument& doc) {
  for (sol::NodeIndex i = 0; i < doc.nodes().size(); ++i) {
    if (std::holds_alternative<sol::Amf3Reference>(doc.nodes().payload(i))) return i;
  }
  throw std::runtime_error("no reference");
}

enum class TipRow { MostReferred, Reference, Text };

void tip_loop(benchmark::State& state, const sol::SolDocument& doc, TipRow which) {
  const sol::ReferrerIndex index = sol::ReferrerIndex::build(doc);
  const sol::NodeIndex node = which == TipRow::MostReferred ? most_referred(doc, index)
                              : which == TipRow::Reference  ? first_reference(doc)
                                                            : 0;
  std::size_t length = 0;
  for (auto _ : state) {
    const std::string tip = window::row_tip(doc, index, node);
    length = tip.size();
    benchmark::DoNotOptimize(tip.data());
  }
  if (length == 0) state.SkipWithError("no tip");
  state.counters["referrers"] = static_cast<double>(index.referrers(node).size());
  state.counters["tip_bytes"] = static_cast<double>(length);
}

void BM_RowTipReferredTree200k(benchmark::State& s) { tip_loop(s, tree_200k(), TipRow::MostReferred); }
void BM_RowTipReferredScattered200k(benchmark::State& s) { tip_loop(s, scattered_200k(), TipRow::MostReferred); }
void BM_RowTipReferenceTree200k(benchmark::State& s) { tip_loop(s, tree_200k(), TipRow::Reference); }
void BM_RowTipString32MB(benchmark::State& s) { tip_loop(s, string_32mb(), TipRow::Text); }
BENCHMARK(BM_RowTipReferredTree200k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowTipReferredScattered200k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowTipReferenceTree200k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowTipString32MB)->Unit(benchmark::kMicrosecond);

// A copy as the clipboard receives it: the row's text, then its UTF-16 units
// in a fresh block of their own, as the Win32 view converts straight into the
// clipboard's memory.
enum class Copy { Value, JsonRow };

void copy_loop(benchmark::State& state, Copy which, bool cold) {
  const sol::SolDocument& doc = string_32mb();
  std::size_t units = 0;
  for (auto _ : state) {
    {
      std::optional<window::CopyText> value;
      std::string row;
      std::string_view text;
      if (which == Copy::Value) {
        value.emplace(window::value_copy(doc, 0));
        text = value->text();
      } else {
        row = window::json_row_copy(doc, 0);
        text = row;
      }
      units = text::utf16_length(text);
      const std::unique_ptr<char16_t[]> block(new char16_t[units + 1]);
      block[text::utf8_to_utf16(text, block.get())] = u'\0';
      benchmark::DoNotOptimize(block.get());
    }
    if (cold) {
      state.PauseTiming();
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  state.counters["utf16_units"] = static_cast<double>(units);
}

void BM_CopyValueString32MB(benchmark::State& s) { copy_loop(s, Copy::Value, false); }
void BM_CopyValueString32MB_Cold(benchmark::State& s) { copy_loop(s, Copy::Value, true); }
void BM_CopyJsonRowString32MB(benchmark::State& s) { copy_loop(s, Copy::JsonRow, false); }
void BM_CopyJsonRowString32MB_Cold(benchmark::State& s) { copy_loop(s, Copy::JsonRow, true); }
BENCHMARK(BM_CopyValueString32MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyValueString32MB_Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyJsonRowString32MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyJsonRowString32MB_Cold)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tb::bench
