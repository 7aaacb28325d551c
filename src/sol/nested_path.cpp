// Nested field paths and edits of nested values (nested_path.h).
#include "sol/nested_path.h"

#include <algorithm>
#include <map>
#include <variant>

#include "sol/value_text.h"

namespace tb::sol {

namespace {

constexpr std::string_view kNotNested = "这个字段不含可展开的内容";
constexpr std::string_view kNoSuchNested = "找不到这个嵌套字段";
constexpr std::string_view kHasElements = "这个 XML 元素含有子元素，只能修改其中的文本或属性";
constexpr std::string_view kHasMarkup = "这个 XML 元素的文本中间有注释或处理指令，不能整体改写";
constexpr std::string_view kTextOnly = "这个嵌套字段只能写回文本";
constexpr std::string_view kBytesOnly = "这个嵌套字段只能写回字节";
constexpr std::string_view kBadXml = "修改后的 XML 不再是格式正确的 XML";
constexpr std::string_view kUtfTooLong = "writeUTF 文本不能超过 65,535 字节";
constexpr std::string_view kCannotCompress = "无法重新压缩这个字节数组";

std::unexpected<SolError> nested_error(std::string_view text) { return fail(std::string(text)); }

// The pieces of a path between its "[>]" markers, outside quoted names.
std::vector<std::string_view> split_nested(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i).starts_with("[\"")) {
      // A quoted name: a backslash takes the next byte, the name ends at '"'.
      i += 2;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      ++i;
      continue;
    }
    if (text.substr(i).starts_with(kNestedMarker)) {
      pieces.push_back(text.substr(piece_start, i - piece_start));
      i += kNestedMarker.size();
      piece_start = i;
      continue;
    }
    ++i;
  }
  pieces.push_back(text.substr(std::min(piece_start, text.size())));
  return pieces;
}

bool is_attribute_segment(const PathSegment& s) { return s.text.size() > 1 && s.text.front() == '@'; }

bool holds_layer(const Inner& inner, Layer layer) {
  return std::find(inner.layers.begin(), inner.layers.end(), layer) != inner.layers.end();
}

// An XML value of a save: its text stays in the document that holds it.
bool is_xml_value(const Inner& inner) { return !inner.layers.empty() && inner.layers.front() == Layer::Xml; }

const Inner* inner_of(const InnerValues& values, NodeIndex node) {
  for (const auto& [n, inner] : values) {
    if (n == node) return inner.get();
  }
  return nullptr;
}

Result<NodeIndex> resolve_in_document(const SolDocument& doc, const FieldPath& path) {
  std::optional<NodeIndex> current;
  for (const PathSegment& segment : path) {
    ChildLookup step = find_child(doc, current, segment);
    if (auto* error = std::get_if<SolError>(&step)) return std::unexpected(std::move(*error));
    if (std::holds_alternative<ChildNotFound>(step)) return nested_error(kNoSuchNested);
    current = std::get<NodeIndex>(step);
  }
  if (!current) return nested_error(kNoSuchNested);
  return *current;
}

// The child of `parent` (kNoXmlNode: the top level) that one segment names.
Result<std::uint32_t> xml_child(const XmlTree& tree, std::uint32_t parent, const PathSegment& segment,
                                const XmlSiblings* siblings) {
  const bool attribute = is_attribute_segment(segment);
  const std::string_view name = attribute ? std::string_view(segment.text).substr(1) : std::string_view(segment.text);
  const XmlKind kind = attribute ? XmlKind::Attribute : XmlKind::Element;
  if (siblings != nullptr) {
    const std::span<const std::uint32_t> same = siblings->named(parent, kind, name);
    if (segment.occurrence > 0) {
      if (segment.occurrence <= same.size()) return same[segment.occurrence - 1];
      return nested_error(kNoSuchNested);
    }
    if (same.size() > 1) return fail(ErrorKind::AmbiguousPath);
    if (same.empty()) return nested_error(kNoSuchNested);
    return same.front();
  }
  const std::vector<std::uint32_t> candidates = parent == kNoXmlNode ? tree.top_level() : tree.children(parent);
  std::uint32_t matches = 0;
  std::optional<std::uint32_t> found;
  for (const std::uint32_t c : candidates) {
    const XmlNode& n = tree.nodes[c];
    if (n.kind != kind || n.name != name) continue;
    if (segment.occurrence > 0) {
      if (++matches == segment.occurrence) return c;
      continue;
    }
    if (found) return fail(ErrorKind::AmbiguousPath);
    found = c;
  }
  if (!found) return nested_error(kNoSuchNested);
  return *found;
}

Result<std::uint32_t> resolve_in_xml(const XmlTree& tree, const FieldPath& path, const XmlSiblings* siblings) {
  std::uint32_t current = kNoXmlNode;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (current != kNoXmlNode && tree.nodes[current].kind == XmlKind::Attribute) return nested_error(kNoSuchNested);
    if (i == 0 && is_attribute_segment(path[i])) return nested_error(kNoSuchNested);
    Result<std::uint32_t> child = xml_child(tree, current, path[i], siblings);
    TB_RETURN_IF_ERROR(child);
    current = *child;
  }
  return current;
}

// An element's text: its text and CDATA children, and whether comments or
// processing instructions stand between them (those before the first or
// after the last stay where they are when the text is rewritten); nothing
// when it holds elements.
struct ElementText {
  std::vector<std::uint32_t> texts;
  bool markup = false;  // a comment or processing instruction between two texts

  // The text as read: the texts' values one after another.
  [[nodiscard]] std::string joined(const XmlTree& tree) const {
    std::string out;
    for (const std::uint32_t c : texts) out += tree.nodes[c].value;
    return out;
  }
};

std::optional<ElementText> text_children(const XmlTree& tree, std::uint32_t element) {
  ElementText out;
  bool after_text = false;
  for (const std::uint32_t c : tree.children(element)) {
    const XmlKind k = tree.nodes[c].kind;
    if (k == XmlKind::Attribute) continue;
    if (k == XmlKind::Comment || k == XmlKind::ProcessingInstruction) {
      after_text = !out.texts.empty();
      continue;
    }
    if (k != XmlKind::Text && k != XmlKind::CData) return std::nullopt;
    out.markup = out.markup || after_text;
    after_text = false;
    out.texts.push_back(c);
  }
  return out;
}

// The value an element or attribute was read with, as its row shows it;
// nothing for an element that holds elements.
std::optional<std::string> xml_value_as_read(const XmlTree& tree, std::uint32_t node) {
  const XmlNode& n = tree.nodes[node];
  if (n.kind == XmlKind::Attribute) return n.value;
  const auto texts = text_children(tree, node);
  if (!texts) return std::nullopt;
  return texts->joined(tree);
}

// "{n} 项": the attributes and child elements of an element, its rows.
std::string item_count_text(const XmlTree& tree, std::uint32_t element) {
  std::size_t n = 0;
  for (const std::uint32_t c : tree.children(element)) {
    const XmlKind k = tree.nodes[c].kind;
    n += k == XmlKind::Element || k == XmlKind::Attribute ? 1 : 0;
  }
  return std::to_string(n) + " 项";
}

// Bytes as a byte array's value text shows them: "78 da …" in lowercase
// pairs, or by their length past the limit (0: no limit).
std::string bytes_text(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
  if (limit != 0 && bytes.size() > limit) return std::to_string(bytes.size()) + " 字节";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out.push_back(' ');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

void append_escaped(std::string_view value, char quote, std::string& out) {
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      case '"':
        if (quote == '"') out += "&quot;";
        else out.push_back(c);
        break;
      case '\'':
        if (quote == '\'') out += "&apos;";
        else out.push_back(c);
        break;
      case '\t':
      case '\n':
        // Attribute values turn them into spaces when read; text keeps them.
        if (quote != 0) out += c == '\t' ? "&#9;" : "&#10;";
        else out.push_back(c);
        break;
      default: out.push_back(c);
    }
  }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// The splices of an edit list applied to the bytes of AMF3 values (no save
// header to keep right), decoded again as values.
Result<Bytes> apply_to_values(std::span<const std::uint8_t> bytes, EditList edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const ByteEdit& x, const ByteEdit& y) {
    return x.start != y.start ? x.start < y.start : x.end < y.end;
  });
  Bytes out;
  std::uint64_t cursor = 0;
  for (const ByteEdit& e : edits) {
    if (e.start < cursor || e.end > bytes.size() || e.start > e.end) return fail(ErrorKind::BadRange);
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cursor),
               bytes.begin() + static_cast<std::ptrdiff_t>(e.start));
    out.insert(out.end(), e.replacement.begin(), e.replacement.end());
    cursor = e.end;
  }
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(cursor), bytes.end());
  if (out.size() > kMaxInflated) return fail(ErrorKind::EditedTooLarge);
  Decoder decoder;
  Result<SolDocument> check = decoder.decode_amf3_values(std::move(out));
  TB_RETURN_IF_ERROR(check);
  return decoder.recycle(std::move(*check));
}

// What one level becomes: the new bytes of a byte array, or the new text of
// an XML value; nothing when the edit changes nothing.
using NewContent = std::variant<Bytes, std::string>;
using LevelOutcome = std::optional<NewContent>;

Result<NewContent> rewrap_bytes(const Inner& inner, std::span<const std::uint8_t> content);

// The content of `inner` with its text replaced, written back with its
// layers: a writeUTF length, its compression.
Result<NewContent> rewrap_text(const Inner& inner, std::string text) {
  if (is_xml_value(inner)) return NewContent(std::move(text));
  Bytes content;
  if (holds_layer(inner, Layer::Utf)) {
    std::optional<Bytes> utf = write_utf(text);
    if (!utf) return nested_error(kUtfTooLong);
    content = std::move(*utf);
  } else {
    content.assign(text.begin(), text.end());
  }
  return rewrap_bytes(inner, content);
}

Result<LevelOutcome> edit_level(const NestedTarget& target, std::size_t level, ValueKind kind, std::string_view text);

}  // namespace

namespace {

Result<NewContent> rewrap_bytes(const Inner& inner, std::span<const std::uint8_t> content) {
  std::optional<Bytes> wrapped = wrap_like(inner, content);
  if (!wrapped) return nested_error(kCannotCompress);
  return NewContent(std::move(*wrapped));
}

// The innermost level: the text, element, attribute, bytes or AMF3 value
// that takes the new value.
Result<LevelOutcome> edit_innermost(const NestedStep& step, ValueKind kind, std::string_view text) {
  const Inner& inner = *step.inner;
  if (step.value) {
    Result<ValueEditPlan> plan = plan_edit_value(*inner.values, *step.value, kind, text);
    TB_RETURN_IF_ERROR(plan);
    if (std::holds_alternative<Unchanged>(*plan)) return LevelOutcome{};
    Result<Bytes> values = apply_to_values(inner.values->bytes(), std::move(std::get<EditList>(*plan)));
    TB_RETURN_IF_ERROR(values);
    Result<NewContent> wrapped = rewrap_bytes(inner, *values);
    TB_RETURN_IF_ERROR(wrapped);
    return LevelOutcome(std::move(*wrapped));
  }
  if (step.xml_node != kNoXmlNode && inner.xml->nodes[step.xml_node].kind == XmlKind::Element &&
      !text_children(*inner.xml, step.xml_node)) {
    return nested_error(kHasElements);
  }
  // The value as read (references replaced, line ends as XML reads them)
  // given again changes nothing, however it was written.
  if (step.xml_node != kNoXmlNode && kind == ValueKind::String) {
    const std::optional<std::string> read = xml_value_as_read(*inner.xml, step.xml_node);
    if (read && (*read == text || normalize_line_breaks(*read) == normalize_line_breaks(text))) return LevelOutcome{};
  }
  const bool is_text = holds_layer(inner, Layer::Utf) || holds_layer(inner, Layer::Text) || is_xml_value(inner);
  if (!is_text) {
    // Inflated bytes that are no text: hexadecimal, as a byte array takes.
    if (kind != ValueKind::ByteArray) return nested_error(kBytesOnly);
    Result<NewPayload> bytes = parse_value_text(ValueKind::ByteArray, text, ScalarEncoding::Amf3ByteArray);
    TB_RETURN_IF_ERROR(bytes);
    const Bytes& b = std::get<Bytes>(*bytes);
    if (std::equal(b.begin(), b.end(), inner.content.begin(), inner.content.end())) return LevelOutcome{};
    Result<NewContent> wrapped = rewrap_bytes(inner, b);
    TB_RETURN_IF_ERROR(wrapped);
    return LevelOutcome(std::move(*wrapped));
  }
  if (kind != ValueKind::String) return nested_error(kTextOnly);
  std::string new_text;
  if (step.xml_node == kNoXmlNode) {
    if (text == inner.text) return LevelOutcome{};
    new_text = text;
  } else {
    Result<std::string> replaced = replace_xml_value(inner.text, *inner.xml, step.xml_node, text);
    TB_RETURN_IF_ERROR(replaced);
    if (*replaced == inner.text) return LevelOutcome{};
    new_text = std::move(*replaced);
  }
  Result<NewContent> wrapped = rewrap_text(inner, std::move(new_text));
  TB_RETURN_IF_ERROR(wrapped);
  return LevelOutcome(std::move(*wrapped));
}

Result<LevelOutcome> edit_level(const NestedTarget& target, std::size_t level, ValueKind kind, std::string_view text) {
  const NestedStep& step = target.steps[level];
  if (level + 1 == target.steps.size()) return edit_innermost(step, kind, text);
  // A value of this level's AMF3 values holds the next level: it takes the
  // next level's new bytes or text as its own value.
  Result<LevelOutcome> next = edit_level(target, level + 1, kind, text);
  TB_RETURN_IF_ERROR(next);
  if (!*next) return LevelOutcome{};
  const Inner& inner = *step.inner;
  Result<ValueEditPlan> plan = std::unexpected(SolError());
  if (const Bytes* bytes = std::get_if<Bytes>(&**next)) {
    plan = plan_edit_value(*inner.values, *step.value, ValueKind::ByteArray, to_hex(*bytes));
  } else {
    plan = plan_edit_value(*inner.values, *step.value, ValueKind::Xml, std::get<std::string>(**next));
  }
  TB_RETURN_IF_ERROR(plan);
  if (std::holds_alternative<Unchanged>(*plan)) return LevelOutcome{};
  Result<Bytes> values = apply_to_values(inner.values->bytes(), std::move(std::get<EditList>(*plan)));
  TB_RETURN_IF_ERROR(values);
  Result<NewContent> wrapped = rewrap_bytes(inner, *values);
  TB_RETURN_IF_ERROR(wrapped);
  return LevelOutcome(std::move(*wrapped));
}

}  // namespace

bool is_nested_path(std::string_view text) { return split_nested(text).size() > 1; }

Result<NestedPath> parse_nested_path(std::string_view text) {
  const std::vector<std::string_view> pieces = split_nested(text);
  if (pieces.size() < 2) return fail(ErrorKind::PathFormat);
  NestedPath path;
  Result<FieldPath> outer = parse_field_path(pieces[0]);
  TB_RETURN_IF_ERROR(outer);
  path.outer = std::move(*outer);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty()) {
      if (i + 1 != pieces.size()) return fail(ErrorKind::EmptySegment);
      path.inner.emplace_back();
      continue;
    }
    Result<FieldPath> inner = parse_field_path(pieces[i]);
    TB_RETURN_IF_ERROR(inner);
    // An attribute can only end a part: nothing is inside it.
    for (std::size_t k = 0; k + 1 < inner->size(); ++k) {
      if (is_attribute_segment((*inner)[k])) return fail(ErrorKind::PathFormat);
    }
    path.inner.push_back(std::move(*inner));
  }
  return path;
}

std::string format_path_segments(const FieldPath& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const PathSegment& s = path[i];
    if (s.index_like) {
      out += '[';
      out += s.text;
      out += ']';
    } else if (is_plain_path_name(s.text)) {
      if (i > 0) out += '.';
      out += s.text;
    } else {
      out += '[';
      append_json_string(s.text, out);
      out += ']';
    }
    if (s.occurrence > 0) {
      out += "[#";
      out += std::to_string(s.occurrence);
      out += ']';
    }
  }
  return out;
}

std::string format_nested_path(const NestedPath& path) {
  std::string out = format_path_segments(path.outer);
  for (const FieldPath& inner : path.inner) {
    out += kNestedMarker;
    out += format_path_segments(inner);
  }
  return out;
}

const XmlSiblings& NestedLookup::siblings(const XmlTree& tree) {
  std::unique_ptr<XmlSiblings>& held = trees_[&tree];
  if (!held) held = std::make_unique<XmlSiblings>(tree);
  return *held;
}

Result<NestedTarget> resolve_nested_path(const SolDocument& doc, const InnerValues& nested, const NestedPath& path,
                                         NestedLookup* lookup) {
  Result<NodeIndex> outer = resolve_in_document(doc, path.outer);
  TB_RETURN_IF_ERROR(outer);
  NestedTarget target;
  target.outer = *outer;
  const Inner* inner = inner_of(nested, *outer);
  for (std::size_t i = 0; i < path.inner.size(); ++i) {
    if (inner == nullptr) return nested_error(kNotNested);
    const FieldPath& piece = path.inner[i];
    NestedStep step;
    step.inner = inner;
    inner = nullptr;
    if (step.inner->values) {
      if (piece.empty()) return nested_error(kNoSuchNested);
      Result<NodeIndex> node = resolve_in_document(*step.inner->values, piece);
      TB_RETURN_IF_ERROR(node);
      step.value = *node;
      inner = inner_of(step.inner->children, *node);
    } else if (!piece.empty()) {
      if (!step.inner->xml) return nested_error(kNoSuchNested);
      const XmlTree& tree = *step.inner->xml;
      Result<std::uint32_t> node = resolve_in_xml(tree, piece, lookup != nullptr ? &lookup->siblings(tree) : nullptr);
      TB_RETURN_IF_ERROR(node);
      step.xml_node = *node;
    }
    target.steps.push_back(step);
  }
  return target;
}

std::string xml_node_path(const XmlTree& tree, std::uint32_t node, const XmlSiblings* siblings) {
  FieldPath path;
  for (std::uint32_t n = node; n != kNoXmlNode; n = tree.nodes[n].parent) {
    const XmlNode& x = tree.nodes[n];
    PathSegment segment;
    if (x.kind == XmlKind::Attribute) {
      segment.text = "@" + std::string(x.name);
    } else {
      segment.text = x.name;
      // The n-th of its siblings of the same name, when it has such siblings.
      if (siblings != nullptr) {
        const std::span<const std::uint32_t> same = siblings->named(x.parent, XmlKind::Element, x.name);
        const auto at = std::lower_bound(same.begin(), same.end(), n);
        if (same.size() > 1) {
          segment.occurrence = at != same.end() && *at == n ? static_cast<std::uint32_t>(at - same.begin()) + 1 : 0;
        }
        path.push_back(std::move(segment));
        continue;
      }
      const std::vector<std::uint32_t> siblings = x.parent == kNoXmlNode ? tree.top_level() : tree.children(x.parent);
      std::uint32_t same = 0;
      std::uint32_t position = 0;
      for (const std::uint32_t s : siblings) {
        if (tree.nodes[s].kind != XmlKind::Element || tree.nodes[s].name != x.name) continue;
        ++same;
        if (s == n) position = same;
      }
      if (same > 1) segment.occurrence = position;
    }
    path.push_back(std::move(segment));
  }
  std::reverse(path.begin(), path.end());
  return format_path_segments(path);
}

std::string format_nested_target(const SolDocument& doc, const NestedTarget& target, NestedLookup* lookup) {
  std::string out = format_field_path(doc, target.outer);
  for (const NestedStep& step : target.steps) {
    out += kNestedMarker;
    if (step.value) {
      out += format_field_path(*step.inner->values, *step.value);
    } else if (step.xml_node != kNoXmlNode) {
      const XmlTree& tree = *step.inner->xml;
      out += xml_node_path(tree, step.xml_node, lookup != nullptr ? &lookup->siblings(tree) : nullptr);
    }
  }
  return out;
}

NestedValue nested_value(const NestedTarget& target, std::uint64_t limit) {
  NestedValue out;
  if (target.steps.empty()) return out;
  const NestedStep& step = target.steps.back();
  const Inner& inner = *step.inner;
  if (step.value) {
    const SolDocument& values = *inner.values;
    out.type_text = display_name(values.nodes()[*step.value].kind);
    out.value_text = value_text(values, *step.value, limit);
    out.kinds = type_choices_for_node(values, *step.value);
    return out;
  }
  if (step.xml_node != kNoXmlNode) {
    const XmlTree& tree = *inner.xml;
    const XmlNode& n = tree.nodes[step.xml_node];
    if (n.kind == XmlKind::Attribute) {
      out.type_text = "XML 属性";
      out.value_text = cut_text(n.value, limit);
      out.kinds = {ValueKind::String};
      return out;
    }
    out.type_text = "XML 元素";
    if (const auto texts = text_children(tree, step.xml_node)) {
      const std::string joined = texts->joined(tree);
      out.value_text = cut_text(joined, limit);
      out.kinds = {ValueKind::String};
    } else {
      out.value_text = item_count_text(tree, step.xml_node);
    }
    return out;
  }
  if (holds_layer(inner, Layer::Utf) || holds_layer(inner, Layer::Text) || is_xml_value(inner)) {
    out.type_text = "文本";
    out.value_text = cut_text(inner.text, limit);
    out.kinds = {ValueKind::String};
    return out;
  }
  out.type_text = std::string(display_name(ValueKind::ByteArray));
  out.value_text = bytes_text(inner.bytes(), limit);
  out.kinds = {ValueKind::ByteArray};
  return out;
}

namespace {

constexpr std::string_view kElementType = "XML 元素";
constexpr std::string_view kAttributeType = "XML 属性";
constexpr std::string_view kTextType = "文本";

// Where append_nested_rows notes each row's holding row, and the row that
// holds the rows at the top of the content being listed.
struct RowParents {
  std::vector<std::uint32_t>* rows = nullptr;
  std::uint32_t top = kNoParentRow;
};

// The row of one element or attribute of a tree.
FieldText xml_row(const XmlTree& tree, std::uint32_t node, std::uint64_t limit) {
  FieldText row;
  const XmlNode& n = tree.nodes[node];
  row.kind = ValueKind::String;
  if (n.kind == XmlKind::Attribute) {
    row.type_text = kAttributeType;
    row.value = cut_text(n.value, limit);
    row.cut = limit != 0 && row.value.size() != n.value.size();
    return row;
  }
  row.type_text = kElementType;
  if (const auto texts = text_children(tree, node)) {
    const std::string joined = texts->joined(tree);
    row.value = cut_text(joined, limit);
    row.cut = row.value.size() != joined.size();
  } else {
    row.kind = ValueKind::Xml;
    row.value = item_count_text(tree, node);
  }
  return row;
}

FieldText text_row(const Inner& inner, std::uint64_t limit) {
  FieldText row;
  row.kind = ValueKind::String;
  row.type_text = kTextType;
  row.value = cut_text(inner.text, limit);
  row.cut = row.value.size() != inner.text.size();
  return row;
}

FieldText bytes_row(const Inner& inner, std::uint64_t limit) {
  FieldText row;
  row.kind = ValueKind::ByteArray;
  row.value = bytes_text(inner.bytes(), limit);
  row.cut = limit != 0 && inner.bytes().size() > limit;
  return row;
}

// The rows of every element and attribute of a tree, after `prefix`.
void append_xml_rows(const std::string& prefix, const XmlTree& tree, std::uint64_t limit,
                     std::vector<FieldText>& out, RowParents parents) {
  // The path of each node is its parent's and one segment; elements that
  // share a name with a sibling take their position.
  std::map<std::pair<std::uint32_t, std::string_view>, std::uint32_t> totals;
  for (const XmlNode& n : tree.nodes) {
    if (n.kind == XmlKind::Element) ++totals[{n.parent, n.name}];
  }
  std::map<std::pair<std::uint32_t, std::string_view>, std::uint32_t> seen;
  std::vector<std::string> paths(tree.nodes.size());
  std::vector<std::uint32_t> row_of(parents.rows != nullptr ? tree.nodes.size() : 0, kNoParentRow);
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    const XmlNode& n = tree.nodes[i];
    if (n.kind != XmlKind::Element && n.kind != XmlKind::Attribute) continue;
    PathSegment segment;
    if (n.kind == XmlKind::Attribute) {
      segment.text = "@" + std::string(n.name);
    } else {
      segment.text = n.name;
      const std::uint32_t k = ++seen[{n.parent, n.name}];
      if (totals[{n.parent, n.name}] > 1) segment.occurrence = k;
    }
    const bool top = n.parent == kNoXmlNode;
    std::string path = top ? std::string() : paths[n.parent];
    std::string piece = format_path_segments(FieldPath{segment});
    if (!top && !piece.starts_with("[")) path += '.';
    path += piece;
    FieldText row = xml_row(tree, i, limit);
    row.path = prefix + path;
    if (parents.rows != nullptr) {
      parents.rows->push_back(top ? parents.top : row_of[n.parent]);
      row_of[i] = static_cast<std::uint32_t>(out.size());
    }
    out.push_back(std::move(row));
    paths[i] = std::move(path);
  }
}

void append_inner_rows(const std::string& prefix, const Inner& inner, std::uint64_t limit,
                       std::vector<FieldText>& out, RowParents parents) {
  if (inner.values) {
    const SolDocument& values = *inner.values;
    std::vector<std::uint32_t> row_of(parents.rows != nullptr ? values.nodes().size() : 0, kNoParentRow);
    for (NodeIndex i = 0; i < values.nodes().size(); ++i) {
      FieldText row = field_text(values, i, limit);
      row.path = prefix + row.path;
      if (row.target) *row.target = prefix + *row.target;
      const std::string inner_prefix = row.path + std::string(kNestedMarker);
      const auto index = static_cast<std::uint32_t>(out.size());
      if (parents.rows != nullptr) {
        const NodeRef parent = values.nodes().parent(i);
        parents.rows->push_back(parent == kNoNode ? parents.top : row_of[parent]);
        row_of[i] = index;
      }
      out.push_back(std::move(row));
      if (const Inner* held = inner_of(inner.children, i)) {
        append_inner_rows(inner_prefix, *held, limit, out, RowParents{parents.rows, index});
      }
    }
    return;
  }
  if (!is_xml_value(inner)) {
    FieldText row = holds_layer(inner, Layer::Utf) || holds_layer(inner, Layer::Text) ? text_row(inner, limit)
                                                                                      : bytes_row(inner, limit);
    row.path = prefix;
    if (parents.rows != nullptr) parents.rows->push_back(parents.top);
    out.push_back(std::move(row));
  }
  if (inner.xml) append_xml_rows(prefix, *inner.xml, limit, out, parents);
}

}  // namespace

bool is_nested_type_text(std::string_view type) {
  return type == kElementType || type == kAttributeType || type == kTextType;
}

FieldText nested_field_text(const SolDocument& doc, const NestedTarget& target, std::uint64_t limit,
                            NestedLookup* lookup) {
  FieldText row;
  if (target.steps.empty()) return row;
  const NestedStep& step = target.steps.back();
  const Inner& inner = *step.inner;
  if (step.value) {
    row = field_text(*inner.values, *step.value, limit);
    if (row.target) {
      std::string prefix = format_nested_target(doc, target, lookup);
      prefix.resize(prefix.size() - row.path.size());
      *row.target = prefix + *row.target;
    }
  } else if (step.xml_node != kNoXmlNode) {
    row = xml_row(*inner.xml, step.xml_node, limit);
  } else if (holds_layer(inner, Layer::Utf) || holds_layer(inner, Layer::Text) || is_xml_value(inner)) {
    row = text_row(inner, limit);
  } else {
    row = bytes_row(inner, limit);
  }
  row.path = format_nested_target(doc, target, lookup);
  return row;
}

void append_nested_rows(const SolDocument& doc, NodeIndex node, const Inner& inner, std::uint64_t limit,
                        std::vector<FieldText>& out, std::vector<std::uint32_t>* parents) {
  append_inner_rows(format_field_path(doc, node) + std::string(kNestedMarker), inner, limit, out,
                    RowParents{parents, kNoParentRow});
}

Result<std::string> replace_xml_value(std::string_view text, const XmlTree& tree, std::uint32_t node,
                                      std::string_view value) {
  if (node >= tree.nodes.size()) return nested_error(kNoSuchNested);
  const XmlNode& n = tree.nodes[node];
  std::size_t from = 0;
  std::size_t to = 0;
  std::string replacement;
  if (n.kind == XmlKind::Attribute) {
    from = n.value_start;
    to = n.value_end;
    const char quote = n.value_start > 0 ? text[n.value_start - 1] : '"';
    append_escaped(value, quote == '\'' ? '\'' : '"', replacement);
  } else if (n.kind == XmlKind::Element) {
    const auto element = text_children(tree, node);
    if (!element) return nested_error(kHasElements);
    // A comment between texts would be lost with them.
    if (element->markup) return nested_error(kHasMarkup);
    const std::vector<std::uint32_t>& texts = element->texts;
    append_escaped(value, 0, replacement);
    if (!texts.empty()) {
      from = tree.nodes[texts.front()].start;
      to = tree.nodes[texts.back()].end;
    } else {
      // No content yet: after the start tag, which ends at the first '>'
      // after the name and the attributes (a '>' inside a quoted value
      // belongs to the value).
      std::size_t at = n.start + 1 + n.name.size();
      for (const std::uint32_t c : tree.children(node)) {
        if (tree.nodes[c].kind == XmlKind::Attribute) at = std::max<std::size_t>(at, tree.nodes[c].end);
      }
      const std::size_t gt = text.find('>', at);
      if (gt == std::string_view::npos) return nested_error(kBadXml);
      if (value.empty()) return std::string(text);
      if (text[gt - 1] == '/') {
        // <food/> becomes <food>value</food>.
        from = gt - 1;
        to = gt + 1;
        replacement = ">" + replacement + "</" + std::string(n.name) + ">";
      } else {
        from = to = gt + 1;
      }
    }
  } else {
    return nested_error(kNoSuchNested);
  }
  std::string out;
  out.reserve(text.size() + replacement.size());
  out.append(text.substr(0, from));
  out.append(replacement);
  out.append(text.substr(to));
  // The result must read again as the tree did, with the new value.
  if (!read_xml(out, kMaxNodes, static_cast<std::uint32_t>(kMaxDepth))) return nested_error(kBadXml);
  return out;
}

Result<ValueDecision> decide_edit_nested(const SolDocument& doc, const NestedTarget& target, ValueKind kind,
                                         std::string_view text) {
  if (target.steps.empty()) return nested_error(kNotNested);
  Result<LevelOutcome> level = edit_level(target, 0, kind, text);
  TB_RETURN_IF_ERROR(level);
  if (!*level) return Unchanged{};
  if (const Bytes* bytes = std::get_if<Bytes>(&**level)) {
    return decide_edit_value(doc, target.outer, ValueKind::ByteArray, to_hex(*bytes), Amf0ReferenceCheck());
  }
  return decide_edit_value(doc, target.outer, ValueKind::Xml, std::get<std::string>(**level), Amf0ReferenceCheck());
}

Result<EditOutcome> edit_nested(const SolDocument& doc, const NestedTarget& target, ValueKind kind,
                                std::string_view text, Decoder& decoder) {
  Result<ValueDecision> decision = decide_edit_nested(doc, target, kind, text);
  TB_RETURN_IF_ERROR(decision);
  return apply_decision(doc, std::move(*decision), decoder);
}

Result<FieldText> nested_row(const SolDocument& doc, std::string_view path, std::uint64_t limit) {
  Result<NestedPath> parsed = parse_nested_path(path);
  TB_RETURN_IF_ERROR(parsed);
  const InnerValues nested = read_nested(doc);
  Result<NestedTarget> target = resolve_nested_path(doc, nested, *parsed);
  TB_RETURN_IF_ERROR(target);
  return nested_field_text(doc, *target, limit);
}

Result<EditOutcome> edit_nested_path(const SolDocument& doc, std::string_view path, ValueKind kind,
                                     std::string_view text, Decoder& decoder) {
  Result<NestedPath> parsed = parse_nested_path(path);
  TB_RETURN_IF_ERROR(parsed);
  const InnerValues nested = read_nested(doc);
  Result<NestedTarget> target = resolve_nested_path(doc, nested, *parsed);
  TB_RETURN_IF_ERROR(target);
  return edit_nested(doc, *target, kind, text, decoder);
}

}  // namespace tb::sol
