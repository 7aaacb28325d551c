#include "sol/referrers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/field_path.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

using test::ByteWriter;

// The referrers of the node at `path`, as their paths.
std::vector<std::string> referrer_paths(const SolDocument& doc, const ReferrerIndex& index, std::string_view path) {
  const auto node = find_node_by_path(doc, path);
  EXPECT_TRUE(node.has_value()) << path;
  std::vector<std::string> out;
  if (!node) return out;
  for (NodeRef r : index.referrers(*node)) out.push_back(format_field_path(doc, r));
  return out;
}

SolDocument decode(const Bytes& body, std::uint8_t version = 3) {
  auto doc = decode_sol(test::sol_file(version, body));
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return std::move(*doc);
}

// An anonymous dynamic object {name: integer}.
void small_object(ByteWriter& w, std::string_view name, std::uint32_t value) {
  w.u8s({0x0A, 0x0B, 0x01}).str3(name).u8(0x04).u29(value).u8(0x01);
}

TEST(ReferrerIndex, ADocumentWithoutReferencesHasNoReferrers) {
  ByteWriter w;
  w.str3("a");
  small_object(w, "x", 1);
  w.u8(0x00).str3("list").u8(0x09).u29(2 << 1 | 1).u8(0x01).u8s({0x04, 0x01, 0x04, 0x02}).u8(0x00);
  const SolDocument doc = decode(w.bytes());
  const ReferrerIndex index = ReferrerIndex::build(doc);
  EXPECT_EQ(index.reference_count(), 0u);
  for (NodeIndex i = 0; i < doc.nodes().size(); ++i) EXPECT_TRUE(index.referrers(i).empty()) << i;
  EXPECT_TRUE(index.referrers(doc.nodes().size()).empty());
  EXPECT_TRUE(ReferrerIndex().referrers(0).empty());
}

TEST(ReferrerIndex, OneAndSixReferrersInDocumentOrder) {
  // a = {x: 1}; b = a; then list = [a, a, a, a, a] behind five other variables.
  ByteWriter w;
  w.str3("a");
  small_object(w, "x", 1);
  w.u8(0x00).str3("b").u8(0x0A).u29(0 << 1).u8(0x00);
  w.str3("solo");
  small_object(w, "y", 2);  // object 1
  w.u8(0x00).str3("one").u8(0x0A).u29(1 << 1).u8(0x00);
  w.str3("list").u8(0x09).u29(5 << 1 | 1).u8(0x01);
  for (int i = 0; i < 5; ++i) w.u8(0x0A).u29(0 << 1);
  w.u8(0x00);
  const SolDocument doc = decode(w.bytes());
  const ReferrerIndex index = ReferrerIndex::build(doc);
  EXPECT_EQ(index.reference_count(), 7u);
  EXPECT_EQ(referrer_paths(doc, index, "a"),
            (std::vector<std::string>{"b", "list[0]", "list[1]", "list[2]", "list[3]", "list[4]"}));
  EXPECT_EQ(referrer_paths(doc, index, "solo"), (std::vector<std::string>{"one"}));
  // The references themselves and the members are no targets.
  EXPECT_TRUE(referrer_paths(doc, index, "b").empty());
  EXPECT_TRUE(referrer_paths(doc, index, "a.x").empty());
  EXPECT_TRUE(referrer_paths(doc, index, "list").empty());
}

TEST(ReferrerIndex, NestedTargetsAndLongFormReferences) {
  // a = {inner: {y: 1}} (objects 0 and 1); b = {r: inner, s: a} (object 2),
  // s written as the two-byte U29 80 00; c = b written as the four-byte U29
  // 80 80 80 04; d = [b] (object 3) and e = d.
  ByteWriter w;
  w.str3("a").u8s({0x0A, 0x0B, 0x01}).str3("inner");
  small_object(w, "y", 1);
  w.u8(0x01).u8(0x00);
  w.str3("b").u8s({0x0A, 0x0B, 0x01}).str3("r").u8(0x0A).u29(1 << 1);
  w.str3("s").u8(0x0A).u8s({0x80, 0x00}).u8(0x01).u8(0x00);
  w.str3("c").u8(0x0A).u8s({0x80, 0x80, 0x80, 0x04}).u8(0x00);
  w.str3("d").u8(0x09).u29(1 << 1 | 1).u8(0x01).u8(0x0A).u29(2 << 1).u8(0x00);
  w.str3("e").u8(0x0A).u29(3 << 1).u8(0x00);
  const SolDocument doc = decode(w.bytes());
  const ReferrerIndex index = ReferrerIndex::build(doc);
  EXPECT_EQ(index.reference_count(), 5u);
  EXPECT_EQ(referrer_paths(doc, index, "a.inner"), (std::vector<std::string>{"b.r"}));
  EXPECT_EQ(referrer_paths(doc, index, "a"), (std::vector<std::string>{"b.s"}));
  EXPECT_EQ(referrer_paths(doc, index, "b"), (std::vector<std::string>{"c", "d[0]"}));
  EXPECT_EQ(referrer_paths(doc, index, "d"), (std::vector<std::string>{"e"}));
}

TEST(ReferrerIndex, Amf0ReferencesHaveNoTarget) {
  // AMF0: o = {x: 1}; p = reference 0 (marker 07).
  ByteWriter w;
  w.name0("o").u8(0x03).name0("x").u8(0x00).f64(1).u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("p").u8(0x07).u16(0).u8(0x00);
  const SolDocument doc = decode(w.bytes(), 0);
  ASSERT_EQ(doc.nodes()[find_node_by_path(doc, "p").value()].kind, ValueKind::Reference);
  const ReferrerIndex index = ReferrerIndex::build(doc);
  EXPECT_EQ(index.reference_count(), 0u);
  EXPECT_TRUE(referrer_paths(doc, index, "o").empty());
}

}  // namespace
}  // namespace tb::sol
