#include "sol/save_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

// Decodes the edits of these tests.
Decoder decoder;

using test::ByteWriter;
using test::sol_file;

SolDocument decode(std::uint8_t version, const ByteWriter& body, std::string_view root = "save") {
  Result<SolDocument> doc = decode_sol(sol_file(version, body.bytes(), root));
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return doc ? std::move(*doc) : SolDocument{};
}

// A row as "op subject old-path new-path", for readable expectations.
std::string show(const SolDocument& a, const SolDocument& b, const DiffRow& row) {
  std::string s(1, static_cast<char>(row.op));
  if (row.subject == DiffSubject::RootName) return s + " root";
  if (row.subject == DiffSubject::AmfVersion) return s + " amf";
  s += " ";
  s += row.old_node ? format_field_path(a, *row.old_node) : "_";
  s += " ";
  s += row.new_node ? format_field_path(b, *row.new_node) : "_";
  return s;
}

std::vector<std::string> shown_rows(const SolDocument& a, const SolDocument& b) {
  std::vector<std::string> out;
  for (const DiffRow& row : diff_saves(a, b)) out.push_back(show(a, b, row));
  return out;
}

// AMF0: gold = 1, hero = {name: "Ada", hp: 2}, dup = {x: 1, x: 2}.
ByteWriter amf0_body(double gold, double second_x, bool with_hp) {
  ByteWriter w;
  w.name0("gold").u8(0x00).f64(gold).u8(0x00);
  w.name0("hero").u8(0x03).name0("name").u8(0x02).name0("Ada");
  if (with_hp) w.name0("hp").u8(0x00).f64(2);
  w.u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("dup").u8(0x03).name0("x").u8(0x00).f64(1).name0("x").u8(0x00).f64(second_x);
  w.u8s({0x00, 0x00, 0x09}).u8(0x00);
  return w;
}

TEST(SaveDiff, RowsNameTheNodesOfBothSavesInTheOldSavesOrder) {
  const SolDocument a = decode(0, amf0_body(1, 2, true), "game");
  struct Case {
    const char* what;
    SolDocument b;
    std::vector<std::string> rows;
  };
  Case cases[] = {
      {"the same save", decode(0, amf0_body(1, 2, true), "game"), {}},
      {"one value", decode(0, amf0_body(5, 2, true), "game"), {"~ gold gold"}},
      {"the second of a repeated path", decode(0, amf0_body(1, 7, true), "game"), {"~ dup.x dup.x"}},
      {"a member less", decode(0, amf0_body(1, 2, false), "game"), {"~ hero hero", "- hero.hp _"}},
      {"another root name", decode(0, amf0_body(1, 2, true), "other"), {"~ root"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_rows(a, c.b), c.rows) << c.what;
  }
  // The other way round, the member is added where the new save has it.
  EXPECT_EQ(shown_rows(cases[3].b, a), (std::vector<std::string>{"~ hero hero", "+ _ hero.hp"}));

  // Save-level rows come first, root name before AMF version.
  ByteWriter w3;
  w3.str3("gold").u8(0x05).f64(1).u8(0x00);
  const SolDocument amf3 = decode(3, w3, "other");
  const std::vector<std::string> rows = shown_rows(a, amf3);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "~ root");
  EXPECT_EQ(rows[1], "~ amf");
}

// AMF3: n = 5, s = "ab", o = {k: 1}, each length and integer in the
// shortest U29 or in a longer form that every reader accepts; n can be a
// Number 5 instead.
SolDocument encoded(bool long_forms, bool n_as_number) {
  ByteWriter w;
  if (long_forms) {
    w.u8s({0x80, 0x80, 0x03}).raw("n");
  } else {
    w.str3("n");
  }
  if (n_as_number) {
    w.u8(0x05).f64(5);
  } else if (long_forms) {
    w.u8(0x04).u8s({0x80, 0x80, 0x80, 0x05});
  } else {
    w.u8(0x04).u29(5);
  }
  w.u8(0x00);
  w.str3("s").u8(0x06);
  if (long_forms) {
    w.u8s({0x80, 0x05}).raw("ab");
  } else {
    w.str3("ab");
  }
  w.u8(0x00);
  w.str3("o").u8(0x0A).u29(0x0B).str3("").str3("k").u8(0x04);
  if (long_forms) {
    w.u8s({0x80, 0x01});
  } else {
    w.u29(1);
  }
  w.u8(0x01).u8(0x00);
  return decode(3, w);
}

TEST(SaveDiff, ValuesAndTypesDifferNotTheirEncodings) {
  const SolDocument shortest = encoded(false, false);
  const SolDocument longer = encoded(true, false);
  ASSERT_NE(shortest.bytes(), longer.bytes());
  EXPECT_EQ(shown_rows(shortest, longer), std::vector<std::string>{});
  EXPECT_EQ(shown_rows(longer, shortest), std::vector<std::string>{});
  // The same shown value "5" as a Number: the type changed.
  EXPECT_EQ(shown_rows(longer, encoded(true, true)), (std::vector<std::string>{"~ n n"}));
}

// AMF3: an object variable "a" = {x: 1}, a variable "r" that refers to it,
// and optionally a new object variable "z" before them, which renumbers
// every object after it.
SolDocument referring_save(bool z_first, bool r_to_b) {
  ByteWriter w;
  if (z_first) w.str3("z").u8(0x0A).u29(0x0B).str3("").u8(0x01).u8(0x00);
  w.str3("a").u8(0x0A).u29(0x0B).str3("").str3("x").u8(0x04).u29(1).u8(0x01).u8(0x00);
  w.str3("b").u8(0x0A).u29(0x0B).str3("").u8(0x01).u8(0x00);
  const std::uint32_t a_index = z_first ? 1 : 0;
  w.str3("r").u8(0x0A).u29((r_to_b ? a_index + 1 : a_index) << 1).u8(0x00);
  return decode(3, w);
}

TEST(SaveDiff, ReferencesCompareByTheirTargetsPath) {
  const SolDocument before = referring_save(false, false);
  // A new object before the target: r's number changes, its target does not.
  const SolDocument renumbered = referring_save(true, false);
  const NodeIndex r = *find_node_by_path(renumbered, "r");
  ASSERT_NE(std::get<Amf3Reference>(before.nodes()[*find_node_by_path(before, "r")].payload).index,
            std::get<Amf3Reference>(renumbered.nodes()[r].payload).index);
  EXPECT_EQ(shown_rows(before, renumbered), (std::vector<std::string>{"+ _ z"}));
  // Another target is a change, whatever the numbers.
  EXPECT_EQ(shown_rows(before, referring_save(true, true)), (std::vector<std::string>{"+ _ z", "~ r r"}));
}

// The add-then-diff case: one object added near the start of an AMF3 save
// renumbers every later object, and the diff shows the addition, not one row
// per renumbered reference.
TEST(SaveDiff, AnAddBeforeManyReferencesIsOneRow) {
  ByteWriter w;
  constexpr int kTargets = 300;
  for (int i = 0; i < kTargets; ++i) {
    w.str3("t" + std::to_string(i)).u8(0x0A).u29(0x0B).str3("").u8(0x01).u8(0x00);
  }
  // One array of references to every target, in reverse.
  w.str3("refs").u8(0x09).u29(kTargets * 2 + 1).u8(0x01);
  for (int i = kTargets; i-- > 0;) w.u8(0x0A).u29(static_cast<std::uint32_t>(i) << 1);
  w.u8(0x00);
  const SolDocument before = decode(3, w);
  Result<SolDocument> after = add_field(before, std::nullopt, "t0.inner", ValueKind::Object, "", decoder);
  ASSERT_TRUE(after.has_value()) << after.error().message;
  const NodeIndex last_ref = after->nodes().size() - 1;
  ASSERT_EQ(std::get<Amf3Reference>(after->nodes()[last_ref].payload).index, 0u);  // still t0
  ASSERT_EQ(std::get<Amf3Reference>(after->nodes()[last_ref - 1].payload).index, 2u);  // t1, was #1
  EXPECT_EQ(shown_rows(before, *after), (std::vector<std::string>{"~ t0 t0", "+ _ t0.inner"}));
}

// A name shared by every field of a container through AMF3 string
// references is numbered once per place, not once per field: a diff of such
// a save needs no more than its size in memory and time.
TEST(SaveDiff, LongSharedNamesAreComparedOncePerPlace) {
  const std::string long_name(4 << 20, 'n');
  ByteWriter w;
  w.str3("o").u8(0x0A).u29(0x0B).str3("");
  w.str3(long_name).u8(0x04).u29(0);
  constexpr int kMembers = 20'000;
  for (int i = 1; i < kMembers; ++i) w.ref3(1).u8(0x04).u29(static_cast<std::uint32_t>(i % 100));
  w.u8(0x01).u8(0x00);
  const SolDocument a = decode(3, w);
  ASSERT_EQ(a.nodes().size(), std::size_t{kMembers} + 1);
  const std::vector<DiffRow> same = diff_saves(a, a);
  EXPECT_TRUE(same.empty());
  // The k-th member named n... matches the k-th: one value differs.
  Result<SolDocument> edited = decode_sol(a.bytes());
  ASSERT_TRUE(edited.has_value());
  Result<EditOutcome> changed = edit_value(*edited, 5, ValueKind::Integer, "999", decoder);
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  const std::vector<DiffRow> rows = diff_saves(a, std::get<SolDocument>(*changed));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (DiffRow{DiffOp::Changed, DiffSubject::Field, NodeIndex{5}, NodeIndex{5}}));
}

}  // namespace
}  // namespace tb::sol
