#include "sol/field_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sol/decode.h"
#include "sol/detail/assembly.h"
#include "sol/value_text.h"

namespace tb::sol {
namespace {

constexpr std::string_view kInvalidPath = "请输入有效的字段路径";
constexpr std::string_view kEmptySegment = "字段路径中有空段";
constexpr std::string_view kBadQuote = "路径中的引号或转义无效";
constexpr std::string_view kAmbiguous = "路径匹配多个同名字段，请在目录中选择";

// ---------------------------------------------------------------- parsing

struct ParseCase {
  std::string input;
  // Expected segments (text, index_like), or the expected message.
  std::vector<PathSegment> segments;
  std::string_view message = {};
};

std::string describe(const Result<FieldPath>& r) {
  if (!r) return "error: " + r.error().message;
  std::string out;
  for (const PathSegment& s : *r) out += "<" + s.text + (s.index_like ? ":idx" : "") + ">";
  return out;
}

std::string dotted_names(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += '.';
    out += "n" + std::to_string(i);
  }
  return out;
}

std::vector<PathSegment> name_segments(int count) {
  std::vector<PathSegment> out;
  for (int i = 0; i < count; ++i) out.push_back({"n" + std::to_string(i), false});
  return out;
}

TEST(FieldPathParse, AcceptsAndRefusesAsDocumented) {
  const std::vector<PathSegment> items0 = {{"items", false}, {"0", true}};
  const std::string fmt(kPathFormatMessage);
  const ParseCase cases[] = {
      // Equivalent spellings of one path.
      {"items.0", items0},
      {"items[0]", items0},
      {"$.items[0]", items0},
      {" \t items[0] \n", items0},
      {"\u3000items.0\u2029", items0},  // multi-byte White_Space is trimmed too
      {"$[0]", {{"0", true}}},
      // Quoted names are never index-like; leading zeros are not canonical.
      {"items[\"0\"]", {{"items", false}, {"0", false}}},
      {"items[01]", {{"items", false}, {"01", false}}},
      {"x.007", {{"x", false}, {"007", false}}},
      {"x.10", {{"x", false}, {"10", true}}},
      {"x[123456789012345678901234567890]", {{"x", false}, {"123456789012345678901234567890", true}}},
      {"[\"\"]", {{"", false}}},
      {"a[0][1].b", {{"a", false}, {"0", true}, {"1", true}, {"b", false}}},
      {"带点[\"带点.的名称\"].金币", {{"带点", false}, {"带点.的名称", false}, {"金币", false}}},
      // "$" is a root marker only at the very start.
      {"$x.$", {{"$x", false}, {"$", false}}},
      {"$.$", {{"$", false}}},
      // JSON escapes in quoted names.
      {R"(["a\"b"])", {{"a\"b", false}}},
      {R"(["a\\"])", {{"a\\", false}}},
      {R"(["\/\b\f\n\r\t"])", {{"/\b\f\n\r\t", false}}},
      {R"(["\u0041\u00e9\u4E2D"])", {{"Aé中", false}}},
      {R"(["\ud83d\ude00"])", {{"\U0001F600", false}}},
      {R"(["\u0000"])", {{std::string(1, '\0'), false}}},
      {"[\"a]b.c d\"]", {{"a]b.c d", false}}},
      {dotted_names(64), name_segments(64)},
      // Empty segments.
      {"a.", {}, kEmptySegment},
      {"a.[0]", {}, kEmptySegment},
      {"$.a.", {}, kEmptySegment},
      // Format errors.
      {"a..b", {}, fmt},
      {".a", {}, fmt},
      {"a]", {}, fmt},
      {"[]", {}, fmt},
      {"[x]", {}, fmt},
      {"[1x]", {}, fmt},
      {"[0", {}, fmt},
      {"a[", {}, fmt},
      {"[\"a", {}, fmt},
      {"[\"a\"", {}, fmt},
      {"[\"a\"x]", {}, fmt},
      {R"(["a\"])", {}, fmt},  // the escaped quote does not close the name
      {"a b", {}, fmt},
      {"a\u3000b", {}, fmt},  // a multi-byte White_Space character ends a name
      {"a\u00A0b", {}, fmt},
      {"[0]x", {}, fmt},
      {"a\\b", {}, fmt},
      {"a\"b", {}, fmt},
      {"$..a", {}, fmt},
      {"a\xFF", {}, fmt},  // not UTF-8
      // Invalid JSON string literals.
      {R"(["a\q"])", {}, kBadQuote},
      {R"(["\x41"])", {}, kBadQuote},
      {R"(["\u12"])", {}, kBadQuote},
      {R"(["\u12G4"])", {}, kBadQuote},
      {R"(["\ud83d"])", {}, kBadQuote},         // lone high surrogate
      {R"(["\ude00"])", {}, kBadQuote},         // lone low surrogate
      {R"(["\ud83d\u0041"])", {}, kBadQuote},   // high surrogate without its low half
      {R"(["\ud83dx"])", {}, kBadQuote},
      {"[\"a\tb\"]", {}, kBadQuote},            // raw control character
      {"[\"a\x1F\"]", {}, kBadQuote},
      {R"(["a\q"x])", {}, kBadQuote},           // the literal is judged before the "]"
      // Nothing to parse.
      {"", {}, kInvalidPath},
      {" \u3000 ", {}, kInvalidPath},
      {"$", {}, kInvalidPath},
      {" $ ", {}, kInvalidPath},
      {"$.", {}, kInvalidPath},
      {dotted_names(65), {}, kInvalidPath},
      {"$." + dotted_names(65), {}, kInvalidPath},
      // A syntax error anywhere wins over the segment count.
      {dotted_names(70) + ".", {}, kEmptySegment},
  };
  for (const ParseCase& c : cases) {
    Result<FieldPath> r = parse_field_path(c.input);
    if (c.message.empty()) {
      ASSERT_TRUE(r.has_value()) << c.input << " -> " << describe(r);
      EXPECT_EQ(*r, c.segments) << c.input << " -> " << describe(r);
    } else {
      ASSERT_FALSE(r.has_value()) << c.input << " -> " << describe(r);
      EXPECT_EQ(r.error().message, c.message) << c.input;
    }
  }
}

TEST(FieldPathParse, FormatMessageIsExact) {
  EXPECT_EQ(kPathFormatMessage, "路径格式不正确，例如 progress.gold、items[0] 或 [\"带点.的名称\"]");
  Result<FieldPath> r = parse_field_path("[x]");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, kPathFormatMessage);
}

// ------------------------------------------------------ JSON string literals

TEST(JsonString, DecodesOnlyRfc8259Literals) {
  struct Case {
    std::string literal;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00FF\u00ff")", "\u00FF\u00FF"},
      {R"("\uD834\uDD1E")", "\U0001D11E"},
      {"\"\x7F中\"", "\x7F中"},
      {R"("a)", std::nullopt},                 // no closing quote
      {R"("a"b")", std::nullopt},              // text after the closing quote
      {"a\"", std::nullopt},                   // no opening quote
      {"\"", std::nullopt},
      {R"("\")", std::nullopt},                // escape runs into the end
      {R"("\a")", std::nullopt},
      {R"("\U0041")", std::nullopt},           // escapes are case-sensitive
      {R"("\u004")", std::nullopt},
      {R"("\uDC00\uD800")", std::nullopt},     // pair in the wrong order
      {R"("\uD800\uD800")", std::nullopt},
      {R"("\uD800\")", std::nullopt},
      {"\"\n\"", std::nullopt},
      {std::string("\"\0\"", 3), std::nullopt},
      {"\"\xC3\"", std::nullopt},              // truncated UTF-8
      {"\"\xED\xA0\x80\"", std::nullopt},      // UTF-8 encoded surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_json_string(c.literal), c.text) << c.literal;
  }
}

TEST(JsonString, WritesShortestEscapesAndCopiesTheRest) {
  struct Case {
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a.b", R"("a.b")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0B\x1F", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7F带\U0001F600\u2028", "\"\x7F带\U0001F600\u2028\""},
  };
  for (const Case& c : cases) {
    std::string out = "prefix";
    append_json_string(c.text, out);
    EXPECT_EQ(out, "prefix" + c.literal);
  }
}

// Stretches without escapes are passed over eight bytes at a time: an escape
// at any offset of such a word is still found, and bytes that differ from
// '"', '\\' or a control character only in their high bit (UTF-8's ¢ C2 A2,
// ß C3 9F, U+0700 DC 80) are copied.
TEST(JsonString, EscapesAtEveryOffsetOfAWord) {
  const std::string plain = "ab¢ßcd\u0700efgh¢ß\u0700ijkl";
  const std::pair<char, std::string_view> specials[] = {
      {'"', R"(\")"}, {'\\', R"(\\)"}, {'\n', R"(\n)"}, {'\x01', R"(\u0001)"}, {'\x1f', R"(\u001f)"}};
  for (const auto& [special, escaped] : specials) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      std::string text = plain;
      text.insert(at, 1, special);
      std::string out;
      append_json_string(text, out);
      EXPECT_EQ(out, "\"" + plain.substr(0, at) + std::string(escaped) + plain.substr(at) + "\"")
          << static_cast<int>(special) << " at " << at;
    }
  }
  std::string out;
  append_json_string(plain, out);
  EXPECT_EQ(out, "\"" + plain + "\"");
}

TEST(JsonString, EveryAsciiCharacterRoundTrips) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "é中\U0001F600";
  std::string literal;
  append_json_string(all, literal);
  EXPECT_EQ(decode_json_string(literal), all);
}

// ----------------------------------------------- hand-built documents

// Builds a document node by node in pre-order; names must outlive the document.
class DocBuilder {
 public:
  explicit DocBuilder(AmfVersion version = AmfVersion::Amf0) : version_(version) {}

  NodeRef add(std::optional<NodeRef> parent, std::string_view name, FieldRole role, ValueKind kind,
              bool container = false) {
    SolValue v;
    v.parent = parent ? *parent : kNoNode;
    v.name = name;
    v.name_is_plain = is_plain_path_name(name);
    v.role = role;
    v.kind = kind;
    v.amf = version_;
    v.has_children = container;
    const auto index = static_cast<NodeRef>(nodes_.size());
    if (parent) {
      v.amf = nodes_[*parent].avm_plus ? AmfVersion::Amf3 : nodes_[*parent].amf;
      kids_[*parent].push_back(index);
    } else {
      variables_.push_back(index);
    }
    nodes_.push_back(v);
    kids_.emplace_back();
    return index;
  }
  NodeRef var(std::string_view name, ValueKind kind, bool container = false) {
    return add(std::nullopt, name, FieldRole::TopLevel, kind, container);
  }
  NodeRef member(NodeRef parent, std::string_view name, ValueKind kind = ValueKind::Number,
                 bool container = false) {
    return add(parent, name, FieldRole::NamedMember, kind, container);
  }
  NodeRef element(NodeRef parent, std::string_view name, ValueKind kind = ValueKind::Number) {
    return add(parent, name, FieldRole::DenseElement, kind);
  }
  SolValue& node(NodeRef i) { return nodes_[i]; }

  SolDocument finish() {
    using detail::DocumentAssembly;
    SolDocument doc;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      nodes_[i].children_begin = DocumentAssembly::add_children(doc, kids_[i]);
      nodes_[i].children_count = static_cast<std::uint32_t>(kids_[i].size());
    }
    DocumentAssembly::set_nodes(doc, nodes_);
    DocumentAssembly::set_variables(doc, std::move(variables_));
    DocumentAssembly::set_amf_version(doc, version_);
    return doc;
  }

 private:
  AmfVersion version_;
  std::vector<NodeRef> variables_;
  std::vector<SolValue> nodes_;  // packed into the document by finish()
  std::vector<std::vector<NodeRef>> kids_;
};

std::optional<NodeIndex> found(const ChildLookup& r) {
  if (auto* n = std::get_if<NodeIndex>(&r)) return *n;
  return std::nullopt;
}

// ---------------------------------------------------------------- formatting

TEST(FieldPathFormat, WritesEachRoleAndNameAsDocumented) {
  DocBuilder b;
  const NodeRef score = b.var("score", ValueKind::Array, true);
  b.node(score).has_count_field = true;
  const NodeRef dense3 = b.element(score, "3");
  const NodeRef dotted = b.member(score, "a.b");
  const NodeRef numeric = b.member(score, "12");
  const NodeRef vec = b.var("vec", ValueKind::Vector, true);
  const NodeRef item0 = b.add(vec, "0", FieldRole::VectorItem, ValueKind::Integer);
  const NodeRef dict = b.var("d", ValueKind::Dictionary, true);
  const NodeRef entry0 = b.add(dict, "0", FieldRole::FixedMember, ValueKind::KeyValuePair, true);
  const NodeRef key = b.add(entry0, "key", FieldRole::FixedMember, ValueKind::String);
  const NodeRef dollar = b.var("$", ValueKind::Null);
  const NodeRef tab = b.var("a\tb", ValueKind::Null);
  const NodeRef chinese = b.var("带点.的名称", ValueKind::Object, true);
  const NodeRef gold = b.member(chinese, "gold");
  const NodeRef empty = b.member(chinese, "");
  const NodeRef digits_var = b.var("007", ValueKind::Null);
  const NodeRef ideographic = b.member(chinese, "a\u3000b");
  const NodeRef controls = b.member(chinese, std::string_view("\"\\\x01\x7F\0", 5));
  const NodeRef dollar_member = b.member(chinese, "$x");
  const SolDocument doc = b.finish();

  struct Case {
    NodeRef node;
    std::string path;
  };
  const Case cases[] = {
      {score, "score"},
      {dense3, "score[3]"},
      {dotted, R"(score["a.b"])"},
      {numeric, R"(score["12"])"},
      {item0, R"(vec["0"])"},
      {entry0, R"(d["0"])"},
      {key, R"(d["0"].key)"},
      {dollar, R"(["$"])"},
      {tab, R"(["a\tb"])"},
      {gold, R"(["带点.的名称"].gold)"},
      {empty, R"(["带点.的名称"][""])"},
      {digits_var, R"(["007"])"},
      {ideographic, "[\"带点.的名称\"][\"a\u3000b\"]"},
      {controls, "[\"带点.的名称\"][\"\\\"\\\\\\u0001\x7F\\u0000\"]"},
      {dollar_member, R"(["带点.的名称"].$x)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_field_path(doc, c.node), c.path);
    // The path leads back to the node.
    EXPECT_EQ(find_node_by_path(doc, c.path), std::optional<NodeIndex>(c.node)) << c.path;
  }
}

TEST(FieldPathFormat, AppendsAfterExistingText) {
  DocBuilder b;
  const NodeRef obj = b.var("obj", ValueKind::Object, true);
  const NodeRef x = b.member(obj, "x");
  const SolDocument doc = b.finish();
  std::string out = "row: ";
  append_field_path(doc, x, out);
  EXPECT_EQ(out, "row: obj.x");
}

TEST(FieldPathFormat, DeepChainsAreWrittenWhole) {
  // Deeper than any decoded save may be, to cover the chain that does not fit
  // in the formatter's local buffer.
  DocBuilder b;
  NodeRef current = b.var("root", ValueKind::Object, true);
  std::string expected = "root";
  for (int i = 0; i < 100; ++i) {
    current = b.member(current, "m", ValueKind::Object, true);
    expected += ".m";
  }
  const SolDocument doc = b.finish();
  EXPECT_EQ(format_field_path(doc, current), expected);
}

TEST(FieldPathFormat, BoundedPathsAreExactPrefixes) {
  // A long name shared by many nodes must not be copied whole when only a
  // prefix of the path is wanted; the prefix must still be the real path's.
  DocBuilder b;
  const std::string plain_name(5000, 'b');
  const std::string quoted_name = "x\t" + std::string(3000, 'c') + "带点.名";
  const NodeRef obj = b.var("o", ValueKind::Object, true);
  const NodeRef plain = b.member(obj, plain_name);
  const NodeRef quoted = b.member(obj, quoted_name);
  const SolDocument doc = b.finish();
  for (NodeRef node : {plain, quoted}) {
    const std::string full = format_field_path(doc, node);
    for (std::size_t max : {0u, 1u, 2u, 3u, 7u, 100u, 1024u, 4096u, 100000u}) {
      std::string out = "x";
      append_field_path(doc, node, out, max);
      EXPECT_EQ(out, "x" + full.substr(0, std::min(max, full.size()))) << max;
    }
  }
  // A cut never splits a UTF-8 sequence.
  DocBuilder c;
  c.var("带带带", ValueKind::Number);
  const SolDocument wide = c.finish();
  std::string out;
  append_field_path(wide, 0, out, 4);
  EXPECT_EQ(out, "带");
}

// ------------------------------------------------------------------ lookup

TEST(FieldPathLookup, BracketNumberAndQuotedNameChooseInArraysOnly) {
  DocBuilder b(AmfVersion::Amf3);
  // An AMF3 array lists its associative members before its dense elements.
  const NodeRef items = b.var("items", ValueKind::Array, true);
  b.node(items).has_count_field = true;
  const NodeRef assoc0 = b.member(items, "0");
  const NodeRef dense0 = b.element(items, "0");
  const NodeRef dense1 = b.element(items, "1");
  // An ECMA array has named members only and no count field.
  const NodeRef ecma = b.var("ecma", ValueKind::Array, true);
  const NodeRef ecma0 = b.member(ecma, "0");
  const NodeRef ecma1 = b.member(ecma, "1");
  // A member with a leading zero is reached only by a non-index-like segment.
  const NodeRef lead = b.member(items, "01");
  const SolDocument doc = b.finish();

  EXPECT_EQ(format_field_path(doc, dense0), "items[0]");
  EXPECT_EQ(format_field_path(doc, assoc0), R"(items["0"])");
  EXPECT_EQ(find_node_by_path(doc, "items[0]"), dense0);
  EXPECT_EQ(find_node_by_path(doc, "items.0"), dense0);
  EXPECT_EQ(find_node_by_path(doc, R"(items["0"])"), assoc0);
  EXPECT_EQ(find_node_by_path(doc, "items[1]"), dense1);
  EXPECT_EQ(find_node_by_path(doc, R"(items["1"])"), std::nullopt);
  EXPECT_EQ(find_node_by_path(doc, "items[01]"), lead);
  EXPECT_EQ(find_node_by_path(doc, "ecma[0]"), ecma0);
  EXPECT_EQ(find_node_by_path(doc, R"(ecma["1"])"), ecma1);
  EXPECT_EQ(find_node_by_path(doc, "ecma.1"), ecma1);
  EXPECT_EQ(find_node_by_path(doc, "ecma[2]"), std::nullopt);
  // At the top level only the name counts.
  EXPECT_EQ(find_node_by_path(doc, R"(["items"])"), items);
  EXPECT_EQ(find_node_by_path(doc, "items[0].x"), std::nullopt);  // a number has no children
  EXPECT_EQ(find_node_by_path(doc, "items[x"), std::nullopt);     // syntax error
}

TEST(FieldPathLookup, DuplicateNamesAreAmbiguous) {
  DocBuilder b;
  const NodeRef obj = b.var("obj", ValueKind::Object, true);
  const NodeRef first = b.member(obj, "x", ValueKind::Object, true);
  b.member(obj, "y");
  b.member(obj, "x");
  b.member(first, "deep");
  b.var("twice", ValueKind::Null);
  b.var("twice", ValueKind::Null);
  const SolDocument doc = b.finish();

  const ChildLookup lookup = find_child(doc, obj, PathSegment{"x", false});
  ASSERT_TRUE(std::holds_alternative<SolError>(lookup));
  EXPECT_EQ(std::get<SolError>(lookup).message, kAmbiguous);
  EXPECT_EQ(find_node_by_path(doc, "obj.x"), std::nullopt);
  EXPECT_EQ(find_node_by_path(doc, "obj.x.deep"), std::nullopt);
  EXPECT_EQ(find_node_by_path(doc, "twice"), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<SolError>(find_child(doc, std::nullopt, PathSegment{"twice", false})));

  Result<InsertPoint> point = resolve_insert_point(doc, std::nullopt, *parse_field_path("obj.x.y"));
  ASSERT_FALSE(point.has_value());
  EXPECT_EQ(point.error().message, kAmbiguous);
}

TEST(FieldPathLookup, FindChildReportsNotFound) {
  DocBuilder b;
  const NodeRef num = b.var("n", ValueKind::Number);
  const NodeRef obj = b.var("o", ValueKind::Object, true);
  const SolDocument doc = b.finish();
  EXPECT_TRUE(std::holds_alternative<ChildNotFound>(find_child(doc, num, PathSegment{"x", false})));
  EXPECT_TRUE(std::holds_alternative<ChildNotFound>(find_child(doc, obj, PathSegment{"x", false})));
  EXPECT_EQ(found(find_child(doc, std::nullopt, PathSegment{"o", false})), obj);
}

// ------------------------------------------------------------ insert points

TEST(FieldPathInsertPoint, ResolvesAndRefusesAsDocumented) {
  DocBuilder b;
  const NodeRef score = b.var("score", ValueKind::Number);
  const NodeRef obj = b.var("obj", ValueKind::Object, true);
  const NodeRef inner = b.member(obj, "inner", ValueKind::Object, true);
  const NodeRef switched = b.var("amf3", ValueKind::Object, true);
  b.node(switched).avm_plus = true;  // behind the AMF0 switch marker: amf stays 0
  const NodeRef nested = b.member(switched, "nested", ValueKind::Object, true);
  const SolDocument doc = b.finish();
  ASSERT_EQ(doc.nodes()[nested].amf, AmfVersion::Amf3);

  struct Case {
    std::optional<NodeIndex> start;
    std::string path;
    std::optional<NodeIndex> parent;  // expected insert point ...
    std::uint64_t consumed = 0;
    AmfVersion amf = AmfVersion::Amf0;
    std::string_view message = {};    // ... or this message
  };
  const Case cases[] = {
      {std::nullopt, "newvar.a.b", std::nullopt, 0, AmfVersion::Amf0},
      {std::nullopt, "obj.gold", obj, 1, AmfVersion::Amf0},
      {std::nullopt, "obj.inner.a.b", inner, 2, AmfVersion::Amf0},
      {std::nullopt, "amf3.x", switched, 1, AmfVersion::Amf3},
      {std::nullopt, "amf3.nested.x", nested, 2, AmfVersion::Amf3},
      {obj, "inner.x", inner, 1, AmfVersion::Amf0},    // relative to a directory
      {obj, "obj.x", obj, 0, AmfVersion::Amf0},        // names below the directory only
      {score, "x", score, 0, AmfVersion::Amf0},        // the add operation refuses it later
      {std::nullopt, "score.extra", {}, 0, {}, "路径经过一个无法容纳子字段的变量"},
      {std::nullopt, "score.extra.more", {}, 0, {}, "路径经过一个无法容纳子字段的变量"},
      {std::nullopt, "score", {}, 0, {}, "这个路径已经有变量"},
      {std::nullopt, "obj.inner", {}, 0, {}, "这个路径已经有变量"},
      {obj, "inner", {}, 0, {}, "这个路径已经有变量"},
  };
  for (const Case& c : cases) {
    Result<FieldPath> path = parse_field_path(c.path);
    ASSERT_TRUE(path.has_value()) << c.path;
    Result<InsertPoint> r = resolve_insert_point(doc, c.start, *path);
    if (c.message.empty()) {
      ASSERT_TRUE(r.has_value()) << c.path << ": " << r.error().message;
      EXPECT_EQ(r->parent, c.parent) << c.path;
      EXPECT_EQ(r->consumed, c.consumed) << c.path;
      EXPECT_EQ(r->amf, c.amf) << c.path;
    } else {
      ASSERT_FALSE(r.has_value()) << c.path;
      EXPECT_EQ(r.error().message, c.message) << c.path;
    }
  }

  Result<InsertPoint> none = resolve_insert_point(doc, std::nullopt, FieldPath{});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "请输入字段路径");
}

TEST(FieldPathInsertPoint, TopLevelTakesTheDocumentVersion) {
  DocBuilder b(AmfVersion::Amf3);
  const NodeRef obj = b.var("obj", ValueKind::Object, true);
  const SolDocument doc = b.finish();
  Result<InsertPoint> top = resolve_insert_point(doc, std::nullopt, *parse_field_path("fresh"));
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->parent, std::nullopt);
  EXPECT_EQ(top->amf, AmfVersion::Amf3);
  Result<InsertPoint> below = resolve_insert_point(doc, std::nullopt, *parse_field_path("obj.fresh"));
  ASSERT_TRUE(below.has_value());
  EXPECT_EQ(below->parent, std::optional<NodeIndex>(obj));
  EXPECT_EQ(below->amf, AmfVersion::Amf3);
}

// -------------------------------------------------------- decoded saves

// A whole save around `body` (the variables), root name "t".
Bytes save(std::uint8_t version, std::string_view body) {
  std::string file("\x00\xBF", 2);
  const std::size_t length = 4 + 10 + 2 + 1 + 4 + body.size();
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>((length >> shift) & 0xFF));
  file.append("TCSO\x00\x04\x00\x00\x00\x00", 10);
  file.append("\x00\x01t\x00\x00\x00", 6);
  file.push_back(static_cast<char>(version));
  file.append(body);
  return Bytes(file.begin(), file.end());
}

SolDocument decode_or_fail(Bytes bytes) {
  Result<SolDocument> doc = decode_sol(std::move(bytes));
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return doc ? std::move(*doc) : SolDocument{};
}

using namespace std::string_view_literals;

TEST(FieldPathDecoded, Amf3ArrayElementAndMemberNamedZero) {
  // items = AMF3 array: associative member "0" = 7, then dense elements 1, 2.
  const SolDocument doc = decode_or_fail(save(3,
      "\x0B" "items"            // name
      "\x09\x05"                // array, 2 dense elements
      "\x03" "0" "\x04\x07"     // member "0" = integer 7
      "\x01"                    // end of the associative part
      "\x04\x01" "\x04\x02"     // dense elements
      "\x00"sv));
  ASSERT_EQ(doc.nodes().size(), 4u);
  const std::optional<NodeIndex> dense = find_node_by_path(doc, "items[0]");
  const std::optional<NodeIndex> member = find_node_by_path(doc, R"(items["0"])");
  ASSERT_TRUE(dense && member);
  EXPECT_EQ(doc.nodes()[*dense].role, FieldRole::DenseElement);
  EXPECT_EQ(std::get<std::int64_t>(doc.nodes()[*dense].payload), 1);
  EXPECT_EQ(doc.nodes()[*member].role, FieldRole::NamedMember);
  EXPECT_EQ(std::get<std::int64_t>(doc.nodes()[*member].payload), 7);
  EXPECT_EQ(format_field_path(doc, *dense), "items[0]");
  EXPECT_EQ(format_field_path(doc, *member), R"(items["0"])");
  EXPECT_EQ(format_field_path(doc, 3), "items[1]");
}

TEST(FieldPathDecoded, EcmaArrayMembersAreFoundByIndexLikeNames) {
  // items = AMF0 ECMA array with members "0" = 1.0 and "1" = true.
  const SolDocument doc = decode_or_fail(save(0,
      "\x00\x05" "items"
      "\x08\x00\x00\x00\x02"
      "\x00\x01" "0" "\x00\x3F\xF0\x00\x00\x00\x00\x00\x00"
      "\x00\x01" "1" "\x01\x01"
      "\x00\x00\x09"
      "\x00"sv));
  ASSERT_EQ(doc.nodes().size(), 3u);
  EXPECT_EQ(find_node_by_path(doc, "items[0]"), std::optional<NodeIndex>(1));
  EXPECT_EQ(find_node_by_path(doc, "items.1"), std::optional<NodeIndex>(2));
  EXPECT_EQ(find_node_by_path(doc, R"(items["1"])"), std::optional<NodeIndex>(2));
  EXPECT_EQ(format_field_path(doc, 1), R"(items["0"])");
}

TEST(FieldPathDecoded, DuplicateAmf0MembersAreAmbiguous) {
  // obj = AMF0 object {x: {}, x: null}.
  const SolDocument doc = decode_or_fail(save(0,
      "\x00\x03" "obj"
      "\x03"
      "\x00\x01" "x" "\x03\x00\x00\x09"
      "\x00\x01" "x" "\x05"
      "\x00\x00\x09"
      "\x00"sv));
  ASSERT_EQ(doc.nodes().size(), 3u);
  EXPECT_EQ(find_node_by_path(doc, "obj"), std::optional<NodeIndex>(0));
  EXPECT_EQ(find_node_by_path(doc, "obj.x"), std::nullopt);
  Result<InsertPoint> point = resolve_insert_point(doc, std::nullopt, *parse_field_path("obj.x.y"));
  ASSERT_FALSE(point.has_value());
  EXPECT_EQ(point.error().message, kAmbiguous);
}

// "[#N]" after a segment picks the N-th of the fields that share its name;
// a path without it keeps the window's answer.
TEST(FieldPathDecoded, AnOccurrenceNamesOneOfTheFieldsThatShareAName) {
  // obj = AMF0 object {x: {}, x: null}.
  const SolDocument doc = decode_or_fail(save(0,
      "\x00\x03" "obj"
      "\x03"
      "\x00\x01" "x" "\x03\x00\x00\x09"
      "\x00\x01" "x" "\x05"
      "\x00\x00\x09"
      "\x00"sv));
  struct Case {
    std::string path;
    std::optional<NodeIndex> node;
  };
  const Case cases[] = {
      {"obj.x[#1]", 1}, {"obj.x[#2]", 2}, {"obj.x[#3]", std::nullopt}, {"obj[#1].x[#2]", 2},
      {"obj[#2]", std::nullopt}, {"obj.x", std::nullopt}, {R"(obj["x"][#2])", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(find_node_by_path(doc, c.path), c.node) << c.path;
  const Result<FieldPath> parsed = parse_field_path("obj.x[#12].y");
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[1].occurrence, 12u);
  EXPECT_EQ((*parsed)[2].occurrence, 0u);
  for (const std::string bad : {"a[#0]", "a[#]", "a[#01]", "a[#x]", "a[#1", "[#1]", "a[#1][#2]", "a.[#1]"}) {
    const Result<FieldPath> refused = parse_field_path(bad);
    EXPECT_FALSE(refused.has_value()) << bad;
  }
}

TEST(FieldPathDecoded, FieldsBehindTheSwitchMarkerAreAmf3) {
  // o = AMF0 switch to an anonymous dynamic AMF3 object with no members;
  // n = AMF0 number.
  const SolDocument doc = decode_or_fail(save(0,
      "\x00\x01" "o" "\x11\x0A\x0B\x01\x01" "\x00"
      "\x00\x01" "n" "\x00\x00\x00\x00\x00\x00\x00\x00\x00" "\x00"sv));
  ASSERT_EQ(doc.nodes().size(), 2u);
  ASSERT_TRUE(doc.nodes()[0].avm_plus);
  Result<InsertPoint> inside = resolve_insert_point(doc, std::nullopt, *parse_field_path("o.x"));
  ASSERT_TRUE(inside.has_value()) << inside.error().message;
  EXPECT_EQ(inside->parent, std::optional<NodeIndex>(0));
  EXPECT_EQ(inside->consumed, 1u);
  EXPECT_EQ(inside->amf, AmfVersion::Amf3);
  Result<InsertPoint> top = resolve_insert_point(doc, std::nullopt, *parse_field_path("fresh"));
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->amf, AmfVersion::Amf0);
  Result<InsertPoint> through = resolve_insert_point(doc, std::nullopt, *parse_field_path("n.x"));
  ASSERT_FALSE(through.has_value());
  EXPECT_EQ(through.error().message, "路径经过一个无法容纳子字段的变量");
}

// Whether some node on the way from the top level to `node` shares its
// segment with a sibling, so that its path cannot single it out.
bool has_ambiguous_segment(const SolDocument& doc, NodeIndex node) {
  for (NodeIndex n = node;;) {
    const SolValue& v = doc.nodes()[n];
    std::span<const NodeRef> siblings = v.has_parent() ? doc.children(v.parent) : doc.variables();
    const bool by_role = v.has_parent() && doc.nodes()[v.parent].has_count_field;
    for (NodeRef s : siblings) {
      if (s == n || doc.nodes()[s].name != v.name) continue;
      if (by_role && (doc.nodes()[s].role == FieldRole::DenseElement) != (v.role == FieldRole::DenseElement)) {
        continue;
      }
      return true;
    }
    if (!v.has_parent()) return false;
    n = v.parent;
  }
}

TEST(FieldPathCorpus, EveryPathLeadsBackToItsNode) {
  std::size_t files = 0;
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TB_CORPUS_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sol") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Result<SolDocument> doc = decode_sol(std::move(bytes));
    if (!doc) continue;
    ++files;
    for (NodeIndex i = 0; i < doc->nodes().size(); ++i) {
      const std::string path = format_field_path(*doc, i);
      const std::optional<NodeIndex> back = find_node_by_path(*doc, path);
      if (has_ambiguous_segment(*doc, i)) {
        EXPECT_EQ(back, std::nullopt) << entry.path() << " " << path;
      } else {
        EXPECT_EQ(back, std::optional<NodeIndex>(i)) << entry.path() << " " << path;
        ++checked;
      }
    }
  }
  EXPECT_GT(files, 50u);
  EXPECT_GT(checked, 10000u);
}

// ------------------------------------------------------------------- rows

TEST(FieldRow, ShowsPathTypeAndCutValue) {
  DocBuilder b;
  const NodeRef obj = b.var("obj", ValueKind::Object, true);
  const NodeRef text = b.member(obj, "long name", ValueKind::String);
  b.node(text).payload = std::string_view("带点的名称abc");
  const NodeRef num = b.member(obj, "n", ValueKind::Number);
  b.node(num).payload = 2.5;
  const SolDocument doc = b.finish();

  const FieldRow row = make_field_row(doc, text, 3);
  EXPECT_EQ(row.node, text);
  EXPECT_EQ(row.path_text, R"(obj["long name"])");
  EXPECT_EQ(row.type_text, "字符串");
  EXPECT_EQ(row.value_text, "带点的…");

  const FieldRow container = make_field_row(doc, obj, kListTextLimit);
  EXPECT_EQ(container.path_text, "obj");
  EXPECT_EQ(container.type_text, "对象");
  EXPECT_EQ(container.value_text, "2 项");

  EXPECT_EQ(make_field_row(doc, num, kListTextLimit).value_text, "2.5");
}

}  // namespace
}  // namespace tb::sol
