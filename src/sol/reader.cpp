// The reader's shared parts: failures, names, the node and log arenas, and
// the AMF0 value decoder.
#include "sol/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "sol/field_path.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tb::sol {

namespace {
// The AMF0 end-of-members marker that follows an empty name.
constexpr std::uint8_t kObjectEnd = 0x09;

std::uint32_t load_be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t load_be64(const std::uint8_t* p) { return (std::uint64_t{load_be32(p)} << 32) | load_be32(p + 4); }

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

// ------------------------------------------------------------ failures

Decoder::Reader::Ptr Decoder::Reader::fail(SolError error) {
  error_ = std::move(error);
  return nullptr;
}
Decoder::Reader::Ptr Decoder::Reader::fail(ErrorKind kind, Ptr at, std::string_view detail) {
  return fail(SolError::at(kind, pos(at), std::string(detail)));
}
Decoder::Reader::Ptr Decoder::Reader::unknown_type(ErrorKind kind, std::uint8_t marker, Ptr at) {
  return fail(kind, at, hex_upper(marker));
}
Decoder::Reader::Ptr Decoder::Reader::truncated(Ptr at) { return fail(ErrorKind::Truncated, at); }
Decoder::Reader::Ptr Decoder::Reader::bad_utf8(Ptr after) { return fail(ErrorKind::BadUtf8, after); }
Decoder::Reader::Ptr Decoder::Reader::count_too_large(Ptr at) { return fail(ErrorKind::CountTooLarge, at); }

// ------------------------------------------------------------ texts

// ------------------------------------------------------------ arenas

bool Decoder::Reader::take_slow(std::uint32_t depth, Ptr at, NodeRef parent, NodeRef& index) {
  if (depth > kMaxDepth) {
    fail(ErrorKind::TooDeep, at);
    return false;
  }
  if (node_count_ >= node_limit_) {
    fail(ErrorKind::TooManyNodes, at);
    return false;
  }
  // The arenas were reserved at a size the save cannot outgrow; should that
  // bound ever be wrong, they grow here (and the stack and children lists with them).
  const std::size_t room = std::min<std::size_t>(node_limit_, std::max<std::size_t>(64, 2 * std::size_t{node_room_}));
  detail::Arena<PackedNode>& nodes = doc_->nodes_.packed_;
  detail::Arena<NodeRef>& children = doc_->nodes_.child_list_;
  nodes.set_size(node_count_);
  children.set_size(child_count_);
  stack_.set_size(stack_top_);
  nodes.reserve(room);
  children.reserve(room);
  stack_.reserve(room);
  nodes_ = nodes.data();
  child_list_ = children.data();
  node_room_ = static_cast<std::uint32_t>(room);
  return take(depth, at, parent, index);
}

void Decoder::Reader::grow_events() {
  detail::Arena<PackedEvent>& log = doc_->reference_log_.packed_;
  log.set_size(event_count_);
  log.reserve(std::max<std::size_t>(64, 2 * std::size_t{event_room_}));
  events_ = log.data();
  event_room_ = static_cast<std::uint32_t>(log.capacity());
}

// ------------------------------------------------------------ AMF0

Decoder::Reader::Ptr Decoder::Reader::short_string(Ptr p, TextRef& text) {
  if (left(p) < 2) return truncated(p);
  const std::uint32_t n = load_be16(p);
  p += 2;
  if (left(p) < n) return truncated(p);
  if (!valid_utf8(p, n)) return bad_utf8(p + n);
  text = TextRef{pos(p), n};
  return p + n;
}

Decoder::Reader::Ptr Decoder::Reader::amf0_field(Ptr p, const Head& head, std::uint32_t depth) {
  NodeRef index = 0;
  if (!take(depth, p, head.parent, index)) return nullptr;
  return amf0_value(p, index, head, depth + 1);
}

Decoder::Reader::Ptr Decoder::Reader::amf0_value(Ptr p, NodeRef index, const Head& head, std::uint32_t child_depth) {
  using namespace packing;
  const Ptr value_start = p;
  if (p >= end_) return truncated(p);
  const std::uint8_t marker = *p++;
  const std::uint32_t bits = head.bits;
  switch (marker) {
    case 0x00: {  // number
      if (left(p) < 8) return truncated(p);
      put(index, head,
          bits | kind(ValueKind::Number) | encoding(ScalarEncoding::Double8) | tag(PayloadTag::Double) | span(1),
          load_be64(p), value_start, p + 8, head.word);
      return p + 8;
    }
    case 0x01: {  // boolean
      if (left(p) < 1) return truncated(p);
      put(index, head,
          bits | kind(ValueKind::Boolean) | encoding(ScalarEncoding::Amf0Boolean) | tag(PayloadTag::Boolean) | span(1),
          *p != 0 ? 1 : 0, value_start, p + 1, head.word);
      return p + 1;
    }
    case 0x02:    // string
    case 0x0C: {  // long string
      const std::uint64_t width = marker == 0x02 ? 2 : 4;
      if (left(p) < width) return truncated(p);
      const std::uint32_t n = marker == 0x02 ? load_be16(p) : load_be32(p);
      p += width;
      if (left(p) < n) return truncated(p);
      if (!valid_utf8(p, n)) return bad_utf8(p + n);
      // The marker is part of the scalar span.
      put(index, head,
          bits | kind(ValueKind::String) | encoding(ScalarEncoding::Amf0String) | tag(PayloadTag::Text) | span(0),
          halves(pos(p), n), value_start, p + n, head.word);
      return p + n;
    }
    case 0x03:    // object
    case 0x10: {  // typed object
      TextRef note;
      if (marker == 0x10) {
        p = short_string(p, note);
        if (p == nullptr) return nullptr;
      }
      put(index, head,
          bits | kind(ValueKind::Object) | kNoEncoding | tag(PayloadTag::None) | PackedNode::kHasChildren |
              (note.length != 0 ? PackedNode::kNoteInPayload << PackedNode::kNoteShift : 0),
          halves(note.offset, note.length), value_start, value_start, head.word);
      const std::uint32_t mark = stack_top_;
      p = amf0_members(p, index, child_depth);
      if (p == nullptr) return nullptr;
      finish_children(index, mark);
      nodes_[index].value_end = pos(p);
      return p;
    }
    case 0x05:
    case 0x06:
    case 0x0D:
      put(index, head,
          bits | kind(marker == 0x05 ? ValueKind::Null : marker == 0x06 ? ValueKind::Undefined : ValueKind::Reserved) |
              kNoEncoding | tag(PayloadTag::None),
          0, value_start, p, head.word);
      return p;
    case 0x07: {  // reference: the number is kept, never resolved
      if (left(p) < 2) return truncated(p);
      put(index, head, bits | kind(ValueKind::Reference) | kNoEncoding | tag(PayloadTag::Amf0Reference),
          load_be16(p), value_start, p + 2, head.word);
      return p + 2;
    }
    case 0x08:    // ECMA array: the count is advisory and ignored
    case 0x0A: {  // strict array: the count, then as many values
      if (left(p) < 4) return truncated(p);
      const std::uint32_t count = load_be32(p);
      p += 4;
      const bool strict = marker == 0x0A;
      // A strict array's count field is read back from the save when asked for.
      put(index, head,
          bits | kind(ValueKind::Array) | kNoEncoding | tag(PayloadTag::None) | PackedNode::kHasChildren |
              (strict ? PackedNode::kHasCountField : 0),
          0, value_start, value_start, head.word);
      const std::uint32_t mark = stack_top_;
      p = strict ? dense(p, index, packing::role(FieldRole::DenseElement) | packing::source(TextSource::Index), count,
                         [this, child_depth](Ptr q, const Head& h) { return amf0_field(q, h, child_depth); })
                 : amf0_members(p, index, child_depth);
      if (p == nullptr) return nullptr;
      finish_children(index, mark);
      nodes_[index].value_end = pos(p);
      return p;
    }
    case 0x0B: {  // date: 8-byte double, then a 16-bit time zone outside the scalar span
      if (left(p) < 8) return truncated(p);
      if (left(p + 8) < 2) return truncated(p + 8);
      put(index, head,
          bits | kind(ValueKind::Date) | encoding(ScalarEncoding::Double8) | tag(PayloadTag::Double) | span(1),
          load_be64(p), value_start, p + 10, head.word | (PackedNode::kBeforeTimeZone << PackedNode::kScalarEndShift));
      return p + 10;
    }
    case 0x0F: {  // XML document
      const Ptr start = p;
      if (left(p) < 4) return truncated(p);
      const std::uint32_t n = load_be32(p);
      p += 4;
      if (left(p) < n) return truncated(p);
      if (!valid_utf8(p, n)) return bad_utf8(p + n);
      put(index, head,
          bits | kind(ValueKind::Xml) | encoding(ScalarEncoding::Amf0Xml) | tag(PayloadTag::Text) |
              span(start - value_start),
          halves(pos(p), n), value_start, p + n, head.word);
      return p + n;
    }
    case 0x11:  // switch to AMF3: this node holds the AMF3 value, its descendants are AMF3
      return amf3_switched(p, value_start, index, head, child_depth, bits | PackedNode::kAvmPlus);
    default:
      return unknown_type(ErrorKind::UnknownAmf0Type, marker, p);
  }
}

// The terminator of a member list, 00 00 09, ends the value.
Decoder::Reader::Ptr Decoder::Reader::amf0_members(Ptr p, NodeRef container, std::uint32_t depth) {
  Head head;
  head.parent = container;
  head.word = packing::lead(2);  // the name's length
  for (;;) {
    if (left(p) < 2) return truncated(p);
    const std::uint32_t n = load_be16(p);
    p += 2;
    if (n == 0 && p < end_ && *p == kObjectEnd) {
      nodes_[container].bits |= packing::members_end(PackedNode::kAmf0EndsValue);
      return p + 1;
    }
    if (left(p) < n) return truncated(p);
    if (!valid_utf8(p, n)) return bad_utf8(p + n);
    head.name = TextRef{pos(p), n};
    head.bits = packing::role(FieldRole::NamedMember) | packing::source(TextSource::Bytes) | plain_bit(p, n);
    p = amf0_field(p + n, head, depth);
    if (p == nullptr) return nullptr;
  }
}

}  // namespace tb::sol
