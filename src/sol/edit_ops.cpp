// Edit operations.  Each one plans a list of byte splices against the current
// bytes and hands it to apply_edits, which decodes the result from scratch:
// scalars are rewritten inside their scalar span in the encoding they were
// read in, structural changes go through the AMF3 renumbering splice, and an
// AMF0 save refuses any change that could move the target of an AMF0
// reference (those are positional and never renumbered).
#include "sol/edit_ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "sol/renumber.h"
#include "sol/value_text.h"

namespace tb::sol {

using detail::PackedNode;

namespace {

constexpr ValueKind kAmf3Options[] = {ValueKind::Number,    ValueKind::Integer, ValueKind::Boolean,   ValueKind::String,
                                      ValueKind::Date,      ValueKind::Xml,     ValueKind::ByteArray, ValueKind::Null,
                                      ValueKind::Undefined, ValueKind::Object,  ValueKind::Array};
constexpr ValueKind kAmf0Options[] = {ValueKind::Number,    ValueKind::Boolean, ValueKind::String,
                                      ValueKind::Date,      ValueKind::Xml,     ValueKind::Null,
                                      ValueKind::Undefined, ValueKind::Object,  ValueKind::Array};

// The kinds whose AMF0 values are counted by AMF0 reference numbers.
bool is_amf0_referenceable(ValueKind kind) {
  return kind == ValueKind::Date || kind == ValueKind::Xml || kind == ValueKind::Object || kind == ValueKind::Array;
}

bool contains(const std::vector<ValueKind>& kinds, ValueKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::string version_number(AmfVersion version) { return std::to_string(static_cast<unsigned>(version)); }

// Whether a parsed value equals the node's current one.  Doubles compare by
// bit pattern, so -0 differs from 0, while any NaN equals any NaN (the user
// cannot type a particular NaN).
bool same_payload(const SolDocument& doc, const ValuePayload& current, const NewPayload& parsed) {
  if (const double* now = std::get_if<double>(&current)) {
    const double* next = std::get_if<double>(&parsed);
    if (next == nullptr) return false;
    if (std::isnan(*now) && std::isnan(*next)) return true;
    return std::bit_cast<std::uint64_t>(*now) == std::bit_cast<std::uint64_t>(*next);
  }
  if (const std::int64_t* now = std::get_if<std::int64_t>(&current)) {
    const std::int64_t* next = std::get_if<std::int64_t>(&parsed);
    return next != nullptr && *now == *next;
  }
  if (const bool* now = std::get_if<bool>(&current)) {
    const bool* next = std::get_if<bool>(&parsed);
    return next != nullptr && *now == *next;
  }
  if (const std::string_view* now = std::get_if<std::string_view>(&current)) {
    const std::string* next = std::get_if<std::string>(&parsed);
    return next != nullptr && *now == *next;
  }
  if (const ByteRange* now = std::get_if<ByteRange>(&current)) {
    const Bytes* next = std::get_if<Bytes>(&parsed);
    if (next == nullptr || next->size() != std::uint64_t{now->end} - now->start) return false;
    return next->empty() || std::memcmp(doc.bytes().data() + now->start, next->data(), next->size()) == 0;
  }
  if (std::holds_alternative<NoPayload>(current)) return std::holds_alternative<NoPayload>(parsed);
  return false;
}

}  // namespace

std::vector<ValueKind> type_options(AmfVersion version) {
  if (version == AmfVersion::Amf3) return {std::begin(kAmf3Options), std::end(kAmf3Options)};
  return {std::begin(kAmf0Options), std::end(kAmf0Options)};
}

AmfVersion effective_version(const SolValue& node) { return node.avm_plus ? AmfVersion::Amf3 : node.amf; }

std::vector<ValueKind> type_choices_for_node(const SolDocument& doc, NodeIndex node) {
  if (node >= doc.nodes().size()) return {};
  const SolValue& x = doc.nodes()[node];
  // Vector items take new values but never another type: the vector's
  // element type fixes it.
  if (x.packed_item || x.role == FieldRole::VectorItem) {
    if (x.has_scalar()) return {x.kind};
    return {};
  }
  if (is_writable_kind(x.kind)) return type_options(effective_version(x));
  return {};
}

std::vector<ValueKind> type_choices_for_path(const SolDocument& doc, std::optional<NodeIndex> start,
                                             std::string_view path_text) {
  if (start && *start >= doc.nodes().size()) start.reset();
  if (Result<FieldPath> path = parse_field_path(path_text)) {
    if (Result<InsertPoint> point = resolve_insert_point(doc, start, *path)) return type_options(point->amf);
  }
  return type_options(start ? effective_version(doc.nodes()[*start]) : doc.amf_version());
}

Result<void> check_amf0_references(const SolDocument& doc, Position start, Position end, bool adds) {
  if (doc.amf_version() == AmfVersion::Amf3) return {};
  // AMF0 references are numbered by position among the referenceable values,
  // so with a reference left outside the change, adding or removing such a
  // value anywhere may make it point elsewhere.  AMF3 values behind the
  // switch marker do not take AMF0 numbers.
  bool reference_outside = false;
  bool referenceable_inside = false;
  for (std::size_t i = 0; i < doc.nodes().size(); ++i) {
    const PackedNode& v = doc.nodes().packed(i);
    if (v.amf() != AmfVersion::Amf0 || (v.bits & PackedNode::kAvmPlus) != 0) continue;
    const bool inside = start <= v.value_start && v.value_start < end;
    if (v.kind() == ValueKind::Reference && !inside) reference_outside = true;
    if (inside && is_amf0_referenceable(v.kind())) referenceable_inside = true;
  }
  if (reference_outside && (adds || referenceable_inside)) return fail(ErrorKind::Amf0References);
  return {};
}

ByteEdit encode_count_field(const CountField& field, std::uint64_t count, AmfVersion version) {
  ByteEdit edit{field.start, field.end, {}};
  if (version == AmfVersion::Amf3) {
    encode_u29(static_cast<std::uint32_t>(2 * count + 1), edit.replacement);
  } else {
    const auto c = static_cast<std::uint32_t>(count);
    edit.replacement = {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                        static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
  }
  return edit;
}

Result<NewValue> build_new_field(std::span<const PathSegment> segments, ValueKind kind, const NewPayload& payload) {
  if (segments.empty()) return fail(ErrorKind::EmptyName);
  NewValue value;
  value.name = segments[0].text;
  if (segments.size() == 1) {
    value.kind = kind;
    value.payload = payload;
    return value;
  }
  // Checked from the outside in, so the first offending segment is reported.
  const PathSegment& next = segments[1];
  if (next.index_like) {
    if (next.text != "0") return fail(ErrorKind::ArrayStartsAtZero);
    value.kind = ValueKind::Array;
  } else {
    if (next.text.empty()) return fail(ErrorKind::EmptyNestedName);
    value.kind = ValueKind::Object;
  }
  Result<NewValue> child = build_new_field(segments.subspan(1), kind, payload);
  TB_RETURN_IF_ERROR(child);
  value.children.push_back(std::move(*child));
  return value;
}

Amf0ReferenceCheck::Amf0ReferenceCheck(const SolDocument& doc) {
  known_free_ = true;
  if (doc.amf_version() == AmfVersion::Amf3) return;
  for (std::size_t i = 0; i < doc.nodes().size(); ++i) {
    const PackedNode& v = doc.nodes().packed(i);
    if (v.amf() == AmfVersion::Amf0 && (v.bits & PackedNode::kAvmPlus) == 0 && v.kind() == ValueKind::Reference) {
      known_free_ = false;
      return;
    }
  }
}

Result<void> Amf0ReferenceCheck::operator()(const SolDocument& doc, Position start, Position end, bool adds) const {
  if (known_free_) return {};
  return check_amf0_references(doc, start, end, adds);
}

Result<ValueDecision> decide_edit_value(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string_view text,
                                        const Amf0ReferenceCheck& check) {
  if (!contains(type_choices_for_node(doc, node), kind)) return fail(ErrorKind::CannotConvert);
  const SolValue& x = doc.nodes()[node];

  if (kind == x.kind) {
    // An object, array, null or undefined set to its own type: nothing to write.
    if (!x.has_scalar()) return Unchanged{};
    // The scalar encoding selects the integer range (vector items are 32-bit).
    Result<NewPayload> payload = parse_value_text(kind, text, x.scalar_encoding);
    TB_RETURN_IF_ERROR(payload);
    if (same_payload(doc, x.payload, *payload)) return Unchanged{};
    if (x.scalar_encoding == ScalarEncoding::Amf3String) {
      std::string* new_text = std::get_if<std::string>(&*payload);
      if (new_text == nullptr) return fail(ErrorKind::CannotWrite);
      return StringValueChange{node, std::move(*new_text)};
    }
    Bytes encoded = encode_scalar(x.scalar_encoding, *payload);
    // Every scalar encoding writes at least one byte; nothing at all means
    // the payload did not fit the encoding, and writing it would cut the
    // value out of the save.
    if (encoded.empty()) return fail(ErrorKind::CannotWrite);
    return ByteEdit{x.scalar_start, x.scalar_end, std::move(encoded)};
  }

  // A conversion: the new value replaces the whole value span; the name and
  // everything around it stay, and a converted container starts empty.
  Result<NewPayload> payload = parse_value_text(kind, text, ScalarEncoding::Amf3Integer);
  TB_RETURN_IF_ERROR(payload);
  const bool adds = x.amf == AmfVersion::Amf0 && !x.avm_plus && is_amf0_referenceable(kind);
  Result<void> references = check(doc, x.value_start, x.value_end, adds);
  TB_RETURN_IF_ERROR(references);
  return SpliceDecision{x.value_start, x.value_end, SpliceReplacement{node, kind, std::move(*payload)}, {}};
}

namespace {
using Splice = SpliceDecision;
using StringChange = StringValueChange;
using Decision = ValueDecision;

Result<Decision> decide_edit_value(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string_view text) {
  return decide_edit_value(doc, node, kind, text, Amf0ReferenceCheck());
}

Result<Splice> decide_add_field(const SolDocument& doc, std::optional<NodeIndex> start, std::string_view path_text,
                                ValueKind kind, std::string_view value_text) {
  return decide_add_field(doc, start, path_text, kind, value_text, Amf0ReferenceCheck());
}

}  // namespace

Result<SpliceDecision> decide_add_field(const SolDocument& doc, std::optional<NodeIndex> start,
                                        std::string_view path_text, ValueKind kind, std::string_view value_text,
                                        const Amf0ReferenceCheck& check) {
  if (start && *start >= doc.nodes().size()) return fail(ErrorKind::BadRange);
  Result<FieldPath> path = parse_field_path(path_text);
  TB_RETURN_IF_ERROR(path);
  Result<InsertPoint> point = resolve_insert_point(doc, start, *path);
  TB_RETURN_IF_ERROR(point);
  return decide_add_at(doc, *point, *path, kind, value_text, check);
}

Result<SpliceDecision> decide_add_at(const SolDocument& doc, const InsertPoint& point, const FieldPath& path,
                                     ValueKind kind, std::string_view value_text, const Amf0ReferenceCheck& check,
                                     std::uint64_t appended) {
  if (point.consumed >= path.size() || (point.parent && *point.parent >= doc.nodes().size())) {
    return fail(ErrorKind::BadRange);
  }
  const AmfVersion version = point.amf;
  const PathSegment& first = path[point.consumed];
  const std::optional<SolValue> parent =
      point.parent ? std::optional<SolValue>(doc.nodes()[*point.parent]) : std::nullopt;
  const bool dense = parent && parent->has_count_field && first.index_like;

  Result<NewPayload> payload = parse_value_text(kind, value_text, ScalarEncoding::Amf3Integer);
  TB_RETURN_IF_ERROR(payload);
  if (!contains(type_options(version), kind)) return fail(ErrorKind::UnsupportedKind, version_number(version));
  Result<NewValue> field =
      build_new_field(std::span<const PathSegment>(path).subspan(point.consumed), kind, *payload);
  TB_RETURN_IF_ERROR(field);

  Position at = 0;
  EditList extra;
  if (dense) {
    // Dense elements are the last part of a strict array and of an AMF3
    // array, so the next one goes at the end of the value.
    const std::uint64_t count = parent->count_field.count + appended;
    if (first.text != std::to_string(count)) return fail(ErrorKind::NextIndex, std::to_string(count));
    at = parent->value_end;
    extra.push_back(encode_count_field(parent->count_field, count + 1, version));
  } else {
    if (first.text.empty()) return fail(ErrorKind::EmptyName);
    if (parent) {
      if (!parent->has_members_end()) return fail(ErrorKind::NoNamedMembers);
      at = parent->members_end;
    } else {
      at = doc.body_end();
    }
  }

  const bool adds = version == AmfVersion::Amf0 && is_amf0_referenceable(field->kind);
  Result<void> references = check(doc, at, at, adds);
  TB_RETURN_IF_ERROR(references);

  FieldRequest request;
  request.value_only = dense;
  request.version = version;
  request.value = std::move(*field);
  request.no_separator = parent.has_value();  // only a top-level variable ends in 0x00
  return SpliceDecision{at, at, std::move(request), std::move(extra)};
}

namespace {
Result<Splice> decide_delete_field(const SolDocument& doc, NodeIndex node) {
  return decide_delete_field(doc, node, Amf0ReferenceCheck());
}
}  // namespace

Result<SpliceDecision> decide_delete_field(const SolDocument& doc, NodeIndex node, const Amf0ReferenceCheck& check) {
  if (node >= doc.nodes().size()) return fail(ErrorKind::BadRange);
  const SolValue& x = doc.nodes()[node];
  if (x.role == FieldRole::FixedMember || x.role == FieldRole::VectorItem) return fail(ErrorKind::FixedStructure);
  Result<void> references = check(doc, x.field_start, x.field_end, false);
  TB_RETURN_IF_ERROR(references);
  // The later elements keep their bytes; they take their new indices when the
  // result is decoded.
  EditList extra;
  if (x.role == FieldRole::DenseElement && x.has_parent()) {
    const SolValue& parent = doc.nodes()[x.parent];
    if (parent.has_count_field && parent.count_field.count > 0) {
      extra.push_back(encode_count_field(parent.count_field, parent.count_field.count - 1, x.amf));
    }
  }
  return SpliceDecision{x.field_start, x.field_end, SpliceDeletion{}, std::move(extra)};
}

namespace {

Result<EditList> plan_of(const SolDocument& doc, Splice splice) {
  return plan_amf3_splice(doc, splice.a, splice.b, splice.content, std::move(splice.extra));
}

Result<SolDocument> apply(const SolDocument& doc, Result<Splice> splice, Decoder& decoder) {
  TB_RETURN_IF_ERROR(splice);
  return renumber_amf3_splice(doc, splice->a, splice->b, splice->content, std::move(splice->extra), decoder);
}
}  // namespace

Result<ValueEditPlan> plan_edit_value(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string_view text) {
  Result<Decision> decision = decide_edit_value(doc, node, kind, text);
  TB_RETURN_IF_ERROR(decision);
  Result<EditList> edits = EditList{};
  if (std::holds_alternative<Unchanged>(*decision)) return Unchanged{};
  if (ByteEdit* edit = std::get_if<ByteEdit>(&*decision)) {
    edits->push_back(std::move(*edit));
  } else if (const StringChange* change = std::get_if<StringChange>(&*decision)) {
    edits = plan_amf3_string(doc, change->node, change->text);
  } else {
    edits = plan_of(doc, std::move(std::get<Splice>(*decision)));
  }
  TB_RETURN_IF_ERROR(edits);
  return ValueEditPlan(std::move(*edits));
}

Result<EditOutcome> edit_value(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string_view text,
                               Decoder& decoder) {
  Result<Decision> decision = decide_edit_value(doc, node, kind, text);
  TB_RETURN_IF_ERROR(decision);
  return apply_decision(doc, std::move(*decision), decoder);
}

Result<EditOutcome> apply_decision(const SolDocument& doc, ValueDecision decision, Decoder& decoder) {
  if (std::holds_alternative<Unchanged>(decision)) return Unchanged{};
  Result<SolDocument> result = std::unexpected(SolError());
  if (ByteEdit* edit = std::get_if<ByteEdit>(&decision)) {
    EditList edits;
    edits.push_back(std::move(*edit));
    result = apply_edits(doc.bytes(), std::move(edits), decoder);
  } else if (const StringChange* change = std::get_if<StringChange>(&decision)) {
    result = replace_amf3_string(doc, change->node, change->text, decoder);
  } else {
    result = apply(doc, std::move(std::get<Splice>(decision)), decoder);
  }
  TB_RETURN_IF_ERROR(result);
  return EditOutcome(std::move(*result));
}

Result<EditList> plan_add_field(const SolDocument& doc, std::optional<NodeIndex> start, std::string_view path_text,
                                ValueKind kind, std::string_view value_text) {
  Result<Splice> splice = decide_add_field(doc, start, path_text, kind, value_text);
  TB_RETURN_IF_ERROR(splice);
  return plan_of(doc, std::move(*splice));
}

Result<SolDocument> add_field(const SolDocument& doc, std::optional<NodeIndex> start, std::string_view path_text,
                              ValueKind kind, std::string_view value_text, Decoder& decoder) {
  return apply(doc, decide_add_field(doc, start, path_text, kind, value_text), decoder);
}

Result<EditList> plan_delete_field(const SolDocument& doc, NodeIndex node) {
  Result<Splice> splice = decide_delete_field(doc, node);
  TB_RETURN_IF_ERROR(splice);
  return plan_of(doc, std::move(*splice));
}

Result<SolDocument> delete_field(const SolDocument& doc, NodeIndex node, Decoder& decoder) {
  return apply(doc, decide_delete_field(doc, node), decoder);
}

}  // namespace tb::sol
