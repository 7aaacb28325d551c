#include "sol/field_text.h"

#include <variant>

#include "sol/field_path.h"
#include "sol/value_text.h"
#include "text/utf8.h"

namespace tb::sol {

bool value_is_cut(const SolDocument& doc, NodeIndex node, std::uint64_t limit) {
  const ValuePayload& payload = doc.nodes()[node].payload;
  if (const auto* s = std::get_if<std::string_view>(&payload)) {
    return limit != 0 && limit < s->size() && text::offset_after_code_points(*s, limit) < s->size();
  }
  if (const auto* r = std::get_if<ByteRange>(&payload)) return r->end > r->start && r->end - r->start > limit;
  return false;
}

std::optional<std::string> reference_target(const SolDocument& doc, NodeIndex node) {
  const ValuePayload payload = doc.nodes().payload(node);
  const auto* reference = std::get_if<Amf3Reference>(&payload);
  if (reference == nullptr || reference->target >= doc.nodes().size()) return std::nullopt;
  return format_field_path(doc, reference->target);
}

FieldText field_text(const SolDocument& doc, NodeIndex node, std::uint64_t limit) {
  FieldText field;
  append_field_path(doc, node, field.path);
  field.kind = doc.nodes()[node].kind;
  field.value = value_text(doc, node, limit);
  field.cut = value_is_cut(doc, node, limit);
  field.target = reference_target(doc, node);
  return field;
}


void append_json_field(std::string& out, std::string_view key, std::string_view value) {
  append_json_string(key, out);
  out.push_back(':');
  append_json_string(value, out);
}

std::string_view shown_type(const FieldText& field) {
  return field.type_text.empty() ? display_name(field.kind) : field.type_text;
}

void append_json_value_members(std::string& out, const FieldText& field) {
  append_json_field(out, "type", shown_type(field));
  out.push_back(',');
  append_json_field(out, "kind", kind_name(field.kind));
  out.push_back(',');
  append_json_field(out, "value", field.value);
  if (field.target) {
    out.push_back(',');
    append_json_field(out, "target", *field.target);
  }
  if (field.cut) out += ",\"cut\":true";
  if (!field.layers.empty()) {
    out += ",\"layers\":[";
    for (std::size_t i = 0; i < field.layers.size(); ++i) {
      if (i != 0) out.push_back(',');
      append_json_string(field.layers[i], out);
    }
    out.push_back(']');
  }
}

void append_json_row(std::string& out, const FieldText& field) {
  out.push_back('{');
  append_json_field(out, "path", field.path);
  out.push_back(',');
  append_json_value_members(out, field);
  out.push_back('}');
}

}  // namespace tb::sol
