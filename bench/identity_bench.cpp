// What noticing a changed save costs: opening hashes the bytes just read,
// and every activation of the window reads the file's size and time on the
// window thread (BM_ActivationWindowThread) and, when the size did not
// change, has a worker read and hash it (BM_DiskCheckUnchanged: both looks,
// as the worker's share adds to the window's).  Measured on the largest save
// the editor opens (32 MB) and on a game-sized one (270 KB), with the file
// in the page cache, as it is right after the game or the editor wrote it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "cold.h"
#include "fileio/content_hash.h"
#include "fileio/file_identity.h"

namespace tb::bench {
namespace {

sol::Bytes pseudo_random_bytes(std::size_t size) {
  sol::Bytes bytes(size);
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (std::uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

// A file of this size in the temporary folder, written once per process.
const std::filesystem::path& file_of(std::size_t size) {
  static std::map<std::size_t, std::filesystem::path> files;
  auto [it, added] = files.try_emplace(size);
  if (added) {
    it->second = std::filesystem::temp_directory_path() / ("tb-identity-bench-" + std::to_string(size) + ".sol");
    const sol::Bytes bytes = pseudo_random_bytes(size);
    std::ofstream(it->second, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return it->second;
}

void BM_ContentHash(benchmark::State& state) {
  const sol::Bytes bytes = pseudo_random_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(fileio::content_hash(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ContentHash)->Arg(270'000)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);

// One activation with an unchanged file: its stamp, then all its bytes read and hashed.
void check_unchanged(benchmark::State& state, bool cold) {
  const auto& path = file_of(static_cast<std::size_t>(state.range(0)));
  fileio::FileStore& files = fileio::platform_file_store();
  const sol::Bytes bytes = pseudo_random_bytes(static_cast<std::size_t>(state.range(0)));
  const std::optional<fileio::FileIdentity> known = fileio::identity_of(files, path, bytes);
  if (!known) {
    state.SkipWithError("no stamp");
    return;
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      return_memory_to_system();
      state.ResumeTiming();
    }
    const auto change = fileio::disk_change(files, path, *known);
    if (change) {
      state.SkipWithError("reported as changed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The window thread's share of an activation: the stamp alone.
void activation_window_thread(benchmark::State& state, bool cold) {
  const auto& path = file_of(static_cast<std::size_t>(state.range(0)));
  fileio::FileStore& files = fileio::platform_file_store();
  const sol::Bytes bytes = pseudo_random_bytes(static_cast<std::size_t>(state.range(0)));
  const std::optional<fileio::FileIdentity> known = fileio::identity_of(files, path, bytes);
  if (!known) {
    state.SkipWithError("no stamp");
    return;
  }
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      return_memory_to_system();
      state.ResumeTiming();
    }
    const fileio::StampLook look = fileio::look_at_stamp(files, path, *known);
    if (!look.to_hash) {
      state.SkipWithError("not of the known size");
      return;
    }
  }
}

void BM_ActivationWindowThread(benchmark::State& state) { activation_window_thread(state, false); }
BENCHMARK(BM_ActivationWindowThread)->Arg(270'000)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);

void BM_ActivationWindowThread_Cold(benchmark::State& state) { activation_window_thread(state, true); }
BENCHMARK(BM_ActivationWindowThread_Cold)->Arg(270'000)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);

void BM_DiskCheckUnchanged(benchmark::State& state) { check_unchanged(state, false); }
BENCHMARK(BM_DiskCheckUnchanged)->Arg(270'000)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);

void BM_DiskCheckUnchanged_Cold(benchmark::State& state) { check_unchanged(state, true); }
BENCHMARK(BM_DiskCheckUnchanged_Cold)->Arg(270'000)->Arg(32 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tb::bench
