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

#include "sol/memory.h"
#include "sol/reader.h"

namespace tb::sol {

namespace {
constexpr std::string_view kMagic("\x00\xBF", 2);
constexpr std::string_view kSignature("TCSO\x00\x04\x00\x00\x00\x00", 10);
constexpr std::string_view kPadding("\x00\x00\x00", 3);
constexpr std::string_view kSeparator("\x00", 1);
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

void Decoder::recycle(SolDocument&& doc) {
  if (!reader_) reader_ = std::make_unique<Reader>();
  reader_->recycle(std::move(doc));
}

void Decoder::release() {
  if (reader_) reader_->release();
}

Result<SolDocument> decode_sol(Bytes bytes) {
  Decoder decoder;
  return decoder.decode(std::move(bytes));
}

Result<SolDocument> Decoder::Reader::decode(Bytes bytes) {
  if (bytes.size() > kMaxSaveSize) return fail("存档超过 32 MB 上限");
  SolDocument doc;
  doc.bytes = std::move(bytes);
  doc.nodes.bytes_ = doc.reference_log.bytes_ = doc.bytes.data();
  data_ = doc.bytes.data();
  size_ = doc.bytes.size();
  position_ = 0;
  doc_ = &doc;
  string_table_.clear();
  object_table_.clear();
  trait_table_.clear();
  long_name_plain_.clear();
  child_stack_.clear();
  unread_sealed_names_ = 0;
  weak_keys_note_.reset();
  Result<void> read = read_save();
  doc_ = nullptr;
  if (!read) {
    recycle(std::move(doc));
    return std::unexpected(std::move(read.error()));
  }
  return doc;
}

Result<void> Decoder::Reader::read_save() {
  SolDocument& doc = *doc_;
  TB_CHECK(expect_bytes(kMagic, "这不是 Flash SOL 存档"));
  TB_TRY(header_length, read_uint32());
  TB_CHECK(expect_bytes(kSignature, "找不到 SOL 的 TCSO 文件签名"));
  TB_TRY(root_name, read_short_string());
  TB_CHECK(expect_bytes(kPadding, "SOL 编码标记不正确"));
  TB_TRY(version, read_byte());
  if (version != 0 && version != 3) return fail("不支持 AMF" + std::to_string(version) + " 编码");
  const auto amf = static_cast<AmfVersion>(version);
  reserve_arenas(amf, remaining());

  while (position_ < size_) {
    const std::uint64_t field_start = position_;
    if (amf == AmfVersion::Amf0 && at_trailing_block(data_ + position_, remaining())) break;
    std::string_view name;
    if (amf == AmfVersion::Amf0) {
      TB_TRY(n, read_short_string());
      name = n;
    } else {
      TB_TRY(n, read_amf3_string(ReferenceEventKind::StringOccurrence, kNoNode));
      name = n;
    }
    TB_TRY(index, read_value(NameText::in_save(name), kNoNode, amf, 0, field_start, FieldRole::TopLevel));
    // The separator belongs to the variable's field (its field_end is
    // value_end + 1).
    TB_CHECK(expect_bytes(kSeparator, "SOL 字段之间缺少分隔字节"));
    doc.variables.push_back(index);
  }

  doc.root_name = root_name;
  doc.body_end = position_;
  doc.header_length_mismatch = doc.bytes.size() - 6 != header_length;
  doc.amf_version = amf;
  return {};
}

// The arenas are reserved once, at a size that the save cannot outgrow, so
// they are never copied while they grow and never copied to shrink them.
// Reserving address space costs nothing until a page is touched, so a decode
// touches about what it keeps.  Bounds: every node takes at least one byte of
// the body except the pair node of a dictionary entry, whose key and value take
// two or more, so a body holds at most 1.5 nodes per byte (and the decoder stops
// at the node limit); every reference event spans or follows at least one byte
// of its own, except the trait event that shares an object's header with the
// object's event.
void Decoder::Reader::reserve_arenas(AmfVersion amf, std::uint64_t body_size) {
  const std::size_t nodes = std::min<std::size_t>(kMaxNodes + 1, body_size + body_size / 2 + 64);
  const std::size_t events =
      amf == AmfVersion::Amf3 ? std::min<std::size_t>(4 * kMaxNodes + 200'000, 2 * body_size + 16) : 0;
  detail::Arena<PackedNode>& node_arena = doc_->nodes.packed_;
  std::vector<NodeRef>& child_list = doc_->nodes.child_list_;
  detail::Arena<PackedEvent>& log = doc_->reference_log.packed_;
  const bool fresh_nodes = take_or_reserve(spare_nodes_, node_arena, nodes);
  const bool fresh_child_list = take_or_reserve(spare_child_list_, child_list, nodes);
  const bool fresh_log = take_or_reserve(spare_log_, log, events);
  if (doc_->bytes.size() < kLargeSave) return;
  if (fresh_nodes) advise_huge_pages(node_arena.data(), node_arena.capacity() * sizeof(PackedNode));
  if (fresh_child_list) advise_huge_pages(child_list.data(), child_list.capacity() * sizeof(NodeRef));
  if (fresh_log) advise_huge_pages(log.data(), log.capacity() * sizeof(PackedEvent));
}

void Decoder::Reader::recycle(SolDocument&& doc) {
  keep_larger(spare_nodes_, doc.nodes.packed_);
  keep_larger(spare_child_list_, doc.nodes.child_list_);
  keep_larger(spare_log_, doc.reference_log.packed_);
}

void Decoder::Reader::release() {
  spare_nodes_ = {};
  spare_child_list_ = {};
  spare_log_ = {};
}

}  // namespace tb::sol
