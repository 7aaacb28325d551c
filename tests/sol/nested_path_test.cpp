// Paths into nested content and edits there: "[>]" goes into a value's
// content; an edit changes only the characters or bytes it names, and each
// layer is written back with its own method.
#include "sol/nested_path.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sol/decode.h"
#include "sol/value_search.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

// Decodes the edits of these tests.
Decoder decoder;

using test::ByteWriter;

// The buffer starts at compressBound's worst case; compress2 then sets `size` to the bytes it
// really wrote and the resize trims to that. `level` matters beyond size, because the second byte
// of a zlib header records a level class: level 6 gives 78 9C, level 9 gives 78 DA.
Bytes zlib_of(const Bytes& in, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), level), Z_OK);
  out.resize(size);
  return out;
}

// Negative window bits make zlib write a bare deflate stream, with neither the two header bytes
// nor the checksum at the end. deflateBound gives room for the whole output, so a single call with
// Z_FINISH must reach Z_STREAM_END.
Bytes deflate_of(const Bytes& in) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&zs, static_cast<uLong>(in.size())));
  // zlib declares `next_in` without const by default, though deflate only reads from it.
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// `zlib` must say how the bytes were packed: true for a stream with the zlib header, false for raw
// deflate. A failure is reported here and gives empty bytes, so the caller goes on to a failed
// comparison and not to a dereferenced error.
Bytes inflate_all(std::span<const std::uint8_t> in, bool zlib) {
  std::uint64_t spent = 0;
  auto out = inflate_exact(in, zlib, kMaxInflated, spent);
  EXPECT_TRUE(out) << "the written stream inflates to its end";
  return out ? *out : Bytes{};
}

// The layout of ActionScript's writeUTF: a two-byte length, then the text. The length counts UTF-8
// bytes and not characters, so "你好" has length 6. The cast keeps only 16 bits, so callers must
// stay at 65,535 bytes or fewer.
Bytes utf_of(std::string_view s) { return ByteWriter().u16(static_cast<std::uint16_t>(s.size())).raw(s).take(); }
// An AMF3 XML value: marker 0x0B, a variable-length header, the text. The header is the byte
// length shifted left by one with the low bit set, which marks content written in place and not a
// reference. "<a>1</a>" has 8 bytes, so its header is 17.
Bytes xml3(std::string_view s) { return ByteWriter().u8(0x0B).u29(static_cast<std::uint32_t>(s.size() * 2 + 1)).raw(s).take(); }
// Marker 0x0C for a byte array, with the same length header as `xml3`. `inner` goes in as it is,
// so a caller that wants compressed content compresses it first.
Bytes amf3_byte_array(const Bytes& inner) {
  return ByteWriter().u8(0x0C).u29(static_cast<std::uint32_t>(inner.size() * 2 + 1)).raw(inner).take();
}

// A save of three variables: `ba` (the byte array given), `x` (an XML value)
// and `n` (an integer).
Bytes save_of(const Bytes& byte_array, std::string_view xml = "<a>1</a>") {
  // In AMF3 saves a variable is its name, its value and a closing zero byte. `n` is marker 0x04
  // with the value 7; it gives the tests a variable with no content to go into and one whose bytes
  // an edit must leave alone.
  ByteWriter w;
  w.str3("ba").raw(amf3_byte_array(byte_array)).u8(0x00);
  w.str3("x").raw(xml3(xml)).u8(0x00);
  w.str3("n").u8(0x04).u8(0x07).u8(0x00);
  return test::sol_file(3, w.bytes());
}

// A save that does not decode fails the test here and comes back as an empty document, so that
// callers can use the result without checking it.
SolDocument decoded(Bytes bytes) {
  auto doc = decode_sol(std::move(bytes));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message);
  return doc ? std::move(*doc) : SolDocument{};
}

// The index belongs to `doc` alone. After an edit, look the name up again in the new document. The
// 0 for an unknown name only satisfies the return type; the test has failed by then.
NodeIndex variable(const SolDocument& doc, std::string_view name) {
  for (const NodeRef v : doc.variables()) {
    if (doc.nodes().name(v) == name) return v;
  }
  ADD_FAILURE() << "no variable " << name;
  return 0;
}

// The payload of a byte array is a half-open range of offsets into the document's bytes. The range
// is copied out, so the result stays usable after the document is gone. A variable of another kind
// makes std::get throw.
Bytes byte_array_bytes(const SolDocument& doc, std::string_view name) {
  const ValuePayload payload = doc.nodes().payload(variable(doc, name));
  const ByteRange r = std::get<ByteRange>(payload);
  return Bytes(doc.bytes().begin() + r.start, doc.bytes().begin() + r.end);
}

// ------------------------------------------------------------ the path form

struct PathCase {
  // Both the input of the parser and the exact text that formatting must give back.
  const char* text;
  std::vector<const char*> outer;
  // One list for each "[>]" in the text. A list is empty when nothing follows the "[>]", as in
  // "myBA_comp_ZLIB[>]", which names the whole content.
  std::vector<std::vector<const char*>> inner;  // segment texts; "#n" after a segment is its occurrence
};

// An entry "#n" adds no segment; it sets the occurrence of the one before it, so a list must not
// begin with one. {"fort", "score", "#2"} gives two segments, the second with occurrence 2.
FieldPath segments_of(const std::vector<const char*>& texts) {
  FieldPath path;
  for (const char* t : texts) {
    const std::string_view s(t);
    if (s.starts_with("#")) {
      path.back().occurrence = static_cast<std::uint32_t>(std::stoul(std::string(s.substr(1))));
      continue;
    }
    PathSegment segment;
    segment.text = s;
    // The test for empty text is needed because all_of is true for an empty range. "0" counts as
    // index-like, "@colinId" does not.
    segment.index_like = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    path.push_back(segment);
  }
  return path;
}

// The segments are compared as well as the text: a mistake that the parser and the formatter share
// could still give back the same text, but not the expected segments.
TEST(NestedPath, ParsesAndFormatsBackTheSameText) {
  const PathCase cases[] = {
      {"xml[>][0][>]fort.food", {"xml"}, {{"0"}, {"fort", "food"}}},
      {"xml[>][0][>]fort.score[#2].@colinId", {"xml"}, {{"0"}, {"fort", "score", "#2", "@colinId"}}},
      {"xml[>][0][>]fort.building[#1].name[#3]", {"xml"}, {{"0"}, {"fort", "building", "#1", "name", "#3"}}},
      {"myBA_comp_ZLIB[>]", {"myBA_comp_ZLIB"}, {{}}},
      {"myXML[>]root.item", {"myXML"}, {{"root", "item"}}},
      {"a.b[2][>][0].gold", {"a", "b", "2"}, {{"0", "gold"}}},
      {"[\"a[>]b\"][>]r[\"x.y\"].@id", {"a[>]b"}, {{"r", "x.y", "@id"}}},
      {"ba[>][1][>][0].inner", {"ba"}, {{"1"}, {"0", "inner"}}},
  };
  for (const PathCase& c : cases) {
    EXPECT_TRUE(is_nested_path(c.text)) << c.text;
    // A form that is no plain field path: what parses today keeps its meaning.
    EXPECT_FALSE(parse_field_path(c.text)) << c.text;
    const Result<NestedPath> path = parse_nested_path(c.text);
    ASSERT_TRUE(path) << c.text << ": " << path.error().message;
    EXPECT_EQ(path->outer, segments_of(c.outer)) << c.text;
    // This must stop the test on a mismatch, since the loop below indexes both lists by the size
    // of one.
    ASSERT_EQ(path->inner.size(), c.inner.size()) << c.text;
    for (std::size_t i = 0; i < c.inner.size(); ++i) EXPECT_EQ(path->inner[i], segments_of(c.inner[i])) << c.text;
    EXPECT_EQ(format_nested_path(*path), c.text);
  }
}

// In ["a[>]b"] the mark stands inside a quoted name, so it is part of that name and leads nowhere;
// such a path is still a plain one.
TEST(NestedPath, PlainPathsAndMalformedNestedPathsAreRefused) {
  for (const char* plain : {"xml", "a.b[0]", "[\"a[>]b\"]", "x[#2]", "a:b.c", "xml/fort"}) {
    EXPECT_FALSE(is_nested_path(plain)) << plain;
    EXPECT_FALSE(parse_nested_path(plain)) << plain;
  }
  // Each text breaks one rule: nothing between two "[>]", nothing before the first, a segment
  // below an attribute, an empty name, an occurrence of 0 (they count from 1), a dot at the end, a
  // bracket left open.
  for (const char* bad : {"xml[>][>]fort", "[>]fort", "xml[>]fort.@a.b", "xml[>]fort..food", "xml[>]fort[#0]",
                          "xml[>][0][>]fort.", "xml[>]["}) {
    EXPECT_FALSE(parse_nested_path(bad)) << bad;
  }
}

// ------------------------------------------------------------ resolving

constexpr std::string_view kFort =
    "<?xml version=\"1.0\"?><fort><score colinId=\"41\" score=\"-1\"/><score colinId='7'/>"
    "<food>63</food><name/><note></note><log><!--c--></log></fort>";

// Goes round the full circle for each element and attribute: node index to path text, to parsed
// path, to resolved target. The target must carry the index it began with, so two nodes that
// shared a path, or a path leading to a sibling, would fail.
TEST(NestedPath, EveryElementAndAttributeHasAPathThatFindsItAgain) {
  const SolDocument doc = decoded(save_of(zlib_of(xml3(kFort))));
  const InnerValues nested = read_nested(doc);
  // `ba` and `x` hold nested content and the integer `n` does not. The holders come in the order
  // of the save, so the first is `ba`.
  ASSERT_EQ(nested.size(), 2u);
  const Inner& ba = *nested[0].second;
  ASSERT_EQ(ba.children.size(), 1u);
  const XmlTree& tree = *ba.children[0].second->xml;
  std::vector<std::string> paths;
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    const XmlKind k = tree.nodes[i].kind;
    // Text has nodes in the same array, so indices are not consecutive over the nodes tried here.
    if (k != XmlKind::Element && k != XmlKind::Attribute) continue;
    const std::string text = "ba[>][0][>]" + xml_node_path(tree, i);
    paths.push_back(xml_node_path(tree, i));
    const Result<NestedPath> parsed = parse_nested_path(text);
    ASSERT_TRUE(parsed) << text;
    const Result<NestedTarget> target = resolve_nested_path(doc, nested, *parsed);
    ASSERT_TRUE(target) << text << ": " << target.error().message;
    // One step for each "[>]": the first goes into the byte array's AMF3 values, the second into
    // the XML text of value [0]. The node index is therefore on the last step.
    ASSERT_EQ(target->steps.size(), 2u);
    EXPECT_EQ(target->steps[1].xml_node, i) << text;
    EXPECT_EQ(format_nested_target(doc, *target), text);
  }
  // Occurrence numbers appear only where siblings share a name: the two `score` elements get [#1]
  // and [#2], while `food` gets none. Attributes follow directly after their own element.
  const std::vector<std::string> expected = {"fort",         "fort.score[#1]", "fort.score[#1].@colinId",
                                             "fort.score[#1].@score",          "fort.score[#2]",
                                             "fort.score[#2].@colinId",        "fort.food",
                                             "fort.name",    "fort.note",      "fort.log"};
  EXPECT_EQ(paths, expected);

  // A path that does not resolve comes back as a value whose text starts with "(error)", so the
  // comparisons below print the reason when they fail.
  const auto value_at = [&](std::string_view text) {
    const Result<NestedPath> parsed = parse_nested_path(text);
    EXPECT_TRUE(parsed) << text;
    const Result<NestedTarget> target = resolve_nested_path(doc, nested, *parsed);
    return target ? nested_value(*target, 0) : NestedValue{"(error) " + target.error().message, "", {}};
  };
  EXPECT_EQ(value_at("ba[>][0][>]fort.food").value_text, "63");
  EXPECT_EQ(value_at("ba[>][0][>]fort.food").type_text, "XML 元素");
  EXPECT_EQ(value_at("ba[>][0][>]fort.score[#2].@colinId").value_text, "7");
  EXPECT_EQ(value_at("ba[>][0][>]fort.score[#2].@colinId").type_text, "XML 属性");
  // `kinds` lists what may be written at this place. XML text and attributes have no types of
  // their own, so a 7 there is still only a String.
  EXPECT_EQ(value_at("ba[>][0][>]fort.score[#2].@colinId").kinds, std::vector<ValueKind>{ValueKind::String});
  EXPECT_TRUE(value_at("ba[>][0][>]fort").kinds.empty()) << "an element with elements takes no text";
  // Without a second "[>]" the path stops at the AMF3 value itself, so the type shown is that of
  // an XML value and not of an element.
  EXPECT_EQ(value_at("ba[>][0]").type_text, display_name(ValueKind::Xml));
  EXPECT_EQ(value_at("x[>]a").value_text, "1");

  // Names that are not there, or not unique, are refused with a message.
  for (const char* missing : {"ba[>][0][>]fort.score", "ba[>][0][>]fort.drink", "ba[>][0][>]fort.score[#3]",
                              "ba[>][1]", "n[>]", "ba[>][0][>]fort.food.@x", "ba[>][0][>]@version", "ba[>]"}) {
    // These paths are well formed, so the refusal has to come from resolving. `score` alone fits
    // two elements, [#3] is one past the last, `n` has no content, @version stands in the XML
    // declaration and not on an element, and "ba[>]" names a whole content that here is a list of
    // values and not one text.
    const Result<NestedPath> parsed = parse_nested_path(missing);
    ASSERT_TRUE(parsed) << missing;
    const Result<NestedTarget> target = resolve_nested_path(doc, nested, *parsed);
    EXPECT_FALSE(target) << missing;
    if (!target) {
      EXPECT_FALSE(target.error().message.empty()) << missing;
    }
  }
}

// Each row's holding row: an element's or attribute's element, an AMF3
// value's container, the AMF3 value whose content a tree is; none for what
// the byte array itself holds.
TEST(NestedPath, EveryRowNamesTheRowThatHoldsIt) {
  ByteWriter values;
  // Two values in a row. After the XML comes an array: marker 0x09, header 3 (one dense element,
  // written in place), an empty key that ends the named part, then the integer 5. That gives the
  // rows [1] and [1][0].
  values.raw(xml3(kFort)).u8(0x09).u29(1 << 1 | 1).u8(0x01).u8(0x04).u8(0x05);
  const SolDocument doc = decoded(save_of(zlib_of(values.take())));
  const InnerValues nested = read_nested(doc);
  ASSERT_EQ(nested.size(), 2u);
  std::vector<FieldText> rows;
  std::vector<std::uint32_t> parents;
  // `rows` and `parents` are passed on from holder to holder and grow together, one parent for
  // each row.
  for (const auto& [node, inner] : nested) append_nested_rows(doc, node, *inner, 0, rows, &parents);
  ASSERT_EQ(parents.size(), rows.size());
  std::vector<std::pair<std::string, std::string>> tree;
  // The parents of the second holder's rows are indices after the first's.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A parent comes before its children, so a reader can build the tree in one pass over the
    // rows. The check also keeps the lookup in the next line inside the list.
    ASSERT_TRUE(parents[i] == kNoParentRow || parents[i] < i) << rows[i].path;
    tree.emplace_back(rows[i].path, parents[i] == kNoParentRow ? "-" : rows[parents[i]].path);
  }
  // The top row of `x` has no parent, because the XML is the content of the variable itself. The
  // same kind of row in `ba` has one, since there an AMF3 value with a row of its own lies
  // between.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ba[>][0]", "-"},
      {"ba[>][0][>]fort", "ba[>][0]"},
      {"ba[>][0][>]fort.score[#1]", "ba[>][0][>]fort"},
      {"ba[>][0][>]fort.score[#1].@colinId", "ba[>][0][>]fort.score[#1]"},
      {"ba[>][0][>]fort.score[#1].@score", "ba[>][0][>]fort.score[#1]"},
      {"ba[>][0][>]fort.score[#2]", "ba[>][0][>]fort"},
      {"ba[>][0][>]fort.score[#2].@colinId", "ba[>][0][>]fort.score[#2]"},
      {"ba[>][0][>]fort.food", "ba[>][0][>]fort"},
      {"ba[>][0][>]fort.name", "ba[>][0][>]fort"},
      {"ba[>][0][>]fort.note", "ba[>][0][>]fort"},
      {"ba[>][0][>]fort.log", "ba[>][0][>]fort"},
      {"ba[>][1]", "-"},
      {"ba[>][1][0]", "ba[>][1]"},
      {"x[>]a", "-"},
  };
  EXPECT_EQ(tree, expected);
  // Without `parents` the rows are the same.
  std::vector<FieldText> plain;
  for (const auto& [node, inner] : nested) append_nested_rows(doc, node, *inner, 0, plain);
  ASSERT_EQ(plain.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(plain[i].path, rows[i].path);
}

// ------------------------------------------------------------ editing

// The text of XML value [0] of the byte array `ba` of a save, after edits:
// the AMF3 value inflated and read.
struct XmlEditCase {
  const char* what;
  std::string_view xml;
  const char* path;  // after "ba[>][0][>]"
  // Given as a reader sees it, without escapes; the edit has to add those that the place needs.
  const char* value;
  // The whole text and not just the changed part, so a character altered anywhere else makes the
  // case fail.
  std::string_view expected;  // the XML text after the edit
};

// Escaping depends on the place. In element text a double quote stays as it is; in an attribute
// only the quote character that encloses it is escaped. A tab in an attribute becomes &#9;,
// because an XML reader turns a bare tab there into a space and the value would not read back as
// given.
TEST(NestedEdit, AnXmlTextOrAttributeChangesOnlyItsOwnCharacters) {
  const XmlEditCase cases[] = {
      {"element text", kFort, "fort.food", "1200",
       "<?xml version=\"1.0\"?><fort><score colinId=\"41\" score=\"-1\"/><score colinId='7'/>"
       "<food>1200</food><name/><note></note><log><!--c--></log></fort>"},
      {"element text escaped", kFort, "fort.food", "a<b&c>\"",
       "<?xml version=\"1.0\"?><fort><score colinId=\"41\" score=\"-1\"/><score colinId='7'/>"
       "<food>a&lt;b&amp;c&gt;\"</food><name/><note></note><log><!--c--></log></fort>"},
      {"attribute in double quotes", kFort, "fort.score[#1].@score", "say \"hi\" & 'bye'",
       "<?xml version=\"1.0\"?><fort><score colinId=\"41\" score=\"say &quot;hi&quot; &amp; 'bye'\"/>"
       "<score colinId='7'/><food>63</food><name/><note></note><log><!--c--></log></fort>"},
      {"attribute in single quotes", kFort, "fort.score[#2].@colinId", "it's\t<",
       "<?xml version=\"1.0\"?><fort><score colinId=\"41\" score=\"-1\"/><score colinId='it&apos;s&#9;&lt;'/>"
       "<food>63</food><name/><note></note><log><!--c--></log></fort>"},
      {"empty element written as one tag", kFort, "fort.name", "Keep",
       "<?xml version=\"1.0\"?><fort><score colinId=\"41\" score=\"-1\"/><score colinId='7'/>"
       "<food>63</food><name>Keep</name><note></note><log><!--c--></log></fort>"},
      {"empty element with an end tag", kFort, "fort.note", "x",
       "<?xml version=\"1.0\"?><fort><score colinId=\"41\" score=\"-1\"/><score colinId='7'/>"
       "<food>63</food><name/><note>x</note><log><!--c--></log></fort>"},
      {"text of entities and CDATA", "<r><t>&amp;<![CDATA[<x>]]>&#65;</t></r>", "r.t", "plain", "<r><t>plain</t></r>"},
      {"element with an attribute holding '>'", "<r><t k=\"a>b\"/></r>", "r.t", "v", "<r><t k=\"a>b\">v</t></r>"},
  };
  for (const XmlEditCase& c : cases) {
    for (const bool zlib : {true, false}) {
      // Level 9 is chosen because its header differs from that of the default level. An edit that
      // compressed again with default settings would give the right content but fail the header
      // check below.
      const Bytes ba = zlib ? zlib_of(xml3(c.xml), 9) : deflate_of(xml3(c.xml));
      const SolDocument doc = decoded(save_of(ba));
      const std::string path = std::string("ba[>][0][>]") + c.path;
      Result<EditOutcome> edited = edit_nested_path(doc, path, ValueKind::String, c.value, decoder);
      ASSERT_TRUE(edited) << c.what << ": " << edited.error().message;
      ASSERT_TRUE(std::holds_alternative<SolDocument>(*edited)) << c.what;
      const SolDocument& after = std::get<SolDocument>(*edited);
      const Bytes new_ba = byte_array_bytes(after, "ba");
      // Written back with its own method: zlib with the same header, or raw.
      if (zlib) {
        EXPECT_EQ(Bytes(new_ba.begin(), new_ba.begin() + 2), Bytes(ba.begin(), ba.begin() + 2)) << c.what;
      }
      // Only the inflated content is compared, as equal content can be packed into different
      // bytes. `xml3` also brings the new length into the check: "63" to "1200" adds 2 bytes, so
      // the header must grow by 4.
      EXPECT_EQ(inflate_all(new_ba, zlib), xml3(c.expected)) << c.what;
      // The other variables are the same bytes.
      for (const char* other : {"x", "n"}) {
        // Values after `ba` move when its size changes, so each document is asked for its own node
        // and the text is compared, never the offsets.
        const NodeIndex a = variable(doc, other);
        const NodeIndex b = variable(after, other);
        EXPECT_EQ(doc.text_at(doc.nodes()[a].value_start, doc.nodes()[a].value_end),
                  after.text_at(after.nodes()[b].value_start, after.nodes()[b].value_end))
            << c.what << " " << other;
      }
      // The new value reads back at the same path.
      const Result<NestedPath> parsed = parse_nested_path(path);
      // The nested content has to be read again from `after`; what was read from `doc` describes
      // the old bytes.
      const InnerValues nested = read_nested(after);
      const Result<NestedTarget> target = resolve_nested_path(after, nested, *parsed);
      ASSERT_TRUE(target) << c.what;
      EXPECT_EQ(nested_value(*target, 0).value_text, c.value) << c.what;
    }
  }
}

// The values begin with object marker 0x0A and header 0x0B: written in place, no fixed members,
// open to named ones. An empty class name follows, then name and value pairs up to an empty name,
// the last 0x01.
TEST(NestedEdit, AnAmf3MemberInsideKeepsTheValuesRules) {
  // [0]: an anonymous object {gold: 5, name: "ab"}, [1]: the string "ab" again.
  const Bytes values = ByteWriter()
                           .u8(0x0A).u8(0x0B).u8(0x01)
                           .str3("gold").u8(0x04).u8(0x05)
                           .str3("name").u8(0x06).str3("ab")
                           .u8(0x01)
                           .u8(0x06).str3("ab")
                           .take();
  // 5 fits in one byte but 500 needs two (3 * 128 + 116), so everything after `gold` moves by one
  // byte and the length of the byte array changes with it.
  const Bytes expected_gold = ByteWriter()
                                  .u8(0x0A).u8(0x0B).u8(0x01)
                                  .str3("gold").u8(0x04).u29(500)
                                  .str3("name").u8(0x06).str3("ab")
                                  .u8(0x01)
                                  .u8(0x06).str3("ab")
                                  .take();
  // "ab" is written out twice, so the second value does not depend on the first. Changing the
  // member must leave the string at [1] as "ab".
  const Bytes expected_name = ByteWriter()
                                  .u8(0x0A).u8(0x0B).u8(0x01)
                                  .str3("gold").u8(0x04).u8(0x05)
                                  .str3("name").u8(0x06).str3("Hero")
                                  .u8(0x01)
                                  .u8(0x06).str3("ab")
                                  .take();
  struct Case {
    const char* path;
    ValueKind kind;
    const char* value;
    // A reference to one of the byte strings above, which have to outlive the table.
    const Bytes& expected;
  };
  const Case cases[] = {
      {"ba[>][0].gold", ValueKind::Integer, "500", expected_gold},
      {"ba[>][0].name", ValueKind::String, "Hero", expected_name},
  };
  for (const Case& c : cases) {
    const SolDocument doc = decoded(save_of(zlib_of(values)));
    Result<EditOutcome> edited = edit_nested_path(doc, c.path, c.kind, c.value, decoder);
    ASSERT_TRUE(edited) << c.path << ": " << edited.error().message;
    ASSERT_TRUE(std::holds_alternative<SolDocument>(*edited));
    EXPECT_EQ(inflate_all(byte_array_bytes(std::get<SolDocument>(*edited), "ba"), true), c.expected) << c.path;
  }
  // The same value again is no edit.
  const SolDocument doc = decoded(save_of(zlib_of(values)));
  // A successful edit has two outcomes: a new document, or Unchanged when the value is already
  // there. Callers must ask which one they hold before they take the document.
  Result<EditOutcome> same = edit_nested_path(doc, "ba[>][0].gold", ValueKind::Integer, "5", decoder);
  ASSERT_TRUE(same);
  EXPECT_TRUE(std::holds_alternative<Unchanged>(*same));
}

TEST(NestedEdit, ATextKeepsItsLayersAndRefusesWhatTheyCannotHold) {
  struct Case {
    const char* what;
    Bytes ba;
    const char* value;
    Bytes expected;  // the byte array after the edit, inflated when compressed
    int compression;  // 0 none, 1 zlib, 2 raw deflate
  };
  // The length in front of a writeUTF text has to follow the new text: 12 for "Hello World!"
  // becomes 11 for "Hello Fort!" and 6 for "你好". The last case has no length in front and must not
  // gain one.
  const Case cases[] = {
      {"writeUTF in zlib", zlib_of(utf_of("Hello World!")), "Hello Fort!", utf_of("Hello Fort!"), 1},
      {"writeUTF in raw deflate", deflate_of(utf_of("Hello World!")), "Hi", utf_of("Hi"), 2},
      {"writeUTF alone", utf_of("Hello World!"), "你好", utf_of("你好"), 0},
      {"text in zlib", zlib_of(Bytes{'a', 'b', 'c'}), "xyz!", Bytes{'x', 'y', 'z', '!'}, 1},
  };
  for (const Case& c : cases) {
    const SolDocument doc = decoded(save_of(c.ba));
    // With nothing after the "[>]", the path names the whole content as a single text.
    Result<EditOutcome> edited = edit_nested_path(doc, "ba[>]", ValueKind::String, c.value, decoder);
    ASSERT_TRUE(edited) << c.what << ": " << edited.error().message;
    ASSERT_TRUE(std::holds_alternative<SolDocument>(*edited)) << c.what;
    const Bytes after = byte_array_bytes(std::get<SolDocument>(*edited), "ba");
    EXPECT_EQ(c.compression == 0 ? after : inflate_all(after, c.compression == 1), c.expected) << c.what;
  }
  const SolDocument doc = decoded(save_of(zlib_of(utf_of("Hello"))));
  EXPECT_FALSE(edit_nested_path(doc, "ba[>]", ValueKind::Integer, "5", decoder)) << "a text takes only text";
  // 65,536 is the first length that no longer fits in the two-byte field, so the edit must fail
  // and not write a length that wrapped round to 0.
  EXPECT_FALSE(edit_nested_path(doc, "ba[>]", ValueKind::String, std::string(65'536, 'x'), decoder))
      << "writeUTF holds at most 65,535 bytes";
  const SolDocument fort = decoded(save_of(zlib_of(xml3(kFort))));
  EXPECT_FALSE(edit_nested_path(fort, "ba[>][0][>]fort", ValueKind::String, "x", decoder)) << "an element with elements";
}

// XML readers turn CR LF into LF, and tabs or line ends in attributes into spaces, so the value
// shown can differ from the characters stored. Giving back what was shown must leave the stored
// characters alone; writing "a b" over "a\tb" would lose the tab without anyone having asked for a
// change.
TEST(NestedEdit, TheValueAsReadGivenAgainChangesNothing) {
  struct Case {
    const char* what;
    const char* xml;
    const char* path;
    const char* value;
  };
  const Case cases[] = {
      {"CR LF in a text, given as LF", "<r><t>x\r\ny</t></r>", "r.t", "x\ny"},
      {"CR LF in a text, given as CR LF", "<r><t>x\r\ny</t></r>", "r.t", "x\r\ny"},
      {"a tab in an attribute, read as a space", "<r><t k=\"a\tb\"/></r>", "r.t.@k", "a b"},
      {"a line end in an attribute, read as a space", "<r><t k='a\nb'/></r>", "r.t.@k", "a b"},
      {"references and CDATA", "<r><t>&amp;<![CDATA[<x>]]>&#65;</t></r>", "r.t", "&<x>A"},
      {"a comment between two texts", "<r><t>x<!--c-->y</t></r>", "r.t", "xy"},
  };
  for (const Case& c : cases) {
    // The same XML inside a compressed byte array and as an XML value of the save.
    const SolDocument doc = decoded(save_of(zlib_of(xml3(c.xml)), c.xml));
    // The second way in has one layer less: no compression and no AMF3 list, just the XML of the
    // variable. Both must come to the same decision.
    for (const std::string outer : {"ba[>][0][>]", "x[>]"}) {
      const std::string path = outer + c.path;
      Result<EditOutcome> edited = edit_nested_path(doc, path, ValueKind::String, c.value, decoder);
      ASSERT_TRUE(edited) << c.what << " " << outer << ": " << edited.error().message;
      EXPECT_TRUE(std::holds_alternative<Unchanged>(*edited)) << c.what << " " << outer;
    }
  }
}

// Only the XML in `x` matters here; the text in `ba` just fills the place. The element `a` has two
// runs of text around a comment, `b` has a comment alone, and `p` has one run followed by an
// instruction.
TEST(NestedEdit, AnElementWithCommentsOrInstructionsShowsItsText) {
  const char* xml = "<r><a>x<!--c-->y</a><b><!--c--></b><p>x<?pi d?></p></r>";
  const SolDocument doc = decoded(save_of(zlib_of(utf_of("-")), xml));
  // Its text is its row's value: no "0 项", no directory to enter.
  const Result<FieldText> a = nested_row(doc, "x[>]r.a", 0);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->value, "xy");
  EXPECT_EQ(a->kind, ValueKind::String);
  const Result<FieldText> b = nested_row(doc, "x[>]r.b", 0);
  ASSERT_TRUE(b);
  // An element that holds only a comment counts as an empty text and can be filled, as the edits
  // below do.
  EXPECT_EQ(b->value, "");
  EXPECT_EQ(b->kind, ValueKind::String);
  // A comment between two texts would be lost: refused, without speaking of
  // child elements it does not have.
  Result<EditOutcome> refused = edit_nested_path(doc, "x[>]r.a", ValueKind::String, "z", decoder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "这个 XML 元素的文本中间有注释或处理指令，不能整体改写");
  // Before or after the text, a comment or instruction stays as it was.
  const struct {
    const char* path;
    const char* value;
    const char* expected;
  } kept[] = {
      {"x[>]r.b", "z", "<r><a>x<!--c-->y</a><b>z<!--c--></b><p>x<?pi d?></p></r>"},
      {"x[>]r.p", "q", "<r><a>x<!--c-->y</a><b><!--c--></b><p>q<?pi d?></p></r>"},
  };
  // Each edit starts from the same `doc`, so an expected text holds its own change and not the one
  // before. In `b`, which had no text, the new text goes in front of the comment.
  for (const auto& k : kept) {
    Result<EditOutcome> edited = edit_nested_path(doc, k.path, ValueKind::String, k.value, decoder);
    ASSERT_TRUE(edited) << k.path << ": " << edited.error().message;
    ASSERT_TRUE(std::holds_alternative<SolDocument>(*edited)) << k.path;
    const SolDocument& after = std::get<SolDocument>(*edited);
    const NodeIndex x = variable(after, "x");
    // `x` is not compressed, so its payload is the XML text itself and can be compared without
    // inflating.
    EXPECT_EQ(std::get<std::string_view>(after.nodes().payload(x)), k.expected) << k.path;
  }
}

// ------------------------------------------------------------ the corpus

namespace fs = std::filesystem;

// Empty only when there is no such file, which callers report as a missing corpus. A file that
// exists but does not decode fails inside `decoded` and gives an empty document. Binary mode keeps
// the bytes free of line-end translation.
std::optional<SolDocument> corpus_save(const char* name) {
  const fs::path path = fs::path(TB_CORPUS_DIR) / name;
  if (!fs::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return decoded(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// The first attribute in a tree.
std::uint32_t first_attribute(const XmlTree& tree) {
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.nodes[i].kind == XmlKind::Attribute) return i;
  }
  // Not an error: a tree may have no attributes, and the caller then leaves out the attribute
  // edit.
  return kNoXmlNode;
}

// `element_path` must name an element whose first child is its text, because the test takes the
// node right after the element as that text.
struct CorpusXmlCase {
  const char* save;
  const char* element_path;  // an element of text only
  const char* old_value;
  bool attributes;  // whether its XML has attributes
};

// Builds the expected XML itself, by replacing one range of the old text, and then asks that the
// edited save hold exactly that. This shows on real saves that nothing outside the range moved or
// was written in another form.
TEST(NestedCorpus, TheFortsFoodAndAnAttributeAreEditedInPlace) {
  const CorpusXmlCase cases[] = {
      {"minerva/Rebuild2_Fort_0.sol", "xml[>][0][>]data.fort.food", "63", false},
      {"minerva/rebuild3_fort_11.sol", "xml[>][0][>]data.fort.resource_1", "350", true},
  };
  for (const CorpusXmlCase& c : cases) {
    const auto doc = corpus_save(c.save);
    ASSERT_TRUE(doc.has_value()) << "no corpus at " << TB_CORPUS_DIR;
    const InnerValues nested = read_nested(*doc);
    const Result<NestedPath> parsed = parse_nested_path(c.element_path);
    ASSERT_TRUE(parsed);
    const Result<NestedTarget> target = resolve_nested_path(*doc, nested, *parsed);
    ASSERT_TRUE(target) << c.save << ": " << target.error().message;
    EXPECT_EQ(nested_value(*target, 0).value_text, c.old_value) << c.save;
    const Inner& tree = *target->steps[1].inner;
    const std::string_view old_text = tree.text;
    // The inflated content is exactly one AMF3 XML value of that text.
    const Bytes old_inner(target->steps[0].inner->bytes().begin(), target->steps[0].inner->bytes().end());
    // The checks below compare the whole inflated content with one XML value, which only works if
    // the save starts out that way.
    ASSERT_EQ(old_inner, xml3(old_text)) << c.save;

    const std::uint32_t attribute = first_attribute(*tree.xml);
    // Makes sure that the second save really brings an attribute to edit, so that part cannot drop
    // out unnoticed.
    EXPECT_EQ(attribute != kNoXmlNode, c.attributes) << c.save;
    const std::uint32_t element = target->steps[1].xml_node;
    struct Edit {
      std::string path;
      std::uint32_t node;
      const char* value;
      // `value` as it stands in the XML: "9<9" is written as "9&lt;9".
      const char* written;
    };
    std::vector<Edit> edits = {{c.element_path, element, "123456", "123456"}};
    if (attribute != kNoXmlNode) {
      edits.push_back({"xml[>][0][>]" + xml_node_path(*tree.xml, attribute), attribute, "9<9", "9&lt;9"});
    }
    for (const Edit& e : edits) {
      Result<EditOutcome> edited = edit_nested_path(*doc, e.path, ValueKind::String, e.value, decoder);
      ASSERT_TRUE(edited) << e.path << ": " << edited.error().message;
      ASSERT_TRUE(std::holds_alternative<SolDocument>(*edited));
      const SolDocument& after = std::get<SolDocument>(*edited);
      const XmlNode& n = tree.xml->nodes[e.node];
      // An attribute's node has the range of its value without the quotes. An element's own range
      // takes in its tags, so the range of the text node that follows it is used.
      const std::size_t from = n.kind == XmlKind::Attribute ? n.value_start : tree.xml->nodes[e.node + 1].start;
      const std::size_t to = n.kind == XmlKind::Attribute ? n.value_end : tree.xml->nodes[e.node + 1].end;
      std::string expected(old_text.substr(0, from));
      expected += e.written;
      expected += old_text.substr(to);
      EXPECT_EQ(inflate_all(byte_array_bytes(after, "xml"), true), xml3(expected)) << e.path;
      // Every other variable keeps its bytes.
      ASSERT_EQ(after.variables().size(), doc->variables().size());
      // Variables are paired by position, so this also asks that the edit keep their order. `xml`
      // is skipped as the one that was edited.
      for (std::size_t v = 0; v < doc->variables().size(); ++v) {
        const SolValue a = doc->nodes()[doc->variables()[v]];
        const SolValue b = after.nodes()[after.variables()[v]];
        if (doc->nodes().name(doc->variables()[v]) == "xml") continue;
        EXPECT_EQ(doc->text_at(a.value_start, a.value_end), after.text_at(b.value_start, b.value_end));
      }
    }
  }
}

// The old texts are not looked at; what counts is that the new one comes back in writeUTF form
// inside the same kind of compression. The first two bytes can be compared for zlib only, since
// raw deflate has no header.
TEST(NestedCorpus, TheDemoTextsAreEditedWithTheirOwnCompression) {
  struct Case {
    const char* variable;
    int compression;  // 1 zlib, 2 raw deflate
  };
  for (const Case c : {Case{"myBA_comp_ZLIB", 1}, Case{"myBA_comp_Deflate", 2}, Case{"myBA_Deflate", 2}}) {
    const auto doc = corpus_save("flash-lso/AS3-Demo.sol");
    ASSERT_TRUE(doc.has_value()) << "no corpus at " << TB_CORPUS_DIR;
    const Bytes old_ba = byte_array_bytes(*doc, c.variable);
    Result<EditOutcome> edited =
        edit_nested_path(*doc, std::string(c.variable) + "[>]", ValueKind::String, "Hello Fort!", decoder);
    ASSERT_TRUE(edited) << c.variable << ": " << edited.error().message;
    ASSERT_TRUE(std::holds_alternative<SolDocument>(*edited));
    const Bytes new_ba = byte_array_bytes(std::get<SolDocument>(*edited), c.variable);
    EXPECT_EQ(inflate_all(new_ba, c.compression == 1), utf_of("Hello Fort!")) << c.variable;
    if (c.compression == 1) {
      EXPECT_EQ(new_ba[0], old_ba[0]) << "the same window";
      EXPECT_EQ(new_ba[1], old_ba[1]) << "the same level";
    }
  }
}

// A search by value finds the forts' numbers inside their byte arrays, and a
// narrowing finds them again in the same save by their nested paths.
TEST(NestedCorpus, TheFortsNumbersAreFoundByValue) {
  struct Case {
    const char* save;
    const char* number;
    const char* path;
  };
  const Case cases[] = {
      {"minerva/Rebuild2_Fort_0.sol", "63", "xml[>][0][>]data.fort.food"},
      {"minerva/rebuild3_fort_11.sol", "350", "xml[>][0][>]data.fort.resource_1"},
  };
  for (const Case& c : cases) {
    const auto doc = corpus_save(c.save);
    ASSERT_TRUE(doc.has_value()) << "no corpus at " << TB_CORPUS_DIR;
    const auto test = equals_test(c.number);
    ASSERT_TRUE(test);
    const NestedSearchResults found = search_nested(*doc, *test);
    const auto has = [&](const NestedSearchResults& r) {
      // The number may well occur elsewhere in the save too, so the known path only has to be
      // among the hits.
      return std::any_of(r.hits.begin(), r.hits.end(), [&](const NestedSearchResult& h) { return h.path == c.path; });
    };
    EXPECT_TRUE(has(found)) << c.save;
    for (const NestedSearchResult& hit : found.hits) {
      EXPECT_EQ(hit.value.number, std::stod(c.number)) << hit.path;
      EXPECT_EQ(hit.row.path, hit.path);
    }
    // Narrowing against the very same save is the plain case: each value is found again and none
    // differs, so Unchanged keeps all the hits, none counts as vanished, and Increased keeps none.
    const NestedSearchResults again = narrow_nested(found, *doc, Narrowing::Unchanged, nullptr);
    EXPECT_EQ(again.hits.size(), found.hits.size()) << c.save;
    EXPECT_EQ(again.vanished, 0u);
    EXPECT_TRUE(narrow_nested(found, *doc, Narrowing::Increased, nullptr).hits.empty());
  }
}

}  // namespace
}  // namespace tb::sol
