// Random edit sessions on generated saves, each step checked by the shared
// harness (see support/edit_harness.h for what is verified).  The seeds are
// fixed, so a failure reproduces; the fuzz target explores further.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "support/edit_harness.h"

namespace tb::test::edit {
namespace {

TEST(EditProperty, RandomSessionsKeepEveryPromise) {
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    const Bytes data = random_bytes(seed, 600 + seed % 1500);
    ASSERT_EQ(run_session(data, 12), "") << "seed " << seed;
  }
}

// Real saves as games wrote them: richer shapes than the generator's.
TEST(EditProperty, RandomEditsOnTheCorpusKeepEveryPromise) {
  namespace fs = std::filesystem;
  const fs::path root(TB_CORPUS_DIR);
  ASSERT_TRUE(fs::is_directory(root)) << "no corpus at " << TB_CORPUS_DIR;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sol") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  int edited = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!decode_sol(bytes)) continue;  // refusals are the decoder's tests
    ++edited;
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      const Bytes data = random_bytes(seed * 7919 + bytes.size(), 400);
      Choices c(data);
      ASSERT_EQ(run_edits(*decode_sol(bytes), c, 8), "") << file.filename() << " seed " << seed;
    }
  }
  EXPECT_GT(edited, 40);
}

// The generator must give the checker work of every kind: saves of all three
// forms that decode, and operations that succeed as well as fail.
TEST(EditProperty, SessionsExerciseEveryOutcome) {
  int amf0 = 0, amf3 = 0, switched = 0, changed = 0, unchanged = 0, failed = 0, references = 0;
  for (std::uint64_t seed = 1; seed <= 150; ++seed) {
    const Bytes data = random_bytes(seed, 1200);
    Choices c(data);
    SaveGenerator generator(c);
    Result<SolDocument> doc = decode_sol(generator.generate());
    ASSERT_TRUE(doc.has_value()) << "seed " << seed << ": " << doc.error().message;
    if (doc->amf_version() == AmfVersion::Amf3) ++amf3; else ++amf0;
    for (const SolValue& v : doc->nodes()) {
      if (v.avm_plus) {
        ++switched;
        break;
      }
    }
    for (const ReferenceEvent& e : doc->reference_log()) {
      if (e.kind == ReferenceEventKind::ObjectReference || e.kind == ReferenceEventKind::TraitReference) ++references;
    }
    for (int i = 0; i < 6; ++i) {
      StepResult r = run_and_check(*doc, random_request(*doc, c));
      ASSERT_EQ(r.problem, "") << "seed " << seed;
      if (r.next) {
        ++changed;
        *doc = std::move(*r.next);
      } else if (r.unchanged) {
        ++unchanged;
      } else {
        ++failed;
      }
    }
  }
  EXPECT_GT(amf0, 20);
  EXPECT_GT(amf3, 20);
  EXPECT_GT(switched, 10);
  EXPECT_GT(references, 50);
  EXPECT_GT(changed, 100);
  EXPECT_GT(unchanged, 10);
  EXPECT_GT(failed, 50);
}

}  // namespace
}  // namespace tb::test::edit
