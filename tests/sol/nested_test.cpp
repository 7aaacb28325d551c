// The layer readers of byte arrays: each layer accepted when it reads its
// input exactly and completely, refused otherwise, within the limits.
#include "sol/nested.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sol/decode.h"
#include "support/invariants.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

using test::ByteWriter;

// compressBound gives the worst-case size, so one compress2 call is enough. It takes size as the
// room available and sets it to the length written, which is why out is cut down to size
// afterwards.
Bytes zlib_of(const Bytes& in, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), level), Z_OK);
  out.resize(size);
  return out;
}

Bytes deflate_of(const Bytes& in) {
  z_stream zs{};
  // Negative window bits make zlib write a bare deflate stream, with no two-byte header in front
  // and no Adler-32 behind.
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // With deflateBound bytes of room, a single Z_FINISH call can end the stream, so anything but
  // Z_STREAM_END is a failure.
  Bytes out(deflateBound(&zs, static_cast<uLong>(in.size())));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes a 16-bit length and then the characters. The length is cast, so s must be at most 65,535
// bytes long for the prefix to match what follows.
Bytes utf_of(std::string_view s) { return ByteWriter().u16(static_cast<std::uint16_t>(s.size())).raw(s).take(); }

// Two AMF3 values: the integer 5 and the string "hi".
Bytes two_values() { return ByteWriter().u8(0x04).u8(0x05).u8(0x06).str3("hi").take(); }

// One AMF3 byte array value holding `inner`.
Bytes amf3_byte_array(const Bytes& inner) {
  // The low bit of the U29 says that the bytes follow inline and the rest is their count: 6 bytes
  // give 6 * 2 + 1 = 13. An even number would be a reference to an earlier object.
  return ByteWriter().u8(0x0C).u29(static_cast<std::uint32_t>(inner.size() * 2 + 1)).raw(inner).take();
}

// Takes b by value, as the next two helpers do, so the caller's array stays as it was and can
// serve for several cases.
Bytes with(Bytes b, std::initializer_list<std::uint8_t> more) {
  b.insert(b.end(), more);
  return b;
}
// n must not be larger than the size of b, because the unsigned subtraction would wrap round to a
// huge size.
Bytes without_last(Bytes b, std::size_t n = 1) {
  b.resize(b.size() - n);
  return b;
}
// On a zlib stream the last byte belongs to the Adler-32, so the deflate data still inflates and
// only the checksum disagrees. b must not be empty.
Bytes flip_last(Bytes b) {
  b.back() ^= 0x01;
  return b;
}

// Joins the layer names from the outermost inwards, so a zlib stream holding a writeUTF string
// gives "zlib,utf". Null, the result for an array that no layer accepts, gives "(bytes)", which
// lets one string comparison cover both outcomes.
std::string layers_of(const Inner* inner) {
  if (inner == nullptr) return "(bytes)";
  std::string out;
  for (const Layer l : inner->layers) {
    if (!out.empty()) out += ",";
    out += layer_name(l);
  }
  return out;
}

struct LayerCase {
  const char* what;
  Bytes bytes;
  const char* layers;  // "(bytes)": stays plain bytes
  const char* text;    // the text of a Utf or Text layer, else ""
};

TEST(NestedLayers, EachLayerIsAcceptedOnlyWhenItReadsItsInputExactly) {
  const Bytes hello = utf_of("Hello World!");
  // Compresses to a tiny stream, so inflating it needs far more room than the input size suggests.
  // The zeros must come out as neither text nor a run of AMF3 undefined values.
  const Bytes big_zeros(2'000'000, 0);
  // Some refusals rest on single bytes. Cutting 3 bytes leaves the deflate data whole but the
  // four-byte Adler-32 incomplete; cutting to 6 bytes leaves the header and four bytes of data.
  // 0x78 0xBB is a valid header, as 0x78BB is a multiple of 31, but its 0x20 bit asks for a preset
  // dictionary. Zero bytes alone are refused both as an empty writeUTF string and as undefined
  // values, while 0x00 0x01 passes as undefined and null.
  const LayerCase cases[] = {
      {"zlib around writeUTF", zlib_of(hello), "zlib,utf", "Hello World!"},
      {"raw deflate around writeUTF", deflate_of(hello), "deflate,utf", "Hello World!"},
      {"zlib around AMF3 values", zlib_of(two_values()), "zlib,amf3", ""},
      {"zlib around plain text", zlib_of(text_bytes("just text")), "zlib,text", "just text"},
      {"zlib around XML text", zlib_of(text_bytes("<a b='1'>x</a>")), "zlib,text,xml", "<a b='1'>x</a>"},
      {"raw deflate around writeUTF XML", deflate_of(utf_of("<r/>")), "deflate,utf,xml", "<r/>"},
      {"zlib around bytes that are not text", zlib_of({0xFF, 0xFE, 0x80, 0x00}), "zlib", ""},
      {"uncompressed writeUTF", hello, "utf", "Hello World!"},
      {"uncompressed AMF3 values", two_values(), "amf3", ""},
      {"uncompressed text is only bytes", text_bytes("hello there"), "(bytes)", ""},
      {"truncated zlib stream", without_last(zlib_of(hello), 3), "(bytes)", ""},
      {"zlib stream cut in its deflate data", without_last(zlib_of(hello), zlib_of(hello).size() - 6), "(bytes)", ""},
      {"bad Adler-32", flip_last(zlib_of(hello)), "(bytes)", ""},
      {"a byte after the zlib stream", with(zlib_of(hello), {0x00}), "(bytes)", ""},
      {"bytes after the raw deflate stream", with(deflate_of(hello), {0x00, 0x00}), "(bytes)", ""},
      {"zlib header with a preset dictionary", with({0x78, 0xBB}, {0x00, 0x00, 0x00, 0x01, 0x03, 0x00}), "(bytes)", ""},
      {"zlib stream of nothing", zlib_of({}), "(bytes)", ""},
      {"first two bytes are the length, the rest not UTF-8", {0x00, 0x03, 0xFF, 0xFE, 0xFD}, "(bytes)", ""},
      {"first two bytes are a wrong length", {0x00, 0x09, 'a', 'b'}, "(bytes)", ""},
      {"two zero bytes", {0x00, 0x00}, "(bytes)", ""},
      {"zero bytes are not undefined values", Bytes(16, 0), "(bytes)", ""},
      {"AMF3 undefined and null", {0x00, 0x01}, "amf3", ""},
      {"zlib around text with a zero byte", zlib_of(text_bytes(std::string("a\0b", 3))), "zlib", ""},
      {"AMF3 value with a byte after it that is no value", with(two_values(), {0x7F}), "(bytes)", ""},
      {"AMF3 string reference into the previous value", ByteWriter().u8(0x06).str3("ab").u8(0x06).ref3(0).take(),
       "(bytes)", ""},
      {"empty byte array", {}, "(bytes)", ""},
      {"two megabytes of zeros in zlib", zlib_of(big_zeros), "zlib", ""},
  };
  for (const LayerCase& c : cases) {
    // A new budget for each case keeps the bytes and nodes spent by one from deciding the outcome
    // of the next.
    NestedBudget budget;
    const auto inner = read_byte_array(c.bytes, budget);
    EXPECT_EQ(layers_of(inner.get()), c.layers) << c.what;
    if (inner) {
      EXPECT_EQ(inner->text, c.text) << c.what;
      // compressed() depends on the outermost layer alone. Calling front() relies on a non-null
      // Inner having at least one layer.
      EXPECT_EQ(inner->compressed(), inner->layers.front() == Layer::Zlib || inner->layers.front() == Layer::Deflate);
    }
  }
}

TEST(NestedLayers, InflatedBytesAndAmf3ValuesAreWhatWasWritten) {
  NestedBudget budget;
  const auto inner = read_byte_array(zlib_of(two_values()), budget);
  ASSERT_TRUE(inner);
  ASSERT_TRUE(inner->values);
  // doc refers into the document held by inner, so inner has to outlive every use of it below.
  const SolDocument& doc = *inner->values;
  EXPECT_EQ(test::document_problems(doc), "");
  // For an AMF3 layer content stays empty, yet bytes() still returns the whole inflated input. The
  // text stream at the end of this test does fill content.
  EXPECT_TRUE(inner->content.empty());
  EXPECT_EQ(Bytes(inner->bytes().begin(), inner->bytes().end()), two_values());
  ASSERT_EQ(doc.variables().size(), 2u);
  EXPECT_EQ(doc.node(doc.variables()[0]).kind, ValueKind::Integer);
  EXPECT_EQ(std::get<std::int64_t>(doc.node(doc.variables()[0]).payload), 5);
  EXPECT_EQ(doc.node(doc.variables()[1]).kind, ValueKind::String);
  EXPECT_EQ(std::get<std::string_view>(doc.node(doc.variables()[1]).payload), "hi");
  // Offsets count within the inflated bytes 04 05 06 05 'h' 'i': the integer takes 0 and 1, the
  // string starts at 2 and ends before 6. No name is written in front of a value, so field and
  // value start together.
  EXPECT_EQ(doc.node(doc.variables()[1]).value_start, 2u);
  EXPECT_EQ(doc.node(doc.variables()[1]).field_start, 2u);
  EXPECT_EQ(doc.node(doc.variables()[1]).field_end, 6u);
  // The values have no names of their own; each is named by its position, counted from 0.
  EXPECT_EQ(doc.node(doc.variables()[1]).name, "1");
  EXPECT_EQ(doc.node(doc.variables()[1]).parent, kNoNode);
  EXPECT_EQ(doc.body_end(), two_values().size());

  const auto text = read_byte_array(zlib_of(text_bytes("abc")), budget);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->content, text_bytes("abc"));
}

// In the objects below, U29 0x13 means an inline object with inline traits, not dynamic, with 0x13
// >> 4 = 1 sealed member. Class "P" and member "x" are therefore spelled out in both.
TEST(NestedLayers, EveryValueStartsWithEmptyReferenceTables) {
  // The same string written by two writeObject calls is inline both times;
  // a trait defined in the first value is defined again in the second.
  const Bytes values = ByteWriter()
                           .u8(0x06).str3("ab")
                           .u8(0x06).str3("ab")
                           .u8(0x0A).u29(0x13).str3("P").str3("x").u8(0x04).u8(0x01)
                           .u8(0x0A).u29(0x13).str3("P").str3("x").u8(0x04).u8(0x02)
                           .take();
  NestedBudget budget;
  const auto inner = read_byte_array(values, budget);
  ASSERT_TRUE(inner);
  ASSERT_TRUE(inner->values);
  EXPECT_EQ(inner->values->variables().size(), 4u);
  // A reference is read against the tables of its own value only.
  const Bytes object_reference = ByteWriter().u8(0x09).u29(0x01).u8(0x01).u8(0x09).u29(0x00).take();
  // 09 01 01 is an empty array, and 09 00 refers to object 0. A table shared between the values
  // would resolve it to the first array; with a table per value there is nothing to refer to, and
  // the whole input stays bytes although its first value is good.
  EXPECT_EQ(layers_of(read_byte_array(object_reference, budget).get()), "(bytes)");
}

TEST(NestedLimits, AStreamPastTheInflateLimitStaysBytes) {
  const Bytes zeros(300'000, 0);
  const Bytes stream = zlib_of(zeros);
  std::uint64_t spent = 0;
  EXPECT_FALSE(inflate_exact(stream, true, 299'999, spent));
  // Producing one byte more than allowed is what tells a stream that goes over the limit from one
  // that ends exactly on it.
  EXPECT_EQ(spent, 300'000u) << "the work up to one byte past the limit is counted";
  // Reset so that the figure checked next covers the second call alone.
  spent = 0;
  const auto exact = inflate_exact(stream, true, 300'000, spent);
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, zeros);
  EXPECT_EQ(spent, 300'000u);

  NestedBudget budget;
  budget.inflated = 299'999;
  EXPECT_EQ(layers_of(read_byte_array(stream, budget).get()), "(bytes)");
  // A refused stream still costs its work. The 300,000 bytes counted are one more than the budget
  // held, and the unsigned balance must stop at 0 instead of wrapping.
  EXPECT_EQ(budget.inflated, 0u);
}

TEST(NestedLimits, TheInflateLimitCountsEveryByteArrayOfTheSave) {
  const Bytes stream = zlib_of(utf_of(std::string(20'000, 'a')));
  NestedBudget budget;
  budget.inflated = 30'000;
  EXPECT_EQ(layers_of(read_byte_array(stream, budget).get()), "zlib,utf");
  // The string inflates to 20,000 letters and two length bytes, which leaves 9,998, too few to
  // inflate the same stream again.
  EXPECT_EQ(budget.inflated, 30'000u - 20'002u);
  EXPECT_EQ(layers_of(read_byte_array(stream, budget).get()), "(bytes)") << "10,000 bytes were left";
}

TEST(NestedLimits, ByteArraysAreLookedIntoFourDeep) {
  // Five byte arrays, each the one AMF3 value of the one around it.
  Bytes level = utf_of("deep");
  // The writeUTF string is the innermost array; four wrappings around it make five arrays in all.
  for (int i = 0; i < 4; ++i) level = amf3_byte_array(level);
  NestedBudget budget;
  const auto outer = read_byte_array(level, budget);
  const Inner* inner = outer.get();
  int depth = 0;
  while (inner != nullptr && inner->values) {
    ++depth;
    // The fourth array has no child entry because the array inside it is not looked into, so zero
    // children is valid here as well as one.
    ASSERT_LE(inner->children.size(), 1u);
    inner = inner->children.empty() ? nullptr : inner->children.front().second.get();
  }
  EXPECT_EQ(depth, 4) << "four byte arrays read as AMF3, the fifth stays bytes";
  // The depth alone would not show the limit: had the fifth array been read as a Utf layer, the
  // loop would also stop at 4, but with inner pointing at it.
  EXPECT_EQ(inner, nullptr);

  // Four deep, the innermost text is read.
  Bytes four = utf_of("deep");
  // One wrapping fewer puts the writeUTF string at the fourth level, the last one still read.
  for (int i = 0; i < 3; ++i) four = amf3_byte_array(four);
  const auto shallow = read_byte_array(four, budget);
  inner = shallow.get();
  while (inner != nullptr && inner->values) inner = inner->children.front().second.get();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->text, "deep");
}

TEST(NestedLimits, NodesAreCountedOverNestedDocumentsAndTrees) {
  NestedBudget budget;
  budget.nodes = 1;
  // Two values need two nodes. With room for one the array is refused as a whole; no document with
  // only the first value is returned.
  EXPECT_EQ(layers_of(read_byte_array(two_values(), budget).get()), "(bytes)");
  // Set again before each read, so no expectation depends on what a refused read has used up.
  budget.nodes = 2;
  EXPECT_EQ(layers_of(read_byte_array(two_values(), budget).get()), "amf3");
  EXPECT_EQ(budget.nodes, 0u);
  // The XML of a text layer takes nodes too; without room it stays text.
  const Bytes xml = zlib_of(text_bytes("<a><b/><c/></a>"));
  // The elements a, b and c need three nodes. Lack of room costs only the xml layer; zlib and
  // text, already accepted, remain.
  budget.nodes = 2;
  EXPECT_EQ(layers_of(read_byte_array(xml, budget).get()), "zlib,text");
  budget.nodes = 3;
  EXPECT_EQ(layers_of(read_byte_array(xml, budget).get()), "zlib,text,xml");
  EXPECT_EQ(budget.nodes, 0u);
}

TEST(NestedLimits, AnXmlWithAnEntityDeclarationStaysText) {
  // Expanding &f; would give ten times ten letters, just 100 characters, so the text is small even
  // when expanded.
  const std::string bomb =
      "<!DOCTYPE a [<!ENTITY e \"xxxxxxxxxx\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><a>&f;</a>";
  NestedBudget budget;
  EXPECT_EQ(layers_of(read_byte_array(zlib_of(text_bytes(bomb)), budget).get()), "zlib,text");
  // An XML value has no outer layer to fall back on, so a refused tree means no Inner at all,
  // where the byte array above keeps zlib and text.
  EXPECT_EQ(layers_of(read_xml_value(bomb, budget).get()), "(bytes)");
}

// ------------------------------------------------------------ writing back

Bytes zlib_with(const Bytes& in, int level, int window) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&zs, static_cast<uLong>(in.size())));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(NestedWriteBack, EachLayerIsWrittenAgainWithItsOwnMethodAndHeader) {
  const Bytes before = utf_of(std::string(300, 'a') + "food=63");
  // One character longer than before, so both the length prefix and the compressed data must
  // change. It already carries its two length bytes: wrap_like is handed the content inside the
  // compression, not the bare text.
  const Bytes after = utf_of(std::string(300, 'a') + "food=640");
  struct WrapCase {
    const char* what;
    Bytes original;
    const char* layers;
  };
  // Levels 1, 5, 6 and 9 cover the four values of the two-bit level field in the zlib header, so a
  // writer that used one fixed level would fail some cases.
  const WrapCase cases[] = {
      {"zlib, fastest", zlib_with(before, 1, 15), "zlib,utf"},
      {"zlib, level 5", zlib_with(before, 5, 15), "zlib,utf"},
      {"zlib, default", zlib_with(before, 6, 15), "zlib,utf"},
      {"zlib, best", zlib_with(before, 9, 15), "zlib,utf"},
      {"zlib, 1 KB window", zlib_with(before, 6, 10), "zlib,utf"},
      {"zlib, 512-byte window", zlib_with(before, 9, 9), "zlib,utf"},
      {"raw deflate", deflate_of(before), "deflate,utf"},
      {"uncompressed", before, "utf"},
  };
  for (const WrapCase& c : cases) {
    NestedBudget budget;
    const auto inner = read_byte_array(c.original, budget);
    ASSERT_EQ(layers_of(inner.get()), c.layers) << c.what;
    const auto wrapped = wrap_like(*inner, after);
    ASSERT_TRUE(wrapped) << c.what;
    // Raw deflate and uncompressed content have no header to compare; for them the layers read
    // back below are the check.
    if (inner->layers.front() == Layer::Zlib) {
      EXPECT_EQ((*wrapped)[0], c.original[0]) << c.what << ": the window";
      EXPECT_EQ((*wrapped)[1], c.original[1]) << c.what << ": the level and check";
    }
    const auto again = read_byte_array(*wrapped, budget);
    ASSERT_EQ(layers_of(again.get()), c.layers) << c.what;
    EXPECT_EQ(Bytes(again->bytes().begin(), again->bytes().end()), after) << c.what;
    // Unchanged content is written back to what it was read from.
    const auto same = wrap_like(*inner, inner->bytes());
    ASSERT_TRUE(same);
    const auto read_back = read_byte_array(*same, budget);
    ASSERT_TRUE(read_back);
    // Compares the content after reading it back, not the compressed bytes, since different
    // deflate streams can hold the same content.
    EXPECT_EQ(Bytes(read_back->bytes().begin(), read_back->bytes().end()), before) << c.what;
  }
  // 65,535 is the largest length that fits the 16-bit prefix; one byte more must be refused, not
  // cut short or wrapped.
  const std::string longest(65'535, 'x');
  EXPECT_EQ(sol::write_utf(longest), utf_of(longest));
  EXPECT_EQ(sol::write_utf("ab"), (Bytes{0x00, 0x02, 'a', 'b'}));
  // The empty string is written as two zero bytes, although a byte array of just these two is not
  // read as a Utf layer.
  EXPECT_EQ(sol::write_utf(""), (Bytes{0x00, 0x00}));
  EXPECT_FALSE(sol::write_utf(std::string(65'536, 'x')));
}

// ------------------------------------------------------------ saves

Bytes save_of(const Bytes& byte_array) {
  ByteWriter w;
  w.str3("ba").raw(amf3_byte_array(byte_array)).u8(0x00);
  // The count 9 includes the space after </a>, so the value has something outside its root
  // element.
  w.str3("x").u8(0x0B).u29(static_cast<std::uint32_t>(9 * 2 + 1)).raw("<a>1</a> ").u8(0x00);
  w.str3("n").u8(0x04).u8(0x07).u8(0x00);
  return test::sol_file(3, w.bytes());
}

TEST(NestedSave, ByteArraysAndXmlValuesOfASaveAreLookedInto) {
  auto doc = decode_sol(save_of(zlib_of(utf_of("Hello"))));
  ASSERT_TRUE(doc) << doc.error().message;
  const InnerValues inner = read_nested(*doc);
  ASSERT_EQ(inner.size(), 2u) << "the number holds nothing";
  EXPECT_EQ(doc->nodes().name(inner[0].first), "ba");
  EXPECT_EQ(layers_of(inner[0].second.get()), "zlib,utf");
  EXPECT_EQ(inner[0].second->text, "Hello");
  EXPECT_EQ(doc->nodes().name(inner[1].first), "x");
  EXPECT_EQ(layers_of(inner[1].second.get()), "xml");
  // The trailing space is still there: text is the value as written, not only the part covered by
  // the tree.
  EXPECT_EQ(inner[1].second->text, "<a>1</a> ");

  // A byte array that only looks like a layer leaves the save as it was.
  auto plain = decode_sol(save_of({0x00, 0x03, 0xFF, 0xFE, 0xFD}));
  ASSERT_TRUE(plain);
  const InnerValues none = read_nested(*plain);
  // A byte array that stays plain has no entry in the result, rather than an entry with a null
  // Inner, so only the XML value is left.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(doc->nodes().name(none[0].first), "x");
}

TEST(NestedSave, TheSavesNodesCountAgainstTheNestedOnes) {
  auto doc = decode_sol(save_of(two_values()));
  ASSERT_TRUE(doc);
  NestedBudget budget;
  budget.nodes = 2 + 2;  // the byte array's two values and the XML's element and text
  EXPECT_EQ(read_nested(*doc, budget).size(), 2u);
  // The byte array comes first and takes two nodes. The one left is too few for the element and
  // its text, so the XML value gets no entry.
  budget.nodes = 3;
  const InnerValues fewer = read_nested(*doc, budget);
  ASSERT_EQ(fewer.size(), 1u) << "the XML stays text";
  EXPECT_EQ(layers_of(fewer[0].second.get()), "amf3");
}

// ------------------------------------------------------------ the corpus

namespace fs = std::filesystem;

// A file that is not there gives nullopt without a failure of its own, so callers must assert
// has_value(). A file that is there but does not decode records a failure here as well.
std::optional<SolDocument> corpus_save(const char* name) {
  const fs::path path = fs::path(TB_CORPUS_DIR) / name;
  if (!fs::is_regular_file(path)) return std::nullopt;
  // Binary mode keeps the bytes exact where text mode would translate line ends.
  std::ifstream in(path, std::ios::binary);
  auto doc = decode_sol(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  EXPECT_TRUE(doc) << name;
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// The pointer is borrowed from values and is valid only as long as they live. Null can mean two
// things: no variable has this name, or the variable has one but nothing was read inside it.
const Inner* inner_named(const SolDocument& doc, const InnerValues& values, std::string_view name) {
  for (const auto& [node, inner] : values) {
    if (doc.nodes().name(node) == name) return inner.get();
  }
  return nullptr;
}

// The text of the first element named `name` that holds text only.
std::string element_text(const XmlTree& tree, std::string_view parent, std::string_view name) {
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    const XmlNode& n = tree.nodes[i];
    // The root is skipped because it has no parent, which also makes the lookup of the parent's
    // name on the next line valid.
    if (n.kind != XmlKind::Element || n.name != name || n.parent == kNoXmlNode) continue;
    if (tree.nodes[n.parent].name != parent) continue;
    const auto children = tree.children(i);
    // A match with other content does not end the search; a later element of the same name and
    // parent may still qualify.
    if (children.size() == 1 && tree.nodes[children[0]].kind == XmlKind::Text) return tree.nodes[children[0]].value;
  }
  return "(none)";
}

struct FortCase {
  const char* save;
  // The size of the content after inflating, not of the stream in the save.
  std::size_t inflated;
  const char* element;
  const char* text;
};

TEST(NestedCorpus, TheFortSavesHoldOneXmlValueInAZlibStream) {
  const FortCase cases[] = {
      {"minerva/Rebuild2_Fort_0.sol", 32'134, "food", "63"},
      {"minerva/rebuild3_fort_11.sol", 250'758, "resource_1", "350"},
  };
  for (const FortCase& c : cases) {
    const auto doc = corpus_save(c.save);
    ASSERT_TRUE(doc.has_value()) << "no corpus at " << TB_CORPUS_DIR;
    const InnerValues values = read_nested(*doc);
    const Inner* xml = inner_named(*doc, values, "xml");
    ASSERT_NE(xml, nullptr) << c.save;
    // The XML is one AMF3 value inside the stream, so it shows up as a child with its own layers
    // and not as a third layer here.
    EXPECT_EQ(layers_of(xml), "zlib,amf3") << c.save;
    EXPECT_EQ(xml->bytes().size(), c.inflated) << c.save;
    ASSERT_TRUE(xml->values);
    ASSERT_EQ(xml->values->variables().size(), 1u);
    EXPECT_EQ(xml->values->node(xml->values->variables()[0]).kind, ValueKind::Xml);
    ASSERT_EQ(xml->children.size(), 1u);
    const Inner& tree = *xml->children[0].second;
    EXPECT_EQ(layers_of(&tree), "xml");
    ASSERT_TRUE(tree.xml);
    EXPECT_EQ(element_text(*tree.xml, "fort", c.element), c.text) << c.save;
    // Every node's value span holds its value as written.
    for (const XmlNode& n : tree.xml->nodes) {
      if (n.kind == XmlKind::Text || n.kind == XmlKind::Attribute) {
        const std::string_view raw = tree.text.substr(n.value_start, n.value_end - n.value_start);
        // Entity references and carriage returns are changed by parsing, for example &amp; becomes
        // &, so only values without either can equal their raw span.
        if (raw.find('&') == std::string_view::npos && raw.find('\r') == std::string_view::npos) {
          ASSERT_EQ(raw, n.value) << c.save;
        }
      }
    }
  }
}

TEST(NestedCorpus, TheDemoSavesHoldHelloWorldCompressedAndNot) {
  struct DemoCase {
    const char* save;
    const char* variable;
    const char* layers;
  };
  const DemoCase cases[] = {
      {"flash-lso/AS3-Demo.sol", "myBA_comp_ZLIB", "zlib,utf"},
      {"flash-lso/AS3-Demo.sol", "myBA_comp_Deflate", "deflate,utf"},
      {"flash-lso/AS3-Demo.sol", "myBA_Deflate", "deflate,utf"},
      {"flash-lso/AS3-Demo.sol", "myBA_LZMA", "(bytes)"},
      {"flash-lso/AS3-Demo.sol", "myXML", "xml"},
      {"flash-lso/AS3-ByteArray-Demo.sol", "myByteArray", "utf"},
  };
  for (const DemoCase& c : cases) {
    const auto doc = corpus_save(c.save);
    ASSERT_TRUE(doc.has_value()) << "no corpus at " << TB_CORPUS_DIR;
    const InnerValues values = read_nested(*doc);
    bool present = false;
    // Checked on its own because inner_named returns null for a missing variable too, and the case
    // expecting "(bytes)" would then pass without testing anything.
    for (const NodeRef v : doc->variables()) present = present || doc->nodes().name(v) == c.variable;
    ASSERT_TRUE(present) << c.save << " " << c.variable;
    const Inner* inner = inner_named(*doc, values, c.variable);
    EXPECT_EQ(layers_of(inner), c.layers) << c.save << " " << c.variable;
    if (inner != nullptr && inner->layers.back() == Layer::Utf) {
      EXPECT_EQ(inner->text, "Hello World!") << c.variable;
    }
  }
}

}  // namespace
}  // namespace tb::sol
