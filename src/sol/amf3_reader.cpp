// The AMF3 value decoder.
//
// AMF3 refers to earlier strings, complex values and traits by their index in
// three tables that grow in stream order.  Besides filling nodes, the reader
// logs every string occurrence and every definition or use of an object or
// trait slot, so that an edit can later renumber every reference.
#include <array>

#include "sol/reader.h"

namespace tb::sol {

namespace {
constexpr std::string_view kCountTooLarge = "容器字段数超过上限或文件范围";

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

}  // namespace

Result<std::string_view> Decoder::Reader::read_amf3_string(ReferenceEventKind kind, NodeRef owner) {
  const std::uint64_t span_start = position_;
  TB_TRY(header, read_u29());
  const auto header_length = static_cast<std::uint32_t>(position_ - span_start);
  std::string_view text;
  PackedEvent e = PackedEvent::make(kind, static_cast<Pos32>(span_start), header_length, owner);
  if ((header & 1) != 0) {
    TB_TRY(t, read_utf8(header >> 1));
    text = t;
    // The empty string never takes a slot of the string table.
    if (!text.empty()) string_table_.push_back(static_cast<Pos32>(span_start));
    e.text_at = static_cast<Pos32>(span_start);
  } else {
    const std::uint32_t index = header >> 1;
    if (index >= string_table_.size()) return std::unexpected(error_here("无效的 AMF3 字符串引用"));
    e.text_at = string_table_[index];
    const detail::U29Read defining = detail::read_u29_at(data_ + e.text_at);
    text = std::string_view(reinterpret_cast<const char*>(data_) + e.text_at + defining.length, defining.value >> 1);
  }
  doc_->reference_log.packed_.push_back(e);
  return text;
}

Result<void> Decoder::Reader::read_amf3_value(NodeRef index, std::uint64_t depth) {
  TB_TRY(marker, read_byte());
  const std::uint64_t marker_end = position_;
  const auto pos32 = [](std::uint64_t p) { return static_cast<Pos32>(p); };
  switch (marker) {
    case 0x00:
      node(index).set_kind(ValueKind::Undefined);
      return {};
    case 0x01:
      node(index).set_kind(ValueKind::Null);
      return {};
    case 0x02:
    case 0x03: {  // the marker itself is the value
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Boolean);
      n.set_boolean(marker == 0x03);
      n.set_scalar(ScalarEncoding::Amf3Boolean, pos32(marker_end - 1));
      return {};
    }
    case 0x04: {
      TB_TRY(v, read_u29());
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Integer);
      n.set_integer(sign_extend_29(v));
      n.set_scalar(ScalarEncoding::Amf3Integer, pos32(marker_end));
      return {};
    }
    case 0x05: {
      TB_TRY(v, read_double());
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Number);
      n.set_double(v);
      n.set_scalar(ScalarEncoding::Double8, pos32(marker_end));
      return {};
    }
    case 0x06: {
      TB_TRY(text, read_amf3_string(ReferenceEventKind::StringValue, index));
      PackedNode& n = node(index);
      n.set_kind(ValueKind::String);
      n.set_text(TextSource::Bytes, in_save(text));
      n.set_scalar(ScalarEncoding::Amf3String, pos32(marker_end));
      return {};
    }
    default:
      break;
  }
  if (marker > 0x11) return std::unexpected(error_here("无法识别的 AMF3 类型 0x" + hex_upper(marker)));

  // Markers 0x07 to 0x11: a U29 header, then either a reference to the object
  // table or an inline value that takes the next slot.
  const std::uint64_t header_start = marker_end;
  TB_TRY(header, read_u29());
  if ((header & 1) == 0) {
    const std::uint32_t ref = header >> 1;
    if (ref >= object_table_.size()) return std::unexpected(error_here("无效的 AMF3 对象引用"));
    const NodeRef target = object_table_[ref];
    PackedNode& n = node(index);
    n.set_kind(ValueKind::Reference);
    n.set_halves(PayloadTag::Amf3Reference, target, ref);
    log_u29(ReferenceEventKind::ObjectReference, pos32(header_start), target);
    return {};
  }
  object_table_.push_back(index);
  log(ReferenceEventKind::ObjectDefined, node(index).value_start, index);
  const std::uint32_t length = header >> 1;
  switch (marker) {
    case 0x07:
    case 0x0B: {  // XMLDocument, XML
      TB_TRY(text, read_utf8(length));
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Xml);
      n.set_text(TextSource::Bytes, in_save(text));
      n.set_scalar(ScalarEncoding::Amf3Xml, pos32(header_start));
      return {};
    }
    case 0x08: {  // date
      const std::uint64_t start = position_;
      TB_TRY(ms, read_double());
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Date);
      n.set_double(ms);
      n.set_scalar(ScalarEncoding::Double8, pos32(start));
      return {};
    }
    case 0x09: {  // array: named part, then `length` dense elements
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Array);
      n.set_flag(PackedNode::kHasChildren, true);
      n.set_flag(PackedNode::kHasCountField, true);  // read back from the header when asked for
      TB_CHECK(read_members(index, AmfVersion::Amf3, depth));
      if (length != 0) node(index).set_members_end(PackedNode::kBeforeDenseElements);
      return read_dense(index, AmfVersion::Amf3, depth, length);
    }
    case 0x0A:
      return read_amf3_object(index, depth, header, header_start);
    case 0x0C: {  // ByteArray: raw bytes, recorded as a span
      TB_TRY(start, read_bytes(length));
      PackedNode& n = node(index);
      n.set_kind(ValueKind::ByteArray);
      n.set_halves(PayloadTag::ByteRange, pos32(start), pos32(position_));
      n.set_scalar(ScalarEncoding::Amf3ByteArray, pos32(header_start));
      return {};
    }
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
      return read_amf3_vector(index, depth, marker, length);
    default:  // 0x11
      return read_amf3_dictionary(index, depth, length);
  }
}

Result<void> Decoder::Reader::read_amf3_object(NodeRef index, std::uint64_t depth, std::uint32_t header,
                                         std::uint64_t header_start) {
  std::size_t trait = 0;
  if ((header & kTraitsInline) != 0) {
    TB_TRY(class_name, read_amf3_string(ReferenceEventKind::StringOccurrence, kNoNode));
    const std::uint32_t sealed = header >> 4;
    if (sealed > kMaxContainerCount || sealed > remaining()) return std::unexpected(error_here(kCountTooLarge));
    // The sealed names of an externalizable class are read and logged, but no
    // member is read for them, so no node limit bounds them.  They share one
    // budget of 200,000 for the whole save; otherwise a 32 MB save of such
    // traits would log one event per byte (gigabytes for a few nodes).
    if ((header & kExternalizable) != 0) {
      if (unread_sealed_names_ + sealed > kMaxContainerCount) return std::unexpected(error_here(kCountTooLarge));
      unread_sealed_names_ += sealed;
    }
    TraitInfo info;
    info.class_name = class_name;
    info.flags = header;
    info.sealed_names.reserve(sealed);
    for (std::uint32_t i = 0; i < sealed; ++i) {
      TB_TRY(name, read_amf3_string(ReferenceEventKind::StringOccurrence, kNoNode));
      info.sealed_names.push_back(name);
    }
    log(ReferenceEventKind::TraitDefined, static_cast<Pos32>(header_start),
        static_cast<std::uint32_t>(trait_table_.size()));
    trait = trait_table_.size();
    trait_table_.push_back(std::move(info));
  } else {
    const std::uint32_t ref = header >> 2;
    if (ref >= trait_table_.size()) return std::unexpected(error_here("无效的 AMF3 类定义引用"));
    trait = ref;
    log_u29(ReferenceEventKind::TraitReference, static_cast<Pos32>(header_start), ref);  // the header was just read
  }
  // The trait table may grow while members are read (nested objects), so the
  // traits are addressed by index, never by a pointer or reference.
  const std::string_view class_name = trait_table_[trait].class_name;
  const std::uint32_t flags = trait_table_[trait].flags;
  PackedNode& n = node(index);
  n.set_kind(ValueKind::Object);
  n.set_note(TextSource::Bytes, in_save(class_name));
  n.set_flag(PackedNode::kHasChildren, true);

  if ((flags & kExternalizable) != 0) {
    bool readable = false;
    for (std::string_view name : kReadableExternalizable) readable = readable || name == class_name;
    if (!readable) {
      return std::unexpected(error_here("不支持由游戏自定义序列化的类 " + std::string(class_name)));
    }
    TB_CHECK(read_value(NameText::literal(Literal::Source), index, AmfVersion::Amf3, depth, position_,
                        FieldRole::FixedMember));
    return {};
  }
  const std::size_t sealed = trait_table_[trait].sealed_names.size();
  for (std::size_t i = 0; i < sealed; ++i) {
    const std::string_view name = trait_table_[trait].sealed_names[i];
    TB_CHECK(read_value(NameText::in_save(name), index, AmfVersion::Amf3, depth, position_, FieldRole::FixedMember));
  }
  if ((flags & kDynamic) != 0) TB_CHECK(read_members(index, AmfVersion::Amf3, depth));
  return {};
}

Result<void> Decoder::Reader::read_amf3_vector(NodeRef index, std::uint64_t depth, std::uint8_t marker,
                                         std::uint32_t count) {
  TB_TRY(fixed, read_byte());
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
      TB_TRY(name, read_amf3_string(ReferenceEventKind::StringOccurrence, kNoNode));
      type_name = name.empty() ? std::string_view("*") : name;
      break;
    }
  }
  std::string note = "Vector.<" + std::string(type_name) + ">";
  if (fixed != 0) note += " · 定长";
  const TextRef note_ref{static_cast<std::uint32_t>(store().size()), static_cast<std::uint32_t>(note.size())};
  store().append(note);
  PackedNode& n = node(index);
  n.set_kind(ValueKind::Vector);
  n.set_note(TextSource::Store, note_ref);
  n.set_flag(PackedNode::kHasChildren, true);

  if (count > kMaxContainerCount || count > remaining() / item_size) {
    return std::unexpected(error_here(kCountTooLarge));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (marker == 0x10) {
      TB_CHECK(read_value(NameText::index(i), index, AmfVersion::Amf3, depth, position_, FieldRole::VectorItem));
      continue;
    }
    // Packed items have no marker; the node's four positions stay where it began.
    PackedNode item;
    item.parent = index;
    item.set_name(TextSource::Index, TextRef{i, static_cast<std::uint32_t>(index_name(i).size())});
    item.set_role(FieldRole::VectorItem);
    item.set_amf(AmfVersion::Amf3);
    item.set_flag(PackedNode::kPackedItem, true);
    item.value_start = item.value_end = static_cast<Pos32>(position_);
    TB_TRY(item_index, push_node(depth, item));
    const Pos32 start = static_cast<Pos32>(position_);
    if (marker == 0x0F) {
      TB_TRY(v, read_double());
      PackedNode& it = node(item_index);
      it.set_kind(ValueKind::Number);
      it.set_double(v);
      it.set_scalar(ScalarEncoding::Double8, start, PackedNode::kPackedWidth);
    } else {
      TB_TRY(v, read_uint32());
      PackedNode& it = node(item_index);
      it.set_kind(ValueKind::Integer);
      if (marker == 0x0D) {
        it.set_integer(static_cast<std::int32_t>(v));
        it.set_scalar(ScalarEncoding::Int32, start, PackedNode::kPackedWidth);
      } else {
        it.set_integer(static_cast<std::int64_t>(v));
        it.set_scalar(ScalarEncoding::UInt32, start, PackedNode::kPackedWidth);
      }
    }
  }
  return {};
}

Result<void> Decoder::Reader::read_amf3_dictionary(NodeRef index, std::uint64_t depth, std::uint32_t count) {
  PackedNode& n = node(index);
  n.set_kind(ValueKind::Dictionary);
  n.set_flag(PackedNode::kHasChildren, true);
  TB_TRY(weak, read_byte());
  if (weak != 0) {
    if (!weak_keys_note_) {
      constexpr std::string_view kWeakKeys = "弱键";
      weak_keys_note_ = TextRef{static_cast<std::uint32_t>(store().size()),
                                static_cast<std::uint32_t>(kWeakKeys.size())};
      store().append(kWeakKeys);
    }
    node(index).set_note(TextSource::Store, *weak_keys_note_);
  }
  if (count > kMaxContainerCount || count > remaining() / 2) return std::unexpected(error_here(kCountTooLarge));
  for (std::uint32_t i = 0; i < count; ++i) {
    PackedNode entry;
    entry.parent = index;
    entry.set_name(TextSource::Index, TextRef{i, static_cast<std::uint32_t>(index_name(i).size())});
    entry.set_kind(ValueKind::KeyValuePair);
    entry.set_role(FieldRole::FixedMember);
    entry.set_amf(AmfVersion::Amf3);
    entry.set_flag(PackedNode::kHasChildren, true);
    entry.value_start = entry.value_end = static_cast<Pos32>(position_);
    TB_TRY(entry_index, push_node(depth, entry));
    const std::size_t mark = child_stack_.size();
    TB_CHECK(read_value(NameText::literal(Literal::Key), entry_index, AmfVersion::Amf3, depth + 1, position_,
                        FieldRole::FixedMember));
    TB_CHECK(read_value(NameText::literal(Literal::Value), entry_index, AmfVersion::Amf3, depth + 1, position_,
                        FieldRole::FixedMember));
    finish_children(entry_index, mark);
  }
  return {};
}

}  // namespace tb::sol
