// A batch of in-place scalar changes, spliced in one pass and decoded once,
// must give exactly what applying the same changes one by one gives: the same
// bytes, or the same refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "sol/scalar_batch.h"
#include "support/edit_harness.h"

namespace tb::test::edit {
namespace {

// Decodes the edits of these tests.
sol::Decoder decoder;

struct Change {
  NodeIndex node = 0;
  ValueKind kind = ValueKind::Number;
  std::string text;
};

// Applies the changes one by one with edit_value; the error is the first refusal.
Result<Bytes> one_by_one(const SolDocument& start, const std::vector<Change>& changes) {
  Result<SolDocument> current = decode_sol(start.bytes());
  TB_RETURN_IF_ERROR(current);
  for (const Change& change : changes) {
    Result<EditOutcome> outcome = edit_value(*current, change.node, change.kind, change.text, decoder);
    TB_RETURN_IF_ERROR(outcome);
    if (auto* next = std::get_if<SolDocument>(&*outcome)) *current = std::move(*next);
  }
  return current->bytes();
}

// Picks random batchable changes of doc and checks the batch against one by
// one.  Returns how many changes the batch took (refused and unchanged values
// are not counted: they prove nothing about batching).
std::size_t check_batch(const SolDocument& doc, Choices& c, const std::string& label) {
  ScalarEditBatch batch;
  std::vector<Change> taken;
  const std::uint32_t tries = 1 + c.below(24);
  for (std::uint32_t t = 0; t < tries && !doc.nodes().empty(); ++t) {
    const NodeIndex node = c.below(static_cast<std::uint32_t>(doc.nodes().size()));
    const ValueKind kind = doc.nodes()[node].kind;
    if (!batch.accepts(doc, node, kind)) {
      // Refused only for a node already in the batch or a change that is not an in-place rewrite.
      const SolValue& x = doc.nodes()[node];
      EXPECT_TRUE(batch.contains(node) || !x.has_scalar() || x.scalar_encoding == ScalarEncoding::Amf3String ||
                  type_choices_for_node(doc, node).empty())
          << label << " node " << node;
      continue;
    }
    Change change{node, kind, random_text(c, kind)};
    Result<bool> queued = batch.add(doc, node, kind, change.text);
    // The batch refuses exactly what edit_value on the untouched document refuses.
    Result<EditOutcome> alone = edit_value(doc, node, kind, change.text, decoder);
    EXPECT_EQ(queued.has_value(), alone.has_value()) << label << " " << change.text;
    if (!queued) {
      if (!alone) {
        EXPECT_EQ(queued.error(), alone.error()) << label;
      }
      continue;
    }
    EXPECT_EQ(*queued, std::holds_alternative<SolDocument>(*alone)) << label << " " << change.text;
    if (*queued) taken.push_back(std::move(change));
  }
  EXPECT_EQ(batch.size(), taken.size()) << label;
  Result<SolDocument> together = batch.apply(doc, decoder);
  Result<Bytes> single = one_by_one(doc, taken);
  EXPECT_EQ(together.has_value(), single.has_value()) << label;
  if (together && single) {
    EXPECT_TRUE(together->bytes() == *single) << label << " with " << taken.size() << " changes";
    // Scalars changed in place keep the structure: the same nodes in the same order.
    EXPECT_EQ(together->nodes().size(), doc.nodes().size()) << label;
  }
  return taken.size();
}

TEST(ScalarBatch, EqualsOneByOneOnGeneratedSaves) {
  std::size_t batched = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const Bytes data = random_bytes(seed * 31, 2000);
    Choices c(data);
    SaveGenerator generator(c);
    Result<SolDocument> doc = decode_sol(generator.generate());
    ASSERT_TRUE(doc.has_value()) << "seed " << seed;
    batched += check_batch(*doc, c, "seed " + std::to_string(seed));
  }
  EXPECT_GT(batched, 400u);
}

TEST(ScalarBatch, EqualsOneByOneOnTheCorpus) {
  namespace fs = std::filesystem;
  const fs::path root(TB_CORPUS_DIR);
  ASSERT_TRUE(fs::is_directory(root)) << "no corpus at " << TB_CORPUS_DIR;
  std::size_t batched = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sol") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Result<SolDocument> doc = decode_sol(bytes);
    if (!doc) continue;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const Bytes data = random_bytes(seed + bytes.size(), 400);
      Choices c(data);
      batched += check_batch(*doc, c, entry.path().filename().string() + " seed " + std::to_string(seed));
    }
  }
  EXPECT_GT(batched, 100u);
}

// One by one, a change that makes the save larger than 32 MB is refused even
// when a later change would shrink it again; the batch must refuse the same
// change, not only look at the size after all of them.
TEST(ScalarBatch, RefusesTheChangeWhoseRunningSizePassesTheLimit) {
  // big = a long string filling the save to 100 bytes under the limit;
  // s1 = "a"; s2 = 150 bytes.
  auto save = [](std::uint32_t filler) {
    ByteWriter w;
    w.name0("big").u8(0x0C).u32(filler).raw(std::string(filler, 'f')).u8(0x00);
    w.name0("s1").u8(0x02).name0("a").u8(0x00);
    w.name0("s2").u8(0x02).name0(std::string(150, 'x')).u8(0x00);
    return sol_file(0, w.bytes());
  };
  const std::size_t overhead = save(0).size();
  Result<SolDocument> doc = decode_sol(save(static_cast<std::uint32_t>(kMaxSaveSize - 100 - overhead)));
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  ASSERT_EQ(doc->bytes().size(), kMaxSaveSize - 100);
  const NodeIndex s1 = *find_node_by_path(*doc, "s1");
  const NodeIndex s2 = *find_node_by_path(*doc, "s2");
  const Change grow{s1, ValueKind::String, std::string(200, 'g')};  // 99 bytes over the limit
  const Change shrink{s2, ValueKind::String, ""};                   // back to 51 under it

  struct Case {
    std::vector<Change> changes;
    std::size_t refused_at;  // changes.size(): all taken
  };
  const Case cases[] = {{{grow, shrink}, 0}, {{shrink, grow}, 2}};
  for (const Case& c : cases) {
    ScalarEditBatch batch;
    std::size_t i = 0;
    Result<bool> queued = true;
    for (; i < c.changes.size(); ++i) {
      queued = batch.add(*doc, c.changes[i].node, c.changes[i].kind, c.changes[i].text);
      if (!queued) break;
    }
    EXPECT_EQ(i, c.refused_at);
    const std::vector<Change> taken(c.changes.begin(), c.changes.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < c.changes.size()) {
      // One by one refuses the same change with the same message.
      std::vector<Change> through = taken;
      through.push_back(c.changes[i]);
      Result<Bytes> single = one_by_one(*doc, through);
      ASSERT_FALSE(single.has_value());
      EXPECT_EQ(queued.error(), single.error());
      EXPECT_EQ(queued.error().message, "编辑后的存档超过 32 MB 上限");
    }
    Result<SolDocument> together = batch.apply(*doc, decoder);
    Result<Bytes> single = one_by_one(*doc, taken);
    ASSERT_TRUE(together.has_value()) << together.error().message;
    ASSERT_TRUE(single.has_value()) << single.error().message;
    EXPECT_TRUE(together->bytes() == *single);
  }
}

}  // namespace
}  // namespace tb::test::edit

namespace tb::test::edit {
namespace {

// A batch of AMF3 string changes, replayed through the string table once,
// against the same changes one by one.  New texts are often texts the save
// already holds elsewhere, so that references to the string table appear,
// move and vanish.
std::size_t check_string_batch(const SolDocument& doc, Choices& c, const std::string& label) {
  std::vector<NodeIndex> strings;
  for (NodeIndex i = 0; i < doc.nodes().size(); ++i) {
    if (doc.nodes()[i].scalar_encoding == ScalarEncoding::Amf3String) strings.push_back(i);
  }
  if (strings.empty()) return 0;
  Amf3StringBatch batch;
  std::vector<Change> taken;
  const std::uint32_t tries = 1 + c.below(24);
  for (std::uint32_t t = 0; t < tries; ++t) {
    const NodeIndex node = strings[c.below(static_cast<std::uint32_t>(strings.size()))];
    const ValueKind kind = doc.nodes()[node].kind;
    if (!batch.accepts(doc, node, kind)) {
      EXPECT_TRUE(batch.contains(node) || type_choices_for_node(doc, node).empty()) << label << " node " << node;
      continue;
    }
    std::string text;
    if (c.below(2) == 0) {
      const NodeIndex other = strings[c.below(static_cast<std::uint32_t>(strings.size()))];
      const ValuePayload payload = doc.nodes().payload(other);
      const auto* other_text = std::get_if<std::string_view>(&payload);
      if (other_text == nullptr) {
        ADD_FAILURE() << label << ": an AMF3 string value without its text";
        continue;
      }
      text = std::string(*other_text);
    } else {
      text = random_text(c, kind);
    }
    Result<bool> queued = batch.add(doc, node, kind, text);
    Result<EditOutcome> alone = edit_value(doc, node, kind, text, decoder);
    EXPECT_EQ(queued.has_value(), alone.has_value()) << label;
    if (!queued) continue;
    EXPECT_EQ(*queued, std::holds_alternative<SolDocument>(*alone)) << label << " " << text;
    if (*queued) taken.push_back(Change{node, kind, text});
  }
  if (batch.empty()) return 0;
  Decoder decoder;
  Result<SolDocument> together = batch.apply(doc, decoder);
  Result<Bytes> single = one_by_one(doc, taken);
  EXPECT_EQ(together.has_value(), single.has_value()) << label;
  if (together && single) {
    EXPECT_TRUE(together->bytes() == *single) << label << " with " << taken.size() << " changes";
    EXPECT_EQ(together->nodes().size(), doc.nodes().size()) << label;
  }
  return taken.size();
}

TEST(Amf3StringBatch, EqualsOneByOneOnGeneratedSavesAndTheCorpus) {
  std::size_t batched = 0;
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    const Bytes data = random_bytes(seed * 37, 2000);
    Choices c(data);
    SaveGenerator generator(c);
    Result<SolDocument> doc = decode_sol(generator.generate());
    ASSERT_TRUE(doc.has_value()) << "seed " << seed;
    batched += check_string_batch(*doc, c, "seed " + std::to_string(seed));
  }
  namespace fs = std::filesystem;
  const fs::path root(TB_CORPUS_DIR);
  ASSERT_TRUE(fs::is_directory(root)) << "no corpus at " << TB_CORPUS_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sol") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Result<SolDocument> doc = decode_sol(bytes);
    if (!doc) continue;
    const Bytes data = random_bytes(bytes.size(), 400);
    Choices c(data);
    batched += check_string_batch(*doc, c, entry.path().filename().string());
  }
  EXPECT_GT(batched, 100u);
}

}  // namespace
}  // namespace tb::test::edit
