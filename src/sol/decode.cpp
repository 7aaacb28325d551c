// The Decoder: the SOL container around the AMF0 or AMF3 body.
//
// Layout (big-endian):
//   0x00 0xBF | u32 header length (file size - 6, not trusted) |
//   "TCSO" 00 04 00 00 00 00 | u16 N | root name (N bytes UTF-8) |
//   00 00 00 | AMF version (0 or 3) | variables...
// Each variable is a name, a value and a 0x00 separator.  An AMF0 body may end
// in a trailing block (00 FF, u32 L = remaining - 6, u16 = L - 2, ...) that is
// kept as bytes and not decoded.
#include "sol/decode.h"

#include <cstring>

#include "sol/memory.h"
#include "sol/reader.h"

namespace tb::sol {

namespace {
// The constants of the container (each without the array's final NUL).
constexpr char kMagic[] = "\x00\xBF";
constexpr char kSignature[] = "TCSO\x00\x04\x00\x00\x00\x00";
constexpr char kPadding[] = "\x00\x00\x00";
constexpr char kSeparator[] = "\x00";
// From this size on a save's arenas usually span several huge pages (real
// saves take about three bytes a node), so they are backed by huge pages where
// the system offers them: a handful of faults instead of thousands.
constexpr std::size_t kLargeSave = 48 * 1024;

std::uint32_t load_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool at_trailing_block(const std::uint8_t* p, std::uint64_t rest) {
  if (rest < 8) return false;
  if (p[0] != 0x00 || p[1] != 0xFF) return false;
  const std::uint64_t length = load_u32(p + 2);
  const std::uint64_t inner = (std::uint64_t{p[6]} << 8) | p[7];
  return length == rest - 6 && length >= 2 && inner == length - 2;
}

template <class Vector>
void keep_larger(Vector& spare, Vector& arena) {
  if (arena.capacity() > spare.capacity()) {
    arena.clear();
    spare.swap(arena);
  }
}

// Takes the spare arena when it holds `count` entries; otherwise reserves a
// fresh one.  Returns whether the arena is fresh memory.
template <class Vector>
bool take_or_reserve(Vector& spare, Vector& arena, std::size_t count) {
  if (count == 0) return false;
  if (spare.capacity() >= count) {
    arena.swap(spare);
    return false;
  }
  arena.reserve(count);
  return true;
}

}  // namespace

Decoder::Decoder() = default;
Decoder::~Decoder() = default;
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;

Result<SolDocument> Decoder::decode(Bytes bytes) {
  if (!reader_) reader_ = std::make_unique<Reader>();
  return reader_->decode(std::move(bytes));
}

Bytes Decoder::recycle(SolDocument&& doc) {
  if (!reader_) reader_ = std::make_unique<Reader>();
  return reader_->recycle(std::move(doc));
}

void Decoder::release() {
  if (reader_) reader_->release();
}

Result<SolDocument> Decoder::decode_amf3_values(Bytes bytes, std::uint64_t max_nodes) {
  if (!reader_) reader_ = std::make_unique<Reader>();
  return reader_->decode_values(std::move(bytes), max_nodes);
}

Result<SolDocument> decode_sol(Bytes bytes) {
  Decoder decoder;
  return decoder.decode(std::move(bytes));
}

Result<SolDocument> Decoder::Reader::decode(Bytes&& bytes) {
  return run(std::move(bytes), kMaxNodes, false);
}

Result<SolDocument> Decoder::Reader::decode_values(Bytes&& bytes, std::uint64_t max_nodes) {
  return run(std::move(bytes), std::min(max_nodes, kMaxNodes), true);
}

Result<SolDocument> Decoder::Reader::run(Bytes&& bytes, std::uint64_t max_nodes, bool values) {
  // The document is made in the result and returned from there, never moved.
  Result<SolDocument> out(std::in_place);
  if (bytes.size() > kMaxSaveSize) {
    out = sol::fail(ErrorKind::SaveTooLarge);
    return out;
  }
  SolDocument& doc = *out;
  doc.bytes_ = std::move(bytes);
  doc.nodes_.bytes_ = doc.reference_log_.bytes_ = doc.bytes_.data();
  doc.variables_.swap(spare_variables_);
  base_ = doc.bytes_.data();
  end_ = base_ + doc.bytes_.size();
  doc_ = &doc;
  nodes_ = nullptr;
  child_list_ = nullptr;
  events_ = nullptr;
  node_count_ = node_room_ = child_count_ = event_count_ = event_room_ = stack_top_ = 0;
  strings_.clear();
  objects_.clear();
  traits_.clear();
  sealed_.clear();
  notes_.clear();
  unread_sealed_names_ = 0;
  node_limit_ = static_cast<std::uint32_t>(max_nodes);
  const bool read = values ? read_values(doc) : read_save(doc);
  doc_ = nullptr;
  if (!read) {
    (void)recycle(std::move(doc));
    out = std::unexpected(std::move(error_));
  }
  return out;
}

bool Decoder::Reader::read_save(SolDocument& doc) {
  using namespace packing;
  Ptr p = base_;
  // A constant: the error names the position after its bytes.
  const auto expect = [&]<std::size_t N>(const char (&constant)[N], ErrorKind kind) {
    constexpr std::size_t n = N - 1;
    if (left(p) < n) return truncated(p) != nullptr;
    const bool same = std::memcmp(p, constant, n) == 0;
    p += n;
    return same || fail(kind, p) != nullptr;
  };
  const auto failed = [] { return false; };
  if (!expect(kMagic, ErrorKind::NotSol)) return failed();
  if (left(p) < 4) {
    truncated(p);
    return failed();
  }
  const std::uint64_t header_length = load_u32(p);
  p += 4;
  if (!expect(kSignature, ErrorKind::NoSignature)) return failed();
  TextRef root;
  p = short_string(p, root);
  if (p == nullptr) return failed();
  if (!expect(kPadding, ErrorKind::BadEncodingMarker)) return failed();
  if (left(p) < 1) {
    truncated(p);
    return failed();
  }
  const std::uint8_t version = *p++;
  if (version != 0 && version != 3) {
    return fail(SolError(ErrorKind::UnsupportedAmf, std::to_string(version))) != nullptr;
  }
  const auto amf = static_cast<AmfVersion>(version);
  reserve_arenas(doc, amf, left(p));

  Head head;
  while (p < end_) {
    const Ptr field_start = p;
    const NodeRef index = node_count_;
    if (amf == AmfVersion::Amf0) {
      if (at_trailing_block(p, left(p))) break;
      p = short_string(p, head.name);
      if (p == nullptr) return failed();
      head.bits = role(FieldRole::TopLevel) | source(TextSource::Bytes) |
                  plain_bit(base_ + head.name.offset, head.name.length);
      head.word = lead(2);  // the name's length
      p = amf0_field(p, head, 0);
    } else {
      std::uint32_t slot = 0;
      p = amf3_string(p, ReferenceEventKind::StringOccurrence, kNoNode, head.name, slot);
      if (p == nullptr) return failed();
      // The field leads with the name's U29, and with the name itself when it
      // is written inline rather than by reference.
      const bool inline_name = head.name.offset + head.name.length == pos(p);
      head.bits = role(FieldRole::TopLevel) | PackedNode::kAmf3 | source(TextSource::Bytes) | slot_plain_bit(slot);
      head.word = lead(static_cast<std::uint64_t>(p - field_start) - (inline_name ? head.name.length : 0));
      p = amf3_variable(p, head);
    }
    if (p == nullptr) return failed();
    // The separator belongs to the variable's field (its field_end is
    // value_end + 1).
    if (!expect(kSeparator, ErrorKind::MissingSeparator)) return failed();
    doc.variables_.push_back(index);
  }

  doc.nodes_.packed_.set_size(node_count_);
  doc.nodes_.child_list_.set_size(child_count_);
  doc.reference_log_.packed_.set_size(event_count_);
  doc.root_name_ = text(root);
  doc.body_end_ = pos(p);
  doc.header_length_mismatch_ = doc.bytes_.size() - 6 != header_length;
  doc.amf_version_ = amf;
  return true;
}

bool Decoder::Reader::read_values(SolDocument& doc) {
  using namespace packing;
  reserve_arenas(doc, AmfVersion::Amf3, left(base_));
  Ptr p = base_;
  if (p == end_) return truncated(p) != nullptr;
  // Named by their index as dense elements are: no name, no separator, so
  // each value's field is the value itself.
  Head head;
  head.name = TextRef{0, 1};
  head.bits = role(FieldRole::DenseElement) | PackedNode::kAmf3 | source(TextSource::Index);
  head.word = lead(0);
  std::uint32_t next_length_at = 10;
  for (std::uint32_t i = 0; p < end_; ++i) {
    name_index(head.name, i, next_length_at);
    strings_.clear();
    objects_.clear();
    traits_.clear();
    sealed_.clear();
    const NodeRef index = node_count_;
    p = amf3_variable(p, head);
    if (p == nullptr) return false;
    doc.variables_.push_back(index);
  }
  doc.nodes_.packed_.set_size(node_count_);
  doc.nodes_.child_list_.set_size(child_count_);
  doc.reference_log_.packed_.set_size(event_count_);
  doc.root_name_ = {};
  doc.body_end_ = pos(p);
  doc.header_length_mismatch_ = false;
  doc.amf_version_ = AmfVersion::Amf3;
  return true;
}

// The arenas are reserved once, at a size that the save cannot outgrow, so
// they are never copied while they grow and never copied to shrink them.
// Reserving address space costs nothing until a page is touched, so a decode
// touches about what it keeps.  Bounds: every node takes at least one byte of
// the body except the pair node of a dictionary entry, whose key and value take
// two or more, so a body holds at most 1.5 nodes per byte (and the decoder stops
// at the node limit); every reference event spans or follows at least one byte
// of its own, except the trait event that shares an object's header with the
// object's event.  A node is listed at most once among its parent's children.
void Decoder::Reader::reserve_arenas(SolDocument& doc, AmfVersion amf, std::uint64_t body_size) {
  const std::size_t nodes = std::min<std::size_t>(kMaxNodes + 1, body_size + body_size / 2 + 64);
  const std::size_t events =
      amf == AmfVersion::Amf3 ? std::min<std::size_t>(4 * kMaxNodes + 200'000, 2 * body_size + 16) : 0;
  detail::Arena<PackedNode>& node_arena = doc.nodes_.packed_;
  detail::Arena<NodeRef>& child_list = doc.nodes_.child_list_;
  detail::Arena<PackedEvent>& log = doc.reference_log_.packed_;
  const bool fresh_nodes = take_or_reserve(spare_nodes_, node_arena, nodes);
  const bool fresh_child_list = take_or_reserve(spare_child_list_, child_list, nodes);
  const bool fresh_log = take_or_reserve(spare_log_, log, events);
  stack_.reserve(nodes);
  nodes_ = node_arena.data();
  node_room_ = static_cast<std::uint32_t>(std::min<std::size_t>(node_limit_, node_arena.capacity()));
  child_list_ = child_list.data();
  events_ = log.data();
  event_room_ = static_cast<std::uint32_t>(log.capacity());
  if (doc.bytes_.size() < kLargeSave) return;
  if (fresh_nodes) advise_huge_pages(node_arena.data(), node_arena.capacity() * sizeof(PackedNode));
  if (fresh_child_list) advise_huge_pages(child_list.data(), child_list.capacity() * sizeof(NodeRef));
  if (fresh_log) advise_huge_pages(log.data(), log.capacity() * sizeof(PackedEvent));
}

Bytes Decoder::Reader::recycle(SolDocument&& doc) {
  keep_larger(spare_nodes_, doc.nodes_.packed_);
  keep_larger(spare_child_list_, doc.nodes_.child_list_);
  keep_larger(spare_log_, doc.reference_log_.packed_);
  keep_larger(spare_variables_, doc.variables_);
  // The document is consumed: what is left of it is an empty document.
  Bytes bytes = std::move(doc.bytes_);
  doc = SolDocument{};
  return bytes;
}

void Decoder::Reader::release() {
  spare_nodes_ = {};
  spare_child_list_ = {};
  spare_log_ = {};
  spare_variables_ = {};
  stack_ = {};
}

}  // namespace tb::sol
