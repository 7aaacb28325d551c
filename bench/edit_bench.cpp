// Edit costs: an in-place scalar change on a 32 MB save, and an insertion at
// the very start of a 200,000-node AMF3 save that renumbers every later
// string, object and trait reference.  Copying the bytes and decoding the
// result are part of every edit and are measured with it.
#include <benchmark/benchmark.h>

#include "cold.h"
#include "generate.h"
#include "sol/decode.h"
#include "sol/edit_ops.h"
#include "sol/renumber.h"

namespace tb::bench {
namespace {

// The 200,000-node AMF3 save, decoded once for all benchmarks.
const sol::SolDocument& amf3_tree_document() {
  static const sol::SolDocument doc = [] {
    auto d = sol::decode_sol(amf3_tree_save());
    return d ? std::move(*d) : sol::SolDocument{};
  }();
  return doc;
}

void BM_EditNumberIn32MBSave(benchmark::State& state) {
  static const Bytes save = long_string_and_number_save();
  auto opened = sol::decode_sol(save);
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  const sol::SolDocument& doc = *opened;
  const sol::NodeIndex n = doc.variables().back();
  sol::Decoder decoder;
  for (auto _ : state) {
    auto out = sol::edit_value(doc, n, sol::ValueKind::Number, "2", decoder);
    if (!out || !std::holds_alternative<sol::SolDocument>(*out)) {
      state.SkipWithError("the edit did not change the save");
      return;
    }
    benchmark::DoNotOptimize(std::get<sol::SolDocument>(*out).nodes().size());
    decoder.recycle(std::move(std::get<sol::SolDocument>(*out)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * save.size()));
}
BENCHMARK(BM_EditNumberIn32MBSave)->Unit(benchmark::kMillisecond);

sol::FieldRequest new_object_variable() {
  sol::FieldRequest request;
  request.version = sol::AmfVersion::Amf3;
  request.value.kind = sol::ValueKind::Object;
  request.value.name = "fresh";
  return request;
}

// A new variable holding a new object, in front of the first variable: it
// takes string 0, object 0 and trait 0, so every reference after it moves.
// Warm, each result is recycled into the decoder, as the editor does; cold,
// the decoder releases what it kept and freed memory goes back to the system
// between iterations.
void insert_at_start(benchmark::State& state, bool cold) {
  const sol::SolDocument& doc = amf3_tree_document();
  if (doc.variables().empty()) {
    state.SkipWithError("the save did not decode");
    return;
  }
  const sol::Position first = doc.nodes()[doc.variables().front()].field_start;
  const sol::FieldRequest request = new_object_variable();
  const auto plan = sol::plan_amf3_splice(doc, first, first, request, {});
  if (!plan) {
    state.SkipWithError(plan.error().message.c_str());
    return;
  }
  sol::Decoder decoder;
  for (auto _ : state) {
    auto out = sol::renumber_amf3_splice(doc, first, first, request, {}, decoder);
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(out->nodes().size());
    if (cold) {
      state.PauseTiming();
      out = sol::SolDocument{};
      decoder.release();
      return_memory_to_system();
      state.ResumeTiming();
    } else {
      decoder.recycle(std::move(*out));
    }
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes().size());
  state.counters["log_events"] = static_cast<double>(doc.reference_log().size());
  state.counters["edits"] = static_cast<double>(plan->size());
}
void BM_InsertAtStartOf200kAmf3(benchmark::State& state) { insert_at_start(state, false); }
BENCHMARK(BM_InsertAtStartOf200kAmf3)->Unit(benchmark::kMillisecond);
// The same with fresh memory for every iteration.
void BM_InsertAtStartOf200kAmf3_Cold(benchmark::State& state) { insert_at_start(state, true); }
BENCHMARK(BM_InsertAtStartOf200kAmf3_Cold)->Unit(benchmark::kMillisecond);

// The same insertion planned but not applied: the renumbering pass alone.
void BM_PlanInsertAtStartOf200kAmf3(benchmark::State& state) {
  const sol::SolDocument& doc = amf3_tree_document();
  if (doc.variables().empty()) {
    state.SkipWithError("the save did not decode");
    return;
  }
  const sol::Position first = doc.nodes()[doc.variables().front()].field_start;
  const sol::FieldRequest request = new_object_variable();
  for (auto _ : state) {
    auto plan = sol::plan_amf3_splice(doc, first, first, request, {});
    benchmark::DoNotOptimize(plan->data());
  }
}
BENCHMARK(BM_PlanInsertAtStartOf200kAmf3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tb::bench
