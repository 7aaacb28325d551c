// Decoder::Reader: the state of a Decoder.  It reads a save in one pass,
// writes each node whole into the document's node arena in pre-order, logs
// every AMF3 string occurrence and every definition and use of an object or
// trait slot, and keeps its tables and the arenas of recycled documents
// between decodes.
//
// The readers pass the position as a pointer and return the position after
// what they read, or nullptr after a failure, whose message and position are
// kept in error_: checks are a compare and a rarely taken branch, and the
// message is built only on the failing path.  A failure names the position
// at which a read was attempted, or, for reads that validate after consuming
// (UTF-8 text, a constant), the position after the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sol/decode.h"
#include "sol/document.h"
#include "sol/error.h"
#include "sol/field_path.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tb::sol {

using detail::Literal;
using detail::PackedEvent;
using detail::PackedNode;
using detail::TextRef;
using detail::TextSource;

// A marker byte in upper-case hexadecimal without leading zeros, as the
// "unknown type" messages show it.
[[nodiscard]] std::string hex_upper(unsigned v);

class Decoder::Reader {
 public:
  [[nodiscard]] Result<SolDocument> decode(Bytes&& bytes);
  [[nodiscard]] Result<SolDocument> decode_values(Bytes&& bytes, std::uint64_t max_nodes);
  Bytes recycle(SolDocument&& doc);
  void release();

 private:
  using Ptr = const std::uint8_t*;

  // What a value's node takes from its field: the parent, the name and the
  // packed bits they decide (role, AMF version, name source and plainness),
  // and the field's lead code in the children word.
  struct Head {
    NodeRef parent = kNoNode;
    std::uint32_t bits = 0;
    TextRef name;
    std::uint32_t word = 0;
  };
  // A string of the AMF3 string table in 8 bytes: where its inline
  // occurrence begins (its U29), and in `word` the text's length (at most
  // 32 MB: 25 bits), the U29's length less one (its text follows it) and
  // whether the text is a plain path name (0 not yet known, 1 no, 2 yes;
  // asked only of texts used as names).
  struct StringSlot {
    static constexpr std::uint32_t kLengthMask = (1u << 25) - 1;
    static constexpr unsigned kHeaderShift = 25;
    static constexpr unsigned kPlainShift = 27;
    Pos32 at = 0;
    std::uint32_t word = 0;
    [[nodiscard]] TextRef text() const {
      return {at + ((word >> kHeaderShift) & 3) + 1, word & kLengthMask};
    }
  };
  struct Trait {
    TextRef class_name;
    std::uint32_t flags = 0;  // the defining U29 header: 4 externalizable, 8 dynamic, >> 4 sealed count
    std::uint32_t sealed_begin = 0;  // in sealed_
    std::uint32_t sealed_count = 0;
  };
  struct SealedName {
    TextRef text;
    std::uint32_t plain_bit = 0;  // PackedNode::kNameIsPlain or 0
  };
  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFF;
  // The names of dense elements, vector items and dictionary entries, index
  // after index from 0 (`name` starts as {0, 1}, `next_length_at` as 10):
  // the index, whose decimal text grows a digit at 10, 100, ...
  static void name_index(TextRef& name, std::uint32_t i, std::uint32_t& next_length_at) {
    if (i == next_length_at) [[unlikely]] {
      ++name.length;
      next_length_at *= 10;
    }
    name.offset = i;
  }

  [[nodiscard]] Result<SolDocument> run(Bytes&& bytes, std::uint64_t max_nodes, bool values);
  // The whole save: the header, then the variables.  False after a failure (error_).
  [[nodiscard]] bool read_save(SolDocument& doc);
  // AMF3 values one after another, each with empty tables (decode_amf3_values).
  [[nodiscard]] bool read_values(SolDocument& doc);
  void reserve_arenas(SolDocument& doc, AmfVersion amf, std::uint64_t body_size);

  // Failures.
  [[gnu::cold]] [[gnu::noinline]] Ptr fail(SolError error);
  [[gnu::cold]] [[gnu::noinline]] Ptr fail(ErrorKind kind, Ptr at, std::string_view detail = {});
  [[gnu::cold]] [[gnu::noinline]] Ptr unknown_type(ErrorKind kind, std::uint8_t marker, Ptr at);
  [[gnu::cold]] [[gnu::noinline]] Ptr truncated(Ptr at);
  [[gnu::cold]] [[gnu::noinline]] Ptr bad_utf8(Ptr after);
  [[gnu::cold]] [[gnu::noinline]] Ptr count_too_large(Ptr at);

  [[nodiscard]] Pos32 pos(Ptr p) const { return static_cast<Pos32>(p - base_); }
  [[nodiscard]] std::uint64_t left(Ptr p) const { return static_cast<std::uint64_t>(end_ - p); }
  [[nodiscard]] std::string_view text(TextRef t) const {
    return {reinterpret_cast<const char*>(base_) + t.offset, t.length};
  }
  [[nodiscard]] static bool valid_utf8(Ptr p, std::uint64_t n);
  // Whether a name read from the save is written plain in a path.
  [[nodiscard]] std::uint32_t plain_bit(Ptr p, std::uint32_t n) const;
  [[nodiscard]] std::uint32_t slot_plain_bit(std::uint32_t slot);

  // Takes the next node index for a value at `at`, after the depth and node
  // limits, and lists it among its parent's children.
  [[nodiscard]] bool take(std::uint32_t depth, Ptr at, NodeRef parent, NodeRef& index);
  [[nodiscard]] bool take_slow(std::uint32_t depth, Ptr at, NodeRef parent, NodeRef& index);
  void put(NodeRef index, const Head& head, std::uint32_t bits, std::uint64_t payload, Ptr value_start,
           Ptr value_end, std::uint32_t word);
  // A container's children are those listed since `mark`.
  void finish_children(NodeRef container, std::uint32_t mark);
  void log(PackedEvent e);
  void grow_events();

  // AMF3.
  [[nodiscard]] Ptr u29(Ptr p, std::uint32_t& v);
  [[nodiscard]] Ptr u29_long(Ptr p, std::uint32_t& v);
  [[nodiscard]] Ptr amf3_string(Ptr p, ReferenceEventKind kind, NodeRef owner, TextRef& text, std::uint32_t& slot);
  [[nodiscard]] Ptr amf3_field(Ptr p, const Head& head, std::uint32_t depth);
  [[nodiscard]] Ptr amf3_value(Ptr p, Ptr value_start, NodeRef index, const Head& head, std::uint32_t child_depth,
                               std::uint32_t bits);
  [[nodiscard]] Ptr amf3_complex(Ptr p, std::uint8_t marker, Ptr value_start, NodeRef index, const Head& head,
                                 std::uint32_t child_depth, std::uint32_t bits);
  [[nodiscard]] Ptr amf3_members(Ptr p, NodeRef container, std::uint32_t depth);
  [[nodiscard]] Ptr amf3_object(Ptr p, Ptr header_start, std::uint32_t header, Ptr value_start, NodeRef index,
                                const Head& head, std::uint32_t child_depth, std::uint32_t bits);
  [[nodiscard]] Ptr amf3_vector(Ptr p, std::uint8_t marker, std::uint32_t count, Ptr value_start, NodeRef index,
                                const Head& head, std::uint32_t child_depth, std::uint32_t bits);
  // A top-level variable of an AMF3 save, and an AMF3 value behind the AMF0
  // switch marker.
  [[nodiscard]] Ptr amf3_variable(Ptr p, const Head& head);
  [[nodiscard]] Ptr amf3_switched(Ptr p, Ptr value_start, NodeRef index, const Head& head, std::uint32_t child_depth,
                                  std::uint32_t bits);
  [[nodiscard]] Ptr amf3_dictionary(Ptr p, std::uint32_t count, Ptr value_start, NodeRef index, const Head& head,
                                    std::uint32_t child_depth, std::uint32_t bits);
  [[nodiscard]] TextRef stored_note(std::string note);

  // AMF0.
  [[nodiscard]] Ptr amf0_field(Ptr p, const Head& head, std::uint32_t depth);
  [[nodiscard]] Ptr amf0_value(Ptr p, NodeRef index, const Head& head, std::uint32_t child_depth);
  [[nodiscard]] Ptr amf0_members(Ptr p, NodeRef container, std::uint32_t depth);
  [[nodiscard]] Ptr short_string(Ptr p, TextRef& text);

  // Dense elements: `count` fields named by their index, with the packed
  // bits `bits` (role, version, name source), each read by field(p, head).
  template <class Field>
  [[nodiscard]] Ptr dense(Ptr p, NodeRef container, std::uint32_t bits, std::uint64_t count, Field field);

  // The save being decoded.
  Ptr base_ = nullptr;
  Ptr end_ = nullptr;
  SolDocument* doc_ = nullptr;
  SolError error_;

  // The document's arenas while it is decoded: written in place, sized at the end.
  PackedNode* nodes_ = nullptr;
  std::uint32_t node_count_ = 0;
  std::uint32_t node_room_ = 0;  // nodes that fit, at most the node limit
  std::uint32_t node_limit_ = kMaxNodes;
  NodeRef* child_list_ = nullptr;
  std::uint32_t child_count_ = 0;
  PackedEvent* events_ = nullptr;
  std::uint32_t event_count_ = 0;
  std::uint32_t event_room_ = 0;
  // Nodes pushed with a parent, in order; a container that ends takes its
  // direct children off the top (its grandchildren were taken before).
  detail::Arena<NodeRef> stack_;
  std::uint32_t stack_top_ = 0;

  // The AMF3 tables: strings, complex values and traits.
  std::vector<StringSlot> strings_;
  std::vector<NodeRef> objects_;
  std::vector<Trait> traits_;
  std::vector<SealedName> sealed_;
  std::uint64_t unread_sealed_names_ = 0;  // sealed names of externalizable traits so far
  // Notes already in the document's store: vector types, the weak-keys note.
  std::vector<std::pair<std::string, TextRef>> notes_;

  // The arenas of recycled documents, empty, with their capacity (and their
  // touched pages) kept.
  detail::Arena<PackedNode> spare_nodes_;
  detail::Arena<NodeRef> spare_child_list_;
  detail::Arena<PackedEvent> spare_log_;
  std::vector<NodeRef> spare_variables_;
};

// ------------------------------------------------------------ hot helpers

inline bool Decoder::Reader::take(std::uint32_t depth, Ptr at, NodeRef parent, NodeRef& index) {
  if (depth > kMaxDepth || node_count_ >= node_room_) [[unlikely]] {
    return take_slow(depth, at, parent, index);
  }
  index = node_count_++;
  if (parent != kNoNode) stack_[stack_top_++] = index;
  return true;
}

inline void Decoder::Reader::put(NodeRef index, const Head& head, std::uint32_t bits, std::uint64_t payload,
                                 Ptr value_start, Ptr value_end, std::uint32_t word) {
  PackedNode& n = nodes_[index];
  n.parent = head.parent;
  n.bits = bits;
  n.name = head.name;
  n.payload = payload;
  n.children_begin = 0;
  n.children_word = word;
  n.value_start = pos(value_start);
  n.value_end = pos(value_end);
}

inline void Decoder::Reader::log(PackedEvent e) {
  if (event_count_ == event_room_) [[unlikely]] grow_events();
  events_[event_count_++] = e;
}

// Most U29s are one byte.
inline Decoder::Reader::Ptr Decoder::Reader::u29(Ptr p, std::uint32_t& v) {
  if (p < end_ && *p < 0x80) [[likely]] {
    v = *p;
    return p + 1;
  }
  return u29_long(p, v);
}

template <class Field>
Decoder::Reader::Ptr Decoder::Reader::dense(Ptr p, NodeRef container, std::uint32_t bits, std::uint64_t count,
                                            Field field) {
  if (count > kMaxContainerCount || count > left(p)) [[unlikely]] return count_too_large(p);
  Head head;
  head.parent = container;
  head.bits = bits;
  head.name = TextRef{0, 1};
  std::uint32_t next_length_at = 10;
  for (std::uint32_t i = 0; i < count; ++i) {
    name_index(head.name, i, next_length_at);
    p = field(p, head);
    if (p == nullptr) [[unlikely]] return nullptr;
  }
  return p;
}

// Short ASCII texts, most names and values, are checked without a call: two
// overlapping loads cover up to 16 bytes.
inline bool Decoder::Reader::valid_utf8(Ptr p, std::uint64_t n) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  if (n <= 16) {
    std::uint64_t any = 0;
    if (n >= 8) {
      std::uint64_t a = 0, b = 0;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      any = a | b;
    } else if (n >= 4) {
      std::uint32_t a = 0, b = 0;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      any = a | b;
    } else {
      for (std::uint64_t i = 0; i < n; ++i) any |= p[i];
    }
    if ((any & kHigh) == 0) return true;
  }
  return text::is_valid_utf8(p, static_cast<std::size_t>(n));
}

namespace detail {
// What a byte of a name says about the name being plain in a path
// (is_plain_path_name): 1 White_Space or path syntax (. [ ] " \), 2 not
// ASCII, 4 not an ASCII digit.
inline constexpr std::array<std::uint8_t, 256> kNameByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (char32_t c = 0; c < 256; ++c) {
    if (c >= 0x80) {
      t[c] = 2 | 4;
    } else {
      const bool syntax = c == '.' || c == '[' || c == ']' || c == '"' || c == '\\';
      t[c] = (text::is_white_space(c) || syntax ? 1 : 0) | (c >= '0' && c <= '9' ? 0 : 4);
    }
  }
  return t;
}();
}  // namespace detail

// Not empty, not "$", not digits only, and without White_Space or path
// syntax; a name with other than ASCII is judged by is_plain_path_name.
inline std::uint32_t Decoder::Reader::plain_bit(Ptr p, std::uint32_t n) const {
  std::uint32_t seen = 0;
  for (std::uint32_t i = 0; i < n; ++i) seen |= detail::kNameByteClass[p[i]];
  if ((seen & 2) != 0) {
    return is_plain_path_name({reinterpret_cast<const char*>(p), n}) ? PackedNode::kNameIsPlain : 0;
  }
  if (n == 0 || (seen & 1) != 0 || (seen & 4) == 0 || (n == 1 && p[0] == '$')) return 0;
  return PackedNode::kNameIsPlain;
}

// A name shared through the string table is judged once.
inline std::uint32_t Decoder::Reader::slot_plain_bit(std::uint32_t slot) {
  if (slot == kNoSlot) return 0;  // the empty string
  StringSlot& s = strings_[slot];
  std::uint32_t plain = s.word >> StringSlot::kPlainShift;
  if (plain == 0) {
    const TextRef t = s.text();
    plain = plain_bit(base_ + t.offset, t.length) != 0 ? 2 : 1;
    s.word |= plain << StringSlot::kPlainShift;
  }
  return plain == 2 ? PackedNode::kNameIsPlain : 0;
}

// Most containers have a few children: a loop is cheaper than a call.
inline void Decoder::Reader::finish_children(NodeRef container, std::uint32_t mark) {
  const std::uint32_t count = stack_top_ - mark;
  PackedNode& c = nodes_[container];
  c.children_begin = child_count_;
  c.children_word |= count;
  NodeRef* out = child_list_ + child_count_;
  const NodeRef* in = stack_.data() + mark;
  if (count <= 8) {
    for (std::uint32_t i = 0; i < count; ++i) out[i] = in[i];
  } else {
    std::memcpy(out, in, std::size_t{count} * sizeof(NodeRef));
  }
  child_count_ += count;
  stack_top_ = mark;
}

// A string: its U29 header, then its bytes inline (a new slot of the table,
// unless empty) or nothing (a reference to a slot).
[[gnu::always_inline]] inline Decoder::Reader::Ptr Decoder::Reader::amf3_string(Ptr p, ReferenceEventKind kind, NodeRef owner, TextRef& text,
                                                  std::uint32_t& slot) {
  const Ptr start = p;
  std::uint32_t header = 0;
  p = u29(p, header);
  if (p == nullptr) return nullptr;
  PackedEvent e = PackedEvent::make(kind, pos(start), static_cast<std::uint32_t>(p - start), owner);
  if ((header & 1) != 0) {
    const std::uint32_t n = header >> 1;
    if (left(p) < n) return truncated(p);
    if (!valid_utf8(p, n)) return bad_utf8(p + n);
    text = TextRef{pos(p), n};
    e.text_at = pos(start);
    slot = kNoSlot;
    // The empty string never takes a slot of the string table.
    if (n != 0) {
      slot = static_cast<std::uint32_t>(strings_.size());
      strings_.push_back(StringSlot{e.text_at, n | ((static_cast<std::uint32_t>(p - start) - 1) << StringSlot::kHeaderShift)});
    }
    p += n;
  } else {
    slot = header >> 1;
    if (slot >= strings_.size()) return fail(ErrorKind::BadStringReference, p);
    text = strings_[slot].text();
    e.text_at = strings_[slot].at;
  }
  log(e);
  return p;
}

// Packed-bit pieces of a node.
namespace packing {
constexpr std::uint32_t kind(ValueKind k) { return static_cast<std::uint32_t>(k) << PackedNode::kKindShift; }
constexpr std::uint32_t role(FieldRole r) { return static_cast<std::uint32_t>(r) << PackedNode::kRoleShift; }
constexpr std::uint32_t encoding(ScalarEncoding e) {
  return static_cast<std::uint32_t>(e) << PackedNode::kEncodingShift;
}
constexpr std::uint32_t kNoEncoding = 15u << PackedNode::kEncodingShift;
constexpr std::uint32_t tag(PayloadTag t) { return static_cast<std::uint32_t>(t) << PackedNode::kTagShift; }
constexpr std::uint32_t source(TextSource s) {
  return static_cast<std::uint32_t>(s) << PackedNode::kNameSourceShift;
}
constexpr std::uint32_t span(std::uint64_t s) { return static_cast<std::uint32_t>(s) << PackedNode::kSpanShift; }
constexpr std::uint32_t lead(std::uint64_t l) { return static_cast<std::uint32_t>(l) << PackedNode::kLeadShift; }
constexpr std::uint32_t members_end(PackedNode::MembersEnd m) {
  return static_cast<std::uint32_t>(m) << PackedNode::kMembersEndShift;
}
constexpr std::uint64_t halves(std::uint32_t low, std::uint32_t high) { return (std::uint64_t{high} << 32) | low; }
}  // namespace packing

}  // namespace tb::sol
