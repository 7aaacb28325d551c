// decode_sol against the plain reference decoder (support/reference_decoder.h):
// every node, child list and log entry unpacked from the compact document is
// what the save holds, also when its U29s are written in longer forms than
// needed, wherever a U29 occurs (lengths, counts, references, headers,
// integers, and the empty string that ends a member list).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "support/edit_harness.h"
#include "support/reference_decoder.h"

namespace tb::test {
namespace {

namespace fs = std::filesystem;
using namespace tb::sol;

std::vector<Bytes> corpus() {
  std::vector<fs::path> files;
  const fs::path root(TB_CORPUS_DIR);
  if (!fs::is_directory(root)) return {};
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sol") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Bytes> out;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// The ways a save's U29s are rewritten: every one in four bytes, or each in
// a length drawn at random.
std::vector<Bytes> long_forms(const Bytes& save, std::uint64_t seed) {
  Result<ReferenceDocument> ref = ReferenceDecoder(save).decode();
  if (!ref || ref->u29s.empty()) return {};
  std::mt19937_64 rng(seed);
  return {widen_u29s(save, ref->u29s, [](const U29Site&, int) { return 4; }),
          widen_u29s(save, ref->u29s, [&rng](const U29Site&, int shortest) {
            return shortest + static_cast<int>(rng() % static_cast<std::uint64_t>(5 - shortest));
          })};
}

TEST(DecodeDifferential, TheCorpusAsWrittenAndInLongForms) {
  const std::vector<Bytes> saves = corpus();
  ASSERT_FALSE(saves.empty()) << "no corpus at " << TB_CORPUS_DIR;
  int widened = 0;
  for (std::size_t i = 0; i < saves.size(); ++i) {
    ASSERT_EQ(differences_from_reference(saves[i]), "") << "corpus save " << i;
    for (const Bytes& wide : long_forms(saves[i], i)) {
      ASSERT_EQ(differences_from_reference(wide), "") << "corpus save " << i << " in long forms";
      ASSERT_TRUE(decode_sol(wide).has_value()) << "corpus save " << i << " in long forms";
      ++widened;
    }
  }
  EXPECT_GT(widened, 40);
}

TEST(DecodeDifferential, GeneratedSavesAsWrittenAndInLongForms) {
  for (std::uint64_t seed = 1; seed <= 600; ++seed) {
    const Bytes data = edit::random_bytes(seed, 900);
    edit::Choices c(data);
    const Bytes save = edit::SaveGenerator(c).generate();
    ASSERT_EQ(differences_from_reference(save), "") << "seed " << seed;
    for (const Bytes& wide : long_forms(save, seed)) {
      ASSERT_EQ(differences_from_reference(wide), "") << "seed " << seed << " in long forms";
    }
  }
}

// Bytes cut or changed at random: the same error at the same position.
TEST(DecodeDifferential, DamagedSavesFailAlike) {
  std::mt19937_64 rng(77);
  const std::vector<Bytes> saves = corpus();
  ASSERT_FALSE(saves.empty());
  for (int k = 0; k < 3000; ++k) {
    Bytes save = saves[rng() % saves.size()];
    if (save.size() > 40'000) save.resize(40'000 + rng() % 1000);
    if (k % 2 == 0) {
      save.resize(rng() % (save.size() + 1));
    } else {
      for (int n = 0; n < 3; ++n) save[rng() % save.size()] = static_cast<std::uint8_t>(rng());
    }
    ASSERT_EQ(differences_from_reference(save), "") << "case " << k;
  }
}

// Where an AMF3 member list ends in the empty string written in two, three or
// four bytes, the member list ends where that terminator begins: in an
// object's dynamic part, and in an array's named part followed by dense
// elements or by nothing.
TEST(DecodeDifferential, MemberListsEndWhereALongFormTerminatorBegins) {
  const std::vector<std::vector<std::uint8_t>> terminators = {{0x01}, {0x80, 0x01}, {0x80, 0x80, 0x01},
                                                              {0x80, 0x80, 0x80, 0x01}};
  for (const auto& end : terminators) {
    ByteWriter w;
    w.str3("o").u8(0x0A).u29(0x0B).u8(0x01).str3("a").u8(0x04).u29(5);
    const std::size_t object_end = body_offset() + w.size();
    for (std::uint8_t b : end) w.u8(b);
    w.u8(0x00);
    w.str3("dense").u8(0x09).u29(2 * 2 + 1).str3("k").u8(0x01);
    const std::size_t array_end = body_offset() + w.size();
    for (std::uint8_t b : end) w.u8(b);
    w.u8s({0x02, 0x03}).u8(0x00);
    w.str3("named").u8(0x09).u29(1).ref3(2).u8(0x01);
    const std::size_t named_end = body_offset() + w.size();
    for (std::uint8_t b : end) w.u8(b);
    w.u8(0x00);
    const Bytes save = sol_file(3, w.bytes());
    ASSERT_EQ(differences_from_reference(save), "") << end.size() << "-byte terminator";
    Result<SolDocument> doc = decode_sol(save);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(doc->nodes()[doc->variables()[0]].members_end, object_end) << end.size();
    EXPECT_EQ(doc->nodes()[doc->variables()[1]].members_end, array_end) << end.size();
    EXPECT_EQ(doc->nodes()[doc->variables()[2]].members_end, named_end) << end.size();
  }
}

}  // namespace
}  // namespace tb::test
