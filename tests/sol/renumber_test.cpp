#include "sol/renumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sol/decode.h"
#include "sol/field_path.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

// Decodes the edits of these tests.
Decoder decoder;

using test::ByteWriter;
using test::sol_file;

SolDocument decode3(const ByteWriter& body) {
  Result<SolDocument> doc = decode_sol(sol_file(3, body.bytes()));
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return doc ? std::move(*doc) : SolDocument{};
}

NodeIndex node(const SolDocument& doc, std::string_view path) {
  const std::optional<NodeIndex> n = find_node_by_path(doc, path);
  EXPECT_TRUE(n.has_value()) << path;
  return n.value_or(0);
}

FieldRequest new_variable(std::string name, ValueKind kind, NewPayload payload = NoPayload{}) {
  FieldRequest r;
  r.version = AmfVersion::Amf3;
  r.value.kind = kind;
  r.value.name = std::move(name);
  r.value.payload = std::move(payload);
  return r;
}

Result<SolDocument> delete_variable(const SolDocument& doc, std::string_view name) {
  const SolValue& v = doc.nodes()[node(doc, name)];
  return renumber_amf3_splice(doc, v.field_start, v.field_end, SpliceDeletion{}, {}, decoder);
}

// o = an object of class Cls (object 0, traits 0), r = a reference to o,
// t = an object using the traits of o by reference (object 1).
ByteWriter referenced_object_body() {
  ByteWriter w;
  w.str3("o").u8s({0x0A, 0x0B}).str3("Cls").u8s({0x01, 0x00});
  w.str3("r").u8s({0x0A, 0x00, 0x00});
  w.str3("t").u8s({0x0A, 0x01, 0x01, 0x00});
  return w;
}

TEST(RenumberSplice, InsertingAnObjectRenumbersLaterObjectAndTraitReferences) {
  const SolDocument doc = decode3(referenced_object_body());
  const Position first = doc.nodes()[doc.variables()[0]].field_start;
  Result<SolDocument> out = renumber_amf3_splice(doc, first, first, new_variable("n", ValueKind::Object), {}, decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;

  ByteWriter expected;
  expected.str3("n").u8s({0x0A, 0x0B, 0x01, 0x01, 0x00});  // object 0, traits 0
  expected.str3("o").u8s({0x0A, 0x0B}).str3("Cls").u8s({0x01, 0x00});
  expected.str3("r").u8s({0x0A, 0x02, 0x00});        // object 1
  expected.str3("t").u8s({0x0A, 0x05, 0x01, 0x00});  // traits 1
  EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
  const SolValue& r = out->nodes()[node(*out, "r")];
  EXPECT_EQ(std::get<Amf3Reference>(r.payload).target, node(*out, "o"));
  EXPECT_EQ(out->nodes()[node(*out, "t")].note, "Cls");
}

TEST(RenumberSplice, RefusesToOrphanAReference) {
  {
    const SolDocument doc = decode3(referenced_object_body());
    Result<SolDocument> out = delete_variable(doc, "o");
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "其他字段仍引用此对象，无法删除或替换");
  }
  {
    ByteWriter body;
    body.str3("o").u8s({0x0A, 0x0B}).str3("Cls").u8s({0x01, 0x00});
    body.str3("t").u8s({0x0A, 0x01, 0x01, 0x00});
    const SolDocument doc = decode3(body);
    Result<SolDocument> out = delete_variable(doc, "o");
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "其他字段仍引用此类定义，无法删除或替换");
  }
}

TEST(RenumberSplice, DeletingTheReferringVariableSucceeds) {
  const SolDocument doc = decode3(referenced_object_body());
  Result<SolDocument> out = delete_variable(doc, "r");
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected;
  expected.str3("o").u8s({0x0A, 0x0B}).str3("Cls").u8s({0x01, 0x00});
  expected.str3("t").u8s({0x0A, 0x01, 0x01, 0x00});
  EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
}

TEST(RenumberSplice, AReferenceInsideTheRemovedRangeGoesWithIt) {
  ByteWriter body;
  body.str3("o").u8s({0x0A, 0x0B, 0x01}).str3("me").u8s({0x0A, 0x00, 0x01, 0x00});  // o.me refers to o
  body.str3("p").u8s({0x04, 0x05, 0x00});
  const SolDocument doc = decode3(body);
  Result<SolDocument> out = delete_variable(doc, "o");
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected;
  expected.str3("p").u8s({0x04, 0x05, 0x00});
  EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
}

TEST(RenumberSplice, RewritesStringOccurrencesForTheNewTable) {
  struct Case {
    std::string name;
    ByteWriter body;
    std::string variable;  // deleted, or the name of a variable inserted first
    ByteWriter expected;
  };
  std::vector<Case> cases;
  {
    // Deleting the first inline occurrence: the later reference becomes inline.
    Case c{"deleted definition", {}, "s", {}};
    c.body.str3("s").u8(0x06).str3("hello").u8(0x00).str3("u").u8(0x06).ref3(1).u8(0x00);
    c.expected.str3("u").u8(0x06).str3("hello").u8(0x00);
    cases.push_back(std::move(c));
  }
  {
    // A string written inline twice comes out as one definition and
    // references, and a reference to the second slot follows its text.
    Case c{"inline twice", {}, "z", {}};
    c.body.str3("x").u8(0x06).str3("dup").u8(0x00);
    c.body.str3("y").u8(0x06).str3("dup").u8(0x00);
    c.body.str3("w").u8(0x06).ref3(3).u8(0x00);
    c.body.str3("z").u8s({0x04, 0x00, 0x00});
    c.expected.str3("x").u8(0x06).str3("dup").u8(0x00);
    c.expected.str3("y").u8(0x06).ref3(1).u8(0x00);
    c.expected.str3("w").u8(0x06).ref3(1).u8(0x00);
    cases.push_back(std::move(c));
  }
  for (Case& c : cases) {
    const SolDocument doc = decode3(c.body);
    Result<SolDocument> out = delete_variable(doc, c.variable);
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().message;
    EXPECT_EQ(out->bytes(), sol_file(3, c.expected.bytes())) << c.name;
  }
}

TEST(RenumberSplice, ANewStringMakesTheLaterInlineOccurrenceAReference) {
  ByteWriter body;
  body.str3("a").u8s({0x04, 0x01, 0x00});
  body.str3("b").u8(0x06).str3("zed").u8(0x00);
  const SolDocument doc = decode3(body);
  Result<SolDocument> out = renumber_amf3_splice(doc, doc.nodes()[doc.variables()[0]].field_start,
                                                 doc.nodes()[doc.variables()[0]].field_start,
                                                 new_variable("zed", ValueKind::Number, 1.5), {}, decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected;
  expected.str3("zed").u8(0x05).f64(1.5).u8(0x00);
  expected.str3("a").u8s({0x04, 0x01, 0x00});
  expected.str3("b").u8(0x06).ref3(0).u8(0x00);
  EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
}

TEST(RenumberSplice, AReferenceNumberMayGrowAByte) {
  // list = [64 objects]: the array is object 0, its elements objects 1 to 64,
  // the first with inline traits, the others using them by reference.  r
  // refers to object 63 with a one-byte U29 (126); one object more in front
  // makes it 64, written in two bytes (128).
  auto list = [](ByteWriter& w, std::uint32_t trait_header) {
    w.str3("list").u8(0x09).u29(64 * 2 + 1).u8(0x01);
    w.u8s({0x0A, 0x0B, 0x01, 0x01});
    for (int i = 1; i < 64; ++i) w.u8(0x0A).u29(trait_header).u8(0x01);
    w.u8(0x00);
  };
  ByteWriter body;
  list(body, 0x01);
  body.str3("r").u8(0x0A).u29(63 * 2).u8(0x00);
  const SolDocument doc = decode3(body);
  ASSERT_EQ(std::get<Amf3Reference>(doc.nodes()[node(doc, "r")].payload).target, node(doc, "list[62]"));

  const Position first = doc.nodes()[doc.variables()[0]].field_start;
  Result<SolDocument> out = renumber_amf3_splice(doc, first, first, new_variable("n", ValueKind::Array), {}, decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected;
  expected.str3("n").u8s({0x09, 0x01, 0x01, 0x00});
  list(expected, 0x01);  // the traits are still the first ones: a new array defines none
  expected.str3("r").u8(0x0A).u8s({0x81, 0x00}).u8(0x00);
  EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
  const Amf3Reference ref = std::get<Amf3Reference>(out->nodes()[node(*out, "r")].payload);
  EXPECT_EQ(ref.target, node(*out, "list[62]"));
  EXPECT_EQ(ref.index, 64u);
}

TEST(RenumberSplice, PlanLeavesOutReferencesThatKeepTheirBytes) {
  const SolDocument doc = decode3(referenced_object_body());
  const SolValue& t = doc.nodes()[node(doc, "t")];
  const ByteEdit count{1, 2, {0x7F}};  // any further edit of the same change is kept as given
  Result<EditList> plan = plan_amf3_splice(doc, t.field_start, t.field_end, SpliceDeletion{}, {count});
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  ASSERT_EQ(plan->size(), 2u);
  const auto content = std::find_if(plan->begin(), plan->end(), [&](const ByteEdit& e) { return e.start == t.field_start; });
  ASSERT_NE(content, plan->end());
  EXPECT_EQ(content->end, t.field_end);
  EXPECT_TRUE(content->replacement.empty());
}

TEST(RenumberSplice, AnAmf0SaveWithoutAmf3IsSplicedAsIs) {
  ByteWriter body;
  body.name0("a").u8(0x00).f64(1).u8(0x00);
  body.name0("b").u8(0x02).name0("x").u8(0x00);
  Result<SolDocument> doc = decode_sol(sol_file(0, body.bytes()));
  ASSERT_TRUE(doc.has_value());
  ASSERT_TRUE(doc->reference_log().empty());
  const SolValue& a = doc->nodes()[doc->variables()[0]];
  Result<EditList> plan = plan_amf3_splice(*doc, a.field_start, a.field_end, SpliceDeletion{}, {});
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->size(), 1u);
  EXPECT_EQ((*plan)[0].start, a.field_start);
  EXPECT_EQ((*plan)[0].end, a.field_end);

  FieldRequest field;
  field.version = AmfVersion::Amf0;
  field.value.kind = ValueKind::Boolean;
  field.value.name = "c";
  field.value.payload = true;
  Result<SolDocument> out = renumber_amf3_splice(*doc, doc->body_end(), doc->body_end(), field, {}, decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected = body;
  expected.name0("c").u8s({0x01, 0x01, 0x00});
  EXPECT_EQ(out->bytes(), sol_file(0, expected.bytes()));
}

TEST(RenumberSplice, EncodingErrorsPassThrough) {
  Result<SolDocument> doc = decode_sol(sol_file(0, ByteWriter().name0("a").u8(0x05).u8(0x00).bytes()));
  ASSERT_TRUE(doc.has_value());
  FieldRequest field;
  field.version = AmfVersion::Amf0;
  field.value.kind = ValueKind::Integer;
  field.value.name = "i";
  field.value.payload = std::int64_t{1};
  Result<SolDocument> out = renumber_amf3_splice(*doc, doc->body_end(), doc->body_end(), field, {}, decoder);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "AMF0 不支持这种字段类型");
}

TEST(ReplaceAmf3String, ChangesOnlyTheValueAndKeepsLaterReferencesTexts) {
  ByteWriter body;
  body.str3("s").u8(0x06).str3("old").u8(0x00);
  body.str3("t").u8(0x06).ref3(1).u8(0x00);
  const SolDocument doc = decode3(body);
  Result<SolDocument> out = replace_amf3_string(doc, node(doc, "s"), "new", decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected;
  expected.str3("s").u8(0x06).str3("new").u8(0x00);
  expected.str3("t").u8(0x06).str3("old").u8(0x00);
  EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
}

TEST(ReplaceAmf3String, ATextThatOccursEarlierBecomesAReference) {
  ByteWriter body;
  body.str3("k").u8(0x06).str3("first").u8(0x00);
  body.str3("s").u8(0x06).str3("other").u8(0x00);
  const SolDocument doc = decode3(body);
  Result<SolDocument> out = replace_amf3_string(doc, node(doc, "s"), "first", decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected;
  expected.str3("k").u8(0x06).str3("first").u8(0x00);
  expected.str3("s").u8(0x06).ref3(1).u8(0x00);
  EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
}

TEST(ReplaceAmf3String, RefusesANodeThatIsNoAmf3String) {
  ByteWriter body;
  body.str3("i").u8s({0x04, 0x01, 0x00});
  const SolDocument doc = decode3(body);
  for (NodeIndex n : {node(doc, "i"), NodeIndex{99}}) {
    Result<SolDocument> out = replace_amf3_string(doc, n, "x", decoder);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "编辑范围无效");
  }
}

}  // namespace
}  // namespace tb::sol
