// The packed forms of a document's nodes and reference-log entries.
//
// A decode touches every byte of its node table and reference log, and on a
// virtual machine each fresh page costs a fault, so both are compact: a node
// is a 40-byte PackedNode and a log entry a 12-byte PackedEvent.  Texts are
// 32-bit offsets and lengths into the save's bytes (every text that occurs in
// a save is valid UTF-8 somewhere in it; an AMF3 string reference points at
// the earlier inline occurrence), into the document's own store (vector
// notes, texts of nodes added by hand), into the static element names or into
// a few constant names.  Spans that follow from other spans are computed, and
// the rare fields of nodes built by hand live in a side table (NodeExtra).
//
// Included by document-inl.h, after the model (document.h) that it packs:
// include document.h, never this file on its own.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace tb::sol::detail {

// Where the text of a TextRef lives.
enum class TextSource : std::uint8_t {
  Bytes = 0,    // offset into the save's bytes
  Store = 1,    // offset into the document's store
  Index = 2,    // index_name(offset)
  Literal = 3,  // literal_text(offset)
};

// The names that the decoder gives nodes without reading them.
enum class Literal : std::uint32_t { Key = 0, Value = 1, Source = 2 };
[[nodiscard]] std::string_view literal_text(std::uint32_t literal);

struct TextRef {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

class PackedNode {
 public:
  // A fresh node is Undefined, with no scalar and no payload.
  static constexpr std::uint32_t kFreshBits = (8u << 0) | (15u << 8) | (2u << 17);

  NodeRef parent = kNoNode;
  std::uint32_t bits = kFreshBits;
  TextRef name;
  // The value by its tag: a double's bits, an integer, 0 or 1, an AMF0
  // reference number, or two 32-bit halves (low, high): an AMF3 reference
  // (target, number), a text (offset, length), a byte range (start, end), or
  // for a container its note (offset, length).
  std::uint64_t payload = 0;
  std::uint32_t children_begin = 0;
  // Bits 0-17 the number of children (at most 200,000), 18-20 the field's
  // lead code, 21-22 the scalar's end code, 23-24 the length of an AMF3
  // member list's terminator less one (see below).
  std::uint32_t children_word = 0;
  Pos32 value_start = 0;
  Pos32 value_end = 0;

  // Bit fields of `bits`.
  static constexpr unsigned kKindShift = 0;          // 4 bits
  static constexpr unsigned kRoleShift = 4;          // 3 bits
  static constexpr std::uint32_t kAmf3 = 1u << 7;
  static constexpr unsigned kEncodingShift = 8;      // 4 bits, 15 = None
  static constexpr std::uint32_t kAvmPlus = 1u << 12;
  static constexpr std::uint32_t kPackedItem = 1u << 13;
  static constexpr std::uint32_t kHasChildren = 1u << 14;
  static constexpr std::uint32_t kHasCountField = 1u << 15;
  static constexpr std::uint32_t kNameIsPlain = 1u << 16;
  static constexpr unsigned kTagShift = 17;          // 3 bits
  static constexpr unsigned kNameSourceShift = 20;   // 2 bits
  static constexpr std::uint32_t kTextInStore = 1u << 22;  // a text payload or a note in the payload
  static constexpr unsigned kNoteShift = 23;         // 2 bits: NoteIn
  static constexpr unsigned kMembersEndShift = 25;   // 3 bits: MembersEnd
  static constexpr unsigned kSpanShift = 28;         // 3 bits: scalar_start - value_start, or kSpanInExtra
  static constexpr std::uint32_t kHasExtra = 1u << 31;

  enum NoteIn : std::uint32_t { kNoNote = 0, kNoteInPayload = 1, kNoteInExtra = 2 };
  // members_end: none; value_end - 3 (the AMF0 00 00 09 terminator ends the
  // value); the AMF3 empty-name terminator ends the value; the AMF3
  // terminator comes just before the first dense element of an array; or in
  // the extra table.  The AMF3 terminator is the empty string, one byte (01)
  // as players write it, but up to four (80 80 80 01) as readers accept it:
  // its length is kept (kTerminatorShift).
  enum MembersEnd : std::uint32_t {
    kNoMembersEnd = 0,
    kAmf0EndsValue = 1,
    kAmf3EndsValue = 2,
    kBeforeDenseElements = 3,
    kMembersEndInExtra = 4,
  };
  // The count field of a decoded array is read back from the save: the
  // 32-bit count after an AMF0 strict array's marker, or the U29 header after
  // an AMF3 array's marker (and its 0x11 switch).  Arrays built by hand keep
  // theirs in the extra table.
  // With a span code below 7, scalar_start is value_start plus the code (0 for
  // a node without a scalar) and field_end is value_end, plus the separator
  // byte for a top-level variable; with 7 both are in the extra table.
  static constexpr std::uint32_t kSpanInExtra = 7;
  // The field starts `lead` bytes before the value: the name's length header
  // (two bytes in AMF0, the U29 in AMF3), followed, for a named member or a
  // variable whose name bytes end where the value begins, by the name.  Other
  // fields start with their value (lead 0).  7: field_start is in the extra
  // table.
  static constexpr unsigned kLeadShift = 18;
  static constexpr std::uint32_t kLeadInExtra = 7;
  static constexpr std::uint32_t kChildrenMask = (1u << 18) - 1;
  // Where the scalar ends: at the value's end (0 without a scalar), two bytes
  // before it (an AMF0 date's time zone follows), after the item's 4 or 8
  // bytes (a packed vector item, whose value span is empty), or in the extra
  // table.
  static constexpr unsigned kScalarEndShift = 21;
  enum ScalarEnd : std::uint32_t { kAtValueEnd = 0, kBeforeTimeZone = 1, kPackedWidth = 2, kScalarEndInExtra = 3 };
  static constexpr unsigned kTerminatorShift = 23;  // 2 bits: length - 1

  [[nodiscard]] std::uint32_t field(unsigned shift, std::uint32_t mask) const { return (bits >> shift) & mask; }
  void set_field(unsigned shift, std::uint32_t mask, std::uint32_t v) {
    bits = (bits & ~(mask << shift)) | ((v & mask) << shift);
  }
  void set_flag(std::uint32_t flag, bool on) { bits = on ? bits | flag : bits & ~flag; }

  [[nodiscard]] ValueKind kind() const { return static_cast<ValueKind>(field(kKindShift, 15)); }
  [[nodiscard]] FieldRole role() const { return static_cast<FieldRole>(field(kRoleShift, 7)); }
  [[nodiscard]] AmfVersion amf() const { return (bits & kAmf3) != 0 ? AmfVersion::Amf3 : AmfVersion::Amf0; }
  [[nodiscard]] ScalarEncoding scalar_encoding() const {
    const std::uint32_t e = field(kEncodingShift, 15);
    return e == 15 ? ScalarEncoding::None : static_cast<ScalarEncoding>(e);
  }
  [[nodiscard]] bool has_scalar() const { return field(kEncodingShift, 15) != 15; }
  [[nodiscard]] PayloadTag tag() const { return static_cast<PayloadTag>(field(kTagShift, 7)); }
  [[nodiscard]] TextSource name_source() const { return static_cast<TextSource>(field(kNameSourceShift, 3)); }
  [[nodiscard]] TextSource text_source() const {
    return (bits & kTextInStore) != 0 ? TextSource::Store : TextSource::Bytes;
  }
  [[nodiscard]] std::uint32_t low() const { return static_cast<std::uint32_t>(payload); }
  [[nodiscard]] std::uint32_t high() const { return static_cast<std::uint32_t>(payload >> 32); }

  void set_kind(ValueKind k) { set_field(kKindShift, 15, static_cast<std::uint32_t>(k)); }
  void set_role(FieldRole r) { set_field(kRoleShift, 7, static_cast<std::uint32_t>(r)); }
  void set_amf(AmfVersion v) { set_flag(kAmf3, v == AmfVersion::Amf3); }
  void set_name(TextSource source, TextRef text) {
    set_field(kNameSourceShift, 3, static_cast<std::uint32_t>(source));
    name = text;
  }
  void set_tag(PayloadTag t) { set_field(kTagShift, 7, static_cast<std::uint32_t>(t)); }
  void set_halves(PayloadTag t, std::uint32_t lo, std::uint32_t hi) {
    set_tag(t);
    payload = (std::uint64_t{hi} << 32) | lo;
  }
  void set_double(double v) {
    set_tag(PayloadTag::Double);
    payload = std::bit_cast<std::uint64_t>(v);
  }
  void set_integer(std::int64_t v) {
    set_tag(PayloadTag::Integer);
    payload = static_cast<std::uint64_t>(v);
  }
  void set_boolean(bool v) {
    set_tag(PayloadTag::Boolean);
    payload = v ? 1 : 0;
  }
  // A text in the save or in the document's store.
  void set_text(TextSource source, TextRef text) {
    set_flag(kTextInStore, source == TextSource::Store);
    set_halves(PayloadTag::Text, text.offset, text.length);
  }
  // A container's note, kept in its payload (a container has none); a text in
  // the save or in the document's store.
  void set_note(TextSource source, TextRef text) {
    set_flag(kTextInStore, source == TextSource::Store);
    set_field(kNoteShift, 3, text.length == 0 ? kNoNote : kNoteInPayload);
    payload = (std::uint64_t{text.length} << 32) | text.offset;
  }
  // A scalar that starts at most 6 bytes after the value (the marker, a
  // 0x11 switch and a U29 header at most).
  void set_scalar(ScalarEncoding e, Pos32 start, ScalarEnd end = kAtValueEnd) {
    set_field(kEncodingShift, 15, static_cast<std::uint32_t>(e));
    set_field(kSpanShift, 7, start - value_start);
    set_word(kScalarEndShift, 3, end);
  }
  [[nodiscard]] std::uint32_t children_count() const { return children_word & kChildrenMask; }
  void set_children_count(std::uint32_t n) { children_word = (children_word & ~kChildrenMask) | (n & kChildrenMask); }
  [[nodiscard]] std::uint32_t word(unsigned shift, std::uint32_t mask) const { return (children_word >> shift) & mask; }
  void set_word(unsigned shift, std::uint32_t mask, std::uint32_t v) {
    children_word = (children_word & ~(mask << shift)) | ((v & mask) << shift);
  }
  // The name's bytes end where the value begins.
  [[nodiscard]] bool name_before_value() const {
    const FieldRole r = role();
    return (r == FieldRole::NamedMember || r == FieldRole::TopLevel) && name_source() == TextSource::Bytes &&
           name.offset + name.length == value_start;
  }
  [[nodiscard]] Pos32 field_start() const {
    return value_start - word(kLeadShift, 7) - (name_before_value() ? name.length : 0);
  }
  [[nodiscard]] Pos32 scalar_start() const { return has_scalar() ? value_start + field(kSpanShift, 7) : 0; }
  [[nodiscard]] Pos32 scalar_end() const {
    if (!has_scalar()) return 0;
    switch (word(kScalarEndShift, 3)) {
      case kBeforeTimeZone:
        return value_end - 2;
      case kPackedWidth:
        return scalar_start() + (scalar_encoding() == ScalarEncoding::Double8 ? 8 : 4);
      default:
        return value_end;
    }
  }
  void set_members_end(MembersEnd m) { set_field(kMembersEndShift, 7, m); }
  // An AMF3 member list that ends in a terminator of `length` bytes (1 to 4).
  void set_amf3_members_end(MembersEnd m, std::uint32_t length) {
    set_members_end(m);
    set_word(kTerminatorShift, 3, length - 1);
  }
  [[nodiscard]] std::uint32_t terminator_length() const { return word(kTerminatorShift, 3) + 1; }
  [[nodiscard]] MembersEnd members_end_mode() const { return static_cast<MembersEnd>(field(kMembersEndShift, 7)); }
};
static_assert(sizeof(PackedNode) == 40);

// What a node keeps outside its PackedNode; only nodes with kHasExtra have
// one, in the table sorted by node.
struct NodeExtra {
  NodeRef node = kNoNode;
  Pos32 field_start = 0;
  Pos32 scalar_end = 0;
  Pos32 members_end = kNoPos;
  CountField count_field;
  Pos32 field_end = 0;
  Pos32 scalar_start = 0;
  TextSource note_source = TextSource::Bytes;
  TextRef note;
};

// An AMF3 U29 at `at` (at most four bytes, known to be in the save): its
// value and its length.
struct U29Read {
  std::uint32_t value = 0;
  std::uint32_t length = 0;
};
[[nodiscard]] inline U29Read read_u29_at(const std::uint8_t* at) {
  std::uint32_t value = 0;
  std::uint32_t length = 0;
  while (length < 3 && (at[length] & 0x80) != 0) value = (value << 7) | (at[length++] & 0x7F);
  value = length == 3 ? (value << 8) | at[3] : (value << 7) | at[length];
  return {value, length + 1};
}

class PackedEvent {
 public:
  // Bits 0-24 span_start (a position in a save of at most 32 MB), 25-27 the
  // kind, 28-30 the length of the U29 at span_start (string and reference
  // kinds).
  std::uint32_t head = 0;
  std::uint32_t ref = 0;  // the node (kinds 0 to 3) or the trait index (kinds 4 and 5)
  // String kinds: where the string's inline occurrence begins, the U29 that
  // gives its length, followed by its bytes.  For an inline string that is
  // span_start; a string reference names the earlier occurrence.
  Pos32 text_at = 0;

  static constexpr std::uint32_t kPositionMask = (1u << 25) - 1;

  static PackedEvent make(ReferenceEventKind kind, Pos32 span_start, std::uint32_t u29_length, std::uint32_t ref) {
    PackedEvent e;
    e.head = (span_start & kPositionMask) | (static_cast<std::uint32_t>(kind) << 25) | (u29_length << 28);
    e.ref = ref;
    return e;
  }
  [[nodiscard]] Pos32 span_start() const { return head & kPositionMask; }
  [[nodiscard]] ReferenceEventKind kind() const { return static_cast<ReferenceEventKind>((head >> 25) & 7); }
  [[nodiscard]] std::uint32_t u29_length() const { return (head >> 28) & 7; }
  [[nodiscard]] bool is_string() const {
    const ReferenceEventKind k = kind();
    return k == ReferenceEventKind::StringOccurrence || k == ReferenceEventKind::StringValue;
  }
  [[nodiscard]] bool is_trait() const {
    const ReferenceEventKind k = kind();
    return k == ReferenceEventKind::TraitDefined || k == ReferenceEventKind::TraitReference;
  }
  [[nodiscard]] NodeRef node() const { return is_trait() ? kNoNode : ref; }
  [[nodiscard]] std::uint32_t trait_index() const { return is_trait() ? ref : 0; }
};
static_assert(sizeof(PackedEvent) == 12);

// A forward iterator over a table that unpacks entries by value.
template <class Table, class Value>
class UnpackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;

  UnpackingIterator() = default;
  UnpackingIterator(const Table* table, std::size_t i) : table_(table), i_(i) {}
  Value operator*() const { return (*table_)[i_]; }
  UnpackingIterator& operator++() {
    ++i_;
    return *this;
  }
  UnpackingIterator operator++(int) {
    UnpackingIterator old = *this;
    ++i_;
    return old;
  }
  friend bool operator==(const UnpackingIterator& a, const UnpackingIterator& b) { return a.i_ == b.i_; }

 private:
  const Table* table_ = nullptr;
  std::size_t i_ = 0;
};
// The chunks of element names behind index_name (8-byte slots, 1,024 names a
// chunk, made on first use).
inline constexpr std::uint64_t kNamesPerChunk = 1024;
inline constexpr std::uint64_t kNameSlot = 8;
inline constexpr std::size_t kNameChunks = (kMaxContainerCount + kNamesPerChunk - 1) / kNamesPerChunk;
extern std::array<std::atomic<const char*>, kNameChunks> name_chunks;
[[nodiscard]] const char* make_name_chunk(std::uint64_t chunk);

// index_name(i) when its length is known (the node keeps it).
[[nodiscard]] inline std::string_view index_name(std::uint32_t i, std::uint32_t length) {
  const std::uint64_t chunk = i / kNamesPerChunk;
  const char* names = name_chunks[chunk].load(std::memory_order_acquire);
  if (names == nullptr) names = make_name_chunk(chunk);
  return {names + (i % kNamesPerChunk) * kNameSlot, length};
}

}  // namespace tb::sol::detail
