// The save scanner and the scan results pane at their limits: a walk over a
// tree of 25,000 directories holding 5,000 saves (on the in-memory file
// system, and on the real disk through the POSIX twin), sorting 5,000
// results, and one filter keystroke over them (the window does it
// synchronously on every key).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "../tests/scan/fake_file_system.h"
#include "../tests/window/fake_view.h"
#include "scan/scan_results.h"
#include "scan/scanner.h"
#include "window/editor_state.h"
#include "window/scan_pane.h"

namespace {

using tb::scan::SaveEntry;
using tb::scan::ScanReport;

constexpr int kTopFolders = 39;
constexpr int kSubFolders = 640;  // 1 + 39 + 39 × 640 = 25,000 directories
constexpr int kSaves = 5'000;

// Calls add_dir / add_file with paths relative to the tree's root.
template <typename Dir, typename File>
void make_tree(Dir add_dir, File add_file) {
  int saves = 0;
  for (int t = 0; t < kTopFolders; ++t) {
    const std::string top = "site" + std::to_string(t);
    add_dir(top);
    for (int s = 0; s < kSubFolders; ++s) {
      const std::string sub = top + "/slot" + std::to_string(s);
      add_dir(sub);
      if ((t * kSubFolders + s) % 5 == 0 && saves < kSaves) {
        add_file(sub + "/save" + std::to_string(saves) + ".sol");
        ++saves;
      }
      if (s % 64 == 0) add_file(sub + "/readme.txt");
    }
  }
  while (saves < kSaves) add_file("extra" + std::to_string(saves++) + ".sol");
}

void check(benchmark::State& state, const ScanReport& report) {
  if (report.entries.size() != kSaves || report.truncated || report.unreadable != 0) {
    state.SkipWithError("the walk did not find exactly the tree's saves");
  }
  state.counters["saves"] = static_cast<double>(report.entries.size());
}

void BM_ScanFakeTree(benchmark::State& state) {
  static const auto fs = [] {
    auto f = std::make_unique<tb::scan::testing::FakeFileSystem>();
    f->dir("D:/tree");
    make_tree([&](const std::string& p) { f->dir("D:/tree/" + p); },
              [&](const std::string& p) { f->file("D:/tree/" + p); });
    return f;
  }();
  ScanReport report;
  for (auto _ : state) {
    report = tb::scan::scan_saves(*fs, std::string("D:/tree"));
    benchmark::DoNotOptimize(report.entries.data());
  }
  check(state, report);
}
BENCHMARK(BM_ScanFakeTree)->Unit(benchmark::kMillisecond);

// The same tree on the real disk, made once in the temporary folder.  The
// first iteration reads directories the kernel may not have cached yet (the
// tree was just written, so usually it has); later ones are warm.
void BM_ScanRealDisk(benchmark::State& state) {
  static const std::filesystem::path root = [] {
    const std::filesystem::path r =
        std::filesystem::temp_directory_path() / ("tb-scan-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(r);
    make_tree([&](const std::string& p) { std::filesystem::create_directory(r / p); },
              [&](const std::string& p) { std::ofstream(r / p) << "x"; });
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("tb-scan-bench-" + std::to_string(::getpid())),
                                  ignored);
    });
    return r;
  }();
  ScanReport report;
  for (auto _ : state) {
    report = tb::scan::scan_saves(tb::fileio::platform_file_system(), root.native());
    benchmark::DoNotOptimize(report.entries.data());
  }
  check(state, report);
}
BENCHMARK(BM_ScanRealDisk)->Unit(benchmark::kMillisecond)->Iterations(5);

// 5,000 found saves as the walk spells them, in a shuffled order.
std::vector<SaveEntry> found_saves() {
  std::vector<SaveEntry> entries;
  entries.reserve(kSaves);
  for (int i = 0; i < kSaves; ++i) {
    entries.push_back(SaveEntry{"C:\\Users\\玩家\\AppData\\Roaming\\Macromedia/Flash Player/#SharedObjects\\K3J9Q2\\" +
                                std::string(i % 3 == 0 ? "www.Example.com" : "localhost") + "\\games\\site" +
                                std::to_string(i % 97) + "\\Save" + std::to_string(i % 1200) + ".sol"});
  }
  std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
  return entries;
}

void BM_SortResults(benchmark::State& state) {
  const std::vector<SaveEntry> entries = found_saves();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<SaveEntry> copy = entries;
    state.ResumeTiming();
    auto results = tb::scan::make_scan_results(std::move(copy));
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["entries"] = kSaves;
}
BENCHMARK(BM_SortResults)->Unit(benchmark::kMillisecond);

// One keystroke in the filter box: the pane's whole refresh (match every
// lowered path, cut the page, refill 30 rows, label and buttons).  "zq"
// matches nothing; "site1" matches about a tenth.
void BM_FilterKeystroke(benchmark::State& state, const char* typed) {
  tb::window::testing::FakeView view;
  tb::window::Editor editor(view);
  tb::window::show_scan_results(editor, found_saves());
  view.type_text(tb::window::ControlId::scan_filter_box, typed);
  for (auto _ : state) tb::window::scan_filter_changed(editor);
  state.counters["entries"] = kSaves;
  state.counters["matching_rows"] = static_cast<double>(editor.state.scan.page_rows.size());
}
BENCHMARK_CAPTURE(BM_FilterKeystroke, no_match, "zq")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, some, "site1")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FilterKeystroke, empty, "")->Unit(benchmark::kMicrosecond);

}  // namespace
