// The tests' writer of saves, read back by the decoder: every value writer
// gives the kind and value it names, names come out as written, and the odd
// encodings (long-form U29s, string and object references) are accepted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/value_text.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

using test::ByteWriter;

// One row of the decoding table. The version picks both the writer's encoding and the version the
// decoder must report. Rows for scalars and references leave children at 0, so a reference counts
// as a leaf and not as a copy of its target.
struct Case {
  const char* what;
  AmfVersion version;
  // Writes the value of the variable "v" (and whatever comes before it).
  std::function<void(ByteWriter&)> value;
  ValueKind kind;
  std::string text;  // as the variable list shows it (empty for null and undefined)
  std::size_t children = 0;
};

// One save: the variable "first" = true, then "v" written by the case.
Bytes save_of(const Case& c) {
  ByteWriter w(c.version);
  // In AMF3 this name is also the first entry of the string table. The row that writes string
  // reference 0 depends on that and reads back as "first", so renaming the variable or putting
  // another string before it breaks that row.
  w.name("first");
  if (c.version == AmfVersion::Amf0) {
    w.amf0_bool(true);
  } else {
    w.amf3_bool(true);
  }
  w.end_variable();
  w.name("v");
  // A case may close "v" itself and open another variable. The two object reference rows do so,
  // because the object has to be complete before a later variable "r" can refer to it.
  c.value(w);
  // Closes whichever variable the case left open: "v" in the plain rows, "r" in the reference
  // rows.
  w.end_variable();
  return w.file("builder");
}

TEST(SolBytes, EveryValueWriterDecodesToTheKindItNames) {
  using V = ValueKind;
  const auto amf0 = AmfVersion::Amf0;
  const auto amf3 = AmfVersion::Amf3;
  // The rows with raw u8 and u29 calls spell out the AMF3 header by hand. The low bit of a length
  // or count marks inline data, so 3 * 2 + 1 = 7 announces three bytes of text and 1 * 2 + 1 = 3
  // announces one dense element; the 0x01 after that count is the empty key that ends the array's
  // named part. 0x0FFFFFFF is 2^28 - 1, the largest positive value of a signed 29-bit integer.
  const Case cases[] = {
      {"amf0 number", amf0, [](ByteWriter& w) { w.amf0_number(2.5); }, V::Number, "2.5"},
      {"amf0 false", amf0, [](ByteWriter& w) { w.amf0_bool(false); }, V::Boolean, "false"},
      {"amf0 string", amf0, [](ByteWriter& w) { w.amf0_string("勇者"); }, V::String, "勇者"},
      {"amf0 long string", amf0, [](ByteWriter& w) { w.amf0_long_string("long"); }, V::String, "long"},
      {"amf0 null", amf0, [](ByteWriter& w) { w.amf0_null(); }, V::Null, ""},
      {"amf0 undefined", amf0, [](ByteWriter& w) { w.amf0_undefined(); }, V::Undefined, ""},
      {"amf0 object", amf0,
       [](ByteWriter& w) { w.amf0_object().name("a").amf0_number(1).name("b").amf0_null().amf0_object_end(); },
       V::Object, "2 项", 2},
      {"amf0 strict array", amf0, [](ByteWriter& w) { w.amf0_strict_array(2).amf0_number(1).amf0_string("x"); },
       V::Array, "2 项", 2},
      {"amf0 ecma array", amf0, [](ByteWriter& w) { w.amf0_ecma_array(1).name("k").amf0_bool(true).amf0_object_end(); },
       V::Array, "1 项", 1},
      {"amf0 reference to an earlier object", amf0,
       [](ByteWriter& w) {
         // The Boolean "first" takes no place in the reference table, so the object in "v" has
         // index 0 and "r" points to it.
         w.amf0_object().name("x").amf0_number(1).amf0_object_end().end_variable();
         w.name("r").amf0_reference(0);
       },
       V::Reference, "引用 #0"},
      {"amf3 undefined", amf3, [](ByteWriter& w) { w.amf3_undefined(); }, V::Undefined, ""},
      {"amf3 null", amf3, [](ByteWriter& w) { w.amf3_null(); }, V::Null, ""},
      {"amf3 false", amf3, [](ByteWriter& w) { w.amf3_bool(false); }, V::Boolean, "false"},
      {"amf3 integer", amf3, [](ByteWriter& w) { w.amf3_int(1000); }, V::Integer, "1000"},
      {"amf3 negative integer", amf3, [](ByteWriter& w) { w.amf3_int(static_cast<std::uint32_t>(-3)); }, V::Integer,
       "-3"},
      {"amf3 largest integer (4-byte U29)", amf3, [](ByteWriter& w) { w.amf3_int(0x0FFFFFFF); }, V::Integer,
       "268435455"},
      {"amf3 double", amf3, [](ByteWriter& w) { w.amf3_double(-0.5); }, V::Number, "-0.5"},
      {"amf3 string", amf3, [](ByteWriter& w) { w.amf3_string("勇者"); }, V::String, "勇者"},
      {"amf3 string by reference (to the name \"first\")", amf3, [](ByteWriter& w) { w.amf3_string_reference(0); },
       V::String, "first"},
      {"amf3 dense array", amf3, [](ByteWriter& w) { w.amf3_array(3).amf3_int(1).amf3_null().amf3_string("s"); },
       V::Array, "3 项", 3},
      {"amf3 dynamic object", amf3,
       [](ByteWriter& w) { w.amf3_object().name("hp").amf3_int(9).name("tag").amf3_string("t").amf3_object_end(); },
       V::Object, "2 项", 2},
      {"amf3 object reference", amf3,
       [](ByteWriter& w) {
         // An empty object is enough here: it enters the object table at index 0, which "r" then
         // names.
         w.amf3_object().amf3_object_end().end_variable();
         w.name("r").amf3_object_reference(0);
       },
       V::Reference, "引用 #0"},
      {"amf3 integer in a 2-byte U29", amf3, [](ByteWriter& w) { w.u8(0x04).u29(5, 2); }, V::Integer, "5"},
      {"amf3 integer in a 3-byte U29", amf3, [](ByteWriter& w) { w.u8(0x04).u29(5, 3); }, V::Integer, "5"},
      {"amf3 integer in a 4-byte U29", amf3, [](ByteWriter& w) { w.u8(0x04).u29(5, 4); }, V::Integer, "5"},
      {"amf3 string whose length is a 4-byte U29", amf3, [](ByteWriter& w) { w.u8(0x06).u29(3 * 2 + 1, 4).raw("abc"); },
       V::String, "abc"},
      {"amf3 array whose count is a 3-byte U29", amf3,
       [](ByteWriter& w) { w.u8(0x09).u29(1 * 2 + 1, 3).u8(0x01).amf3_int(7); }, V::Array, "1 项", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes save = save_of(c);
    auto doc = decode_sol(save);
    // Stops the test at the first save that fails to decode, since the checks below dereference
    // doc; the trace above names the row.
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(doc->root_name(), "builder");
    EXPECT_EQ(doc->amf_version(), c.version);
    EXPECT_FALSE(doc->header_length_mismatch());
    // Plain rows give two variables and reference rows three, so the value under test is taken
    // from the back of the list and not from index 1.
    ASSERT_GE(doc->variables().size(), 2u);
    const NodeIndex first = doc->variables().front();
    EXPECT_EQ(doc->node(first).name, "first");
    EXPECT_EQ(doc->node(first).kind, ValueKind::Boolean);
    const NodeIndex v = doc->variables().back();
    // The name proves that the last variable is the intended one: "v" when there are two
    // variables, "r" when the case added its own.
    EXPECT_EQ(doc->node(v).name, doc->variables().size() == 2 ? "v" : "r");
    EXPECT_EQ(doc->node(v).kind, c.kind);
    EXPECT_EQ(value_text(*doc, v, kListTextLimit), c.text);
    EXPECT_EQ(doc->children(v).size(), c.children);
  }
}

// Names in each version's form, the root name and the header's length field.
TEST(SolBytes, NamesAndTheFileAroundThem) {
  for (const AmfVersion version : {AmfVersion::Amf0, AmfVersion::Amf3}) {
    // The names cover UTF-8 beyond ASCII, a length that needs a two-byte U29 in AMF3 (200 * 2 + 1
    // = 401), and path punctuation that must stay part of a single name.
    const std::vector<std::string> written = {"a", "勇者", std::string(200, 'n'), "a.b[0]"};
    ByteWriter w(version);
    for (const std::string& name : written) {
      w.name(name);
      if (version == AmfVersion::Amf0) {
        w.amf0_null();
      } else {
        w.amf3_null();
      }
      w.end_variable();
    }
    const Bytes save = w.file("根");
    // The file is the header plus the body with nothing after it. The root name here takes three
    // bytes in UTF-8, so an offset counted in characters would be two short.
    EXPECT_EQ(save.size(), test::body_offset("根") + w.size());
    auto doc = decode_sol(save);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(doc->root_name(), "根");
    EXPECT_FALSE(doc->header_length_mismatch());
    // Collected in document order, so the comparison covers order and count as well as spelling.
    std::vector<std::string> names;
    for (const NodeIndex n : doc->variables()) names.emplace_back(doc->node(n).name);
    EXPECT_EQ(names, written);
  }
}

// The long forms of a U29 that the tests write on purpose, byte by byte.
TEST(SolBytes, U29Forms) {
  // An expected encoding. Length 0 selects the overload that finds the shortest form; another
  // length forces that many bytes, padded in front with 0x80 groups.
  struct Form {
    std::uint32_t value;
    int length;  // 0: the shortest form
    Bytes bytes;
  };
  // The shortest forms sit on both sides of each length boundary: 0x7F fits in one byte, while
  // 0x80 splits into 1 and 0 and becomes 0x81 0x00. A fourth byte carries eight bits instead of
  // seven, so 0x200000 puts its single set bit in the second byte: 0x80 0xC0 0x80 0x00.
  const Form forms[] = {
      {0x7F, 0, {0x7F}},
      {0x80, 0, {0x81, 0x00}},
      {0x3FFF, 0, {0xFF, 0x7F}},
      {0x4000, 0, {0x81, 0x80, 0x00}},
      {0x1FFFFF, 0, {0xFF, 0xFF, 0x7F}},
      {0x200000, 0, {0x80, 0xC0, 0x80, 0x00}},
      {0x1FFFFFFF, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {5, 1, {0x05}},
      {5, 2, {0x80, 0x05}},
      {5, 3, {0x80, 0x80, 0x05}},
      {5, 4, {0x80, 0x80, 0x80, 0x05}},
      {0x80, 3, {0x80, 0x81, 0x00}},
  };
  for (const Form& f : forms) {
    ByteWriter w;
    if (f.length == 0) {
      w.u29(f.value);
    } else {
      w.u29(f.value, f.length);
    }
    EXPECT_EQ(w.bytes(), f.bytes) << f.value << " in " << f.length;
  }
}

}  // namespace
}  // namespace tb::sol
