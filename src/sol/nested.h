// What a byte array or an XML value holds beneath its own bytes: byte
// arrays are looked into layer by layer (compression, then content), XML
// texts are read as trees.
//
// Every layer is accepted only when it reads its input exactly and
// completely; anything else stays what it is, plain bytes or one text, so
// reading never makes anything fail:
//   compression  a zlib stream (header check, the stream to its end, its
//                Adler-32, no byte after it) or a raw deflate stream that
//                consumes every byte; neither may inflate to nothing.  The
//                LZMA form of ByteArray.compress("lzma") is not read (no
//                library for it on every build): it stays bytes.
//   content      AMF3 values one after another, as writeObject writes them,
//                to the last byte (zero bytes alone are not values); or one
//                writeUTF text (a big-endian u16 length, then exactly that
//                many bytes of UTF-8); or, after a compression layer only,
//                UTF-8 text without control characters but tab and line
//                ends.  A compressed content that is none of these stays
//                bytes under its compression.
//   XML          a text (of the content or an XML value) that is well-formed
//                XML is read as a tree (xml_tree.h).
// The AMF3 values are a document of their own (Decoder::decode_amf3_values),
// so they have nodes, spans and a reference log as a save has; their byte
// arrays and XML values are looked into in turn.
//
// Limits for hostile saves: at most 32 MB inflated per byte array and in all
// (refused streams count too: the work is bounded, not only what is kept),
// byte arrays nested at most 4 deep, and the nodes of the save, of every
// nested document and of every XML tree together within the decoder's node
// limit.  Every row the nested values are listed as names its full path, so
// the bytes of those paths count too (at most 32 MB for the whole save): one
// long element or member name over many rows would otherwise take gigabytes.
// Past a limit the value stays as it is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sol/document.h"
#include "sol/xml_tree.h"

namespace tb::sol {

inline constexpr std::uint64_t kMaxInflated = 33'554'432;  // 32 MB
inline constexpr std::uint32_t kMaxNestedByteArrays = 4;
inline constexpr std::uint64_t kMaxNestedPathBytes = 33'554'432;  // 32 MB

enum class Layer : std::uint8_t { Zlib, Deflate, Amf3, Utf, Text, Xml };
// "zlib", "deflate", "amf3", "utf", "text", "xml".
[[nodiscard]] std::string_view layer_name(Layer layer);

// What is left to spend while one save is looked into.
struct NestedBudget {
  std::uint64_t inflated = kMaxInflated;  // bytes that may still be inflated
  std::uint64_t nodes = kMaxNodes;        // nodes that nested documents and XML trees may still take
  std::uint64_t path_bytes = kMaxNestedPathBytes;  // bytes the paths of the nested rows may still take
};

struct Inner;

// The values of one document whose content holds more: its byte arrays and
// XML values that hold something, each by its node, in node order.
using InnerValues = std::vector<std::pair<NodeRef, std::unique_ptr<Inner>>>;

// What one value holds.  For a byte array `layers` lists its layers from
// the outside in (["zlib", "amf3"], ["deflate", "utf", "xml"], ["zlib"]);
// for an XML value it is ["xml"].
struct Inner {
  std::vector<Layer> layers;
  // The bytes inside the compression layers (the inflated stream), or the
  // byte array's own bytes without one, unless the values' document holds
  // them (Amf3: see bytes()); empty for an XML value, whose text stays in
  // its own document.
  Bytes content;
  // Utf and Text: the text, a view of `content` (after the length of a
  // writeUTF text); an XML value: its text in its document.
  std::string_view text;
  // Amf3: the values, as the top-level variables of a document that owns
  // its bytes (a copy of `content`).
  std::optional<SolDocument> values;
  // Xml: the tree of `text`; its names view the same bytes `text` does.
  std::optional<XmlTree> xml;
  // Amf3: what the values' byte arrays and XML values hold in turn.
  InnerValues children;
  // Zlib: the stream's two header bytes (window size and level), which
  // wrap_like writes again.
  std::array<std::uint8_t, 2> zlib_header{};

  // The bytes inside the compression layers.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return values ? std::span<const std::uint8_t>(values->bytes()) : std::span<const std::uint8_t>(content);
  }
  [[nodiscard]] bool compressed() const {
    return !layers.empty() && (layers.front() == Layer::Zlib || layers.front() == Layer::Deflate);
  }
};

// Looks into the bytes of one byte array; `depth` is how many byte arrays
// already enclose it (0 for a byte array of the save).  Nothing when it holds
// plain bytes or a limit was reached.  `path_prefix` is about how many bytes
// the path of the value's own row takes (what its rows' paths start with).
[[nodiscard]] std::unique_ptr<Inner> read_byte_array(std::span<const std::uint8_t> bytes, NestedBudget& budget,
                                                     std::uint32_t depth = 0, std::uint64_t path_prefix = 0);
// Reads one XML value's text as a tree.  Nothing when it is not well-formed
// XML (or a limit was reached).
[[nodiscard]] std::unique_ptr<Inner> read_xml_value(std::string_view text, NestedBudget& budget,
                                                    std::uint64_t path_prefix = 0);

// Everything the byte arrays and XML values of a document hold.  The result
// views the document's bytes: it lives no longer than the document.
[[nodiscard]] InnerValues read_nested(const SolDocument& doc, NestedBudget& budget);
[[nodiscard]] InnerValues read_nested(const SolDocument& doc);

// The names of the layers of one byte array node of `doc` ("zlib", "amf3"),
// none when it holds plain bytes (or is no byte array).
[[nodiscard]] std::vector<std::string_view> byte_array_layer_names(const SolDocument& doc, NodeIndex node,
                                                                   NestedBudget& budget);
// A budget for one document: the nodes it has count against the limit.
[[nodiscard]] NestedBudget budget_for(const SolDocument& doc);

// Writing back: the bytes of a byte array with `inner`'s compression layer
// around `content` (the bytes inside it, as bytes() gives them): zlib again
// with the same two header bytes (window size and level), raw deflate again,
// or `content` itself without a compression layer.  Nothing when zlib fails.
// The compressed bytes may differ from the original's; what they inflate to
// is `content` exactly.
[[nodiscard]] std::optional<Bytes> wrap_like(const Inner& inner, std::span<const std::uint8_t> content);
// One writeUTF text: its length as a big-endian u16, then its bytes.
// Nothing for a text of more than 65,535 bytes.
[[nodiscard]] std::optional<Bytes> write_utf(std::string_view text);

// The inflated bytes of a zlib stream (`zlib` true) or of a raw deflate stream
// that is read exactly to its end, or nothing.  At most `limit` bytes are
// inflated; `spent` grows by what was inflated, kept or not.
[[nodiscard]] std::optional<Bytes> inflate_exact(std::span<const std::uint8_t> bytes, bool zlib, std::uint64_t limit,
                                                 std::uint64_t& spent);

}  // namespace tb::sol
