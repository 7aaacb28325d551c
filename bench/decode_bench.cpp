// Decoding speed and the memory a decoded document takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "alloc_counter.h"
#include "cold.h"
#include "generate.h"
#include "sol/decode.h"

namespace tb::bench {
namespace {

// A decoder kept across iterations, as an editor keeps one: each document is
// recycled into it before the next decode.
void decode_loop(benchmark::State& state, const Bytes& save) {
  std::size_t nodes = 0;
  std::size_t heap = 0;
  Bytes buffer;
  sol::Decoder decoder;
  for (auto _ : state) {
    // The decoder takes ownership, so the copy is part of the work; the buffer
    // is reused across iterations so that the kernel's page faulting of a
    // fresh 32 MB allocation is not what is measured.
    buffer.assign(save.begin(), save.end());
    const std::size_t before = live_heap_bytes();
    auto doc = decoder.decode(std::move(buffer));
    if (!doc) {
      state.SkipWithError(doc.error().message.c_str());
      return;
    }
    heap = live_heap_bytes() - before;
    nodes = doc->nodes().size();
    benchmark::DoNotOptimize(doc->nodes().size());
    buffer = std::move(doc->bytes());
    decoder.recycle(std::move(*doc));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * save.size()));
  state.counters["nodes"] = static_cast<double>(nodes);
  // Memory of the document beyond its own bytes (allocated before the decode), per node.
  state.counters["heap_per_node"] = nodes == 0 ? 0.0 : static_cast<double>(heap) / static_cast<double>(nodes);
}

void BM_DecodeLongString32MB(benchmark::State& state) {
  static const Bytes save = long_string_save();
  decode_loop(state, save);
}
BENCHMARK(BM_DecodeLongString32MB)->Unit(benchmark::kMillisecond);

void BM_DecodeAmf3Tree200k(benchmark::State& state) {
  static const Bytes save = amf3_tree_save();
  decode_loop(state, save);
}
BENCHMARK(BM_DecodeAmf3Tree200k)->Unit(benchmark::kMillisecond);

void BM_DecodeAmf0Tree200k(benchmark::State& state) {
  static const Bytes save = amf0_tree_save();
  decode_loop(state, save);
}
BENCHMARK(BM_DecodeAmf0Tree200k)->Unit(benchmark::kMillisecond);

// Decode and free in a loop with the default allocator: the copy of the
// bytes, the decode and the hand-over of the document to the decoder are the
// work.  `cold` makes the decoder release what it kept and returns freed
// memory to the system between iterations, so that every decode faults in
// the memory it touches (a fresh process: bench/cold_check.sh).
void decode_free_loop(benchmark::State& state, const Bytes& save, bool cold) {
  std::size_t nodes = 0;
  sol::Decoder decoder;
  for (auto _ : state) {
    {
      auto doc = decoder.decode(save);
      if (!doc) {
        state.SkipWithError(doc.error().message.c_str());
        return;
      }
      nodes = doc->nodes().size();
      benchmark::DoNotOptimize(doc->nodes().size());
      decoder.recycle(std::move(*doc));
    }
    if (cold) {
      state.PauseTiming();
      decoder.release();
      return_memory_to_system();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * save.size()));
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["bytes"] = static_cast<double>(save.size());
}

const Bytes& game_save_270k() {
  static const Bytes save = game_save();
  return save;
}
const Bytes& amf3_tree_200k() {
  static const Bytes save = amf3_tree_save();
  return save;
}

void BM_DecodeFreeGameSave270KB(benchmark::State& state) { decode_free_loop(state, game_save_270k(), false); }
BENCHMARK(BM_DecodeFreeGameSave270KB)->Unit(benchmark::kMillisecond);
void BM_DecodeFreeGameSave270KB_Cold(benchmark::State& state) { decode_free_loop(state, game_save_270k(), true); }
BENCHMARK(BM_DecodeFreeGameSave270KB_Cold)->Unit(benchmark::kMillisecond);
void BM_DecodeFreeAmf3Tree200k(benchmark::State& state) { decode_free_loop(state, amf3_tree_200k(), false); }
BENCHMARK(BM_DecodeFreeAmf3Tree200k)->Unit(benchmark::kMillisecond);
void BM_DecodeFreeAmf3Tree200k_Cold(benchmark::State& state) { decode_free_loop(state, amf3_tree_200k(), true); }
BENCHMARK(BM_DecodeFreeAmf3Tree200k_Cold)->Unit(benchmark::kMillisecond);

// A save of a few dozen bytes, decoded by a kept decoder and handed back to
// it: the fixed cost of a decode.
void BM_DecodeTinySave(benchmark::State& state) {
  static const Bytes save = tiny_save();
  Bytes buffer;
  sol::Decoder decoder;
  std::size_t nodes = 0;
  for (auto _ : state) {
    buffer.assign(save.begin(), save.end());
    auto doc = decoder.decode(std::move(buffer));
    if (!doc) {
      state.SkipWithError(doc.error().message.c_str());
      return;
    }
    nodes = doc->nodes().size();
    buffer = std::move(doc->bytes());
    decoder.recycle(std::move(*doc));
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["bytes"] = static_cast<double>(save.size());
}
BENCHMARK(BM_DecodeTinySave)->Unit(benchmark::kNanosecond);

// The same with decode_sol: a decoder of its own for every save.
void BM_DecodeTinySaveOneOff(benchmark::State& state) {
  static const Bytes save = tiny_save();
  for (auto _ : state) {
    auto doc = sol::decode_sol(save);
    benchmark::DoNotOptimize(doc.has_value());
  }
}
BENCHMARK(BM_DecodeTinySaveOneOff)->Unit(benchmark::kNanosecond);

// Every save of the shared corpus, decoded once per iteration.
void BM_DecodeCorpus(benchmark::State& state) {
  static const std::vector<Bytes> saves = [] {
    std::vector<Bytes> out;
    const std::filesystem::path root(TB_CORPUS_DIR);
    if (!std::filesystem::is_directory(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.path().extension() != ".sol") continue;
      std::ifstream in(e.path(), std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  std::size_t total = 0;
  for (const Bytes& b : saves) total += b.size();
  sol::Decoder decoder;
  for (auto _ : state) {
    for (const Bytes& b : saves) {
      auto doc = decoder.decode(b);
      benchmark::DoNotOptimize(doc.has_value());
      if (doc) decoder.recycle(std::move(*doc));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["files"] = static_cast<double>(saves.size());
  state.counters["bytes"] = static_cast<double>(total);
}
BENCHMARK(BM_DecodeCorpus)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tb::bench

namespace tb::bench {
namespace {
// One real game save of about 100 KB (16,848 fields).
void BM_DecodeGameSave108KB(benchmark::State& state) {
  static const Bytes save = [] {
    std::ifstream in(std::filesystem::path(TB_CORPUS_DIR) / "flash-lso" / "slot1.sol", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  decode_loop(state, save);
}
BENCHMARK(BM_DecodeGameSave108KB)->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace tb::bench
