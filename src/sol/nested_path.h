// Field paths into what a byte array or an XML value holds, and edits there.
//
// "[>]" after a path goes into the content of the value that path names:
//   xml[>][0][>]fort.food      the byte array `xml` holds AMF3 values; its
//                              value [0] is an XML value whose root element
//                              <fort> holds <food>
//   xml[>][0][>]fort.score[#2].@colinId
//                              the attribute colinId of the second <score>
//                              of <fort>
//   myBA_comp_ZLIB[>]          the writeUTF text inside a zlib stream
//   myXML[>]root.item          an element of an XML value of the save
// After "[>]" comes, by the layer that holds it:
//   AMF3 values     a field path into them, from their index: [0].name
//   XML             element names from the root element down, "[#n]" for
//                   the n-th of elements that share a name (from 1), and
//                   "@name" last for an attribute; nothing for the whole text
//   text            nothing: the text itself (a writeUTF or inflated text)
//   bytes           nothing: the inflated bytes
// A plain field path never contains "[>]" outside a quoted name, so every
// path without it keeps its meaning.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sol/decode.h"
#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/field_text.h"
#include "sol/nested.h"

namespace tb::sol {

inline constexpr std::string_view kNestedMarker = "[>]";

struct NestedPath {
  FieldPath outer;               // the byte array or XML value in the save
  std::vector<FieldPath> inner;  // what follows each "[>]"; only the last may be empty
  friend bool operator==(const NestedPath&, const NestedPath&) = default;
};

// Whether `text` has "[>]" outside a quoted name.
[[nodiscard]] bool is_nested_path(std::string_view text);
// Parses a path with at least one "[>]"; a path without is refused (it is a
// plain field path, parse_field_path's).
[[nodiscard]] Result<NestedPath> parse_nested_path(std::string_view text);
// The text of a path: names plain where they can be, ["quoted"] otherwise,
// [n] for indices, [#n] for occurrences, "[>]" between the parts.
[[nodiscard]] std::string format_path_segments(const FieldPath& path);
[[nodiscard]] std::string format_nested_path(const NestedPath& path);

// One level inside: what `inner` holds is reached at `value` (a node of its
// AMF3 values) or `xml_node` (an element or attribute of its tree); neither
// names its whole text or its inflated bytes.
struct NestedStep {
  const Inner* inner = nullptr;
  std::optional<NodeIndex> value;
  std::uint32_t xml_node = kNoXmlNode;
};
struct NestedTarget {
  NodeIndex outer = 0;
  std::vector<NestedStep> steps;
};

// For finding many paths in the same nested content: each XML tree's
// children grouped by name once, on first use, instead of a walk over every
// sibling for each path.  The trees must outlive it.
class NestedLookup {
 public:
  [[nodiscard]] const XmlSiblings& siblings(const XmlTree& tree);

 private:
  std::unordered_map<const XmlTree*, std::unique_ptr<XmlSiblings>> trees_;
};

// Finds what a nested path names.  `nested` is read_nested(doc); the target
// views it.  With `lookup`, the same answer from its groups.
[[nodiscard]] Result<NestedTarget> resolve_nested_path(const SolDocument& doc, const InnerValues& nested,
                                                       const NestedPath& path, NestedLookup* lookup = nullptr);

// What a target holds, for reading and for the type list.
struct NestedValue {
  std::string type_text;   // an AMF3 value's type, "XML 元素", "XML 属性", "文本", "字节数组"
  std::string value_text;  // its value text; an element with only text: that text; with children: its markup
  // The kinds an edit of the target can write back: an AMF3 value's own
  // choices, String for a text, an element or an attribute, ByteArray for
  // inflated bytes; none for an element with child elements.
  std::vector<ValueKind> kinds;
};
[[nodiscard]] NestedValue nested_value(const NestedTarget& target, std::uint64_t limit);

// The path of a target as text (format_nested_path of what resolves to it).
[[nodiscard]] std::string format_nested_target(const SolDocument& doc, const NestedTarget& target,
                                               NestedLookup* lookup = nullptr);
// The path of an XML node from the root element: "fort.score[#2].@colinId".
[[nodiscard]] std::string xml_node_path(const XmlTree& tree, std::uint32_t node,
                                        const XmlSiblings* siblings = nullptr);

// The row of a target, as dump and get show it: its nested path, its type
// (an AMF3 value's kind; "XML 元素", "XML 属性" or "文本" as type_text, with
// kind String, or Xml for an element with child elements, whose value is
// "{n} 项", its attributes and elements), its value text.
[[nodiscard]] FieldText nested_field_text(const SolDocument& doc, const NestedTarget& target, std::uint64_t limit,
                                          NestedLookup* lookup = nullptr);
// nested_field_text of what a path names; the error says why it names nothing.
[[nodiscard]] Result<FieldText> nested_row(const SolDocument& doc, std::string_view path, std::uint64_t limit);
// Whether a row's type is one of nested content's own ("XML 元素", "XML 属性",
// "文本"), which names no kind.
[[nodiscard]] bool is_nested_type_text(std::string_view type);
// The rows of everything `inner`, the content of node `node` of `doc`,
// holds, in document order: AMF3 values and their own nested rows after each,
// a text ("文本", unless it is the XML value of the save), the elements and
// attributes of XML, the inflated bytes of a stream that holds neither.
// With `parents`, each row appended also gets the index in `out` of the row
// that holds it (an AMF3 value's container, an element's or attribute's
// element, the AMF3 value whose content it is), or kNoParentRow when node
// itself holds it: the rows as a tree, as directory mode walks them.
inline constexpr std::uint32_t kNoParentRow = UINT32_MAX;
void append_nested_rows(const SolDocument& doc, NodeIndex node, const Inner& inner, std::uint64_t limit,
                        std::vector<FieldText>& out, std::vector<std::uint32_t>* parents = nullptr);

// One edit of the save: the innermost value takes `text` as `kind`, each
// layer is written back around it with its own method (an XML text or
// attribute value changes only its own characters, escaped; AMF3 values
// through the save's edit rules; writeUTF keeps its length prefix; zlib and
// raw deflate compress again), and the save's byte array or XML value is
// replaced through edit_value, which decodes the new save.
[[nodiscard]] Result<EditOutcome> edit_nested(const SolDocument& doc, const NestedTarget& target, ValueKind kind,
                                              std::string_view text, Decoder& decoder);
// What edit_nested decides before the decode: the edit of the save's byte
// array or XML value, as decide_edit_value decides it.
[[nodiscard]] Result<ValueDecision> decide_edit_nested(const SolDocument& doc, const NestedTarget& target,
                                                       ValueKind kind, std::string_view text);
// Parses, resolves and edits.
[[nodiscard]] Result<EditOutcome> edit_nested_path(const SolDocument& doc, std::string_view path, ValueKind kind,
                                                   std::string_view text, Decoder& decoder);

// XML text with one element's text or one attribute's value replaced by
// `value`, escaped as XML requires; the rest of the text as it was.
[[nodiscard]] Result<std::string> replace_xml_value(std::string_view text, const XmlTree& tree, std::uint32_t node,
                                                    std::string_view value);

}  // namespace tb::sol
