// XML texts read as trees: what is well-formed, what is refused, and the
// spans every node records.
#include "sol/xml_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace tb::sol {
namespace {

// Well above what the small texts need, so a refusal in the tables comes from the XML itself and
// not from a limit.
constexpr std::uint64_t kNodes = 1000;
constexpr std::uint32_t kDepth = 64;

// The tree as one line: kind letter, name, "=value", children in brackets.
std::string shape(const XmlTree& tree, std::uint32_t i) {
  // Indexed by the numeric value of XmlKind, so the letters must follow the order of the
  // enumeration. Reordering it would mislabel nodes, and an additional kind would need a letter
  // here.
  static constexpr char kLetters[] = {'E', 'A', 'T', 'C', '!', '?', 'D'};
  const XmlNode& n = tree.nodes[i];
  std::string out(1, kLetters[static_cast<int>(n.kind)]);
  out += n.name;
  if (n.kind != XmlKind::Element) out += "=" + n.value;
  const auto children = tree.children(i);
  if (!children.empty()) {
    out += "[";
    // Attributes count as children and come before the content, so <a k="1">t</a> becomes Ea[Ak=1
    // T=t].
    for (std::size_t k = 0; k < children.size(); ++k) out += (k ? " " : "") + shape(tree, children[k]);
    out += "]";
  }
  return out;
}

// Joins the top-level nodes with spaces, including comments, instructions and the doctype beside
// the root element. White space between them yields no node.
std::string shape_of(std::string_view text) {
  const auto tree = read_xml(text, kNodes, kDepth);
  if (!tree) return "(text)";
  std::string out;
  for (const std::uint32_t i : tree->top_level()) out += (out.empty() ? "" : " ") + shape(*tree, i);
  return out;
}

struct XmlCase {
  const char* text;
  const char* shape;  // "(text)": not read as a tree
};

TEST(XmlTree, WellFormedTextsAreTreesAndTheRestStaysText) {
  // References are decoded in text and attribute values but stay literal in CDATA. A line break in
  // an attribute becomes a space, and CR LF in text becomes LF. Acceptance is narrower than
  // well-formedness: a doctype that declares an entity is refused even if the entity is never
  // used.
  const XmlCase cases[] = {
      {"<a/>", "Ea"},
      {"<a></a>", "Ea"},
      {"<fort><food>63</food><score colinId=\"41\" score=\"-1\"/></fort>",
       "Efort[Efood[T=63] Escore[AcolinId=41 Ascore=-1]]"},
      {"<?xml version=\"1.0\"?>\n<!-- c --><a x='&lt;&#65;&#x42;' y=\"&quot;&apos;\">t&amp;<![CDATA[<r>&amp;]]><?pi d?></a>",
       "?xml=version=\"1.0\" != c  Ea[Ax=<AB Ay=\"' T=t& C=<r>&amp; ?pi=d]"},
      {"<a>\n  <b>x</b>\n</a>", "Ea[T=\n   Eb[T=x] T=\n]"},
      {"<a>line\r\nend</a>", "Ea[T=line\nend]"},
      {"<a x='1\n2'/>", "Ea[Ax=1 2]"},
      {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", "D=<!DOCTYPE a SYSTEM \"a.dtd\"> Ea"},
      {"<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a/>", "D=<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]> Ea"},
      {"<a>&#x4E2D;文</a>", "Ea[T=中文]"},
      {"<a/><!-- after -->  ", "Ea != after "},
      {"<a >x</a >", "Ea[T=x]"},
      // Refused.
      {"", "(text)"},
      {"plain text", "(text)"},
      {"<a>", "(text)"},
      {"<a></b>", "(text)"},
      {"<a><b></a></b>", "(text)"},
      {"<a/><b/>", "(text)"},
      {"<a/>tail", "(text)"},
      {"<a x='1' x='2'/>", "(text)"},
      {"<a x=1/>", "(text)"},
      {"<a x='1'y='2'/>", "(text)"},
      {"<a x='<'/>", "(text)"},
      {"<a>&unknown;</a>", "(text)"},
      {"<a>&amp</a>", "(text)"},
      {"<a>&#0;</a>", "(text)"},
      {"<a>&#xD800;</a>", "(text)"},
      {"<a>&#x110000;</a>", "(text)"},
      {"<a>]]></a>", "(text)"},
      {"<a><!-- a -- b --></a>", "(text)"},
      {"<a><![CDATA[x</a>", "(text)"},
      {"<a><?xml version='1.0'?></a>", "(text)"},
      {"<a><!ELEMENT b></a>", "(text)"},
      {"<1a/>", "(text)"},
      {"<a>\x01</a>", "(text)"},
      {"<a>\xFF</a>", "(text)"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "(text)"},
      {"<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", "(text)"},
      {"<!DOCTYPE a><!DOCTYPE a><a/>", "(text)"},
      {"<a/><!DOCTYPE a>", "(text)"},
  };
  for (const XmlCase& c : cases) EXPECT_EQ(shape_of(c.text), c.shape) << c.text;
}

TEST(XmlTree, SpansNameWhatEachNodeOccupies) {
  const std::string text = "<a k=\"v&amp;w\"><b>t</b><![CDATA[c]]><!--m--></a>";
  const auto tree = read_xml(text, kNodes, kDepth);
  ASSERT_TRUE(tree);
  // Spans are half-open byte offsets into the source text, so the length is simply the difference.
  const auto span = [&](std::uint32_t from, std::uint32_t to) { return text.substr(from, to - from); };
  struct SpanCase {
    XmlKind kind;
    const char* whole;
    const char* raw;
  };
  // Listed in the order of the nodes array: each element, then its attributes, then its content.
  // The raw column is the source before decoding, hence v&amp;w here and v&w in the value checked
  // further down.
  const SpanCase expected[] = {
      {XmlKind::Element, "<a k=\"v&amp;w\"><b>t</b><![CDATA[c]]><!--m--></a>", ""},
      {XmlKind::Attribute, "k=\"v&amp;w\"", "v&amp;w"},
      {XmlKind::Element, "<b>t</b>", ""},
      {XmlKind::Text, "t", "t"},
      {XmlKind::CData, "<![CDATA[c]]>", "c"},
      {XmlKind::Comment, "<!--m-->", "m"},
  };
  // Must stop the test on a mismatch, since the loop indexes `expected` by the size of the tree.
  ASSERT_EQ(tree->nodes.size(), std::size(expected));
  for (std::size_t i = 0; i < tree->nodes.size(); ++i) {
    const XmlNode& n = tree->nodes[i];
    EXPECT_EQ(n.kind, expected[i].kind) << i;
    EXPECT_EQ(span(n.start, n.end), expected[i].whole) << i;
    if (n.kind != XmlKind::Element) {
      EXPECT_EQ(span(n.value_start, n.value_end), expected[i].raw) << i;
    }
  }
  EXPECT_EQ(tree->nodes[1].value, "v&w");
  EXPECT_EQ(tree->nodes[1].parent, 0u);
  EXPECT_EQ(tree->nodes[3].parent, 2u);
  EXPECT_EQ(tree->nodes[0].parent, kNoXmlNode);
  // Node 3 is absent because it is the text inside <b>, a child of node 2; only direct children
  // are listed.
  EXPECT_EQ(tree->children(0), (std::vector<std::uint32_t>{1, 2, 4, 5}));
}

TEST(XmlTree, DepthAndNodeLimitsKeepTheText) {
  const auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  // The depth limit is inclusive: 64 nested elements pass and the 65th is refused.
  EXPECT_TRUE(read_xml(nested(64), kNodes, 64));
  EXPECT_FALSE(read_xml(nested(65), kNodes, 64));
  // Far deeper than any call stack would take: refused, not crashed.
  EXPECT_FALSE(read_xml(nested(200'000), 1'000'000, 64));
  // The same text is accepted once the limits permit it, so the reader must not spend a call frame
  // on each level.
  EXPECT_TRUE(read_xml(nested(200'000), 1'000'000, 300'000));

  const std::string three = "<a x='1'>t</a>";  // element, attribute, text
  // Attributes and text use up the node limit just as elements do, and a tree that meets it
  // exactly is still accepted.
  EXPECT_TRUE(read_xml(three, 3, kDepth));
  EXPECT_FALSE(read_xml(three, 2, kDepth));
}

}  // namespace
}  // namespace tb::sol
