// renumber_amf3_batch against the same changes one by one: conversions of
// scalar fields, new texts of AMF3 strings and additions at the top level,
// planned against one document and spliced with one replay of the tables,
// give the bytes of applying them in turn, on generated AMF0 and AMF3
// saves (their U29s often longer than needed).  The batch succeeds
// whenever the changes one by one do.
#include <gtest/gtest.h>

#include <algorithm>

#include "sol/edit_ops.h"
#include "sol/renumber.h"
#include "support/edit_harness.h"

namespace tb::test::edit {
namespace {

// Decodes the edits of these tests.
sol::Decoder decoder;

struct Planned {
  std::vector<BatchSplice> splices;
  std::vector<StringValueChange> strings;
  EditList extra;
  std::size_t conversions = 0;
};

TEST(RenumberBatch, EqualsTheChangesOneByOne) {
  std::size_t compared = 0;
  std::size_t conversions = 0;
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    const Bytes data = random_bytes(seed * 104729, 3000);
    Choices c(data);
    SaveGenerator generator(c);
    Result<SolDocument> doc = decode_sol(generator.generate());
    ASSERT_TRUE(doc.has_value()) << "seed " << seed;
    const std::string label = "seed " + std::to_string(seed);

    // Scalar fields with values of their own, whose value spans do not meet.
    Planned plan;
    Result<SolDocument> step = decode_sol(doc->bytes());
    ASSERT_TRUE(step.has_value());
    std::vector<std::pair<Position, Position>> taken;
    const auto free_span = [&](Position a, Position b) {
      return std::none_of(taken.begin(), taken.end(), [&](const auto& t) { return a < t.second && t.first < b; });
    };
    const Amf0ReferenceCheck check(*doc);
    bool failed_alone = false;
    for (std::uint32_t t = 0, tries = 1 + c.below(12); t < tries && !failed_alone; ++t) {
      if (doc->nodes().size() == 0) break;
      const NodeIndex node = c.below(static_cast<std::uint32_t>(doc->nodes().size()));
      const SolValue& x = doc->nodes()[node];
      // A packed vector item's value span is empty: its scalar span is its own.
      const Position a = std::min<Position>(x.value_start, x.scalar_start);
      const Position b = std::max<Position>(x.value_end, x.scalar_end);
      if (!x.has_scalar() || !free_span(a, b)) continue;
      const std::vector<ValueKind> choices = type_choices_for_node(*doc, node);
      if (choices.empty()) continue;
      const ValueKind kind = choices[c.below(static_cast<std::uint32_t>(choices.size()))];
      const std::string text = random_text(c, kind);
      Result<ValueDecision> decided = decide_edit_value(*doc, node, kind, text, check);
      if (!decided) continue;
      // One by one, on the document the changes before made.
      Result<EditOutcome> alone = edit_value(*step, node, kind, text, decoder);
      if (!alone) {
        failed_alone = true;
        break;
      }
      if (auto* next = std::get_if<SolDocument>(&*alone)) step = std::move(*next);
      if (auto* splice = std::get_if<SpliceDecision>(&*decided)) {
        BatchSplice s{splice->a, splice->b, {}};
        s.contents.push_back(std::move(splice->content));
        plan.splices.push_back(std::move(s));
        ++plan.conversions;
      } else if (auto* string = std::get_if<StringValueChange>(&*decided)) {
        plan.strings.push_back(std::move(*string));
      } else if (auto* edit = std::get_if<ByteEdit>(&*decided)) {
        plan.extra.push_back(std::move(*edit));
      } else {
        continue;
      }
      taken.emplace_back(a, b);
    }
    if (failed_alone) continue;
    // Then one or two new variables at the end, as one insertion.
    BatchSplice added{doc->body_end(), doc->body_end(), {}};
    for (std::uint32_t k = 0, n = c.below(3); k < n; ++k) {
      const ValueKind kind = c.chance(50) ? ValueKind::String : ValueKind::Number;
      const std::string name = "added" + std::to_string(k);
      const std::string text = kind == ValueKind::String ? std::string(c.pick(kTextPool)) : "2.5";
      Result<FieldPath> path = parse_field_path(name);
      ASSERT_TRUE(path.has_value());
      Result<InsertPoint> point = resolve_insert_point(*doc, std::nullopt, *path);
      if (!point) break;
      Result<SpliceDecision> decided = decide_add_at(*doc, *point, *path, kind, text, check);
      Result<SolDocument> alone = add_field(*step, std::nullopt, name, kind, text, decoder);
      ASSERT_EQ(decided.has_value(), alone.has_value()) << label;
      if (!alone) break;
      step = std::move(*alone);
      added.contents.push_back(std::move(decided->content));
    }
    if (!added.contents.empty()) plan.splices.push_back(std::move(added));
    if (plan.splices.empty() && plan.strings.empty() && plan.extra.empty()) continue;
    std::sort(plan.splices.begin(), plan.splices.end(),
              [](const BatchSplice& x, const BatchSplice& y) { return std::pair(x.a, x.b) < std::pair(y.a, y.b); });

    Decoder decoder;
    Result<SolDocument> together = renumber_amf3_batch(*doc, plan.splices, plan.strings, plan.extra, decoder);
    ASSERT_TRUE(together.has_value()) << label << ": " << together.error().message;
    EXPECT_TRUE(together->bytes() == step->bytes()) << label << " with " << plan.splices.size() << " splices, "
                                                << plan.strings.size() << " strings, " << plan.extra.size()
                                                << " in place";
    ++compared;
    conversions += plan.conversions;
  }
  EXPECT_GT(compared, 250u);
  EXPECT_GT(conversions, 300u);
}

}  // namespace
}  // namespace tb::test::edit
