// The in-memory form of one decoded .sol save.
//
// A document is produced only by decode_sol (and by apply_edits, which decodes
// its output) and never changes afterwards.  Every node records the byte spans
// it occupies in `bytes`, so that an edit can be expressed as splices of the
// original bytes instead of a re-serialisation.
//
// Storage notes:
// - A save is at most 32 MB and holds at most 200,000 nodes, so positions and
//   node indices always fit in 32 bits; APIs take and return 64-bit values.
// - A decode touches every byte of its node table and reference log, and on a
//   virtual machine each fresh page costs a fault, so both are compact: a node
//   is a 40-byte PackedNode and a log entry a 12-byte PackedEvent.  Texts are
//   32-bit offsets and lengths into `bytes` (every text that occurs in a save
//   is valid UTF-8 somewhere in it; an AMF3 string reference points at the
//   earlier inline occurrence), into the document's own `synthesized` store
//   (vector notes, texts of nodes added by hand), into the static element
//   names or into a few constant names.  Spans that follow from other spans are
//   computed, and the rare fields (count fields, member lists that do not end
//   the value) live in a side table.
// - `nodes[i]` and `reference_log[i]` unpack one entry into the full-size
//   SolValue and ReferenceEvent, by value; the text views in them point into
//   buffers that never move while the document lives.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sol/error.h"

namespace tb::sol {

using NodeIndex = std::uint64_t;
using Position = std::uint64_t;
using Bytes = std::vector<std::uint8_t>;

// Stored forms (see the storage note above).
using NodeRef = std::uint32_t;
using Pos32 = std::uint32_t;
inline constexpr NodeRef kNoNode = std::numeric_limits<NodeRef>::max();
inline constexpr Pos32 kNoPos = std::numeric_limits<Pos32>::max();

// Codec limits.
inline constexpr std::uint64_t kMaxSaveSize = 33'554'432;  // 0x2000000, 32 MB
inline constexpr std::uint64_t kMaxNodes = 200'000;
inline constexpr std::uint64_t kMaxDepth = 64;
inline constexpr std::uint64_t kMaxContainerCount = 200'000;

enum class AmfVersion : std::uint8_t { Amf0 = 0, Amf3 = 3 };

enum class ValueKind : std::uint8_t {
  Number = 0,
  Integer = 1,
  Boolean = 2,
  String = 3,
  Date = 4,
  Xml = 5,
  ByteArray = 6,
  Null = 7,
  Undefined = 8,
  Object = 9,
  Array = 10,
  Vector = 11,
  Dictionary = 12,
  KeyValuePair = 13,
  Reference = 14,
  Reserved = 15,
};
inline constexpr int kValueKindCount = 16;

// The Chinese display name of a kind, as the user interface shows it.
[[nodiscard]] std::string_view display_name(ValueKind kind);
// The English name of a kind ("Number", "KeyValuePair", ...).
[[nodiscard]] std::string_view kind_name(ValueKind kind);
// Kinds 0 to 10 can be written as new values.
[[nodiscard]] constexpr bool is_writable_kind(ValueKind kind) {
  return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(ValueKind::Array);
}

enum class ScalarEncoding : std::uint8_t {
  Double8 = 0,
  Amf3Integer = 1,
  Int32 = 2,
  UInt32 = 3,
  Amf0Boolean = 4,
  Amf3Boolean = 5,
  Amf0String = 6,
  Amf3String = 7,
  Amf0Xml = 8,
  Amf3Xml = 9,
  Amf3ByteArray = 10,
  None = 255,
};

enum class FieldRole : std::uint8_t {
  TopLevel = 0,
  NamedMember = 1,
  DenseElement = 2,
  FixedMember = 3,
  VectorItem = 4,
};

// ValuePayload: the alternatives are listed in tag order, so payload.index()
// is the tag (0 Amf0Reference ... 7 ByteRange).
struct Amf0Reference {
  std::uint64_t index = 0;
  friend bool operator==(const Amf0Reference&, const Amf0Reference&) = default;
};
struct Amf3Reference {
  NodeRef target = 0;      // node that the reference denotes
  std::uint32_t index = 0;  // the reference number as read (U29 >> 1)
  friend bool operator==(const Amf3Reference&, const Amf3Reference&) = default;
};
struct NoPayload {
  friend bool operator==(const NoPayload&, const NoPayload&) = default;
};
struct ByteRange {
  Pos32 start = 0;
  Pos32 end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
using ValuePayload = std::variant<Amf0Reference, Amf3Reference, NoPayload, double, std::int64_t,
                                  bool, std::string_view, ByteRange>;
enum class PayloadTag : std::uint8_t {
  Amf0Reference = 0,
  Amf3Reference = 1,
  None = 2,
  Double = 3,
  Integer = 4,
  Boolean = 5,
  Text = 6,
  ByteRange = 7,
};
[[nodiscard]] inline PayloadTag payload_tag(const ValuePayload& p) {
  return static_cast<PayloadTag>(p.index());
}

// Where a dense array stores its element count.
struct CountField {
  Pos32 start = 0;
  Pos32 end = 0;
  std::uint32_t count = 0;
  friend bool operator==(const CountField&, const CountField&) = default;
};

// One node, unpacked: what `SolDocument::nodes[i]` returns, and what a
// document built node by node takes (NodeTable::push_back).
struct SolValue {
  NodeRef parent = kNoNode;  // kNoNode for top-level variables
  // The name can be written in a field path without brackets and quotes
  // (is_plain_path_name); decided once while decoding, because one long name
  // may be shared by thousands of nodes.
  bool name_is_plain = false;
  std::string_view name;
  ValueKind kind = ValueKind::Undefined;
  FieldRole role = FieldRole::TopLevel;
  AmfVersion amf = AmfVersion::Amf0;
  ScalarEncoding scalar_encoding = ScalarEncoding::None;
  bool avm_plus = false;
  bool packed_item = false;
  bool has_children = false;     // every container has a (possibly empty) children list
  bool has_count_field = false;  // AMF0 strict arrays and AMF3 arrays
  ValuePayload payload = NoPayload{};
  std::string_view note;
  // The node's children are document.child_list[children_begin, +children_count).
  std::uint32_t children_begin = 0;
  std::uint32_t children_count = 0;
  Pos32 value_start = 0;
  Pos32 value_end = 0;
  Pos32 field_start = 0;
  Pos32 field_end = 0;
  Pos32 scalar_start = 0;
  Pos32 scalar_end = 0;
  Pos32 members_end = kNoPos;  // kNoPos when the node has no member list terminator
  CountField count_field;      // meaningful only when has_count_field

  [[nodiscard]] bool has_parent() const { return parent != kNoNode; }
  [[nodiscard]] bool has_members_end() const { return members_end != kNoPos; }
  [[nodiscard]] bool has_scalar() const { return scalar_encoding != ScalarEncoding::None; }
  friend bool operator==(const SolValue&, const SolValue&) = default;
};

enum class ReferenceEventKind : std::uint8_t {
  StringOccurrence = 0,
  StringValue = 1,
  ObjectDefined = 2,
  ObjectReference = 3,
  TraitDefined = 4,
  TraitReference = 5,
};

// One entry of the AMF3 reference log, unpacked.  Field use by kind:
//   StringOccurrence: text, span_start, span_end
//   StringValue:      node (owner), text, span_start, span_end
//   ObjectDefined:    span_start (= position, the node's value_start), node
//   ObjectReference:  span_start, span_end (the reference U29), node (target)
//   TraitDefined:     span_start (= position, start of the object's U29 header), trait_index
//   TraitReference:   span_start, span_end (the object's U29 header), trait_index
struct ReferenceEvent {
  ReferenceEventKind kind = ReferenceEventKind::StringOccurrence;
  Pos32 span_start = 0;
  Pos32 span_end = 0;
  NodeRef node = kNoNode;
  std::uint32_t trait_index = 0;
  std::string_view text;

  // Kinds 2 and 4 sort by their position, the others by span_start: both are
  // stored in span_start.
  [[nodiscard]] Position sort_position() const { return span_start; }
  [[nodiscard]] Position position() const { return span_start; }
  [[nodiscard]] NodeIndex owner() const { return node; }
  [[nodiscard]] NodeIndex target() const { return node; }
};

// ------------------------------------------------------------ packed forms

// Where the text of a TextRef lives.
enum class TextSource : std::uint8_t {
  Bytes = 0,    // offset into SolDocument::bytes
  Store = 1,    // offset into SolDocument::synthesized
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

class SolDocument;

// The allocator of the node arena and the reference log.  On Linux an arena
// of 2 MB or more starts on a 2 MB boundary, so that huge pages (asked for by
// the decoder for large saves) back it from its first byte; a mapping that
// starts elsewhere is served in 4 KB pages up to the first boundary, and on a
// virtual machine each of those costs a fault.
template <class T>
struct ArenaAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  ArenaAllocator() = default;
  template <class U>
  explicit ArenaAllocator(const ArenaAllocator<U>&) {}

  [[nodiscard]] T* allocate(std::size_t n) {
#if defined(__linux__)
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kHugePage) {
      void* p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
      if (p == nullptr) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
#endif
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
#if defined(__linux__)
    if (n * sizeof(T) >= kHugePage) {
      std::free(p);
      return;
    }
#endif
    ::operator delete(p, n * sizeof(T));
  }
  friend bool operator==(const ArenaAllocator&, const ArenaAllocator&) { return true; }
};
template <class T>
using Arena = std::vector<T, ArenaAllocator<T>>;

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

// The nodes of a document in pre-order.  `table[i]` unpacks node i; the
// accessors read one field without unpacking the rest.
class NodeTable {
 public:
  using iterator = UnpackingIterator<NodeTable, SolValue>;

  explicit NodeTable(SolDocument& owner) : doc_(&owner) {}
  NodeTable(SolDocument& owner, NodeTable&& from) noexcept
      : doc_(&owner), packed_(std::move(from.packed_)), extras_(std::move(from.extras_)) {}
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;
  NodeTable& operator=(NodeTable&& from) noexcept {
    packed_ = std::move(from.packed_);
    extras_ = std::move(from.extras_);
    return *this;
  }
  // Replaces the nodes by these; their texts are copied into the document.
  NodeTable& operator=(const std::vector<SolValue>& nodes);

  [[nodiscard]] std::size_t size() const { return packed_.size(); }
  [[nodiscard]] bool empty() const { return packed_.empty(); }
  [[nodiscard]] SolValue operator[](std::size_t i) const;
  // As operator[], with the bounds checked as std::vector::at does.
  [[nodiscard]] SolValue at(std::size_t i) const {
    if (i >= packed_.size()) throw std::out_of_range("NodeTable::at");
    return (*this)[i];
  }
  [[nodiscard]] iterator begin() const { return {this, 0}; }
  [[nodiscard]] iterator end() const { return {this, packed_.size()}; }
  // Appends a node; its texts are copied into the document.
  void push_back(const SolValue& v);
  // Drops nodes past n, or appends default nodes up to n.
  void resize(std::size_t n);

  [[nodiscard]] const PackedNode& packed(std::size_t i) const { return packed_[i]; }
  [[nodiscard]] NodeRef parent(std::size_t i) const { return packed_[i].parent; }
  [[nodiscard]] ValueKind kind(std::size_t i) const { return packed_[i].kind(); }
  [[nodiscard]] FieldRole role(std::size_t i) const { return packed_[i].role(); }
  [[nodiscard]] bool has_children(std::size_t i) const { return (packed_[i].bits & PackedNode::kHasChildren) != 0; }
  [[nodiscard]] bool has_count_field(std::size_t i) const {
    return (packed_[i].bits & PackedNode::kHasCountField) != 0;
  }
  [[nodiscard]] bool name_is_plain(std::size_t i) const { return (packed_[i].bits & PackedNode::kNameIsPlain) != 0; }
  [[nodiscard]] std::string_view name(std::size_t i) const;
  [[nodiscard]] ValuePayload payload(std::size_t i) const;
  [[nodiscard]] Pos32 value_start(std::size_t i) const { return packed_[i].value_start; }
  [[nodiscard]] Pos32 value_end(std::size_t i) const { return packed_[i].value_end; }

  // The storage, for the decoder and the arena pool.
  Arena<PackedNode>& storage() { return packed_; }

 private:
  [[nodiscard]] const NodeExtra& extra(std::size_t i) const;
  [[nodiscard]] CountField read_count_field(const PackedNode& p) const;

  SolDocument* doc_;
  Arena<PackedNode> packed_;
  std::vector<NodeExtra> extras_;
};

// The AMF3 reference log in stream order; `log[i]` unpacks event i.
class EventLog {
 public:
  using iterator = UnpackingIterator<EventLog, ReferenceEvent>;

  explicit EventLog(SolDocument& owner) : doc_(&owner) {}
  EventLog(SolDocument& owner, EventLog&& from) noexcept : doc_(&owner), packed_(std::move(from.packed_)) {}
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  EventLog& operator=(EventLog&& from) noexcept {
    packed_ = std::move(from.packed_);
    return *this;
  }

  [[nodiscard]] std::size_t size() const { return packed_.size(); }
  [[nodiscard]] bool empty() const { return packed_.empty(); }
  [[nodiscard]] ReferenceEvent operator[](std::size_t i) const;
  [[nodiscard]] iterator begin() const { return {this, 0}; }
  [[nodiscard]] iterator end() const { return {this, packed_.size()}; }
  [[nodiscard]] const PackedEvent& packed(std::size_t i) const { return packed_[i]; }
  [[nodiscard]] std::string_view text(std::size_t i) const;
  [[nodiscard]] Pos32 span_end(std::size_t i) const;

  Arena<PackedEvent>& storage() { return packed_; }

 private:
  SolDocument* doc_;
  Arena<PackedEvent> packed_;
};

class SolDocument {
 public:
  SolDocument() : nodes(*this), reference_log(*this) {}
  // Hands the node arena, the children list and the reference log to the
  // next decode on this thread (see reuse_arenas).
  ~SolDocument();
  SolDocument(SolDocument&& o) noexcept
      : root_name(o.root_name),
        bytes(std::move(o.bytes)),
        nodes(*this, std::move(o.nodes)),
        variables(std::move(o.variables)),
        reference_log(*this, std::move(o.reference_log)),
        body_end(o.body_end),
        header_length_mismatch(o.header_length_mismatch),
        amf_version(o.amf_version),
        child_list(std::move(o.child_list)),
        synthesized(std::move(o.synthesized)) {}
  SolDocument& operator=(SolDocument&& o) noexcept;
  SolDocument(const SolDocument&) = delete;
  SolDocument& operator=(const SolDocument&) = delete;

  std::string_view root_name;
  Bytes bytes;
  NodeTable nodes;
  std::vector<NodeRef> variables;
  EventLog reference_log;
  Position body_end = 0;
  bool header_length_mismatch = false;
  AmfVersion amf_version = AmfVersion::Amf0;

  // Backing store of every node's children list (see SolValue::children_begin).
  std::vector<NodeRef> child_list;
  // Texts that do not occur in `bytes` (vector notes, texts of nodes added by
  // hand), addressed by offset.  Views into it stay valid while nothing is
  // added, which is always the case once a document is made.
  std::string synthesized;

  [[nodiscard]] std::span<const NodeRef> children(NodeIndex node) const {
    const PackedNode& v = nodes.packed(node);
    return {child_list.data() + v.children_begin, v.children_count()};
  }
  [[nodiscard]] SolValue node(NodeIndex i) const { return nodes[i]; }
  [[nodiscard]] std::string_view text_at(Position start, Position end) const {
    return {reinterpret_cast<const char*>(bytes.data()) + start, static_cast<std::size_t>(end - start)};
  }
  [[nodiscard]] std::string_view text(TextSource source, TextRef ref) const;
};

// Prepares the arenas of a document being decoded on this thread for at most
// `nodes` nodes and `events` reference events, without regrowth: the arenas
// of the last document destroyed on this thread are taken when they are large
// enough, so that an editor that replaces one document by the next, or a
// program that decodes many saves, writes into memory that is already mapped
// instead of faulting in fresh pages for every decode.  Returns, for each
// arena, whether it is fresh memory.
struct FreshArenas {
  bool nodes = false;
  bool child_list = false;
  bool reference_log = false;
};
FreshArenas reuse_arenas(SolDocument& doc, std::size_t nodes, std::size_t events);
// Frees the arenas kept for reuse on this thread.
void release_kept_arenas();

// The decimal text of i (0 <= i < kMaxContainerCount), from static storage.
// Used as the name of dense elements, vector items and dictionary entries.
[[nodiscard]] std::string_view index_name(std::uint64_t i);

namespace detail {
// The chunks of element names behind index_name (8-byte slots, 1,024 names a
// chunk, made on first use).
inline constexpr std::uint64_t kNamesPerChunk = 1024;
inline constexpr std::uint64_t kNameSlot = 8;
inline constexpr std::size_t kNameChunks = (kMaxContainerCount + kNamesPerChunk - 1) / kNamesPerChunk;
extern std::array<std::atomic<const char*>, kNameChunks> name_chunks;
[[nodiscard]] const char* make_name_chunk(std::uint64_t chunk);
}  // namespace detail

// index_name(i) when its length is known (the node keeps it).
[[nodiscard]] inline std::string_view index_name(std::uint32_t i, std::uint32_t length) {
  const std::uint64_t chunk = i / detail::kNamesPerChunk;
  const char* names = detail::name_chunks[chunk].load(std::memory_order_acquire);
  if (names == nullptr) names = detail::make_name_chunk(chunk);
  return {names + (i % detail::kNamesPerChunk) * detail::kNameSlot, length};
}


// ------------------------------------------------------------ unpacking

inline std::string_view SolDocument::text(TextSource source, TextRef ref) const {
  switch (source) {
    case TextSource::Bytes:
      return {reinterpret_cast<const char*>(bytes.data()) + ref.offset, ref.length};
    case TextSource::Store:
      return {synthesized.data() + ref.offset, ref.length};
    case TextSource::Index:
      return index_name(ref.offset, ref.length);
    case TextSource::Literal:
      return literal_text(ref.offset);
  }
  return {};
}

inline std::string_view NodeTable::name(std::size_t i) const {
  const PackedNode& p = packed_[i];
  return doc_->text(p.name_source(), p.name);
}

inline ValuePayload NodeTable::payload(std::size_t i) const {
  const PackedNode& p = packed_[i];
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
      return doc_->text(p.text_source(), TextRef{p.low(), p.high()});
    case PayloadTag::ByteRange:
      return ByteRange{p.low(), p.high()};
    case PayloadTag::None:
      break;
  }
  return NoPayload{};
}

inline SolValue NodeTable::operator[](std::size_t i) const {
  const PackedNode& p = packed_[i];
  SolValue v;
  v.parent = p.parent;
  v.name_is_plain = (p.bits & PackedNode::kNameIsPlain) != 0;
  v.name = doc_->text(p.name_source(), p.name);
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
  const std::uint32_t span = p.field(PackedNode::kSpanShift, 7);
  if (span != PackedNode::kSpanInExtra) {
    v.scalar_start = p.has_scalar() ? p.value_start + span : 0;
    v.field_end = p.role() == FieldRole::TopLevel ? p.value_end + 1 : p.value_end;
  }
  const PackedNode::MembersEnd members_end = p.members_end_mode();
  if (members_end == PackedNode::kAmf0EndsValue) v.members_end = p.value_end - 3;
  if (members_end == PackedNode::kAmf3EndsValue) v.members_end = p.value_end - p.terminator_length();
  const std::uint32_t note = p.field(PackedNode::kNoteShift, 3);
  if (note == PackedNode::kNoteInPayload) v.note = doc_->text(p.text_source(), TextRef{p.low(), p.high()});
  if ((p.bits & PackedNode::kHasExtra) != 0) {
    const NodeExtra& x = extra(i);
    if (span == PackedNode::kSpanInExtra) {
      v.scalar_start = x.scalar_start;
      v.field_end = x.field_end;
    }
    if (p.word(PackedNode::kLeadShift, 7) == PackedNode::kLeadInExtra) v.field_start = x.field_start;
    if (p.word(PackedNode::kScalarEndShift, 3) == PackedNode::kScalarEndInExtra) v.scalar_end = x.scalar_end;
    if (members_end == PackedNode::kMembersEndInExtra) v.members_end = x.members_end;
    if (note == PackedNode::kNoteInExtra) v.note = doc_->text(x.note_source, x.note);
    v.count_field = x.count_field;
  } else if (v.has_count_field) {
    v.count_field = read_count_field(p);
    if (members_end == PackedNode::kBeforeDenseElements) {
      const NodeRef first_dense = doc_->child_list[p.children_begin + p.children_count() - v.count_field.count];
      // An element's field is its value.
      v.members_end = packed_[first_dense].value_start - p.terminator_length();
    }
  }
  return v;
}

inline CountField NodeTable::read_count_field(const PackedNode& p) const {
  const std::uint8_t* at = doc_->bytes.data() + p.value_start + 1;
  CountField c;
  const bool switched = (p.bits & PackedNode::kAvmPlus) != 0;
  if (p.amf() == AmfVersion::Amf0 && !switched) {  // a strict array
    c.start = p.value_start + 1;
    c.end = c.start + 4;
    c.count = (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
    return c;
  }
  if (switched) ++at;  // the AMF3 marker follows the 0x11
  c.start = static_cast<Pos32>(at - doc_->bytes.data());
  const U29Read header = read_u29_at(at);
  c.end = c.start + header.length;
  c.count = header.value >> 1;
  return c;
}

inline const NodeExtra& NodeTable::extra(std::size_t i) const {
  // Nodes get their extras in pre-order, so the table is sorted by node.
  const auto it = std::lower_bound(extras_.begin(), extras_.end(), i,
                                   [](const NodeExtra& x, std::size_t n) { return x.node < n; });
  return *it;
}

inline std::string_view EventLog::text(std::size_t i) const {
  const PackedEvent& p = packed_[i];
  if (!p.is_string()) return {};
  const U29Read header = read_u29_at(doc_->bytes.data() + p.text_at);
  return doc_->text(TextSource::Bytes, TextRef{p.text_at + header.length, header.value >> 1});
}

inline Pos32 EventLog::span_end(std::size_t i) const {
  const PackedEvent& p = packed_[i];
  const ReferenceEventKind k = p.kind();
  if (k == ReferenceEventKind::ObjectDefined || k == ReferenceEventKind::TraitDefined) return 0;
  const Pos32 after_header = p.span_start() + p.u29_length();
  if (p.is_string() && p.text_at == p.span_start()) {  // an inline string: the bytes follow
    return after_header + (read_u29_at(doc_->bytes.data() + p.text_at).value >> 1);
  }
  return after_header;
}

inline ReferenceEvent EventLog::operator[](std::size_t i) const {
  const PackedEvent& p = packed_[i];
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
