// Field paths: "progress.gold", "items[0]", ["带点.的名称"].
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sol/document.h"
#include "sol/error.h"

namespace tb::sol {

struct PathSegment {
  std::string text;
  bool index_like = false;
  // Written "name[#2]": the second of the fields that match the segment
  // (1-based, in stored order); 0 when not given, and the match must be
  // the only one.
  std::uint32_t occurrence = 0;
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};
using FieldPath = std::vector<PathSegment>;

struct InsertPoint {
  std::optional<NodeIndex> parent;  // absent: the top level
  std::uint64_t consumed = 0;
  AmfVersion amf = AmfVersion::Amf0;
};

struct FieldRow {
  NodeIndex node = 0;
  std::string path_text;
  std::string type_text;
  std::string value_text;
};

inline constexpr std::string_view kPathFormatMessage = error_text(ErrorKind::PathFormat);

[[nodiscard]] Result<FieldPath> parse_field_path(std::string_view text);

// Whether a name is written plain in a path ("gold") rather than quoted
// (["a.b"]): not empty, not "$", not ASCII digits only, and without White_Space
// or any of . [ ] " \.
[[nodiscard]] bool is_plain_path_name(std::string_view name);

// Appends the path text of node to out (the whole path from the top level),
// or only its first max_bytes bytes (cut at a UTF-8 boundary).
void append_field_path(const SolDocument& doc, NodeIndex node, std::string& out,
                       std::size_t max_bytes = std::string::npos);
[[nodiscard]] std::string format_field_path(const SolDocument& doc, NodeIndex node);

struct ChildNotFound {};
// found node index, not found, or the ambiguity error.
using ChildLookup = std::variant<NodeIndex, ChildNotFound, SolError>;
[[nodiscard]] ChildLookup find_child(const SolDocument& doc, std::optional<NodeIndex> parent,
                                     const PathSegment& segment);

[[nodiscard]] std::optional<NodeIndex> find_node_by_path(const SolDocument& doc, std::string_view text);

// The version of a field added under parent (the top level when absent).
[[nodiscard]] AmfVersion insert_version(const SolDocument& doc, std::optional<NodeIndex> parent);

[[nodiscard]] Result<InsertPoint> resolve_insert_point(const SolDocument& doc, std::optional<NodeIndex> start,
                                                       const FieldPath& path);

[[nodiscard]] FieldRow make_field_row(const SolDocument& doc, NodeIndex node, std::uint64_t value_limit);

// JSON string literals (RFC 8259) of quoted path segments.
// Decodes a literal including its surrounding double quotes; nullopt when invalid.
[[nodiscard]] std::optional<std::string> decode_json_string(std::string_view literal);
// Appends text as a JSON string literal, quotes included.
void append_json_string(std::string_view text, std::string& out);

}  // namespace tb::sol
