// Field paths: parsing, formatting and lookup of nodes by path.
#include "sol/field_path.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sol/value_text.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tb::sol {

using detail::PackedNode;
using detail::TextRef;
using detail::TextSource;

namespace {

constexpr std::size_t kMaxSegments = 64;

// The five ASCII characters that a dotted name cannot contain.
constexpr bool is_path_syntax(char32_t c) {
  return c == '.' || c == '[' || c == ']' || c == '"' || c == '\\';
}

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_ascii_digits(std::string_view s) {
  for (char c : s) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// "0", or digits without a leading zero: the only texts that can be the name
// of a dense element.
bool is_canonical_index(std::string_view s) {
  if (s.empty() || !all_ascii_digits(s)) return false;
  return s == "0" || s.front() != '0';
}

// Length in bytes of the dotted name starting at s[i]: the longest run of
// characters that are neither White_Space nor path syntax.  White_Space
// includes multi-byte characters such as U+3000, so non-ASCII bytes are
// decoded (s is valid UTF-8).
std::size_t dotted_name_length(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size()) {
    const auto c = static_cast<unsigned char>(s[j]);
    if (c < 0x80) {
      if (text::is_white_space(c) || is_path_syntax(c)) break;
      ++j;
      continue;
    }
    std::size_t next = j;
    if (text::is_white_space(text::next_code_point(s, next))) break;
    j = next;
  }
  return j - i;
}

// Whether a name can be written without brackets and quotes.  Names made of
// digits only are quoted so that they are never read back as an index, and
// "$" so that it is never read back as the root marker.
bool is_plain_name_impl(std::string_view name) {
  if (name.empty() || name == "$" || all_ascii_digits(name)) return false;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (text::is_white_space(c) || is_path_syntax(c)) return false;
      ++i;
      continue;
    }
    if (text::is_white_space(text::next_code_point(name, i))) return false;
  }
  return true;
}

// `name` is the node's name, or a prefix of it when the caller needs only a
// bounded prefix of the path.
void append_segment(FieldRole role, bool name_is_plain, std::string_view name, bool top_level, std::string& out) {
  if (role == FieldRole::DenseElement) {
    out.push_back('[');
    out.append(name);
    out.push_back(']');
  } else if (name_is_plain) {
    if (!top_level) out.push_back('.');
    out.append(name);
  } else {
    out.push_back('[');
    append_json_string(name, out);
    out.push_back(']');
  }
}

// The longest prefix of valid UTF-8 text that has at most `max` bytes.
std::size_t utf8_floor(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
  return max;
}

}  // namespace

bool is_plain_path_name(std::string_view name) { return is_plain_name_impl(name); }

AmfVersion insert_version(const SolDocument& doc, std::optional<NodeIndex> parent) {
  if (!parent) return doc.amf_version();
  const SolValue& p = doc.nodes()[*parent];
  // The members of a value behind the AMF0 switch marker are AMF3.
  return p.avm_plus ? AmfVersion::Amf3 : p.amf;
}

Result<FieldPath> parse_field_path(std::string_view input) {
  // Names in a save are valid UTF-8, so a path that is not can name nothing.
  if (!text::is_valid_utf8(input)) return fail(ErrorKind::PathFormat);
  std::string_view s = text::trim_white_space(input);
  if (s.empty() || s == "$") return fail(ErrorKind::InvalidPath);
  if (s.starts_with("$.")) {
    s.remove_prefix(2);
    if (s.empty()) return fail(ErrorKind::InvalidPath);
  } else if (s.starts_with("$[")) {
    s.remove_prefix(1);
  }

  FieldPath path;
  std::size_t i = 0;
  for (;;) {
    PathSegment segment;
    bool quoted = false;
    if (s[i] == '[' && i + 1 < s.size() && s[i + 1] == '"') {
      // A backslash takes the next byte whatever it is; bytes of a multi-byte
      // character are never '"', so stepping by bytes finds the same quote.
      std::size_t close = i + 2;
      while (close < s.size() && s[close] != '"') close += s[close] == '\\' ? 2 : 1;
      if (close >= s.size()) return fail(ErrorKind::PathFormat);
      std::optional<std::string> decoded = decode_json_string(s.substr(i + 1, close - i));
      if (!decoded) return fail(ErrorKind::BadQuote);
      if (close + 1 >= s.size() || s[close + 1] != ']') return fail(ErrorKind::PathFormat);
      segment.text = std::move(*decoded);
      quoted = true;
      i = close + 2;
    } else if (s[i] == '[') {
      const std::size_t close = s.find(']', i + 1);
      if (close == std::string_view::npos) return fail(ErrorKind::PathFormat);
      const std::string_view digits = s.substr(i + 1, close - i - 1);
      if (digits.empty() || !all_ascii_digits(digits)) return fail(ErrorKind::PathFormat);
      segment.text = digits;
      i = close + 1;
    } else {
      const std::size_t length = dotted_name_length(s, i);
      if (length == 0) return fail(ErrorKind::PathFormat);
      segment.text = s.substr(i, length);
      i += length;
    }
    segment.index_like = !quoted && is_canonical_index(segment.text);
    path.push_back(std::move(segment));
    if (s.substr(i).starts_with("[#")) {
      // Which of the fields that share this segment's name: "[#" and a
      // number from 1 without leading zeros.
      const std::size_t close = s.find(']', i + 2);
      if (close == std::string_view::npos) return fail(ErrorKind::PathFormat);
      const std::string_view digits = s.substr(i + 2, close - i - 2);
      if (digits.empty() || digits.size() > 9 || digits[0] == '0' || !all_ascii_digits(digits)) {
        return fail(ErrorKind::PathFormat);
      }
      std::uint32_t n = 0;
      for (const char c : digits) n = n * 10 + static_cast<std::uint32_t>(c - '0');
      path.back().occurrence = n;
      i = close + 1;
    }

    if (i == s.size()) {
      if (path.size() > kMaxSegments) return fail(ErrorKind::InvalidPath);
      return path;
    }
    if (s[i] == '[') continue;
    if (s[i] != '.') return fail(ErrorKind::PathFormat);
    if (i + 1 == s.size() || s[i + 1] == '[') return fail(ErrorKind::EmptySegment);
    ++i;
  }
}

void append_field_path(const SolDocument& doc, NodeIndex node, std::string& out, std::size_t max_bytes) {
  if (node >= doc.nodes().size()) return;
  // Collect the chain up to the top level.  Nesting is limited to 64 levels,
  // so the chain normally fits in the local array; a parent index that is not
  // smaller than its child would be a broken document and ends the walk, so
  // the loop always terminates.
  std::array<NodeRef, 80> local;
  std::vector<NodeRef> spill;
  std::size_t depth = 0;
  std::size_t estimate = 0;
  NodeIndex current = node;
  const NodeTable& nodes = doc.nodes();
  for (;;) {
    const PackedNode& v = nodes.packed(current);
    if (depth < local.size()) {
      local[depth] = static_cast<NodeRef>(current);
    } else {
      if (spill.empty()) spill.assign(local.begin(), local.end());
      spill.push_back(static_cast<NodeRef>(current));
    }
    ++depth;
    estimate += v.name.length + 4;
    if (v.parent == kNoNode || v.parent >= current) break;
    current = v.parent;
  }
  const std::size_t start = out.size();
  out.reserve(start + std::min(estimate, max_bytes));
  const NodeRef* chain = spill.empty() ? local.data() : spill.data();
  for (std::size_t k = depth; k-- > 0;) {
    const std::size_t used = out.size() - start;
    if (used >= max_bytes) break;
    // A name can be megabytes long and shared by thousands of nodes (AMF3
    // string references), so a bounded path never copies more of a name than
    // still fits.  Escaping only lengthens a name, so its prefix suffices; the
    // node's name_is_plain flag speaks for the whole name.
    const NodeRef n = chain[k];
    const std::string_view full = nodes.name(n);
    const std::string_view name = full.substr(0, utf8_floor(full, max_bytes - used));
    append_segment(nodes.role(n), nodes.name_is_plain(n), name, k + 1 == depth, out);
  }
  if (out.size() - start > max_bytes) out.resize(start + utf8_floor(std::string_view(out).substr(start), max_bytes));
}

std::string format_field_path(const SolDocument& doc, NodeIndex node) {
  std::string out;
  append_field_path(doc, node, out);
  return out;
}

ChildLookup find_child(const SolDocument& doc, std::optional<NodeIndex> parent, const PathSegment& segment) {
  std::span<const NodeRef> candidates;
  // Only arrays hold dense elements, so only there does the way a segment
  // was written (bracket number or quoted name) choose between an element
  // and an associative member of the same name.
  bool match_role = false;
  if (parent) {
    if (doc.nodes().has_children(*parent)) candidates = doc.children(*parent);
    match_role = doc.nodes().has_count_field(*parent);
  } else {
    candidates = doc.variables();
  }
  std::optional<NodeIndex> found;
  // Siblings often share one name text (AMF3 string references), and a long
  // shared name is compared once, not once per sibling.  Element names are
  // their indices: the segment is compared as a number.
  std::uint32_t segment_index = 0;
  bool segment_is_index = !segment.text.empty() && segment.text.size() <= 6 &&
                          (segment.text.size() == 1 || segment.text[0] != '0');
  for (char ch : segment.text) {
    if (ch < '0' || ch > '9') segment_is_index = false;
    if (segment_is_index) segment_index = segment_index * 10 + static_cast<std::uint32_t>(ch - '0');
  }
  std::uint32_t last_bits = 0;
  TextRef last{};
  bool last_equal = false;
  bool compared = false;
  std::uint32_t matches = 0;
  for (NodeRef c : candidates) {
    const PackedNode& p = doc.nodes().packed(c);
    const std::uint32_t source = static_cast<std::uint32_t>(p.name_source());
    bool equal = false;
    if (p.name_source() == TextSource::Index) {
      equal = segment_is_index && p.name.offset == segment_index;
    } else {
      if (!compared || source != last_bits || p.name.offset != last.offset || p.name.length != last.length) {
        compared = true;
        last_bits = source;
        last = p.name;
        last_equal = p.name.length == segment.text.size() && doc.nodes().name(c) == segment.text;
      }
      equal = last_equal;
    }
    if (!equal) continue;
    if (match_role && segment.index_like != (p.role() == FieldRole::DenseElement)) continue;
    if (segment.occurrence > 0) {
      if (++matches == segment.occurrence) return NodeIndex{c};
      continue;
    }
    if (found) return SolError(ErrorKind::AmbiguousPath);
    found = c;
  }
  if (found) return *found;
  return ChildNotFound{};
}

std::optional<NodeIndex> find_node_by_path(const SolDocument& doc, std::string_view text) {
  Result<FieldPath> path = parse_field_path(text);
  if (!path) return std::nullopt;
  std::optional<NodeIndex> current;
  for (const PathSegment& segment : *path) {
    ChildLookup step = find_child(doc, current, segment);
    const NodeIndex* child = std::get_if<NodeIndex>(&step);
    if (!child) return std::nullopt;
    current = *child;
  }
  return current;
}

Result<InsertPoint> resolve_insert_point(const SolDocument& doc, std::optional<NodeIndex> start,
                                         const FieldPath& path) {
  if (path.empty()) return fail(ErrorKind::NoPath);
  std::optional<NodeIndex> parent = start;
  for (std::size_t i = 0; i < path.size(); ++i) {
    ChildLookup step = find_child(doc, parent, path[i]);
    if (auto* error = std::get_if<SolError>(&step)) return std::unexpected(std::move(*error));
    if (std::holds_alternative<ChildNotFound>(step)) {
      return InsertPoint{.parent = parent, .consumed = i, .amf = insert_version(doc, parent)};
    }
    const NodeIndex child = std::get<NodeIndex>(step);
    if (i + 1 == path.size()) return fail(ErrorKind::PathExists);
    if (!doc.nodes()[child].has_children) return fail(ErrorKind::NoChildren);
    parent = child;
  }
  return fail(ErrorKind::PathExists);  // not reached: the last segment returns above
}

FieldRow make_field_row(const SolDocument& doc, NodeIndex node, std::uint64_t value_limit) {
  FieldRow row;
  row.node = node;
  append_field_path(doc, node, row.path_text);
  row.type_text = display_name(doc.nodes()[node].kind);
  row.value_text = value_text(doc, node, value_limit);
  return row;
}

}  // namespace tb::sol
