// The in-memory form of one decoded .sol save.
//
// A document is produced only by decode_sol (and by apply_edits, which decodes
// its output) and never changes afterwards.  Every node records the byte spans
// it occupies in `bytes`, so that an edit can be expressed as splices of the
// original bytes instead of a re-serialisation.
//
// Storage notes:
// - A save is at most 32 MB and holds at most 200,000 nodes, so positions and
//   node indices always fit in 32 bits.  Nodes and log events store them as
//   uint32_t (halving the node size); APIs take and return 64-bit values.
// - Texts (names, string values, class names, XML) are views.  Every text that
//   occurs in a save exists as valid UTF-8 somewhere in `bytes` (an AMF3 string
//   reference points at the earlier inline occurrence), so the views point into
//   `bytes`.  Texts that are not in the file ("0", "key", vector notes, ...) point
//   into static storage or into the document's own `synthesized` list.  The
//   buffers behind these views never move: a document can be moved but not
//   copied.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <span>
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
};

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
};

enum class ReferenceEventKind : std::uint8_t {
  StringOccurrence = 0,
  StringValue = 1,
  ObjectDefined = 2,
  ObjectReference = 3,
  TraitDefined = 4,
  TraitReference = 5,
};

// One entry of the AMF3 reference log.  Field use by kind:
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

class SolDocument {
 public:
  SolDocument() = default;
  // Hands the node arena, the children list and the reference log to the
  // next decode on this thread (see reuse_arenas).
  ~SolDocument();
  SolDocument(SolDocument&&) noexcept = default;
  SolDocument& operator=(SolDocument&&) noexcept = default;
  SolDocument(const SolDocument&) = delete;
  SolDocument& operator=(const SolDocument&) = delete;

  std::string_view root_name;
  Bytes bytes;
  std::vector<SolValue> nodes;
  std::vector<NodeRef> variables;
  std::vector<ReferenceEvent> reference_log;
  Position body_end = 0;
  bool header_length_mismatch = false;
  AmfVersion amf_version = AmfVersion::Amf0;

  // Backing store of every node's children list (see SolValue::children_begin).
  std::vector<NodeRef> child_list;
  // Texts that do not occur in `bytes` (vector notes).  A deque never moves
  // its elements, so views into them stay valid.
  std::deque<std::string> synthesized;

  [[nodiscard]] std::span<const NodeRef> children(NodeIndex node) const {
    const SolValue& v = nodes[node];
    return {child_list.data() + v.children_begin, v.children_count};
  }
  [[nodiscard]] const SolValue& node(NodeIndex i) const { return nodes[i]; }
  [[nodiscard]] std::string_view text_at(Position start, Position end) const {
    return {reinterpret_cast<const char*>(bytes.data()) + start, static_cast<std::size_t>(end - start)};
  }
};

// Prepares the three arenas of a document being decoded on this thread for at
// most `nodes` nodes and `events` reference events, without regrowth: the
// arenas of the last document destroyed on this thread are taken when they are
// large enough, so that an editor that replaces one document by the next, or
// a program that decodes many saves, writes into memory that is already
// mapped instead of faulting in fresh pages for every decode.  Returns, for
// each arena, whether it is fresh memory.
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

}  // namespace tb::sol
