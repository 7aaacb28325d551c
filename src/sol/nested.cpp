// The layer readers of byte arrays (nested.h).  Inflating is zlib's own.
#include "sol/nested.h"

#include <zlib.h>

#include <algorithm>

#include "sol/decode.h"
#include "text/utf8.h"

namespace tb::sol {

namespace {

bool valid_utf8(std::span<const std::uint8_t> bytes) { return text::is_valid_utf8(bytes.data(), bytes.size()); }

// Text: UTF-8 without control characters other than tab and line ends
// (zero bytes and other controls say the bytes are binary).
bool is_text(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
  }
  return valid_utf8(bytes);
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The two header bytes of a zlib stream: deflate with a window of at most
// 32 KB, a check that divides by 31, and no preset dictionary (whose bytes
// the stream does not carry).
bool zlib_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 + 2 + 4) return false;  // header, the shortest deflate stream, Adler-32
  const unsigned cmf = bytes[0];
  const unsigned flg = bytes[1];
  return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

std::uint32_t load_be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }

// What one segment of a row's path takes besides its name: a separator,
// brackets and quotes, an occurrence ("[#12]"), the "[>]" after it.
constexpr std::uint64_t kSegmentBytes = 16;

// Takes `cost` path bytes from the budget; false, taking nothing, when fewer
// are left.
bool charge_paths(NestedBudget& budget, std::uint64_t cost) {
  if (cost > budget.path_bytes) return false;
  budget.path_bytes -= cost;
  return true;
}

// About how many bytes the paths of a tree's rows take, each after
// `prefix`; the count stops once it passes `limit`.
std::uint64_t xml_path_bytes(const XmlTree& tree, std::uint64_t prefix, std::uint64_t limit) {
  std::vector<std::uint64_t> own(tree.nodes.size(), 0);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < tree.nodes.size() && total <= limit; ++i) {
    const XmlNode& n = tree.nodes[i];
    if (n.kind != XmlKind::Element && n.kind != XmlKind::Attribute) continue;
    const std::uint64_t above = n.parent < i ? own[n.parent] : 0;
    own[i] = above + n.name.size() + kSegmentBytes;
    total += prefix + own[i];
  }
  return total;
}

// About how many bytes the path of each node of a document takes (its name
// and its parents'); `total` gets their sum, each after `prefix`.
std::vector<std::uint64_t> value_path_bytes(const SolDocument& doc, std::uint64_t prefix, std::uint64_t& total) {
  const NodeTable& nodes = doc.nodes();
  std::vector<std::uint64_t> own(nodes.size(), 0);
  total = 0;
  for (NodeIndex i = 0; i < nodes.size(); ++i) {
    const NodeRef parent = nodes.parent(i);
    const std::uint64_t above = parent != kNoNode && parent < i ? own[parent] : 0;
    own[i] = above + nodes.name(i).size() + kSegmentBytes;
    total += prefix + own[i];
  }
  return own;
}

// The same for one node of a save, by walking up to the top level.
std::uint64_t node_path_bytes(const SolDocument& doc, NodeIndex node) {
  const NodeTable& nodes = doc.nodes();
  std::uint64_t bytes = 0;
  for (NodeIndex n = node;;) {
    bytes += nodes.name(n).size() + kSegmentBytes;
    const NodeRef parent = nodes.parent(n);
    if (parent == kNoNode || parent >= n) break;
    n = parent;
  }
  return bytes;
}

InnerValues read_children(const SolDocument& doc, NestedBudget& budget, std::uint32_t depth, std::uint64_t prefix,
                          const std::vector<std::uint64_t>* own_paths);

// Reads a text of the content as XML when it is well-formed and its rows'
// paths fit the budget.
void read_text_as_xml(Inner& inner, NestedBudget& budget, std::uint64_t prefix) {
  auto tree = read_xml(inner.text, budget.nodes, static_cast<std::uint32_t>(kMaxDepth));
  if (!tree) return;
  if (!charge_paths(budget, xml_path_bytes(*tree, prefix, budget.path_bytes))) return;
  budget.nodes -= tree->nodes.size();
  inner.xml = std::move(*tree);
  inner.layers.push_back(Layer::Xml);
}

// The content layer of `inner.content`; false when it holds none.  `prefix`:
// the bytes of the path of the value's own row.
bool read_content(Inner& inner, NestedBudget& budget, std::uint32_t depth, std::uint64_t prefix) {
  const std::span<const std::uint8_t> bytes = inner.content;
  const bool compressed = inner.compressed();
  // The value's own row, as a text or as bytes (read_byte_array takes its
  // bytes once the value holds something).
  if (prefix > budget.path_bytes) return false;
  // One writeUTF text: its length is the rest of the bytes.  Two zero bytes
  // alone are more likely bytes than an empty text.
  if (bytes.size() >= 2 && load_be16(bytes.data()) == bytes.size() - 2 && (bytes.size() > 2 || compressed) &&
      valid_utf8(bytes.subspan(2))) {
    inner.layers.push_back(Layer::Utf);
    inner.text = as_text(bytes.subspan(2));
    read_text_as_xml(inner, budget, prefix);
    return true;
  }
  // AMF3 values: the first byte must be a marker the decoder knows, and zero
  // bytes alone (a run of undefined values) are bytes.
  const bool zeros = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
  if (!bytes.empty() && bytes[0] <= 0x11 && !zeros && budget.nodes > 0) {
    Decoder decoder;
    auto doc = decoder.decode_amf3_values(Bytes(bytes.begin(), bytes.end()), budget.nodes);
    std::uint64_t paths = 0;
    std::vector<std::uint64_t> own;
    if (doc) own = value_path_bytes(*doc, prefix, paths);
    if (doc && charge_paths(budget, paths)) {
      budget.nodes -= doc->nodes().size();
      inner.layers.push_back(Layer::Amf3);
      inner.content = {};  // the document holds the bytes
      inner.values = std::move(*doc);
      inner.children = read_children(*inner.values, budget, depth, prefix, &own);
      return true;
    }
  }
  if (compressed && is_text(bytes)) {
    inner.layers.push_back(Layer::Text);
    inner.text = as_text(bytes);
    read_text_as_xml(inner, budget, prefix);
    return true;
  }
  return compressed;  // inflated bytes are still worth showing
}

// The byte arrays and XML values of a document, looked into.  `depth` is the
// number of byte arrays around the document's own byte arrays; `prefix` the
// bytes its rows' paths start with, `own_paths` (when known) the bytes of
// each node's own path.
InnerValues read_children(const SolDocument& doc, NestedBudget& budget, std::uint32_t depth, std::uint64_t prefix,
                          const std::vector<std::uint64_t>* own_paths) {
  InnerValues out;
  const NodeTable& nodes = doc.nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const ValueKind kind = nodes.kind(i);
    if (kind != ValueKind::ByteArray && kind != ValueKind::Xml) continue;
    const std::uint64_t row_prefix =
        prefix + (own_paths != nullptr ? (*own_paths)[i] : node_path_bytes(doc, static_cast<NodeIndex>(i)));
    std::unique_ptr<Inner> inner;
    if (kind == ValueKind::ByteArray) {
      const ValuePayload payload = nodes.payload(i);
      if (payload_tag(payload) != PayloadTag::ByteRange) continue;
      const ByteRange range = std::get<ByteRange>(payload);
      inner = read_byte_array(std::span(doc.bytes()).subspan(range.start, range.end - range.start), budget, depth,
                              row_prefix);
    } else {
      const ValuePayload payload = nodes.payload(i);
      if (payload_tag(payload) != PayloadTag::Text) continue;
      inner = read_xml_value(std::get<std::string_view>(payload), budget, row_prefix);
    }
    if (inner) out.emplace_back(static_cast<NodeRef>(i), std::move(inner));
  }
  return out;
}

}  // namespace

std::string_view layer_name(Layer layer) {
  switch (layer) {
    case Layer::Zlib: return "zlib";
    case Layer::Deflate: return "deflate";
    case Layer::Amf3: return "amf3";
    case Layer::Utf: return "utf";
    case Layer::Text: return "text";
    case Layer::Xml: return "xml";
  }
  return "";
}

std::optional<Bytes> inflate_exact(std::span<const std::uint8_t> bytes, bool zlib, std::uint64_t limit,
                                   std::uint64_t& spent) {
  if (zlib && !zlib_header(bytes)) return std::nullopt;
  if (bytes.empty() || bytes.size() > kMaxSaveSize || limit == 0) return std::nullopt;
  z_stream zs{};
  if (inflateInit2(&zs, zlib ? MAX_WBITS : -MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  // Room for one byte past the limit tells a stream that goes past it.  The
  // buffer starts small and doubles: most byte arrays that are tried are no
  // stream and fail in their first bytes.
  const std::size_t most = static_cast<std::size_t>(limit) + 1;
  Bytes out(std::min<std::size_t>(most, std::clamp<std::size_t>(bytes.size() * 4, 256, std::size_t{1} << 20)));
  std::size_t have = 0;
  bool ended = false;
  for (;;) {
    if (have == out.size()) {
      if (out.size() >= most) break;
      out.resize(std::min(most, out.size() * 2));
    }
    zs.next_out = out.data() + have;
    zs.avail_out = static_cast<uInt>(out.size() - have);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    have = out.size() - zs.avail_out;
    if (rc == Z_STREAM_END) {
      ended = true;
      break;
    }
    // Without progress and with room left, the input ran out: truncated.
    if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // bad data, a bad Adler-32, a dictionary, no memory
  }
  const bool exact = ended && zs.avail_in == 0;
  inflateEnd(&zs);
  spent += have;
  if (!exact || have == 0 || have > limit) return std::nullopt;
  out.resize(have);
  return out;
}

std::unique_ptr<Inner> read_byte_array(std::span<const std::uint8_t> bytes, NestedBudget& budget,
                                       std::uint32_t depth, std::uint64_t path_prefix) {
  if (depth >= kMaxNestedByteArrays || bytes.empty()) return nullptr;
  auto inner = std::make_unique<Inner>();
  const std::uint64_t limit = std::min(kMaxInflated, budget.inflated);
  for (const bool zlib : {true, false}) {
    std::uint64_t spent = 0;
    auto inflated = inflate_exact(bytes, zlib, limit, spent);
    budget.inflated -= std::min(spent, budget.inflated);
    if (inflated) {
      inner->layers.push_back(zlib ? Layer::Zlib : Layer::Deflate);
      if (zlib) inner->zlib_header = {bytes[0], bytes[1]};
      inner->content = std::move(*inflated);
      break;
    }
    if (budget.inflated == 0) break;
  }
  if (inner->layers.empty()) inner->content.assign(bytes.begin(), bytes.end());
  if (!read_content(*inner, budget, depth + 1, path_prefix)) return nullptr;
  budget.path_bytes -= std::min(path_prefix, budget.path_bytes);
  return inner;
}

std::optional<Bytes> wrap_like(const Inner& inner, std::span<const std::uint8_t> content) {
  if (!inner.compressed()) return Bytes(content.begin(), content.end());
  if (content.size() > kMaxInflated) return std::nullopt;
  const bool zlib = inner.layers.front() == Layer::Zlib;
  // A zlib header says the window size (CINFO, the high nibble of CMF) and
  // the level in two bits (FLEVEL); zlib writes the same header for a level
  // of the same class and that window.
  int window = MAX_WBITS;
  int level = Z_DEFAULT_COMPRESSION;
  if (zlib) {
    window = (inner.zlib_header[0] >> 4) + 8;
    static constexpr int kLevels[] = {1, 5, 6, 9};
    level = kLevels[inner.zlib_header[1] >> 6];
  }
  // A window of 256 bytes is written by zlib as 512 (its deflate has no
  // smaller one); such a stream is written with the smallest it has.
  if (window < 9) window = 9;
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, zlib ? window : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  Bytes out(deflateBound(&zs, static_cast<uLong>(content.size())));
  zs.next_in = const_cast<Bytef*>(content.data());
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<Bytes> write_utf(std::string_view text) {
  if (text.size() > 0xFFFF) return std::nullopt;
  Bytes out;
  out.reserve(text.size() + 2);
  out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::unique_ptr<Inner> read_xml_value(std::string_view text, NestedBudget& budget, std::uint64_t path_prefix) {
  auto tree = read_xml(text, budget.nodes, static_cast<std::uint32_t>(kMaxDepth));
  if (!tree) return nullptr;
  if (!charge_paths(budget, xml_path_bytes(*tree, path_prefix, budget.path_bytes))) return nullptr;
  budget.nodes -= tree->nodes.size();
  auto inner = std::make_unique<Inner>();
  inner->layers.push_back(Layer::Xml);
  inner->text = text;
  inner->xml = std::move(*tree);
  return inner;
}

InnerValues read_nested(const SolDocument& doc, NestedBudget& budget) {
  return read_children(doc, budget, 0, 0, nullptr);
}

NestedBudget budget_for(const SolDocument& doc) {
  NestedBudget budget;
  budget.nodes = kMaxNodes - std::min<std::uint64_t>(kMaxNodes, doc.nodes().size());
  return budget;
}

InnerValues read_nested(const SolDocument& doc) {
  NestedBudget budget = budget_for(doc);
  return read_nested(doc, budget);
}

std::vector<std::string_view> byte_array_layer_names(const SolDocument& doc, NodeIndex node, NestedBudget& budget) {
  std::vector<std::string_view> names;
  if (node >= doc.nodes().size() || doc.nodes().kind(node) != ValueKind::ByteArray) return names;
  const ValuePayload payload = doc.nodes().payload(node);
  if (payload_tag(payload) != PayloadTag::ByteRange) return names;
  const ByteRange range = std::get<ByteRange>(payload);
  const auto inner = read_byte_array(std::span(doc.bytes()).subspan(range.start, range.end - range.start), budget);
  if (inner) {
    for (const Layer l : inner->layers) names.push_back(layer_name(l));
  }
  return names;
}

}  // namespace tb::sol
