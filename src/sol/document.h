// The in-memory form of one decoded .sol save: the model the rest of the
// program reads.
//
// A document is produced only by a Decoder (decode.h; apply_edits decodes its
// output too) and never changes afterwards: its storage is private, read
// through accessors, and only the decoder fills it (tests that need a table
// no save produces go through detail/assembly.h).  A document that is no longer
// needed goes back whole to a decoder (Decoder::recycle), which keeps its
// tables and hands back its bytes.  Every node records the byte spans
// it occupies in `bytes`, so that an edit can be expressed as splices of the
// original bytes instead of a re-serialisation.  A save is at most 32 MB and
// holds at most 200,000 nodes, so positions and node indices are stored in 32
// bits; APIs take and return 64-bit values.
//
// Nodes and log entries are stored packed (detail/packed.h); `nodes[i]` and
// `reference_log[i]` unpack one entry by value.  Their texts point into the
// save's bytes or the document's own store, which never move while the
// document lives, moves included.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "sol/detail/arena.h"
#include "sol/error.h"

namespace tb::sol {

namespace detail {  // the packed forms (detail/packed.h)
class PackedNode;
class PackedEvent;
class DocumentAssembly;
struct NodeExtra;
struct TextRef;
enum class TextSource : std::uint8_t;
template <class Table, class Value>
class UnpackingIterator;
}  // namespace detail

using NodeIndex = std::uint64_t;
using Position = std::uint64_t;
using Bytes = base::Bytes;
using NodeRef = std::uint32_t;  // a stored node index
using Pos32 = std::uint32_t;    // a stored position
inline constexpr NodeRef kNoNode = std::numeric_limits<NodeRef>::max();
inline constexpr Pos32 kNoPos = std::numeric_limits<Pos32>::max();

// Codec limits.
using base::kMaxSaveSize;  // 0x2000000, 32 MB
inline constexpr std::uint64_t kMaxNodes = 200'000;
inline constexpr std::uint64_t kMaxDepth = 64;
inline constexpr std::uint64_t kMaxContainerCount = 200'000;

enum class AmfVersion : std::uint8_t { Amf0 = 0, Amf3 = 3 };

// In this order: the packed node stores the number.
enum class ValueKind : std::uint8_t {
  Number, Integer, Boolean, String, Date, Xml, ByteArray, Null,
  Undefined, Object, Array, Vector, Dictionary, KeyValuePair, Reference, Reserved,
};
inline constexpr int kValueKindCount = 16;
// The Chinese display name of a kind, as the user interface shows it.
[[nodiscard]] std::string_view display_name(ValueKind kind);
// The English name of a kind ("Number", "KeyValuePair", ...).
[[nodiscard]] std::string_view kind_name(ValueKind kind);
// Kinds 0 to 10 can be written as new values.
[[nodiscard]] constexpr bool is_writable_kind(ValueKind kind) { return kind <= ValueKind::Array; }

enum class ScalarEncoding : std::uint8_t {
  Double8, Amf3Integer, Int32, UInt32, Amf0Boolean, Amf3Boolean, Amf0String, Amf3String, Amf0Xml, Amf3Xml,
  Amf3ByteArray, None = 255,
};

enum class FieldRole : std::uint8_t { TopLevel, NamedMember, DenseElement, FixedMember, VectorItem };

// ValuePayload: the alternatives are listed in tag order, so payload.index()
// is the tag (0 Amf0Reference ... 7 ByteRange).
struct Amf0Reference {
  std::uint64_t index = 0;
  friend bool operator==(const Amf0Reference&, const Amf0Reference&) = default;
};
struct Amf3Reference {
  NodeRef target = 0;       // node that the reference denotes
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
using ValuePayload = std::variant<Amf0Reference, Amf3Reference, NoPayload, double, std::int64_t, bool,
                                  std::string_view, ByteRange>;
enum class PayloadTag : std::uint8_t { Amf0Reference, Amf3Reference, None, Double, Integer, Boolean, Text, ByteRange };
[[nodiscard]] inline PayloadTag payload_tag(const ValuePayload& p) { return static_cast<PayloadTag>(p.index()); }

// Where a dense array stores its element count.
struct CountField {
  Pos32 start = 0;
  Pos32 end = 0;
  std::uint32_t count = 0;
  friend bool operator==(const CountField&, const CountField&) = default;
};

// One node, unpacked: what `nodes()[i]` returns.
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
  // The node's children are the document's child_list()[children_begin, +children_count).
  std::uint32_t children_begin = 0;
  std::uint32_t children_count = 0;
  Pos32 value_start = 0;
  Pos32 value_end = 0;
  Pos32 field_start = 0;
  Pos32 field_end = 0;
  Pos32 scalar_start = 0;
  Pos32 scalar_end = 0;
  Pos32 members_end = kNoPos;  // where the member list's terminator begins; kNoPos without one
  CountField count_field;      // meaningful only when has_count_field

  [[nodiscard]] bool has_parent() const { return parent != kNoNode; }
  [[nodiscard]] bool has_members_end() const { return members_end != kNoPos; }
  [[nodiscard]] bool has_scalar() const { return scalar_encoding != ScalarEncoding::None; }
  friend bool operator==(const SolValue&, const SolValue&) = default;
};

enum class ReferenceEventKind : std::uint8_t {
  StringOccurrence, StringValue, ObjectDefined, ObjectReference, TraitDefined, TraitReference,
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

class Decoder;

// The nodes of a document in pre-order, with their children lists.
// `table[i]` unpacks node i; the accessors read one field without unpacking
// the rest.
class NodeTable {
 public:
  using iterator = detail::UnpackingIterator<NodeTable, SolValue>;

  NodeTable() = default;
  NodeTable(NodeTable&&) noexcept = default;
  NodeTable& operator=(NodeTable&&) noexcept = default;
  NodeTable(const NodeTable&) = delete;
  NodeTable& operator=(const NodeTable&) = delete;
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const;
  [[nodiscard]] SolValue operator[](std::size_t i) const;
  [[nodiscard]] SolValue at(std::size_t i) const;  // bounds checked as std::vector::at
  [[nodiscard]] iterator begin() const;
  [[nodiscard]] iterator end() const;

  [[nodiscard]] NodeRef parent(std::size_t i) const;
  [[nodiscard]] ValueKind kind(std::size_t i) const;
  [[nodiscard]] FieldRole role(std::size_t i) const;
  [[nodiscard]] bool has_children(std::size_t i) const;
  [[nodiscard]] bool has_count_field(std::size_t i) const;
  [[nodiscard]] bool name_is_plain(std::size_t i) const;
  [[nodiscard]] std::string_view name(std::size_t i) const;
  [[nodiscard]] ValuePayload payload(std::size_t i) const;
  [[nodiscard]] Pos32 value_start(std::size_t i) const;
  [[nodiscard]] Pos32 value_end(std::size_t i) const;
  [[nodiscard]] std::span<const NodeRef> children(std::size_t i) const;
  // Every node's packed fields at once, for loops that read several.
  [[nodiscard]] const detail::PackedNode& packed(std::size_t i) const;

  [[nodiscard]] std::span<const NodeRef> child_list() const { return {child_list_.data(), child_list_.size()}; }

 private:
  friend class Decoder;
  friend class detail::DocumentAssembly;
  // Building a table by hand (detail::DocumentAssembly): nodes and children
  // lists are appended; texts are copied into the table's store.
  void push_back(const SolValue& v);
  void assign(const std::vector<SolValue>& nodes);  // replaces the nodes
  void resize(std::size_t n);  // drops nodes past n, or appends default nodes up to n
  // Appends a children list; returns its children_begin.
  std::uint32_t add_children(std::span<const NodeRef> children);

  [[nodiscard]] std::string_view text(detail::TextSource source, detail::TextRef ref) const;
  [[nodiscard]] const detail::NodeExtra& extra(std::size_t i) const;
  [[nodiscard]] CountField read_count_field(const detail::PackedNode& p) const;

  detail::Arena<detail::PackedNode> packed_;
  std::vector<detail::NodeExtra> extras_;  // sorted by node
  detail::Arena<NodeRef> child_list_;      // every node's children list
  std::string store_;                      // texts that are not in the save: vector notes, texts of nodes built by hand
  const std::uint8_t* bytes_ = nullptr;    // the save's bytes (their buffer survives moves of the document)
};

// The AMF3 reference log in stream order; `log[i]` unpacks event i.
class EventLog {
 public:
  using iterator = detail::UnpackingIterator<EventLog, ReferenceEvent>;

  EventLog() = default;
  EventLog(EventLog&&) noexcept = default;
  EventLog& operator=(EventLog&&) noexcept = default;
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const;
  [[nodiscard]] ReferenceEvent operator[](std::size_t i) const;
  [[nodiscard]] iterator begin() const;
  [[nodiscard]] iterator end() const;
  [[nodiscard]] const detail::PackedEvent& packed(std::size_t i) const;
  [[nodiscard]] std::string_view text(std::size_t i) const;
  [[nodiscard]] Pos32 span_end(std::size_t i) const;

 private:
  friend class Decoder;
  detail::Arena<detail::PackedEvent> packed_;
  const std::uint8_t* bytes_ = nullptr;
};

class SolDocument {
 public:
  // Defaulted where the packed forms are complete (document.cpp), so not
  // defaulted here: the decoder makes its document in the result
  // (std::in_place, a value-initialisation), which would otherwise zero the
  // whole object before the members initialise themselves.
  SolDocument() noexcept;
  SolDocument(SolDocument&&) noexcept = default;
  SolDocument& operator=(SolDocument&&) noexcept = default;
  SolDocument(const SolDocument&) = delete;
  SolDocument& operator=(const SolDocument&) = delete;

  [[nodiscard]] std::string_view root_name() const { return root_name_; }
  // The save; the nodes' texts and spans refer to these bytes.
  [[nodiscard]] const Bytes& bytes() const { return bytes_; }
  [[nodiscard]] const NodeTable& nodes() const { return nodes_; }
  [[nodiscard]] const std::vector<NodeRef>& variables() const { return variables_; }
  [[nodiscard]] const EventLog& reference_log() const { return reference_log_; }
  [[nodiscard]] Position body_end() const { return body_end_; }
  [[nodiscard]] bool header_length_mismatch() const { return header_length_mismatch_; }
  [[nodiscard]] AmfVersion amf_version() const { return amf_version_; }

  [[nodiscard]] std::span<const NodeRef> children(NodeIndex node) const { return nodes_.children(node); }
  [[nodiscard]] std::span<const NodeRef> child_list() const { return nodes_.child_list(); }
  [[nodiscard]] SolValue node(NodeIndex i) const { return nodes_[i]; }
  [[nodiscard]] std::string_view text_at(Position start, Position end) const {
    return {reinterpret_cast<const char*>(bytes_.data()) + start, static_cast<std::size_t>(end - start)};
  }

 private:
  friend class Decoder;
  friend class detail::DocumentAssembly;
  std::string_view root_name_;
  Bytes bytes_;
  NodeTable nodes_;
  std::vector<NodeRef> variables_;
  EventLog reference_log_;
  Position body_end_ = 0;
  bool header_length_mismatch_ = false;
  AmfVersion amf_version_ = AmfVersion::Amf0;
};

// The decimal text of i (0 <= i < kMaxContainerCount), from static storage.
// Used as the name of dense elements, vector items and dictionary entries.
[[nodiscard]] std::string_view index_name(std::uint64_t i);

}  // namespace tb::sol

#include "sol/document-inl.h"
