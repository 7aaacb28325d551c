// XML text read as a tree: elements, attributes, text, CDATA sections,
// comments, processing instructions and a document type declaration, each
// with the byte spans it occupies in the text, so that an edit can later
// replace only the characters of one text or attribute value.
//
// The reader accepts only well-formed XML with one root element.  Entity
// references other than the five predefined ones are not well-formed here,
// and a document type declaration that declares entities makes the whole
// text stay one text: nothing is ever expanded.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tb::sol {

enum class XmlKind : std::uint8_t { Element, Attribute, Text, CData, Comment, ProcessingInstruction, Doctype };

inline constexpr std::uint32_t kNoXmlNode = std::numeric_limits<std::uint32_t>::max();

struct XmlNode {
  XmlKind kind = XmlKind::Text;
  std::uint32_t parent = kNoXmlNode;  // kNoXmlNode at the top level
  // The node's subtree is the nodes [index, subtree_end); its children
  // (attributes first, then content) start at index + 1, and each next child
  // at the previous child's subtree_end.
  std::uint32_t subtree_end = 0;
  // Element and attribute names, a processing instruction's target; empty
  // for the others.  A view of the text.
  std::string_view name;
  // What the node says: an attribute's or a text's value with references
  // replaced by their characters; the content of a CDATA section, a comment,
  // a processing instruction (after the target and its blanks) or a document
  // type declaration (its whole markup), as written.  Empty for elements.
  std::string value;
  // Byte offsets in the text: the whole node (an element from its '<' to
  // the end of its end tag; an attribute from its name to its closing
  // quote), and the raw characters of `value` (between an attribute's
  // quotes, the text as written, inside the CDATA or comment markup).
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t value_start = 0;
  std::uint32_t value_end = 0;
};

struct XmlTree {
  std::vector<XmlNode> nodes;  // in document order; the root element and the prolog's and epilogue's nodes at the top level

  // The top-level nodes, and the children of one node.
  [[nodiscard]] std::vector<std::uint32_t> top_level() const;
  [[nodiscard]] std::vector<std::uint32_t> children(std::uint32_t node) const;
};

// The children of each node grouped by kind and name, built in one pass, so
// that finding a named child or a node's position among its namesakes takes
// one look-up instead of a walk over every sibling.  Views `tree`, which must
// outlive it.
class XmlSiblings {
 public:
  explicit XmlSiblings(const XmlTree& tree);
  // The children of `parent` (kNoXmlNode: the top level) of one kind and
  // name, in document order.
  [[nodiscard]] std::span<const std::uint32_t> named(std::uint32_t parent, XmlKind kind,
                                                     std::string_view name) const;

 private:
  struct Key {
    std::uint32_t parent;
    XmlKind kind;
    std::string_view name;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  std::unordered_map<Key, std::vector<std::uint32_t>, KeyHash> groups_;
};

// Reads `text` as XML.  Nothing when it is not well-formed UTF-8 XML with one
// root element, when it declares entities, when it is nested deeper than
// `max_depth` elements or when it would take more than `max_nodes` nodes.
// The tree's names view `text`.
[[nodiscard]] std::optional<XmlTree> read_xml(std::string_view text, std::uint64_t max_nodes, std::uint32_t max_depth);

}  // namespace tb::sol
