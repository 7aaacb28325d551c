// The AMF3 value decoder.
//
// AMF3 refers to earlier strings, complex values and traits by their index in
// three tables that grow in stream order.  Besides filling nodes, the reader
// logs every string occurrence and every definition or use of an object or
// trait slot, so that an edit can later renumber every reference.
#include <array>
#include <bit>
#include <cstring>

#include "sol/reader.h"

namespace tb::sol {

namespace {
constexpr std::uint32_t kTraitsInline = 2;
constexpr std::uint32_t kExternalizable = 4;
constexpr std::uint32_t kDynamic = 8;

constexpr std::array<std::string_view, 3> kReadableExternalizable = {
    "flex.messaging.io.ArrayCollection",
    "flex.messaging.io.ObjectProxy",
    "flex.messaging.io.ManagedObjectProxy",
};

std::int64_t sign_extend_29(std::uint32_t v) {
  return (v & 0x10000000u) != 0 ? static_cast<std::int64_t>(v) - 0x20000000 : static_cast<std::int64_t>(v);
}

std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return std::endian::native == std::endian::little ? std::byteswap(v) : v;
}

std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The packed bits of a member named by a constant (key, value, source).
constexpr std::uint32_t kLiteralMember = (static_cast<std::uint32_t>(FieldRole::FixedMember) << PackedNode::kRoleShift) |
                                         PackedNode::kAmf3 | PackedNode::kNameIsPlain |
                                         (static_cast<std::uint32_t>(TextSource::Literal) << PackedNode::kNameSourceShift);
}  // namespace

using namespace packing;

Decoder::Reader::Ptr Decoder::Reader::u29_long(Ptr p, std::uint32_t& v) {
  std::uint32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    if (p >= end_) return truncated(p);
    const std::uint8_t b = *p++;
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      v = value;
      return p;
    }
  }
  if (p >= end_) return truncated(p);
  v = (value << 8) | *p++;
  return p;
}

[[gnu::always_inline]] inline Decoder::Reader::Ptr Decoder::Reader::amf3_value(Ptr p, Ptr value_start, NodeRef index,
                                                                               const Head& head,
                                                                               std::uint32_t child_depth,
                                                                               std::uint32_t bits) {
  if (p >= end_) [[unlikely]] return truncated(p);
  const std::uint8_t marker = *p++;
  // The scalar of a one-byte marker value starts after the marker, at most
  // two bytes into the value (behind the switch marker).
  const std::uint32_t after_marker = span(p - value_start);
  switch (marker) {
    case 0x00:
    case 0x01:
      put(index, head,
          bits | kind(marker == 0 ? ValueKind::Undefined : ValueKind::Null) | kNoEncoding | tag(PayloadTag::None), 0,
          value_start, p, head.word);
      return p;
    case 0x02:
    case 0x03:  // the marker itself is the value
      put(index, head,
          bits | kind(ValueKind::Boolean) | encoding(ScalarEncoding::Amf3Boolean) | tag(PayloadTag::Boolean) |
              span(p - 1 - value_start),
          marker == 0x03 ? 1 : 0, value_start, p, head.word);
      return p;
    case 0x04: {
      std::uint32_t v = 0;
      const Ptr end = u29(p, v);
      if (end == nullptr) return nullptr;
      put(index, head,
          bits | kind(ValueKind::Integer) | encoding(ScalarEncoding::Amf3Integer) | tag(PayloadTag::Integer) |
              after_marker,
          static_cast<std::uint64_t>(sign_extend_29(v)), value_start, end, head.word);
      return end;
    }
    case 0x05:
      if (left(p) < 8) return truncated(p);
      put(index, head,
          bits | kind(ValueKind::Number) | encoding(ScalarEncoding::Double8) | tag(PayloadTag::Double) | after_marker,
          load_be64(p), value_start, p + 8, head.word);
      return p + 8;
    case 0x06: {
      TextRef text;
      std::uint32_t slot = 0;
      const Ptr end = amf3_string(p, ReferenceEventKind::StringValue, index, text, slot);
      if (end == nullptr) return nullptr;
      put(index, head,
          bits | kind(ValueKind::String) | encoding(ScalarEncoding::Amf3String) | tag(PayloadTag::Text) | after_marker,
          halves(text.offset, text.length), value_start, end, head.word);
      return end;
    }
    default:
      return amf3_complex(p, marker, value_start, index, head, child_depth, bits);
  }
}

[[gnu::always_inline]] inline Decoder::Reader::Ptr Decoder::Reader::amf3_field(Ptr p, const Head& head,
                                                                               std::uint32_t depth) {
  NodeRef index = 0;
  if (!take(depth, p, head.parent, index)) [[unlikely]] return nullptr;
  return amf3_value(p, p, index, head, depth + 1, head.bits);
}

Decoder::Reader::Ptr Decoder::Reader::amf3_switched(Ptr p, Ptr value_start, NodeRef index, const Head& head,
                                                    std::uint32_t child_depth, std::uint32_t bits) {
  return amf3_value(p, value_start, index, head, child_depth, bits);
}

Decoder::Reader::Ptr Decoder::Reader::amf3_variable(Ptr p, const Head& head) { return amf3_field(p, head, 0); }

// Markers 0x07 to 0x11: a U29 header, then either a reference to the object
// table or an inline value that takes the next slot.
Decoder::Reader::Ptr Decoder::Reader::amf3_complex(Ptr p, std::uint8_t marker, Ptr value_start, NodeRef index,
                                                   const Head& head, std::uint32_t child_depth, std::uint32_t bits) {
  if (marker > 0x11) return unknown_type(ErrorKind::UnknownAmf3Type, marker, p);
  const Ptr header_start = p;
  std::uint32_t header = 0;
  p = u29(p, header);
  if (p == nullptr) return nullptr;
  if ((header & 1) == 0) {
    const std::uint32_t ref = header >> 1;
    if (ref >= objects_.size()) return fail(ErrorKind::BadObjectReference, p);
    const NodeRef target = objects_[ref];
    put(index, head, bits | kind(ValueKind::Reference) | kNoEncoding | tag(PayloadTag::Amf3Reference),
        halves(target, ref), value_start, p, head.word);
    log(PackedEvent::make(ReferenceEventKind::ObjectReference, pos(header_start),
                          static_cast<std::uint32_t>(p - header_start), target));
    return p;
  }
  objects_.push_back(index);
  log(PackedEvent::make(ReferenceEventKind::ObjectDefined, pos(value_start), 0, index));
  const std::uint32_t length = header >> 1;
  switch (marker) {
    case 0x07:
    case 0x0B:  // XMLDocument, XML
      if (left(p) < length) return truncated(p);
      if (!valid_utf8(p, length)) return bad_utf8(p + length);
      put(index, head,
          bits | kind(ValueKind::Xml) | encoding(ScalarEncoding::Amf3Xml) | tag(PayloadTag::Text) |
              span(header_start - value_start),
          halves(pos(p), length), value_start, p + length, head.word);
      return p + length;
    case 0x08:  // date
      if (left(p) < 8) return truncated(p);
      put(index, head,
          bits | kind(ValueKind::Date) | encoding(ScalarEncoding::Double8) | tag(PayloadTag::Double) |
              span(p - value_start),
          load_be64(p), value_start, p + 8, head.word);
      return p + 8;
    case 0x09: {  // array: named part, then `length` dense elements
      // The count field is read back from the header when asked for.
      put(index, head,
          bits | kind(ValueKind::Array) | kNoEncoding | tag(PayloadTag::None) | PackedNode::kHasChildren |
              PackedNode::kHasCountField,
          0, value_start, value_start, head.word);
      const std::uint32_t mark = stack_top_;
      p = amf3_members(p, index, child_depth);
      if (p == nullptr) return nullptr;
      if (length != 0) nodes_[index].set_members_end(PackedNode::kBeforeDenseElements);
      p = dense(p, index, role(FieldRole::DenseElement) | PackedNode::kAmf3 | source(TextSource::Index), length,
                [this, child_depth](Ptr q, const Head& h) { return amf3_field(q, h, child_depth); });
      if (p == nullptr) return nullptr;
      finish_children(index, mark);
      nodes_[index].value_end = pos(p);
      return p;
    }
    case 0x0A:
      return amf3_object(p, header_start, header, value_start, index, head, child_depth, bits);
    case 0x0C:  // ByteArray: raw bytes, recorded as a span
      if (left(p) < length) return truncated(p);
      put(index, head,
          bits | kind(ValueKind::ByteArray) | encoding(ScalarEncoding::Amf3ByteArray) | tag(PayloadTag::ByteRange) |
              span(header_start - value_start),
          halves(pos(p), pos(p + length)), value_start, p + length, head.word);
      return p + length;
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
      return amf3_vector(p, marker, length, value_start, index, head, child_depth, bits);
    default:  // 0x11
      return amf3_dictionary(p, length, value_start, index, head, child_depth, bits);
  }
}

// The terminator of a member list is the empty string; it ends the value
// except in an AMF3 array with dense elements, which follow it.
Decoder::Reader::Ptr Decoder::Reader::amf3_members(Ptr p, NodeRef container, std::uint32_t depth) {
  Head head;
  head.parent = container;
  for (;;) {
    const Ptr member_start = p;
    std::uint32_t slot = 0;
    p = amf3_string(p, ReferenceEventKind::StringOccurrence, kNoNode, head.name, slot);
    if (p == nullptr) return nullptr;
    const auto field_length = static_cast<std::uint32_t>(p - member_start);
    if (head.name.length == 0) {
      nodes_[container].set_amf3_members_end(PackedNode::kAmf3EndsValue, field_length);
      return p;
    }
    // The field leads with the name's U29, and with the name itself when it
    // is written inline rather than by reference.
    const bool inline_name = head.name.offset + head.name.length == pos(p);
    head.bits = role(FieldRole::NamedMember) | PackedNode::kAmf3 | source(TextSource::Bytes) | slot_plain_bit(slot);
    head.word = lead(field_length - (inline_name ? head.name.length : 0));
    p = amf3_field(p, head, depth);
    if (p == nullptr) return nullptr;
  }
}

Decoder::Reader::Ptr Decoder::Reader::amf3_object(Ptr p, Ptr header_start, std::uint32_t header, Ptr value_start,
                                                  NodeRef index, const Head& head, std::uint32_t child_depth,
                                                  std::uint32_t bits) {
  std::uint32_t trait = 0;
  if ((header & kTraitsInline) != 0) {
    TextRef class_name;
    std::uint32_t slot = 0;
    p = amf3_string(p, ReferenceEventKind::StringOccurrence, kNoNode, class_name, slot);
    if (p == nullptr) return nullptr;
    const std::uint32_t sealed = header >> 4;
    if (sealed > kMaxContainerCount || sealed > left(p)) return count_too_large(p);
    // The sealed names of an externalizable class are read and logged, but no
    // member is read for them, so no node limit bounds them.  They share one
    // budget of 200,000 for the whole save; otherwise a 32 MB save of such
    // traits would log one event per byte (gigabytes for a few nodes).
    const bool externalizable = (header & kExternalizable) != 0;
    if (externalizable) {
      if (unread_sealed_names_ + sealed > kMaxContainerCount) return count_too_large(p);
      unread_sealed_names_ += sealed;
    }
    const Trait t{class_name, header, static_cast<std::uint32_t>(sealed_.size()), sealed};
    for (std::uint32_t i = 0; i < sealed; ++i) {
      TextRef name;
      std::uint32_t name_slot = 0;
      p = amf3_string(p, ReferenceEventKind::StringOccurrence, kNoNode, name, name_slot);
      if (p == nullptr) return nullptr;
      // Only the names of members that are read need to be judged.
      sealed_.push_back(SealedName{name, externalizable ? 0 : slot_plain_bit(name_slot)});
    }
    trait = static_cast<std::uint32_t>(traits_.size());
    log(PackedEvent::make(ReferenceEventKind::TraitDefined, pos(header_start), 0, trait));
    traits_.push_back(t);
  } else {
    trait = header >> 2;
    if (trait >= traits_.size()) return fail(ErrorKind::BadTraitReference, p);
    log(PackedEvent::make(ReferenceEventKind::TraitReference, pos(header_start),
                          static_cast<std::uint32_t>(p - header_start), trait));
  }
  // The tables may grow while members are read (nested objects), so they are
  // addressed by index, never by a pointer or reference.
  const Trait t = traits_[trait];
  put(index, head,
      bits | kind(ValueKind::Object) | kNoEncoding | tag(PayloadTag::None) | PackedNode::kHasChildren |
          (t.class_name.length != 0 ? PackedNode::kNoteInPayload << PackedNode::kNoteShift : 0),
      halves(t.class_name.offset, t.class_name.length), value_start, value_start, head.word);
  const std::uint32_t mark = stack_top_;
  if ((t.flags & kExternalizable) != 0) {
    const std::string_view class_name = text(t.class_name);
    bool readable = false;
    for (std::string_view name : kReadableExternalizable) readable = readable || name == class_name;
    if (!readable) return fail(ErrorKind::Externalizable, p, class_name);
    Head source;
    source.parent = index;
    source.bits = kLiteralMember;
    source.name = TextRef{static_cast<std::uint32_t>(Literal::Source), 6};
    p = amf3_field(p, source, child_depth);
  } else {
    Head member;
    member.parent = index;
    for (std::uint32_t i = 0; i < t.sealed_count && p != nullptr; ++i) {
      const SealedName& name = sealed_[t.sealed_begin + i];
      member.bits = role(FieldRole::FixedMember) | PackedNode::kAmf3 | source(TextSource::Bytes) | name.plain_bit;
      member.name = name.text;
      p = amf3_field(p, member, child_depth);
    }
    if (p != nullptr && (t.flags & kDynamic) != 0) p = amf3_members(p, index, child_depth);
  }
  if (p == nullptr) return nullptr;
  finish_children(index, mark);
  nodes_[index].value_end = pos(p);
  return p;
}

// A note the decoder writes, in the document's store once however many nodes
// show it.
TextRef Decoder::Reader::stored_note(std::string note) {
  for (const auto& [known, ref] : notes_) {
    if (known == note) return ref;
  }
  std::string& store = doc_->nodes_.store_;
  const TextRef ref{static_cast<std::uint32_t>(store.size()), static_cast<std::uint32_t>(note.size())};
  store.append(note);
  notes_.emplace_back(std::move(note), ref);
  return ref;
}

Decoder::Reader::Ptr Decoder::Reader::amf3_vector(Ptr p, std::uint8_t marker, std::uint32_t count, Ptr value_start,
                                                  NodeRef index, const Head& head, std::uint32_t child_depth,
                                                  std::uint32_t bits) {
  if (p >= end_) return truncated(p);
  const bool fixed = *p++ != 0;
  std::string_view type_name;
  std::uint64_t item_size = 1;
  switch (marker) {
    case 0x0D:
      type_name = "int";
      item_size = 4;
      break;
    case 0x0E:
      type_name = "uint";
      item_size = 4;
      break;
    case 0x0F:
      type_name = "Number";
      item_size = 8;
      break;
    default: {
      TextRef name;
      std::uint32_t slot = 0;
      p = amf3_string(p, ReferenceEventKind::StringOccurrence, kNoNode, name, slot);
      if (p == nullptr) return nullptr;
      type_name = name.length == 0 ? std::string_view("*") : text(name);
      break;
    }
  }
  const TextRef note = stored_note("Vector.<" + std::string(type_name) + ">" + (fixed ? " · 定长" : ""));
  put(index, head,
      bits | kind(ValueKind::Vector) | kNoEncoding | tag(PayloadTag::None) | PackedNode::kHasChildren |
          PackedNode::kTextInStore | (PackedNode::kNoteInPayload << PackedNode::kNoteShift),
      halves(note.offset, note.length), value_start, value_start, head.word);
  if (count > kMaxContainerCount || count > left(p) / item_size) return count_too_large(p);
  const std::uint32_t mark = stack_top_;
  if (marker == 0x10) {
    p = dense(p, index, role(FieldRole::VectorItem) | PackedNode::kAmf3 | source(TextSource::Index), count,
              [this, child_depth](Ptr q, const Head& h) { return amf3_field(q, h, child_depth); });
    if (p == nullptr) return nullptr;
  } else {
    // Packed items have no marker; the node's four positions stay where it
    // began, and its scalar is the item's 4 or 8 bytes.
    std::uint32_t item_bits = role(FieldRole::VectorItem) | PackedNode::kAmf3 | source(TextSource::Index) |
                              PackedNode::kPackedItem | span(0);
    item_bits |= marker == 0x0F ? kind(ValueKind::Number) | encoding(ScalarEncoding::Double8) | tag(PayloadTag::Double)
                 : marker == 0x0D
                     ? kind(ValueKind::Integer) | encoding(ScalarEncoding::Int32) | tag(PayloadTag::Integer)
                     : kind(ValueKind::Integer) | encoding(ScalarEncoding::UInt32) | tag(PayloadTag::Integer);
    const std::uint32_t word = PackedNode::kPackedWidth << PackedNode::kScalarEndShift;
    Head item;
    item.parent = index;
    item.name = TextRef{0, 1};
    std::uint32_t next_length_at = 10;
    for (std::uint32_t i = 0; i < count; ++i) {
      name_index(item.name, i, next_length_at);
      NodeRef item_index = 0;
      if (!take(child_depth, p, index, item_index)) return nullptr;
      std::uint64_t payload = 0;
      if (marker == 0x0F) {
        payload = load_be64(p);
      } else {
        const std::uint32_t v = load_be32(p);
        payload = marker == 0x0D ? static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(v)}) : v;
      }
      put(item_index, item, item_bits, payload, p, p, word);
      p += item_size;
    }
  }
  finish_children(index, mark);
  nodes_[index].value_end = pos(p);
  return p;
}

Decoder::Reader::Ptr Decoder::Reader::amf3_dictionary(Ptr p, std::uint32_t count, Ptr value_start, NodeRef index,
                                                      const Head& head, std::uint32_t child_depth,
                                                      std::uint32_t bits) {
  if (p >= end_) return truncated(p);
  const bool weak = *p++ != 0;
  TextRef note;
  if (weak) note = stored_note("弱键");
  put(index, head,
      bits | kind(ValueKind::Dictionary) | kNoEncoding | tag(PayloadTag::None) | PackedNode::kHasChildren |
          (weak ? PackedNode::kTextInStore | (PackedNode::kNoteInPayload << PackedNode::kNoteShift) : 0),
      halves(note.offset, note.length), value_start, value_start, head.word);
  if (count > kMaxContainerCount || count > left(p) / 2) return count_too_large(p);
  const std::uint32_t mark = stack_top_;
  Head entry;
  entry.parent = index;
  entry.bits = role(FieldRole::FixedMember) | PackedNode::kAmf3 | source(TextSource::Index) |
               kind(ValueKind::KeyValuePair) | kNoEncoding | tag(PayloadTag::None) | PackedNode::kHasChildren;
  entry.name = TextRef{0, 1};
  std::uint32_t next_length_at = 10;
  Head part;
  part.bits = kLiteralMember;
  for (std::uint32_t i = 0; i < count; ++i) {
    name_index(entry.name, i, next_length_at);
    NodeRef entry_index = 0;
    if (!take(child_depth, p, index, entry_index)) return nullptr;
    put(entry_index, entry, entry.bits, 0, p, p, 0);
    const std::uint32_t entry_mark = stack_top_;
    part.parent = entry_index;
    part.name = TextRef{static_cast<std::uint32_t>(Literal::Key), 3};
    p = amf3_field(p, part, child_depth + 1);
    if (p == nullptr) return nullptr;
    part.name = TextRef{static_cast<std::uint32_t>(Literal::Value), 5};
    p = amf3_field(p, part, child_depth + 1);
    if (p == nullptr) return nullptr;
    finish_children(entry_index, entry_mark);
  }
  finish_children(index, mark);
  nodes_[index].value_end = pos(p);
  return p;
}

}  // namespace tb::sol
