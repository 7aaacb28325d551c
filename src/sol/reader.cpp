// Byte-reading primitives, the node arena and the AMF0 value decoder.
#include "sol/reader.h"

#include <bit>
#include <algorithm>

#include "sol/field_path.h"
#include "text/utf8.h"

namespace tb::sol {

namespace {
constexpr std::string_view kTruncated = "存档数据不完整";
constexpr std::string_view kBadLength = "存档数据长度无效";
constexpr std::string_view kBadUtf8 = "存档包含无效的 UTF-8 字符";
constexpr std::string_view kTooDeep = "存档嵌套超过 64 层";
constexpr std::string_view kTooManyNodes = "存档字段超过 200,000 个";
constexpr std::string_view kCountTooLarge = "容器字段数超过上限或文件范围";

// The AMF0 end-of-members marker that follows an empty name.
constexpr std::uint8_t kObjectEnd = 0x09;

}  // namespace

std::string hex_upper(unsigned v) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return s;
}

Result<std::uint64_t> Decoder::Reader::read_bytes(std::uint64_t n) {
  if (n > UINT64_MAX - position_) return std::unexpected(error_here(kBadLength));
  if (position_ + n > size_) return std::unexpected(error_here(kTruncated));
  const std::uint64_t start = position_;
  position_ += n;
  return start;
}

Result<std::uint8_t> Decoder::Reader::read_byte() {
  if (position_ >= size_) return std::unexpected(error_here(kTruncated));
  return data_[position_++];
}

Result<std::uint16_t> Decoder::Reader::read_uint16() {
  TB_TRY(at, read_bytes(2));
  return static_cast<std::uint16_t>((data_[at] << 8) | data_[at + 1]);
}

Result<std::uint32_t> Decoder::Reader::read_uint32() {
  TB_TRY(at, read_bytes(4));
  return (std::uint32_t{data_[at]} << 24) | (std::uint32_t{data_[at + 1]} << 16) |
         (std::uint32_t{data_[at + 2]} << 8) | std::uint32_t{data_[at + 3]};
}

Result<double> Decoder::Reader::read_double() {
  TB_TRY(at, read_bytes(8));
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | data_[at + i];
  return std::bit_cast<double>(bits);
}

Result<std::string_view> Decoder::Reader::read_utf8(std::uint64_t n) {
  TB_TRY(at, read_bytes(n));
  // Validated after advancing: the error names the position after the text.
  if (!text::is_valid_utf8(data_ + at, n)) return std::unexpected(error_here(kBadUtf8));
  return std::string_view(reinterpret_cast<const char*>(data_ + at), n);
}

Result<std::string_view> Decoder::Reader::read_short_string() {
  TB_TRY(length, read_uint16());
  return read_utf8(length);
}

Result<std::uint32_t> Decoder::Reader::read_u29() {
  std::uint32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    TB_TRY(b, read_byte());
    value = (value << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) return value;
  }
  TB_TRY(last, read_byte());
  return (value << 8) | last;
}

Result<void> Decoder::Reader::expect_bytes(std::string_view constant, std::string_view message) {
  TB_TRY(at, read_bytes(constant.size()));
  for (std::size_t i = 0; i < constant.size(); ++i) {
    if (data_[at + i] != static_cast<std::uint8_t>(constant[i])) return std::unexpected(error_here(message));
  }
  return {};
}

Result<NodeRef> Decoder::Reader::push_node(std::uint64_t depth, const PackedNode& node) {
  if (depth > kMaxDepth) return std::unexpected(error_here(kTooDeep));
  detail::Arena<PackedNode>& nodes = doc_->nodes.packed_;
  if (nodes.size() >= kMaxNodes) return std::unexpected(error_here(kTooManyNodes));
  if (nodes.size() == nodes.capacity()) {
    // Grow geometrically but never beyond the node limit.
    nodes.reserve(std::min<std::size_t>(kMaxNodes, std::max<std::size_t>(64, nodes.capacity() * 2)));
  }
  nodes.push_back(node);
  const auto index = static_cast<NodeRef>(nodes.size() - 1);
  if (node.parent != kNoNode) child_stack_.push_back(index);
  return index;
}

bool Decoder::Reader::plain_name(std::string_view name) {
  constexpr std::size_t kShortName = 64;
  if (name.size() <= kShortName) return is_plain_path_name(name);
  auto [it, inserted] = long_name_plain_.try_emplace(name.data(), false);
  if (inserted) it->second = is_plain_path_name(name);
  return it->second;
}

void Decoder::Reader::finish_children(NodeRef container, std::size_t mark) {
  std::vector<NodeRef>& list = doc_->nodes.child_list_;
  PackedNode& c = node(container);
  c.children_begin = static_cast<std::uint32_t>(list.size());
  c.set_children_count(static_cast<std::uint32_t>(child_stack_.size() - mark));
  list.insert(list.end(), child_stack_.begin() + static_cast<std::ptrdiff_t>(mark), child_stack_.end());
  child_stack_.resize(mark);
}

Result<NodeRef> Decoder::Reader::read_value(NameText name, NodeRef parent, AmfVersion mode, std::uint64_t depth,
                                      std::uint64_t field_start, FieldRole role) {
  PackedNode v;
  v.parent = parent;
  v.set_name(name.source, name.source == TextSource::Bytes
                              ? in_save(name.text)
                              : TextRef{name.offset, static_cast<std::uint32_t>(name.text.size())});
  v.set_flag(PackedNode::kNameIsPlain, plain_name(name.text));
  v.set_role(role);
  v.set_amf(mode);
  v.value_start = v.value_end = static_cast<Pos32>(position_);
  // What comes before the value in its field: the name's length header, and
  // the name when it is written there (lead code, see PackedNode).
  v.set_word(PackedNode::kLeadShift, 7,
             v.value_start - static_cast<Pos32>(field_start) - (v.name_before_value() ? v.name.length : 0));
  TB_TRY(index, push_node(depth, v));
  const std::size_t mark = child_stack_.size();
  if (mode == AmfVersion::Amf3) {
    TB_CHECK(read_amf3_value(index, depth + 1));
  } else {
    TB_CHECK(read_amf0_value(index, depth + 1));
  }
  if ((node(index).bits & PackedNode::kHasChildren) != 0) finish_children(index, mark);
  node(index).value_end = static_cast<Pos32>(position_);
  return index;
}

Result<void> Decoder::Reader::read_amf0_value(NodeRef index, std::uint64_t child_depth) {
  TB_TRY(marker, read_byte());
  const auto pos32 = [this] { return static_cast<Pos32>(position_); };
  switch (marker) {
    case 0x00: {  // number
      const Pos32 start = pos32();
      TB_TRY(v, read_double());
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Number);
      n.set_double(v);
      n.set_scalar(ScalarEncoding::Double8, start);
      return {};
    }
    case 0x01: {  // boolean
      const Pos32 start = pos32();
      TB_TRY(b, read_byte());
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Boolean);
      n.set_boolean(b != 0);
      n.set_scalar(ScalarEncoding::Amf0Boolean, start);
      return {};
    }
    case 0x02:    // string
    case 0x0C: {  // long string
      std::string_view text;
      if (marker == 0x02) {
        TB_TRY(length, read_uint16());
        TB_TRY(t, read_utf8(length));
        text = t;
      } else {
        TB_TRY(length, read_uint32());
        TB_TRY(t, read_utf8(length));
        text = t;
      }
      PackedNode& n = node(index);
      n.set_kind(ValueKind::String);
      n.set_text(TextSource::Bytes, in_save(text));
      n.set_scalar(ScalarEncoding::Amf0String, n.value_start);  // the marker is part of the scalar span
      return {};
    }
    case 0x03:    // object
    case 0x10: {  // typed object
      node(index).set_kind(ValueKind::Object);
      node(index).set_flag(PackedNode::kHasChildren, true);
      if (marker == 0x10) {
        TB_TRY(class_name, read_short_string());
        node(index).set_note(TextSource::Bytes, in_save(class_name));
      }
      return read_members(index, AmfVersion::Amf0, child_depth);
    }
    case 0x05:
      node(index).set_kind(ValueKind::Null);
      return {};
    case 0x06:
      node(index).set_kind(ValueKind::Undefined);
      return {};
    case 0x07: {  // reference: the number is kept, never resolved
      TB_TRY(number, read_uint16());
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Reference);
      n.set_tag(PayloadTag::Amf0Reference);
      n.payload = number;
      return {};
    }
    case 0x08: {  // ECMA array: the count is advisory and ignored
      node(index).set_kind(ValueKind::Array);
      node(index).set_flag(PackedNode::kHasChildren, true);
      TB_CHECK(read_uint32());
      return read_members(index, AmfVersion::Amf0, child_depth);
    }
    case 0x0A: {  // strict array
      TB_TRY(count, read_uint32());
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Array);
      n.set_flag(PackedNode::kHasChildren, true);
      n.set_flag(PackedNode::kHasCountField, true);  // read back from the save when asked for
      return read_dense(index, AmfVersion::Amf0, child_depth, count);
    }
    case 0x0B: {  // date: 8-byte double, then a 16-bit time zone outside the scalar span
      const Pos32 start = pos32();
      TB_TRY(ms, read_double());
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Date);
      n.set_double(ms);
      n.set_scalar(ScalarEncoding::Double8, start, PackedNode::kBeforeTimeZone);
      TB_CHECK(read_uint16());
      return {};
    }
    case 0x0D:
      node(index).set_kind(ValueKind::Reserved);
      return {};
    case 0x0F: {  // XML document
      const Pos32 start = pos32();
      TB_TRY(length, read_uint32());
      TB_TRY(text, read_utf8(length));
      PackedNode& n = node(index);
      n.set_kind(ValueKind::Xml);
      n.set_text(TextSource::Bytes, in_save(text));
      n.set_scalar(ScalarEncoding::Amf0Xml, start);
      return {};
    }
    case 0x11:  // switch to AMF3: this node holds the AMF3 value, its descendants are AMF3
      node(index).set_flag(PackedNode::kAvmPlus, true);
      return read_amf3_value(index, child_depth);
    default:
      return std::unexpected(error_here("无法识别的 AMF0 类型 0x" + hex_upper(marker)));
  }
}

// The terminator of a member list ends the value except in an AMF3 array with
// dense elements, which follow it.
Result<void> Decoder::Reader::read_members(NodeRef container, AmfVersion mode, std::uint64_t depth) {
  for (;;) {
    const std::uint64_t member_start = position_;
    std::string_view name;
    if (mode == AmfVersion::Amf0) {
      TB_TRY(length, read_uint16());
      if (length == 0 && position_ < size_ && data_[position_] == kObjectEnd) {
        ++position_;
        node(container).set_members_end(PackedNode::kAmf0EndsValue);
        return {};
      }
      TB_TRY(n, read_utf8(length));
      name = n;
    } else {
      TB_TRY(n, read_amf3_string(ReferenceEventKind::StringOccurrence, kNoNode));
      if (n.empty()) {
        // An AMF3 array's dense elements follow the terminator.
        node(container).set_amf3_members_end(PackedNode::kAmf3EndsValue,
                                             static_cast<std::uint32_t>(position_ - member_start));
        return {};
      }
      name = n;
    }
    TB_CHECK(read_value(NameText::in_save(name), container, mode, depth, member_start, FieldRole::NamedMember));
  }
}

Result<void> Decoder::Reader::read_dense(NodeRef container, AmfVersion mode, std::uint64_t depth, std::uint64_t count) {
  if (count > kMaxContainerCount || count > remaining()) return std::unexpected(error_here(kCountTooLarge));
  for (std::uint64_t i = 0; i < count; ++i) {
    TB_CHECK(read_value(NameText::index(static_cast<std::uint32_t>(i)), container, mode, depth, position_,
                          FieldRole::DenseElement));
  }
  return {};
}

}  // namespace tb::sol
