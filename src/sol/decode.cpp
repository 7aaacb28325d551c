// decode_sol: the SOL container around the AMF0 or AMF3 body.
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

std::uint32_t load_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool at_trailing_block(const SolReader& r, const std::uint8_t* data) {
  const std::uint64_t rest = r.remaining();
  if (rest < 8) return false;
  const std::uint8_t* p = data + r.position();
  if (p[0] != 0x00 || p[1] != 0xFF) return false;
  const std::uint64_t length = load_u32(p + 2);
  const std::uint64_t inner = (std::uint64_t{p[6]} << 8) | p[7];
  return length == rest - 6 && length >= 2 && inner == length - 2;
}

}  // namespace

Result<SolDocument> decode_sol(Bytes bytes) {
  if (bytes.size() > kMaxSaveSize) return fail("存档超过 32 MB 上限");

  SolDocument doc;
  doc.bytes = std::move(bytes);
  const std::uint8_t* data = doc.bytes.data();
  SolReader r(data, doc.bytes.size(), doc);
  // Real saves take three bytes or more per node (names, markers, values), so
  // this estimate usually holds the whole arena and spares copying it as it
  // grows; denser saves grow geometrically up to the node limit, and what is
  // left unused is given back below.
  doc.nodes.reserve(std::min<std::size_t>(kMaxNodes, doc.bytes.size() / 3 + 64));
  doc.child_list.reserve(doc.nodes.capacity());
  // The arenas of a large save are written front to back once, like a
  // spliced save's bytes.
  advise_huge_pages(doc.nodes.data(), doc.nodes.capacity() * sizeof(SolValue));
  advise_huge_pages(doc.child_list.data(), doc.child_list.capacity() * sizeof(doc.child_list[0]));

  TB_CHECK(r.expect_bytes(kMagic, "这不是 Flash SOL 存档"));
  TB_TRY(header_length, r.read_uint32());
  TB_CHECK(r.expect_bytes(kSignature, "找不到 SOL 的 TCSO 文件签名"));
  TB_TRY(root_name, r.read_short_string());
  TB_CHECK(r.expect_bytes(kPadding, "SOL 编码标记不正确"));
  TB_TRY(version, r.read_byte());
  if (version != 0 && version != 3) return fail("不支持 AMF" + std::to_string(version) + " 编码");
  const auto amf = static_cast<AmfVersion>(version);
  // AMF3 bodies log about one reference event per node.
  if (amf == AmfVersion::Amf3) {
    doc.reference_log.reserve(std::min<std::size_t>(kMaxNodes, r.remaining() / 2 + 16));
    advise_huge_pages(doc.reference_log.data(), doc.reference_log.capacity() * sizeof(ReferenceEvent));
  }

  while (r.position() < r.size()) {
    const std::uint64_t field_start = r.position();
    if (amf == AmfVersion::Amf0 && at_trailing_block(r, data)) break;
    std::string_view name;
    if (amf == AmfVersion::Amf0) {
      TB_TRY(n, r.read_short_string());
      name = n;
    } else {
      TB_TRY(n, r.read_amf3_string(ReferenceEventKind::StringOccurrence, kNoNode));
      name = n;
    }
    TB_TRY(index, r.read_value(name, kNoNode, amf, 0, field_start, FieldRole::TopLevel));
    TB_CHECK(r.expect_bytes(kSeparator, "SOL 字段之间缺少分隔字节"));
    doc.nodes[index].field_end = static_cast<Pos32>(r.position());
    doc.variables.push_back(index);
  }

  if (doc.nodes.capacity() - doc.nodes.size() > doc.nodes.size() / 4 + 1024) doc.nodes.shrink_to_fit();
  if (doc.child_list.capacity() - doc.child_list.size() > doc.child_list.size() / 4 + 1024) {
    doc.child_list.shrink_to_fit();
  }
  if (doc.reference_log.capacity() - doc.reference_log.size() > doc.reference_log.size() / 4 + 1024) {
    doc.reference_log.shrink_to_fit();
  }
  doc.root_name = root_name;
  doc.body_end = r.position();
  doc.header_length_mismatch = doc.bytes.size() - 6 != header_length;
  doc.amf_version = amf;
  return doc;
}

}  // namespace tb::sol
