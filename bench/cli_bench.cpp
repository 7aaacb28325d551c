// tallowbrook-cli diff and apply on the 200,000-node AMF3 save, end to end as
// a user runs them: reading the files, decoding, matching or editing, and
// (apply) writing OUT atomically.  Output goes to a string stream.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "cli/cli.h"
#include "generate.h"
#include "sol/decode.h"
#include "sol/scalar_batch.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tb::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kChanges = 1000;

// The files of the benchmarks, written once and removed at exit:
//   old.sol    the 200,000-node AMF3 save
//   new.sol    the same with kChanges scores changed
//   edits.jsonl kChanges set lines of new numbers (the changes of new.sol)
struct Files {
  fs::path dir;
  std::string old_save;
  std::string new_save;
  std::string edits;
  std::string out;
  std::string problem;

  Files() {
    dir = fs::temp_directory_path() / ("tallowbrook-cli-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    old_save = (dir / "old.sol").string();
    new_save = (dir / "new.sol").string();
    edits = (dir / "edits.jsonl").string();
    out = (dir / "out.sol").string();
    const Bytes bytes = amf3_tree_save();
    write(old_save, bytes);
    auto doc = sol::decode_sol(bytes);
    if (!doc) {
      problem = doc.error().message;
      return;
    }
    // Every tenth player's score, spread over the whole save.
    std::string lines;
    sol::ScalarEditBatch batch;
    const std::size_t step = doc->variables().size() / kChanges;
    for (int k = 0; k < kChanges; ++k) {
      const std::size_t player = k * step;
      const std::string value = std::to_string(player) + ".25";
      lines += "{\"path\":\"player" + std::to_string(player) + ".score\",\"value\":\"" + value + "\"}\n";
      const sol::NodeIndex variable = doc->variables()[player];
      const sol::NodeIndex score = doc->children(variable)[2];
      if (auto added = batch.add(*doc, score, sol::ValueKind::Number, value); !added || !*added) {
        problem = "the score change was refused";
        return;
      }
    }
    std::ofstream(edits, std::ios::binary) << lines;
    sol::Decoder decoder;
    auto changed = batch.apply(*doc, decoder);
    if (!changed) {
      problem = changed.error().message;
      return;
    }
    write(new_save, changed->bytes());
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static void write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

const Files& files() {
  static const Files f;
  return f;
}

void run_cli(benchmark::State& state, const std::vector<std::string>& args, int expected_code) {
  std::ostringstream out;
  std::ostringstream err;
  std::istringstream in;
  const int code = cli::run(args, in, out, err);
  if (code != expected_code) state.SkipWithError(("exit code " + std::to_string(code) + ": " + err.str()).c_str());
  benchmark::DoNotOptimize(out.str().size());
}

void BM_Diff200kNodeSaves(benchmark::State& state) {
  const Files& f = files();
  if (!f.problem.empty()) {
    state.SkipWithError(f.problem.c_str());
    return;
  }
  for (auto _ : state) run_cli(state, {"diff", f.old_save, f.new_save}, 1);
  state.counters["changes"] = kChanges;
}
BENCHMARK(BM_Diff200kNodeSaves)->Unit(benchmark::kMillisecond);

void BM_DiffIdentical200kNodeSaves(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) run_cli(state, {"diff", f.old_save, f.old_save}, 0);
}
BENCHMARK(BM_DiffIdentical200kNodeSaves)->Unit(benchmark::kMillisecond);

// 1,000 set lines of new numbers: planned together, spliced in one pass,
// decoded once, written once.
void BM_Apply1000SetsTo200kNodeSave(benchmark::State& state) {
  const Files& f = files();
  if (!f.problem.empty()) {
    state.SkipWithError(f.problem.c_str());
    return;
  }
  for (auto _ : state) run_cli(state, {"apply", f.old_save, f.edits, "-o", f.out}, 0);
  state.counters["lines"] = kChanges;
}
BENCHMARK(BM_Apply1000SetsTo200kNodeSave)->Unit(benchmark::kMillisecond);

// apply of whole dumps: every row of a save, as dump --json writes them.
// Each row is looked up by its path and compared with the field; the
// changed scalars are spliced in one pass at the end.
//   flat.sol       50,000 top-level number variables
//   *.jsonl        the unchanged dumps of flat.sol and old.sol, and old.sol's
//                  dump with every number (Number and Integer) changed
struct DumpFiles {
  std::string tree_save = files().old_save;
  std::string flat_save;
  std::string flat_dump;
  std::string tree_dump;
  std::string tree_numbers;
  std::string tree_strings;
  std::size_t string_rows = 0;
  std::string tree_integers;
  std::size_t integer_rows = 0;
  std::string problem;

  DumpFiles() {
    const Files& f = files();
    if (!f.problem.empty()) {
      problem = f.problem;
      return;
    }
    flat_save = (f.dir / "flat.sol").string();
    Files::write(flat_save, flat_save_of(50'000));
    flat_dump = dump_to(flat_save, "flat.jsonl");
    tree_dump = dump_to(f.old_save, "tree.jsonl");
    // Every number row gets another value; the other rows stay as dumped.
    std::string changed;
    std::istringstream rows(read_text(tree_dump));
    std::size_t n = 0;
    for (std::string row; std::getline(rows, row);) {
      const bool number = row.find("\"kind\":\"Number\"") != std::string::npos ||
                          row.find("\"kind\":\"Integer\"") != std::string::npos;
      if (number) {
        row.resize(row.find(",\"value\":"));
        row += ",\"value\":\"" + std::to_string(++n % 100'000) + "\"}";
      }
      changed += row + "\n";
    }
    tree_numbers = (f.dir / "numbers.jsonl").string();
    std::ofstream(tree_numbers, std::ios::binary) << changed;
    // Every string row gets a text of its own.
    changed.clear();
    std::istringstream again(read_text(tree_dump));
    n = 0;
    for (std::string row; std::getline(again, row);) {
      if (row.find("\"kind\":\"String\"") != std::string::npos) {
        row.resize(row.find(",\"value\":"));
        row += ",\"value\":\"s" + std::to_string(++n) + "\"}";
      }
      changed += row + "\n";
    }
    tree_strings = (f.dir / "strings.jsonl").string();
    std::ofstream(tree_strings, std::ios::binary) << changed;
    string_rows = n;
    // Every Number row made Integer (the other rows, references to
    // earlier players among them, as dumped).
    changed.clear();
    std::istringstream numbers(read_text(tree_dump));
    n = 0;
    for (std::string row; std::getline(numbers, row);) {
      if (row.find("\"kind\":\"Number\"") != std::string::npos) {
        row = row.substr(0, row.find(",\"type\":")) + ",\"kind\":\"Integer\",\"value\":\"" + std::to_string(++n % 1000) + "\"}";
      }
      changed += row + "\n";
    }
    tree_integers = (f.dir / "integers.jsonl").string();
    std::ofstream(tree_integers, std::ios::binary) << changed;
    integer_rows = n;
  }

  std::string dump_to(const std::string& save, const std::string& name) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    if (cli::run({"dump", save, "--json"}, in, out, err) != 0) problem = err.str();
    const std::string path = (files().dir / name).string();
    std::ofstream(path, std::ios::binary) << out.str();
    return path;
  }
  static std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

const DumpFiles& dump_files() {
  static const DumpFiles d;
  return d;
}

// One whole dump applied to its save.
void apply_dump(benchmark::State& state, const std::string DumpFiles::*save, const std::string DumpFiles::*edits) {
  const DumpFiles& d = dump_files();
  if (!d.problem.empty()) {
    state.SkipWithError(d.problem.c_str());
    return;
  }
  for (auto _ : state) run_cli(state, {"apply", d.*save, d.*edits, "-o", files().out}, 0);
}

void BM_ApplyUnchangedDumpOf50kVariables(benchmark::State& state) {
  apply_dump(state, &DumpFiles::flat_save, &DumpFiles::flat_dump);
}
BENCHMARK(BM_ApplyUnchangedDumpOf50kVariables)->Unit(benchmark::kMillisecond);

void BM_ApplyUnchangedDumpOf200kNodes(benchmark::State& state) {
  apply_dump(state, &DumpFiles::tree_save, &DumpFiles::tree_dump);
}
BENCHMARK(BM_ApplyUnchangedDumpOf200kNodes)->Unit(benchmark::kMillisecond);

void BM_ApplyDumpWithEveryNumberChanged(benchmark::State& state) {
  apply_dump(state, &DumpFiles::tree_save, &DumpFiles::tree_numbers);
}
BENCHMARK(BM_ApplyDumpWithEveryNumberChanged)->Unit(benchmark::kMillisecond);

// Every AMF3 string value of the 200,000-node save changed: the texts are
// replayed through the string table once, not once per row.
void BM_ApplyDumpWithEveryStringChanged(benchmark::State& state) {
  apply_dump(state, &DumpFiles::tree_save, &DumpFiles::tree_strings);
  state.counters["strings"] = static_cast<double>(dump_files().string_rows);
}
BENCHMARK(BM_ApplyDumpWithEveryStringChanged)->Unit(benchmark::kMillisecond);

// Every Number of the 200,000-node save made Integer: one conversion per
// player, planned together and spliced with one renumbering.
void BM_ApplyDumpWithEveryNumberMadeInteger(benchmark::State& state) {
  apply_dump(state, &DumpFiles::tree_save, &DumpFiles::tree_integers);
  state.counters["conversions"] = static_cast<double>(dump_files().integer_rows);
}
BENCHMARK(BM_ApplyDumpWithEveryNumberMadeInteger)->Unit(benchmark::kMillisecond);

// apply at scale, one kind of row at a time, for 1,000 to 200,000 rows:
//   Strings   every row a new text of a string variable of the 200,000
//             string variables (texts t0…t99, shared through the string table)
//   Integers  every row a Number variable of the 200,000 made Integer
//   Adds      every row a new Number variable added to the 50,000 number
//             variables (at most 150,000: a save holds 200,000 fields)
//   Deletes   every row one of the 200,000 Number variables deleted
// The time per row stays the same as the rows grow.
enum class RowKind { Strings, Integers, Adds, Deletes };

struct ScaleFiles {
  std::string strings_save;
  std::string numbers_save;
  std::string adds_save;
  std::map<std::pair<int, std::int64_t>, std::string> edits;

  ScaleFiles() {
    const Files& f = files();
    strings_save = (f.dir / "flat_strings_200k.sol").string();
    numbers_save = (f.dir / "flat_200k.sol").string();
    adds_save = (f.dir / "flat_50k_for_adds.sol").string();
    Files::write(strings_save, flat_string_save_of(200'000));
    Files::write(numbers_save, flat_save_of(200'000));
    Files::write(adds_save, flat_save_of(50'000));
  }

  const std::string& save(RowKind kind) const {
    if (kind == RowKind::Strings) return strings_save;
    return kind == RowKind::Adds ? adds_save : numbers_save;
  }

  const std::string& rows(RowKind kind, std::int64_t n) {
    auto [it, added] = edits.try_emplace({static_cast<int>(kind), n});
    if (!added) return it->second;
    std::string text;
    for (std::int64_t i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      switch (kind) {
        case RowKind::Strings:
          text += "{\"path\":\"v" + k + "\",\"value\":\"u" + k + "\"}\n";
          break;
        case RowKind::Integers:
          text += "{\"path\":\"v" + k + "\",\"type\":\"Integer\",\"value\":\"" + k + "\"}\n";
          break;
        case RowKind::Adds:
          text += "{\"op\":\"add\",\"path\":\"w" + k + "\",\"type\":\"Number\",\"value\":\"" + k + ".5\"}\n";
          break;
        case RowKind::Deletes:
          text += "{\"op\":\"delete\",\"path\":\"v" + k + "\"}\n";
          break;
      }
    }
    it->second = (files().dir / ("rows-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(n) + ".jsonl")).string();
    std::ofstream(it->second, std::ios::binary) << text;
    return it->second;
  }
};

ScaleFiles& scale_files() {
  static ScaleFiles s;
  return s;
}

void apply_rows(benchmark::State& state, RowKind kind) {
  ScaleFiles& s = scale_files();
  const std::string& edits = s.rows(kind, state.range(0));
  for (auto _ : state) run_cli(state, {"apply", s.save(kind), edits, "-o", files().out}, 0);
  state.counters["rows"] = static_cast<double>(state.range(0));
  state.counters["us_per_row"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ApplyStringRows(benchmark::State& state) { apply_rows(state, RowKind::Strings); }
void BM_ApplyIntegerRows(benchmark::State& state) { apply_rows(state, RowKind::Integers); }
void BM_ApplyAddRows(benchmark::State& state) { apply_rows(state, RowKind::Adds); }
void BM_ApplyDeleteRows(benchmark::State& state) { apply_rows(state, RowKind::Deletes); }
BENCHMARK(BM_ApplyStringRows)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyIntegerRows)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyAddRows)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(50000)->Arg(150000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyDeleteRows)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The first run of each in a fresh process touches fresh pages: run alone
// with --benchmark_filter=Cold to see it.  glibc hands large blocks back to
// the system when they are freed, so every iteration above may fault its
// pages in again; for warm figures run with
//   GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1073741824:glibc.malloc.trim_threshold=4294967295
BENCHMARK(BM_Diff200kNodeSaves)->Name("Cold/Diff200kNodeSaves")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apply1000SetsTo200kNodeSave)->Name("Cold/Apply1000Sets")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyDumpWithEveryStringChanged)
    ->Name("Cold/ApplyEveryStringChanged")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyStringRows)->Name("Cold/ApplyStringRows")->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyIntegerRows)->Name("Cold/ApplyIntegerRows")->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyAddRows)->Name("Cold/ApplyAddRows")->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
// The apply of whole dumps in fresh processes: bench/cold_check.sh.

}  // namespace
}  // namespace tb::bench
