// Inline bodies of the document's accessors: unpacking the packed forms.
// Included at the end of document.h.
#pragma once

#include <algorithm>
#include <stdexcept>

#include "sol/detail/packed.h"

namespace tb::sol {

inline std::size_t NodeTable::size() const { return packed_.size(); }
inline bool NodeTable::empty() const { return packed_.empty(); }
// Only this accessor checks the index. The others, operator[] included, index the packed table
// directly, so their callers must already know that i is below size().
inline SolValue NodeTable::at(std::size_t i) const {
  if (i >= packed_.size()) throw std::out_of_range("NodeTable::at");
  return (*this)[i];
}
inline NodeTable::iterator NodeTable::begin() const { return {this, 0}; }
inline NodeTable::iterator NodeTable::end() const { return {this, packed_.size()}; }
inline const detail::PackedNode& NodeTable::packed(std::size_t i) const { return packed_[i]; }
inline NodeRef NodeTable::parent(std::size_t i) const { return packed_[i].parent; }
inline ValueKind NodeTable::kind(std::size_t i) const { return packed_[i].kind(); }
inline FieldRole NodeTable::role(std::size_t i) const { return packed_[i].role(); }
inline bool NodeTable::has_children(std::size_t i) const {
  return (packed_[i].bits & detail::PackedNode::kHasChildren) != 0;
}
inline bool NodeTable::has_count_field(std::size_t i) const {
  return (packed_[i].bits & detail::PackedNode::kHasCountField) != 0;
}
inline bool NodeTable::name_is_plain(std::size_t i) const {
  return (packed_[i].bits & detail::PackedNode::kNameIsPlain) != 0;
}
inline Pos32 NodeTable::value_start(std::size_t i) const { return packed_[i].value_start; }
inline Pos32 NodeTable::value_end(std::size_t i) const { return packed_[i].value_end; }
// The children of a node are one contiguous run of the shared child list. With children_begin 40
// and a count of 3, the result covers entries 40 to 42, each of them a node index and not a node.
inline std::span<const NodeRef> NodeTable::children(std::size_t i) const {
  const detail::PackedNode& v = packed_[i];
  return {child_list_.data() + v.children_begin, v.children_count()};
}

// What ref.offset means depends on the source. For Bytes and Store it is an offset into that
// buffer; for Index it is the number itself, with its digit count as the length, so {137, 3} gives
// "137"; for Literal it selects a fixed word and the length is ignored.
inline std::string_view NodeTable::text(detail::TextSource source, detail::TextRef ref) const {
  switch (source) {
    case detail::TextSource::Bytes:
      return {reinterpret_cast<const char*>(bytes_) + ref.offset, ref.length};
    case detail::TextSource::Store:
      return {store_.data() + ref.offset, ref.length};
    case detail::TextSource::Index:
      return detail::index_name(ref.offset, ref.length);
    case detail::TextSource::Literal:
      return detail::literal_text(ref.offset);
  }
  return {};
}

inline std::string_view NodeTable::name(std::size_t i) const {
  const detail::PackedNode& p = packed_[i];
  return text(p.name_source(), p.name);
}

// The tag decides how the one payload word is read: whole, as the bits of a double or a signed
// integer, or as two halves. Both halves of a text are a TextRef, which still has to go through
// text(). The pairing must mirror what push_back writes for each alternative.
inline ValuePayload NodeTable::payload(std::size_t i) const {
  const detail::PackedNode& p = packed_[i];
  switch (p.tag()) {
    case PayloadTag::Amf0Reference:
      return Amf0Reference{p.payload};
    case PayloadTag::Amf3Reference:
      return Amf3Reference{p.low(), p.high()};
    case PayloadTag::Double:
      return std::bit_cast<double>(p.payload);
    case PayloadTag::Integer:
      return static_cast<std::int64_t>(p.payload);
    case PayloadTag::Boolean:
      return p.payload != 0;
    case PayloadTag::Text:
      return text(p.text_source(), detail::TextRef{p.low(), p.high()});
    case PayloadTag::ByteRange:
      return ByteRange{p.low(), p.high()};
    case PayloadTag::None:
      break;
  }
  return NoPayload{};
}

// Unpacking runs in two passes. Spans are first derived from value_start, value_end and small
// codes; then, if the node has an extra entry, the spans whose code says so are overwritten from
// it. A value derived in the first pass is therefore not final until the extra entry has been
// consulted.
inline SolValue NodeTable::operator[](std::size_t i) const {
  using detail::PackedNode;
  const PackedNode& p = packed_[i];
  SolValue v;
  v.parent = p.parent;
  v.name_is_plain = (p.bits & PackedNode::kNameIsPlain) != 0;
  v.name = text(p.name_source(), p.name);
  v.kind = p.kind();
  v.role = p.role();
  v.amf = p.amf();
  v.scalar_encoding = p.scalar_encoding();
  v.avm_plus = (p.bits & PackedNode::kAvmPlus) != 0;
  v.packed_item = (p.bits & PackedNode::kPackedItem) != 0;
  v.has_children = (p.bits & PackedNode::kHasChildren) != 0;
  v.has_count_field = (p.bits & PackedNode::kHasCountField) != 0;
  v.payload = payload(i);
  v.children_begin = p.children_begin;
  v.children_count = p.children_count();
  v.value_start = p.value_start;
  v.value_end = p.value_end;
  v.field_start = p.field_start();
  v.scalar_end = p.scalar_end();
  // The span code covers scalar_start and field_end together. With value_start 100 and a code of 3
  // the scalar starts at 103. The field of a top-level value ends one byte after the value, so
  // value_end 120 gives field_end 121; in the other roles both ends coincide.
  const std::uint32_t span = p.field(PackedNode::kSpanShift, 7);
  if (span != PackedNode::kSpanInExtra) {
    v.scalar_start = p.has_scalar() ? p.value_start + span : 0;
    v.field_end = p.role() == FieldRole::TopLevel ? p.value_end + 1 : p.value_end;
  }
  // An AMF0 member list closes with three bytes, an empty name and the end marker, so value_end 50
  // gives members_end 47. The AMF3 terminator varies in length, which the node records. Without a
  // matching code members_end stays kNoPos.
  const PackedNode::MembersEnd members_end = p.members_end_mode();
  if (members_end == PackedNode::kAmf0EndsValue) v.members_end = p.value_end - 3;
  if (members_end == PackedNode::kAmf3EndsValue) v.members_end = p.value_end - p.terminator_length();
  const std::uint32_t note = p.field(PackedNode::kNoteShift, 3);
  if (note == PackedNode::kNoteInPayload) v.note = text(p.text_source(), detail::TextRef{p.low(), p.high()});
  if ((p.bits & PackedNode::kHasExtra) != 0) {
    const detail::NodeExtra& x = extra(i);
    if (span == PackedNode::kSpanInExtra) {
      v.scalar_start = x.scalar_start;
      v.field_end = x.field_end;
    }
    if (p.word(PackedNode::kLeadShift, 7) == PackedNode::kLeadInExtra) v.field_start = x.field_start;
    if (p.word(PackedNode::kScalarEndShift, 3) == PackedNode::kScalarEndInExtra) v.scalar_end = x.scalar_end;
    if (members_end == PackedNode::kMembersEndInExtra) v.members_end = x.members_end;
    if (note == PackedNode::kNoteInExtra) v.note = text(x.note_source, x.note);
    // A node with an extra entry takes its count from there and never from the save's bytes. The
    // kBeforeDenseElements code is resolved only in the other branch, so a node that uses it must
    // not also have an extra entry.
    v.count_field = x.count_field;
  } else if (v.has_count_field) {
    v.count_field = read_count_field(p);
    if (members_end == PackedNode::kBeforeDenseElements) {
      // Dense elements are the last children of an array. With children_begin 40, five children
      // and a count of 3, the first dense one is entry 42. This relies on a count of at least 1,
      // because 0 would index past the node's own children.
      const NodeRef first_dense = child_list_[p.children_begin + p.children_count() - v.count_field.count];
      // An element's field is its value.
      v.members_end = packed_[first_dense].value_start - p.terminator_length();
    }
  }
  return v;
}

// Reads the count again from the save, where value_start is the type marker. For a strict array at
// 200 the field is 201 to 205, big-endian, so 00 00 01 02 means 258. An AMF3 header is a U29 whose
// low bit is a flag, so 0x07 means 3 elements. It needs bytes_ to be set.
inline CountField NodeTable::read_count_field(const detail::PackedNode& p) const {
  const std::uint8_t* at = bytes_ + p.value_start + 1;
  CountField c;
  const bool switched = (p.bits & detail::PackedNode::kAvmPlus) != 0;
  if (p.amf() == AmfVersion::Amf0 && !switched) {  // a strict array
    c.start = p.value_start + 1;
    c.end = c.start + 4;
    c.count = (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
    return c;
  }
  if (switched) ++at;  // the AMF3 marker follows the 0x11
  c.start = static_cast<Pos32>(at - bytes_);
  const detail::U29Read header = detail::read_u29_at(at);
  c.end = c.start + header.length;
  c.count = header.value >> 1;
  return c;
}

// Call this only for a node with kHasExtra set. The search stops at the first entry whose node is
// not below i, and the result is used without comparing, so for another node it would be a later
// node's entry or the end of the table.
inline const detail::NodeExtra& NodeTable::extra(std::size_t i) const {
  // Nodes get their extras in pre-order, so the table is sorted by node.
  const auto it = std::lower_bound(extras_.begin(), extras_.end(), i,
                                   [](const detail::NodeExtra& x, std::size_t n) { return x.node < n; });
  return *it;
}

inline std::size_t EventLog::size() const { return packed_.size(); }
inline bool EventLog::empty() const { return packed_.empty(); }
inline EventLog::iterator EventLog::begin() const { return {this, 0}; }
inline EventLog::iterator EventLog::end() const { return {this, packed_.size()}; }
inline const detail::PackedEvent& EventLog::packed(std::size_t i) const { return packed_[i]; }

// The log stores no text, only where the string's inline form begins. Its U29 header holds the
// byte length above a flag bit, so 0x0B means that five bytes follow. Events that are not strings
// give an empty view.
inline std::string_view EventLog::text(std::size_t i) const {
  const detail::PackedEvent& p = packed_[i];
  if (!p.is_string()) return {};
  const detail::U29Read header = detail::read_u29_at(bytes_ + p.text_at);
  return {reinterpret_cast<const char*>(bytes_) + p.text_at + header.length, header.value >> 1};
}

// Definitions have no end of their own and report 0. An inline string at 300 with header 0x0B ends
// at 306: one header byte and five of text. A one-byte reference to it at 340 ends at 341, because
// its text_at points elsewhere and the text is not counted.
inline Pos32 EventLog::span_end(std::size_t i) const {
  const detail::PackedEvent& p = packed_[i];
  const ReferenceEventKind k = p.kind();
  if (k == ReferenceEventKind::ObjectDefined || k == ReferenceEventKind::TraitDefined) return 0;
  const Pos32 after_header = p.span_start() + p.u29_length();
  if (p.is_string() && p.text_at == p.span_start()) {  // an inline string: the bytes follow
    return after_header + (detail::read_u29_at(bytes_ + p.text_at).value >> 1);
  }
  return after_header;
}

inline ReferenceEvent EventLog::operator[](std::size_t i) const {
  const detail::PackedEvent& p = packed_[i];
  ReferenceEvent e;
  e.kind = p.kind();
  e.span_start = p.span_start();
  e.span_end = span_end(i);
  e.node = p.node();
  e.trait_index = p.trait_index();
  e.text = text(i);
  return e;
}

}  // namespace tb::sol
