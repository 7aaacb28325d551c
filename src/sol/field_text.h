// One field as the rows of dump, diff and the copy commands show it: its
// field path, its kind and its value text, and the JSON members of such a row.
// Shared by the command-line tool and the window so that a row copied in one
// is the row the other writes and reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sol/document.h"

namespace tb::sol {

struct FieldText {
  std::string path;
  ValueKind kind = ValueKind::Undefined;
  std::string value;
  bool cut = false;  // value is value_text cut at the row's limit
  // An AMF3 reference: the field path of the object it points to.  Shown as
  // "引用 #28 → quest10_3[4]" and written as the JSON member "target".
  std::optional<std::string> target;
  // A byte array that holds more than bytes: its layers from the outside in
  // (layer_name: "zlib", "amf3", ...), written as the JSON member "layers".
  // Filled only by those who look (dump --json); empty otherwise.
  std::vector<std::string_view> layers;
  // A row of nested content that is no value of its own kind ("XML 元素",
  // "XML 属性", "文本"): the type shown instead of the kind's display name.
  std::string_view type_text;
};

// The type a row shows: its type_text, or its kind's display name.
[[nodiscard]] std::string_view shown_type(const FieldText& field);

// limit as for value_text: code points of text, bytes of a byte array; 0 keeps all.
[[nodiscard]] FieldText field_text(const SolDocument& doc, NodeIndex node, std::uint64_t limit);
// The field path of the object an AMF3 reference points to; none for any
// other node (an AMF0 reference keeps only its number).
[[nodiscard]] std::optional<std::string> reference_target(const SolDocument& doc, NodeIndex node);

// The separator between a reference's value text and its target.
inline constexpr std::string_view kTargetArrow = " → ";
// Whether value_text(doc, node, limit) is shortened (text cut, bytes given by length).
[[nodiscard]] bool value_is_cut(const SolDocument& doc, NodeIndex node, std::uint64_t limit);

// "key":"value" with both sides escaped as JSON strings.
void append_json_field(std::string& out, std::string_view key, std::string_view value);
// The members "type", "kind", "value" (and "target", "cut", "layers") of a JSON row, without braces.
void append_json_value_members(std::string& out, const FieldText& field);
// A whole JSON row, {"path":…,"type":…,"kind":…,"value":…}, without a line break.
void append_json_row(std::string& out, const FieldText& field);

}  // namespace tb::sol
