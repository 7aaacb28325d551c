/*
 * Checks editing, adding and deleting values in a decoded save, in AMF0 and AMF3 encoding. A test
 * builds the variables byte by byte, wraps them into a complete save, decodes it, finds nodes by
 * field path and passes them to the edit calls. The result is compared byte for byte with a save
 * built the same way, or read back through its node table and texts. Refusals are compared by
 * their exact Chinese message, so rewording a message breaks tests here. The source document is
 * const and often serves several edits in a row, so an edit has to leave it as it was. The edit
 * calls share one Decoder, while the source documents are decoded without it.
 */
#include "sol/edit_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/field_path.h"
#include "sol/value_text.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

// Decodes the edits of these tests.
Decoder decoder;

using test::ByteWriter;
using test::sol_file;

// Payload of the variable nan. NaN compares unequal to itself, so it shows whether an edit
// recognises the current value by something other than plain ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Wraps the body in a save of the given version and decodes it. A failed decode is recorded as a
// test failure and gives an empty document, so the cause is reported with its message before later
// checks fail too.
SolDocument open(std::uint8_t version, const ByteWriter& body) {
  Result<SolDocument> doc = decode_sol(sol_file(version, body.bytes()));
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return doc ? std::move(*doc) : SolDocument{};
}

// A missing path records a failure naming the path and then gives index 0, which is itself a real
// node. Later failures in the same test may therefore be about the wrong node, so read the first
// one.
NodeIndex at(const SolDocument& doc, std::string_view path) {
  const std::optional<NodeIndex> n = find_node_by_path(doc, path);
  EXPECT_TRUE(n.has_value()) << path;
  return n.value_or(0);
}

// Gives the value as display text, which lets a test compare contents without depending on how the
// value is encoded.
std::string text_of(const SolDocument& doc, std::string_view path) {
  return value_text(doc, at(doc, path), kDetailTextLimit);
}

// The changed document of an edit_value outcome.
const SolDocument* changed(const Result<EditOutcome>& r) {
  // Null stands for both an error and the Unchanged outcome, so a non-null result proves that an
  // edit took place. The pointer aims into r: keep the Result in a variable, unless the pointer is
  // used up within the same expression.
  return r ? std::get_if<SolDocument>(&*r) : nullptr;
}

// Success gives a fixed text instead of an empty one, so a comparison with an expected message
// fails readably when no error came.
std::string error_of(const Result<EditOutcome>& r) { return r ? std::string("(no error)") : r.error().message; }
std::string error_of(const Result<SolDocument>& r) { return r ? std::string("(no error)") : r.error().message; }

// ---------------------------------------------------------------------------
// Type choices.

TEST(TypeChoices, OptionsFollowTheVersionInTypeBoxOrder) {
  using K = ValueKind;
  // The order is part of the check, because vectors compare element by element. The AMF0 list
  // below lacks Integer and ByteArray, which that encoding has no marker for.
  EXPECT_EQ(type_options(AmfVersion::Amf3),
            (std::vector<K>{K::Number, K::Integer, K::Boolean, K::String, K::Date, K::Xml, K::ByteArray, K::Null,
                            K::Undefined, K::Object, K::Array}));
  EXPECT_EQ(type_options(AmfVersion::Amf0), (std::vector<K>{K::Number, K::Boolean, K::String, K::Date, K::Xml,
                                                            K::Null, K::Undefined, K::Object, K::Array}));
  // A version value that is neither encoding gets the AMF0 list rather than an empty one.
  EXPECT_EQ(type_options(static_cast<AmfVersion>(7)), type_options(AmfVersion::Amf0));
}

// The kinds offered for a node depend on the encoding of its own bytes and on what its container
// can hold. An empty list means that the node's type cannot be changed.
TEST(TypeChoices, ByNode) {
  ByteWriter amf0;
  amf0.name0("n").u8(0x00).f64(1).u8(0x00);
  amf0.name0("v").u8s({0x11, 0x04, 0x05, 0x00});  // an AMF3 integer behind the switch marker
  // Marker 07 is an AMF0 reference, followed by a two-byte index into the values that can be
  // referenced.
  amf0.name0("r").u8(0x07).u16(0).u8(0x00);
  amf0.name0("u").u8s({0x0D, 0x00});  // unsupported marker
  const SolDocument doc0 = open(0, amf0);

  ByteWriter amf3;
  amf3.str3("n").u8(0x05).f64(1).u8(0x00);
  amf3.str3("vi").u8(0x0D).u29(2 * 1 + 1).u8(0x00).u32(7).u8(0x00);  // Vector.<int> [7]
  amf3.str3("vo").u8(0x10).u29(2 * 2 + 1).u8(0x00).u8(0x01);          // Vector.<*> [1.5, {}]
  // The two items: a double, then an empty object. In 0A 0B 01 01, 0B announces inline dynamic
  // traits, the first 01 is the empty class name and the second ends the member list.
  amf3.u8(0x05).f64(1.5).u8s({0x0A, 0x0B, 0x01, 0x01}).u8(0x00);
  amf3.str3("d").u8(0x11).u29(2 * 1 + 1).u8(0x00).u8s({0x04, 0x01, 0x04, 0x02}).u8(0x00);  // {1: 2}
  // The low bit of the number after 0A tells inline objects from references. It is 0 here, so this
  // refers to entry 0 of the object table instead of starting an object.
  amf3.str3("ref").u8(0x0A).u29(0).u8(0x00);
  const SolDocument doc3 = open(3, amf3);

  using K = ValueKind;
  struct Case {
    const SolDocument* doc;
    std::string path;
    std::vector<K> choices;
  };
  // v lies in an AMF0 save but follows the switch marker, so it gets the AMF3 list. Typed vector
  // items keep their own kind. In vo the number may only stay a number and the object has no
  // choice at all. A dictionary entry has none either, while its key takes the full list.
  const Case cases[] = {
      {&doc0, "n", type_options(AmfVersion::Amf0)},
      {&doc0, "v", type_options(AmfVersion::Amf3)},
      {&doc0, "r", {}},
      {&doc0, "u", {}},
      {&doc3, "n", type_options(AmfVersion::Amf3)},
      {&doc3, "vi", {}},
      {&doc3, "vi[\"0\"]", {K::Integer}},
      {&doc3, "vo[\"0\"]", {K::Number}},
      {&doc3, "vo[\"1\"]", {}},
      {&doc3, "d", {}},
      {&doc3, "d[\"0\"]", {}},
      {&doc3, "d[\"0\"].key", type_options(AmfVersion::Amf3)},
      {&doc3, "ref", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type_choices_for_node(*c.doc, at(*c.doc, c.path)), c.choices) << c.path;
  }
  // An index past the node table gives no choices; it must not be used to read a node.
  EXPECT_TRUE(type_choices_for_node(doc3, 999).empty());
}

// For a field that does not exist yet, the container that would receive it decides the encoding:
// o.x lands in AMF3 data inside an AMF0 save, and p.x in plain AMF0.
TEST(TypeChoices, ByPathOfANewField) {
  ByteWriter body;
  body.name0("o").u8s({0x11, 0x0A, 0x0B, 0x01, 0x01, 0x00});  // an AMF3 object behind the switch marker
  body.name0("p").u8s({0x03, 0x00, 0x00, 0x09, 0x00});
  const SolDocument doc = open(0, body);
  const auto amf0 = type_options(AmfVersion::Amf0);
  const auto amf3 = type_options(AmfVersion::Amf3);
  const NodeIndex o = at(doc, "o");
  EXPECT_EQ(type_choices_for_path(doc, std::nullopt, "o.x"), amf3);
  EXPECT_EQ(type_choices_for_path(doc, std::nullopt, "p.x"), amf0);
  EXPECT_EQ(type_choices_for_path(doc, std::nullopt, "x"), amf0);
  // The same field given relative to a start directory has to agree with the full path o.x.
  EXPECT_EQ(type_choices_for_path(doc, o, "x"), amf3);
  // Unusable paths fall back to the start directory, or the save.
  EXPECT_EQ(type_choices_for_path(doc, std::nullopt, "a..b"), amf0);
  EXPECT_EQ(type_choices_for_path(doc, o, "a..b"), amf3);
  // The variable o exists and holds AMF3 data, yet the answer is the list of the save, which holds
  // the name o, not that of the value inside.
  EXPECT_EQ(type_choices_for_path(doc, std::nullopt, "o"), amf0);
}

// ---------------------------------------------------------------------------
// Value changes.

ByteWriter scalars_body() {
  // One variable for each kind the value tests need, with known contents. Later tests rely on
  // these exact values: n is 0, i is 1, b is true (marker 03), ba is DE AD, and o has the single
  // member m.
  ByteWriter w;
  w.str3("n").u8(0x05).f64(0.0).u8(0x00);
  w.str3("nan").u8(0x05).f64(kNaN).u8(0x00);
  w.str3("i").u8s({0x04, 0x01, 0x00});
  w.str3("b").u8s({0x03, 0x00});
  w.str3("s").u8(0x06).str3("hello").u8(0x00);
  w.str3("ba").u8(0x0C).u29(2 * 2 + 1).u8s({0xDE, 0xAD, 0x00});
  w.str3("o").u8s({0x0A, 0x0B, 0x01}).str3("m").u8s({0x04, 0x01, 0x01, 0x00});
  w.str3("nul").u8s({0x01, 0x00});
  w.str3("x").u8(0x0B).str3("<a/>").u8(0x00);
  w.str3("dt").u8(0x08).u29(1).f64(1000).u8(0x00);
  return w;
}

// Entering what is already there must not produce a new document. The text is parsed before it is
// compared, so spaces around 1 and between hex pairs do not count, and for Object and Null the
// text has no effect.
TEST(EditValue, TheCurrentValueIsUnchanged) {
  const SolDocument doc = open(3, scalars_body());
  struct Case {
    std::string path;
    ValueKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"n", ValueKind::Number, "0"},         {"nan", ValueKind::Number, "NaN"},
      {"i", ValueKind::Integer, " 1 "},      {"b", ValueKind::Boolean, "true"},
      {"s", ValueKind::String, "hello"},     {"ba", ValueKind::ByteArray, "DE AD"},
      {"o", ValueKind::Object, "anything"},  {"nul", ValueKind::Null, "x"},
      {"x", ValueKind::Xml, "<a/>"},         {"dt", ValueKind::Date, "1000"},
  };
  for (const Case& c : cases) {
    Result<EditOutcome> r = edit_value(doc, at(doc, c.path), c.kind, c.text, decoder);
    ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().message;
    EXPECT_TRUE(std::holds_alternative<Unchanged>(*r)) << c.path;
  }
}

// An edit that keeps the kind replaces just the bytes that carry the value. For a number or a date
// these are the eight bytes after the markers; for an AMF3 boolean it is the marker itself, since
// 02 and 03 are the value.
TEST(EditValue, SameTypeRewritesOnlyTheScalarSpan) {
  const SolDocument doc = open(3, scalars_body());
  struct Case {
    std::string path;
    ValueKind kind;
    std::string text;
    Bytes scalar;  // the new bytes of the scalar span
  };
  // Minus zero equals 0 numerically but differs in its sign bit, so it counts as a change.
  // Integers fill 29 bits: 268435455 is 2^28 - 1 and gives BF FF FF FF, while -1 sets all 29 bits.
  // Lengths are stored as 2 * n + 1, so the four bytes of <b/> give 09 and the single byte DE
  // gives 03.
  const Case cases[] = {
      {"n", ValueKind::Number, "-0", {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"nan", ValueKind::Number, "1.5", {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {"i", ValueKind::Integer, "268435455", {0xBF, 0xFF, 0xFF, 0xFF}},
      {"i", ValueKind::Integer, "-1", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"b", ValueKind::Boolean, "false", {0x02}},
      {"ba", ValueKind::ByteArray, "de", {0x03, 0xDE}},
      {"x", ValueKind::Xml, "<b/>", {0x09, '<', 'b', '/', '>'}},
      {"dt", ValueKind::Date, "0", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const SolValue& x = doc.nodes()[at(doc, c.path)];
    Result<EditOutcome> r = edit_value(doc, at(doc, c.path), c.kind, c.text, decoder);
    const SolDocument* out = changed(r);
    ASSERT_NE(out, nullptr) << c.path << ": " << error_of(r);
    // The expected save is the source with the scalar span swapped: all bytes before scalar_start,
    // the new bytes, then everything from scalar_end on.
    Bytes expected(doc.bytes().begin(), doc.bytes().begin() + x.scalar_start);
    expected.insert(expected.end(), c.scalar.begin(), c.scalar.end());
    expected.insert(expected.end(), doc.bytes().begin() + x.scalar_end, doc.bytes().end());
    // Bytes 2 to 5 hold the length of the rest of the file, which changes when the new scalar is
    // longer or shorter. They are copied from the result here so that the comparison covers
    // everything else; the length is checked on its own below.
    expected[2] = out->bytes()[2], expected[3] = out->bytes()[3], expected[4] = out->bytes()[4], expected[5] = out->bytes()[5];
    EXPECT_EQ(out->bytes(), expected) << c.path;
    // The length counts what follows the first six bytes, high byte first. Reading its two low
    // bytes is enough for a save under 65536 bytes.
    EXPECT_EQ(out->bytes().size() - 6, (std::uint64_t{out->bytes()[4]} << 8 | out->bytes()[5])) << c.path;
  }
}

TEST(EditValue, AShortAmf0StringBecomesALongOneInItsScalarSpan) {
  ByteWriter body;
  body.name0("s").u8(0x02).name0("0123456789").u8(0x00);
  body.name0("t").u8(0x00).f64(1).u8(0x00);
  const SolDocument doc = open(0, body);
  // One character more than a two-byte length can hold, whose maximum is 65535.
  const std::string text(65'536, 'x');
  Result<EditOutcome> r = edit_value(doc, at(doc, "s"), ValueKind::String, text, decoder);
  const SolDocument* out = changed(r);
  ASSERT_NE(out, nullptr) << error_of(r);
  ByteWriter expected;
  // The marker changes from 02 to 0C along with the length, which grows from two bytes to four.
  // The scalar span of an AMF0 string therefore has to include its marker.
  expected.name0("s").u8(0x0C).u32(65'536).raw(text).u8(0x00);
  expected.name0("t").u8(0x00).f64(1).u8(0x00);
  EXPECT_EQ(out->bytes(), sol_file(0, expected.bytes()));
}

// AMF3 strings are numbered in order of appearance, names included.
TEST(EditValue, AnAmf3StringChangeLeavesLaterReferencesShowingTheOldText) {
  ByteWriter body;
  body.str3("s").u8(0x06).str3("old").u8(0x00);
  // The name s is string 0 and the text old is string 1, so t shows old through its index. With s
  // changed, an untouched index 1 would name the new text, so the edit has to rewrite t as well.
  body.str3("t").u8(0x06).ref3(1).u8(0x00);
  const SolDocument doc = open(3, body);
  Result<EditOutcome> r = edit_value(doc, at(doc, "s"), ValueKind::String, "new", decoder);
  const SolDocument* out = changed(r);
  ASSERT_NE(out, nullptr) << error_of(r);
  EXPECT_EQ(text_of(*out, "s"), "new");
  EXPECT_EQ(text_of(*out, "t"), "old");
}

// Vector items are stored as plain 32-bit numbers, so their limits are those of int and uint, not
// the 29-bit range of an ordinary AMF3 integer.
TEST(EditValue, VectorItemsKeepTheirRange) {
  ByteWriter body;
  body.str3("v").u8(0x0D).u29(2 * 1 + 1).u8(0x00).u32(7).u8(0x00);
  body.str3("u").u8(0x0E).u29(2 * 1 + 1).u8(0x00).u32(7).u8(0x00);
  const SolDocument doc = open(3, body);
  const NodeIndex v = at(doc, "v[\"0\"]");
  Result<EditOutcome> ok = edit_value(doc, v, ValueKind::Integer, "2147483647", decoder);
  ASSERT_NE(changed(ok), nullptr) << error_of(ok);
  EXPECT_EQ(text_of(*changed(ok), "v[\"0\"]"), "2147483647");
  // One above the largest int. The message names the range that applies to this node: an integer
  // from -2147483648 to 2147483647.
  EXPECT_EQ(error_of(edit_value(doc, v, ValueKind::Integer, "2147483648", decoder)), "请输入 -2147483648 到 2147483647 之间的整数");
  Result<EditOutcome> big = edit_value(doc, at(doc, "u[\"0\"]"), ValueKind::Integer, "4294967295", decoder);
  ASSERT_NE(changed(big), nullptr) << error_of(big);
  EXPECT_EQ(text_of(*changed(big), "u[\"0\"]"), "4294967295");
  EXPECT_EQ(error_of(edit_value(doc, v, ValueKind::Number, "1", decoder)), "此字段无法转换为选中的类型");
}

// A kind outside the node's type choices is refused with one message, that the field cannot be
// converted to the selected type. This includes keeping a reference a reference, and a node index
// past the table. Text that does not parse has a message for its kind instead.
TEST(EditValue, RefusesKindsTheNodeCannotTake) {
  ByteWriter body;
  body.name0("n").u8(0x00).f64(1).u8(0x00);
  body.name0("r").u8(0x07).u16(0).u8(0x00);
  const SolDocument doc = open(0, body);
  EXPECT_EQ(error_of(edit_value(doc, at(doc, "n"), ValueKind::Integer, "1", decoder)), "此字段无法转换为选中的类型");
  EXPECT_EQ(error_of(edit_value(doc, at(doc, "n"), ValueKind::ByteArray, "", decoder)), "此字段无法转换为选中的类型");
  EXPECT_EQ(error_of(edit_value(doc, at(doc, "r"), ValueKind::Reference, "", decoder)), "此字段无法转换为选中的类型");
  EXPECT_EQ(error_of(edit_value(doc, at(doc, "r"), ValueKind::Number, "1", decoder)), "此字段无法转换为选中的类型");
  EXPECT_EQ(error_of(edit_value(doc, 99, ValueKind::Number, "1", decoder)), "此字段无法转换为选中的类型");
  EXPECT_EQ(error_of(edit_value(doc, at(doc, "n"), ValueKind::Number, "abc", decoder)), "请输入有效的数字");
  EXPECT_EQ(error_of(edit_value(doc, at(doc, "n"), ValueKind::Boolean, "abc", decoder)), "布尔值只能是 true 或 false");
}

TEST(EditValue, ConversionsReplaceTheWholeValue) {
  const SolDocument doc = open(3, scalars_body());
  {
    // A container converted to a number loses its members.
    Result<EditOutcome> r = edit_value(doc, at(doc, "o"), ValueKind::Number, "2", decoder);
    const SolDocument* out = changed(r);
    ASSERT_NE(out, nullptr) << error_of(r);
    // The member m goes away with the object that held it, which makes one node fewer.
    EXPECT_EQ(out->nodes().size(), doc.nodes().size() - 1);
    EXPECT_EQ(out->nodes()[at(*out, "o")].kind, ValueKind::Number);
    EXPECT_EQ(text_of(*out, "o"), "2");
  }
  {
    // A number converted to an object is an empty object.
    Result<EditOutcome> r = edit_value(doc, at(doc, "n"), ValueKind::Object, "ignored", decoder);
    const SolDocument* out = changed(r);
    ASSERT_NE(out, nullptr) << error_of(r);
    const SolValue& n = out->nodes()[at(*out, "n")];
    EXPECT_EQ(n.kind, ValueKind::Object);
    EXPECT_EQ(n.children_count, 0u);
    // The value span runs from the marker to the end of the member list: object marker, dynamic
    // traits, empty class name, empty name as terminator. The text "ignored" leaves no trace in
    // it.
    EXPECT_EQ(Bytes(out->bytes().begin() + n.value_start, out->bytes().begin() + n.value_end),
              (Bytes{0x0A, 0x0B, 0x01, 0x01}));
  }
  {
    // The integer range of a conversion is the AMF3 one.
    EXPECT_EQ(error_of(edit_value(doc, at(doc, "n"), ValueKind::Integer, "268435456", decoder)),
              "请输入 -268435456 到 268435455 之间的整数");
  }
}

TEST(EditValue, AConversionBehindTheSwitchMarkerStaysAmf3) {
  ByteWriter body;
  body.name0("v").u8s({0x11, 0x04, 0x05, 0x00});
  const SolDocument doc = open(0, body);
  Result<EditOutcome> r = edit_value(doc, at(doc, "v"), ValueKind::String, "x", decoder);
  const SolDocument* out = changed(r);
  ASSERT_NE(out, nullptr) << error_of(r);
  ByteWriter expected;
  // The switch marker 11 stays and the new string after it is AMF3 (marker 06). An AMF0 string
  // written there would be read with the wrong marker set.
  expected.name0("v").u8s({0x11, 0x06}).str3("x").u8(0x00);
  EXPECT_EQ(out->bytes(), sol_file(0, expected.bytes()));
}

// r points at object 0, which is o. Replacing o is refused even with an array, which would take an
// object number itself, because r would then show a different value. The message says that other
// fields still reference this object.
TEST(EditValue, AConversionMayNotOrphanAnAmf3Reference) {
  ByteWriter body;
  body.str3("o").u8s({0x0A, 0x0B, 0x01, 0x01, 0x00});
  body.str3("r").u8s({0x0A, 0x00, 0x00});
  const SolDocument doc = open(3, body);
  EXPECT_EQ(error_of(edit_value(doc, at(doc, "o"), ValueKind::Number, "1", decoder)), "其他字段仍引用此对象，无法删除或替换");
  EXPECT_EQ(error_of(edit_value(doc, at(doc, "o"), ValueKind::Array, "", decoder)), "其他字段仍引用此对象，无法删除或替换");
}

// num, then obj (the first referenceable AMF0 value), then optionally a
// reference to it.
SolDocument amf0_with_reference(bool with_reference) {
  // num is a plain number and takes no reference index, so obj gets index 0. Both variants begin
  // with the same bytes, so offsets of num taken from one hold for the other.
  ByteWriter body;
  body.name0("num").u8(0x00).f64(1).u8(0x00);
  body.name0("obj").u8(0x03).name0("m").u8(0x05).u8s({0x00, 0x00, 0x09, 0x00});
  if (with_reference) body.name0("ref").u8(0x07).u16(0).u8(0x00);
  return open(0, body);
}

// AMF0 references go by position among the referenceable values, so adding or removing one could
// make an existing index name another value. Dates count as referenceable here, strings, numbers
// and nulls do not. Without a reference in the save, the same conversion of num to an object goes
// through.
TEST(EditValue, Amf0ReferencesRefuseConversionsThatAddReferenceableValues) {
  const SolDocument refs = amf0_with_reference(true);
  const SolDocument plain = amf0_with_reference(false);
  const std::string message = "此 AMF0 存档含对象引用，不能安全地改变其对象结构";
  EXPECT_EQ(error_of(edit_value(refs, at(refs, "num"), ValueKind::Object, "", decoder)), message);
  EXPECT_EQ(error_of(edit_value(refs, at(refs, "num"), ValueKind::Date, "0", decoder)), message);
  EXPECT_EQ(error_of(edit_value(refs, at(refs, "obj"), ValueKind::String, "x", decoder)), message);
  EXPECT_NE(changed(edit_value(refs, at(refs, "num"), ValueKind::String, "x", decoder)), nullptr);
  EXPECT_NE(changed(edit_value(refs, at(refs, "obj.m"), ValueKind::String, "x", decoder)), nullptr);
  EXPECT_NE(changed(edit_value(plain, at(plain, "num"), ValueKind::Object, "", decoder)), nullptr);
  EXPECT_NE(changed(edit_value(plain, at(plain, "num"), ValueKind::String, "x", decoder)), nullptr);
}

// ---------------------------------------------------------------------------
// check_amf0_references, encode_count_field, build_new_field.

TEST(CheckAmf0References, AppliesOnlyWithAReferenceOutsideTheRange) {
  const SolDocument doc = amf0_with_reference(true);
  const SolValue& obj = doc.nodes()[at(doc, "obj")];
  const SolValue& ref = doc.nodes()[at(doc, "ref")];
  const SolValue& num = doc.nodes()[at(doc, "num")];
  // The range from start to end is what an edit would replace; adds tells whether the replacement
  // brings in a referenceable value of its own.
  struct Case {
    std::string name;
    Position start, end;
    bool adds;
    bool ok;
  };
  // The check fails when a reference remains outside the range and the range holds a referenceable
  // value or one is added. It does not weigh positions: adding at the very end is refused too,
  // although no earlier index would move. Once the range covers the only reference, any change
  // passes.
  const Case cases[] = {
      {"removes the object", obj.value_start, obj.value_end, false, false},
      {"touches no referenceable value", num.value_start, num.value_end, false, true},
      {"adds one", num.value_start, num.value_end, true, false},
      {"adds one at the end", doc.body_end(), doc.body_end(), true, false},
      {"covers the reference too", obj.value_start, ref.value_end, true, true},
      {"covers everything", 0, doc.bytes().size(), true, true},
  };
  for (const Case& c : cases) {
    Result<void> r = check_amf0_references(doc, c.start, c.end, c.adds);
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().message, "此 AMF0 存档含对象引用，不能安全地改变其对象结构") << c.name;
    }
  }
  EXPECT_TRUE(check_amf0_references(amf0_with_reference(false), num.value_start, num.value_end, true).has_value());

  ByteWriter amf3;
  amf3.str3("o").u8s({0x0A, 0x0B, 0x01, 0x01, 0x00}).str3("r").u8s({0x0A, 0x00, 0x00});
  const SolDocument doc3 = open(3, amf3);
  // The rule is for AMF0 alone: this AMF3 save holds a reference, and even an edit that adds an
  // object passes.
  EXPECT_TRUE(check_amf0_references(doc3, 0, 1, true).has_value());
}

TEST(EncodeCountField, WritesTheCountInTheArraysForm) {
  // The fields are the start and end of the count bytes and the current count. The encoder returns
  // an edit over the same bytes, whatever the length of the new form.
  const CountField field{40, 42, 63};
  struct Case {
    std::uint64_t count;
    AmfVersion version;
    Bytes bytes;
  };
  // AMF3 stores 2 * count + 1 in groups of seven bits: 63 gives 127, one byte 7F, and 64 gives
  // 129, two bytes 81 01. AMF0 uses four bytes for any count, so 200000 is 00 03 0D 40.
  const Case cases[] = {
      {63, AmfVersion::Amf3, {0x7F}},
      {64, AmfVersion::Amf3, {0x81, 0x01}},
      {0, AmfVersion::Amf3, {0x01}},
      {4, AmfVersion::Amf0, {0x00, 0x00, 0x00, 0x04}},
      {200'000, AmfVersion::Amf0, {0x00, 0x03, 0x0D, 0x40}},
  };
  for (const Case& c : cases) {
    const ByteEdit e = encode_count_field(field, c.count, c.version);
    EXPECT_EQ(e.start, 40u);
    EXPECT_EQ(e.end, 42u);
    EXPECT_EQ(e.replacement, c.bytes) << c.count;
  }
}

// Each segment after the first decides the kind of the container around it: [0] makes a an array,
// and .b makes its element an object. The kind and payload passed in go to the innermost field.
TEST(BuildNewField, NestsContainersForTheFurtherSegments) {
  const FieldPath path = *parse_field_path("a[0].b");
  Result<NewValue> v = build_new_field(path, ValueKind::Boolean, true);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->name, "a");
  EXPECT_EQ(v->kind, ValueKind::Array);
  ASSERT_EQ(v->children.size(), 1u);
  EXPECT_EQ(v->children[0].kind, ValueKind::Object);
  ASSERT_EQ(v->children[0].children.size(), 1u);
  EXPECT_EQ(v->children[0].children[0].name, "b");
  EXPECT_EQ(v->children[0].children[0].kind, ValueKind::Boolean);
  EXPECT_EQ(v->children[0].children[0].payload, NewPayload(true));

  struct Case {
    std::string path;
    std::string message;
  };
  // A container created on the way is empty, so 0 is the only index it can start with. An empty
  // member name is refused as well.
  const Case cases[] = {
      {"a[1]", "新数组从索引 0 开始"},
      {"a[\"\"]", "新增嵌套对象的字段名不能为空"},
      {"a[\"\"][1]", "新增嵌套对象的字段名不能为空"},  // the outer segment is reported first
      {"a.b[2]", "新数组从索引 0 开始"},
  };
  for (const Case& c : cases) {
    Result<NewValue> r = build_new_field(*parse_field_path(c.path), ValueKind::Null, NoPayload{});
    ASSERT_FALSE(r.has_value()) << c.path;
    EXPECT_EQ(r.error().message, c.message) << c.path;
  }
  // A leading zero makes a name, not an index: a member named 01.
  Result<NewValue> named = build_new_field(*parse_field_path("a[01]"), ValueKind::Null, NoPayload{});
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->kind, ValueKind::Object);
  EXPECT_EQ(named->children.at(0).name, "01");
}

// ---------------------------------------------------------------------------
// Additions.

TEST(AddField, AppendsTheNextDenseElementAndRewritesTheCount) {
  // A strict array of three numbers: a four-byte count, then the elements without names.
  ByteWriter body;
  body.name0("items").u8(0x0A).u32(3);
  for (double d : {1.0, 2.0, 3.0}) body.u8(0x00).f64(d);
  body.u8(0x00);
  const SolDocument doc = open(0, body);
  // The next free index equals the count, 3. The addition takes two edits that have to agree, the
  // count going from 3 to 4 and the element after the last one.
  Result<SolDocument> out = add_field(doc, std::nullopt, "items[3]", ValueKind::Number, "4", decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected;
  expected.name0("items").u8(0x0A).u32(4);
  for (double d : {1.0, 2.0, 3.0, 4.0}) expected.u8(0x00).f64(d);
  expected.u8(0x00);
  EXPECT_EQ(out->bytes(), sol_file(0, expected.bytes()));

  // A gap is not filled: index 5 is refused with the one index that would work. A name does not
  // fit a strict array, and index 2 is taken.
  EXPECT_EQ(error_of(add_field(doc, std::nullopt, "items[5]", ValueKind::Number, "4", decoder)), "下一项的数组索引是 3");
  EXPECT_EQ(error_of(add_field(doc, std::nullopt, "items.x", ValueKind::Number, "4", decoder)),
            "这个目录不能添加命名字段；密集数组请用下一个数字索引");
  EXPECT_EQ(error_of(add_field(doc, std::nullopt, "items[2]", ValueKind::Number, "4", decoder)), "这个路径已经有变量");
}

TEST(AddField, AnAmf3ArrayCountMayGrowAByte) {
  ByteWriter body;
  // 63 is the largest count whose AMF3 form fits in one byte. The 64th element makes the count two
  // bytes long, so the elements behind it move by one byte and the insertion point has to allow
  // for that.
  body.str3("a").u8(0x09).u29(2 * 63 + 1).u8(0x01);
  for (int i = 0; i < 63; ++i) body.u8(0x01);
  body.u8(0x00);
  const SolDocument doc = open(3, body);
  Result<SolDocument> out = add_field(doc, std::nullopt, "a[63]", ValueKind::Boolean, "true", decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected;
  expected.str3("a").u8(0x09).u8s({0x81, 0x01}).u8(0x01);
  for (int i = 0; i < 63; ++i) expected.u8(0x01);
  expected.u8s({0x03, 0x00});
  EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
  EXPECT_EQ(out->nodes()[at(*out, "a")].count_field.count, 64u);
}

TEST(AddField, NamedMembersGoBeforeTheTerminator) {
  ByteWriter body;
  body.str3("x").u8s({0x04, 0x01, 0x00});
  body.str3("o").u8s({0x0A, 0x0B, 0x01}).str3("m").u8s({0x04, 0x01, 0x01, 0x00});
  body.str3("arr").u8(0x09).u29(2 * 1 + 1).u8(0x01).u8(0x02).u8(0x00);  // [false]
  const SolDocument doc = open(3, body);
  // The assertion inside the lambda ends only the lambda when it fails, so the test goes on with
  // the next case.
  const auto expect_body = [](const Result<SolDocument>& out, const ByteWriter& expected) {
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(out->bytes(), sol_file(3, expected.bytes()));
  };
  ByteWriter object_head;
  object_head.str3("x").u8s({0x04, 0x01, 0x00}).str3("o").u8s({0x0A, 0x0B, 0x01}).str3("m").u8s({0x04, 0x01});
  ByteWriter array_tail;
  array_tail.str3("arr").u8(0x09).u29(2 * 1 + 1).u8(0x01).u8(0x02).u8(0x00);
  {
    // The member name x is in the string table already: written by reference.
    ByteWriter expected = object_head;
    // The name x comes as an index to string 0, followed by the integer 5. The 01 after it is the
    // old terminator of o and the 00 the separator after o; the new member has to stand before
    // both.
    expected.ref3(0).u8s({0x04, 0x05, 0x01, 0x00}).raw(array_tail.bytes());
    expect_body(add_field(doc, std::nullopt, "o.x", ValueKind::Integer, "5", decoder), expected);
    // The same relative to the directory o.
    expect_body(add_field(doc, at(doc, "o"), "x", ValueKind::Integer, "5", decoder), expected);
  }
  {
    // An associative member of an array goes before its dense part.
    ByteWriter expected = object_head;
    // The 01 that closes o and its separator come first here, since object_head stops before them.
    // In the array the count stays at 1: k joins the named part, which ends with its own 01 before
    // the dense element.
    expected.u8s({0x01, 0x00}).str3("arr").u8(0x09).u29(2 * 1 + 1).str3("k").u8(0x01).u8(0x01).u8(0x02).u8(0x00);
    expect_body(add_field(doc, std::nullopt, "arr[\"k\"]", ValueKind::Null, "", decoder), expected);
  }
}

// A member list may end in the empty string written longer than needed (80 80
// 80 01 for 01): a new member goes before that terminator, and the
// renumbering writes the terminators again in their shortest form.
TEST(AddField, NamedMembersGoBeforeALongFormTerminator) {
  ByteWriter body;
  body.str3("o").u8s({0x0A, 0x0B, 0x01}).u8s({0x80, 0x80, 0x80, 0x01}).u8(0x00);
  body.str3("source").u8(0x09).u29(2 * 1 + 1).u8s({0x80, 0x01}).u8(0x02).u8(0x00);  // [false]
  body.str3("named").u8(0x09).u29(1).u8s({0x80, 0x80, 0x01}).u8(0x00);               // []
  const SolDocument doc = open(3, body);

  // The insertion point cannot be found by stepping back one byte from the end of the object,
  // since the terminator of o takes four bytes. That would put the new member in the middle of it.
  Result<SolDocument> member = add_field(doc, std::nullopt, "o.x", ValueKind::Integer, "5", decoder);
  ASSERT_TRUE(member.has_value()) << member.error().message;
  ByteWriter expected;
  expected.str3("o").u8s({0x0A, 0x0B, 0x01}).str3("x").u8s({0x04, 0x05, 0x01, 0x00});
  // The arrays source and named were not part of the edit, yet their terminators come out as a
  // single 01 as well.
  expected.str3("source").u8(0x09).u29(2 * 1 + 1).u8s({0x01, 0x02, 0x00});
  expected.str3("named").u8(0x09).u29(1).u8s({0x01, 0x00});
  EXPECT_EQ(member->bytes(), sol_file(3, expected.bytes()));

  for (const std::string_view path : {"source.camelCase", "named.camelCase"}) {
    Result<SolDocument> out = add_field(doc, std::nullopt, path, ValueKind::Object, "", decoder);
    ASSERT_TRUE(out.has_value()) << path << ": " << out.error().message;
    EXPECT_EQ(out->nodes()[at(*out, path)].kind, ValueKind::Object) << path;
    EXPECT_EQ(text_of(*out, "o"), text_of(doc, "o"));
  }
  // A named member must leave the dense part alone: element 0 is still false and the count still
  // 1.
  Result<SolDocument> in_array = add_field(doc, std::nullopt, "source.camelCase", ValueKind::Object, "", decoder);
  ASSERT_TRUE(in_array.has_value());
  EXPECT_EQ(text_of(*in_array, "source[0]"), "false");
  EXPECT_EQ(in_array->nodes()[at(*in_array, "source")].count_field.count, 1u);
}

TEST(AddField, CreatesNestedContainers) {
  ByteWriter body;
  body.str3("z").u8s({0x01, 0x00});
  const SolDocument doc = open(3, body);
  // Neither a nor a.b exists, so one addition creates the whole chain, with the string as its
  // innermost member.
  Result<SolDocument> out = add_field(doc, std::nullopt, "a.b.c", ValueKind::String, "v", decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(out->nodes()[at(*out, "a")].kind, ValueKind::Object);
  EXPECT_EQ(out->nodes()[at(*out, "a.b")].kind, ValueKind::Object);
  EXPECT_EQ(text_of(*out, "a.b.c"), "v");

  Result<SolDocument> arr = add_field(doc, std::nullopt, "a[0].b", ValueKind::Integer, "3", decoder);
  ASSERT_TRUE(arr.has_value()) << arr.error().message;
  EXPECT_EQ(arr->nodes()[at(*arr, "a")].kind, ValueKind::Array);
  EXPECT_EQ(text_of(*arr, "a[0].b"), "3");
}

TEST(AddField, Messages) {
  ByteWriter amf0;
  amf0.name0("score").u8(0x00).f64(1).u8(0x00);
  amf0.name0("o").u8(0x03).u8s({0x00, 0x00, 0x09, 0x00});
  const SolDocument doc0 = open(0, amf0);
  ByteWriter amf3;
  // The traits number 0x13 means inline object, inline traits, not dynamic, one sealed member. No
  // terminator follows the value of hp, since only dynamic objects carry a list of further
  // members.
  amf3.str3("sealed").u8(0x0A).u29((1 << 4) | 0x03).str3("C").str3("hp").u8s({0x04, 0x01, 0x00});
  amf3.str3("d").u8(0x11).u29(1).u8(0x00).u8(0x00);  // an empty dictionary
  amf3.str3("v").u8(0x0D).u29(1).u8(0x00).u8(0x00);  // an empty Vector.<int>
  const SolDocument doc3 = open(3, amf3);
  struct Case {
    const SolDocument* doc;
    std::string path;
    ValueKind kind;
    std::string text;
    std::string message;
  };
  // Covers each way an addition is turned down: bad first index, empty names, kinds the encoding
  // lacks, unparsable text, a path already in use, a path through a number, malformed paths, and
  // containers that take no new members. The last group holds a sealed object, a dictionary and a
  // typed vector.
  const Case cases[] = {
      {&doc0, "a[1]", ValueKind::Null, "", "新数组从索引 0 开始"},
      {&doc0, "[\"\"]", ValueKind::Null, "", "字段名不能为空"},
      {&doc0, "o[\"\"]", ValueKind::Null, "", "字段名不能为空"},
      {&doc0, "a[\"\"]", ValueKind::Null, "", "新增嵌套对象的字段名不能为空"},
      {&doc0, "i", ValueKind::Integer, "1", "AMF0 不支持这种类型"},
      {&doc0, "o.b", ValueKind::ByteArray, "00", "AMF0 不支持这种类型"},
      {&doc3, "x", ValueKind::Vector, "", "AMF3 不支持这种类型"},
      {&doc0, "n", ValueKind::Number, "abc", "请输入有效的数字"},  // the value is parsed before the kind is checked
      {&doc0, "n", ValueKind::Integer, "abc", "请输入有效的数字"},
      {&doc0, "score", ValueKind::Number, "1", "这个路径已经有变量"},
      {&doc0, "score.x", ValueKind::Number, "1", "路径经过一个无法容纳子字段的变量"},
      {&doc0, "a..b", ValueKind::Number, "1", std::string(kPathFormatMessage)},
      {&doc0, "  ", ValueKind::Number, "1", "请输入有效的字段路径"},
      {&doc3, "sealed.mp", ValueKind::Null, "", "这个目录不能添加命名字段；密集数组请用下一个数字索引"},
      {&doc3, "d.k", ValueKind::Null, "", "这个目录不能添加命名字段；密集数组请用下一个数字索引"},
      {&doc3, "v[0]", ValueKind::Integer, "1", "这个目录不能添加命名字段；密集数组请用下一个数字索引"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(add_field(*c.doc, std::nullopt, c.path, c.kind, c.text, decoder)), c.message) << c.path;
  }
}

TEST(AddField, Amf0ReferencesRefuseNewReferenceableValues) {
  const SolDocument doc = amf0_with_reference(true);
  EXPECT_EQ(error_of(add_field(doc, std::nullopt, "p", ValueKind::Object, "", decoder)),
            "此 AMF0 存档含对象引用，不能安全地改变其对象结构");
  // The value is only a number, but p does not exist and would be created as an object, which
  // counts as a new referenceable value.
  EXPECT_EQ(error_of(add_field(doc, std::nullopt, "p.q", ValueKind::Number, "1", decoder)),
            "此 AMF0 存档含对象引用，不能安全地改变其对象结构");
  // Adding to an object that is already there creates no referenceable value, so index 0 still
  // means obj.
  Result<SolDocument> out = add_field(doc, std::nullopt, "obj.n", ValueKind::Number, "1", decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  EXPECT_EQ(text_of(*out, "obj.n"), "1");
}

TEST(AddField, ANewAmf0VariableGoesBeforeTheTrailingBlock) {
  ByteWriter body;
  body.name0("a").u8s({0x05, 0x00});
  const Bytes block = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0xAB, 0xCD};
  ByteWriter with_block = body;
  with_block.raw(block);
  const SolDocument doc = open(0, with_block);
  // The bytes after the last variable are kept but do not count as a variable.
  ASSERT_EQ(doc.variables().size(), 1u);
  Result<SolDocument> out = add_field(doc, std::nullopt, "b", ValueKind::Boolean, "true", decoder);
  ASSERT_TRUE(out.has_value()) << out.error().message;
  ByteWriter expected = body;
  // The new variable goes in front of the block, which follows unchanged. Appending at the end of
  // the file would put the variable behind bytes that are not part of the variable list.
  expected.name0("b").u8s({0x01, 0x01, 0x00}).raw(block);
  EXPECT_EQ(out->bytes(), sol_file(0, expected.bytes()));
}

// ---------------------------------------------------------------------------
// Deletions.

TEST(DeleteField, RefusesMembersWhoseStructureIsFixed) {
  ByteWriter body;
  body.str3("sealed").u8(0x0A).u29((1 << 4) | 0x03).str3("C").str3("hp").u8s({0x04, 0x01, 0x00});
  body.str3("d").u8(0x11).u29(2 * 1 + 1).u8(0x00).u8s({0x04, 0x01, 0x04, 0x02}).u8(0x00);
  body.str3("v").u8(0x0D).u29(2 * 1 + 1).u8(0x00).u32(7).u8(0x00);
  // The traits number 07 marks an externalizable class, whose content is a single value, here an
  // empty array. It is reached as the member source, and without it the object could not be read.
  body.str3("ac").u8(0x0A).u29(0x07).str3("flex.messaging.io.ArrayCollection").u8s({0x09, 0x01, 0x01, 0x00});
  const SolDocument doc = open(3, body);
  // These nodes have no member entry of their own to take out: the class fixes a sealed or
  // external member, a dictionary entry is a key and value pair, and a vector is bound to its item
  // count.
  for (std::string_view path : {"sealed.hp", "d[\"0\"]", "d[\"0\"].key", "v[\"0\"]", "ac.source"}) {
    EXPECT_EQ(error_of(delete_field(doc, at(doc, path), decoder)), "此字段的结构由类或容器定义，无法删除") << path;
  }
}

// Dense elements carry no index in the bytes. Taking out the 10 and lowering the count from 3 to 2
// is enough for 11 and 12 to become elements 0 and 1, in either encoding.
TEST(DeleteField, ADenseElementShiftsTheLaterOnes) {
  ByteWriter amf0;
  amf0.name0("a").u8(0x0A).u32(3).u8(0x00).f64(10).u8(0x00).f64(11).u8(0x00).f64(12).u8(0x00);
  ByteWriter amf3;
  amf3.str3("a").u8(0x09).u29(2 * 3 + 1).u8(0x01).u8s({0x04, 10, 0x04, 11, 0x04, 12}).u8(0x00);
  for (auto [version, body] : {std::pair{std::uint8_t{0}, amf0}, std::pair{std::uint8_t{3}, amf3}}) {
    const SolDocument doc = open(version, body);
    Result<SolDocument> out = delete_field(doc, at(doc, "a[0]"), decoder);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    const SolValue& a = out->nodes()[at(*out, "a")];
    EXPECT_EQ(a.count_field.count, 2u);
    ASSERT_EQ(a.children_count, 2u);
    EXPECT_EQ(text_of(*out, "a[0]"), "11");
    EXPECT_EQ(text_of(*out, "a[1]"), "12");
  }
}

// A member is its name plus its value, and a variable also has a separator byte 00 behind it.
// Leaving any of these behind would make the decoder read the following bytes out of step.
TEST(DeleteField, RemovesTheNameAndSeparatorWithTheValue) {
  ByteWriter body;
  body.name0("a").u8(0x03).name0("m").u8(0x05).name0("k").u8(0x06).u8s({0x00, 0x00, 0x09, 0x00});
  body.name0("b").u8s({0x05, 0x00});
  const SolDocument doc = open(0, body);
  {
    Result<SolDocument> out = delete_field(doc, at(doc, "a.m"), decoder);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    ByteWriter expected;
    expected.name0("a").u8(0x03).name0("k").u8(0x06).u8s({0x00, 0x00, 0x09, 0x00});
    expected.name0("b").u8s({0x05, 0x00});
    EXPECT_EQ(out->bytes(), sol_file(0, expected.bytes()));
  }
  {
    Result<SolDocument> out = delete_field(doc, at(doc, "a"), decoder);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    ByteWriter expected;
    expected.name0("b").u8s({0x05, 0x00});
    EXPECT_EQ(out->bytes(), sol_file(0, expected.bytes()));
  }
}

TEST(DeleteField, ReferencesDecideWhatMayGo) {
  ByteWriter amf3;
  amf3.str3("o").u8s({0x0A, 0x0B, 0x01, 0x01, 0x00});
  amf3.str3("r").u8s({0x0A, 0x00, 0x00});
  const SolDocument doc3 = open(3, amf3);
  EXPECT_EQ(error_of(delete_field(doc3, at(doc3, "o"), decoder)), "其他字段仍引用此对象，无法删除或替换");
  // Removing the reference is allowed, as nothing points at r.
  EXPECT_TRUE(delete_field(doc3, at(doc3, "r"), decoder).has_value());

  const SolDocument doc0 = amf0_with_reference(true);
  // obj is refused because ref would lose its target.
  EXPECT_EQ(error_of(delete_field(doc0, at(doc0, "obj"), decoder)), "此 AMF0 存档含对象引用，不能安全地改变其对象结构");
  // The remaining three go through: num and obj.m hold no referenceable value, and with ref
  // deleted no reference is left in the save to be upset.
  EXPECT_TRUE(delete_field(doc0, at(doc0, "num"), decoder).has_value());
  EXPECT_TRUE(delete_field(doc0, at(doc0, "obj.m"), decoder).has_value());
  EXPECT_TRUE(delete_field(doc0, at(doc0, "ref"), decoder).has_value());
}

}  // namespace
}  // namespace tb::sol
