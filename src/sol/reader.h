// Decoder::Reader: the decoding state of a Decoder, with the byte-reading
// primitives and the value readers shared by the AMF0 and AMF3 decoders.  Its
// tables and the arenas of recycled documents are kept between decodes.
//
// Every primitive checks its bounds before moving `position`; a failure carries
// the position at which the read was attempted (or, for reads that validate
// after consuming, the position after the bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sol/decode.h"
#include "sol/document.h"
#include "sol/error.h"

namespace tb::sol {

using detail::PackedEvent;
using detail::PackedNode;
using detail::TextRef;
using detail::TextSource;
using detail::Literal;

// AMF3 traits as they were defined inline.
struct TraitInfo {
  std::string_view class_name;
  std::vector<std::string_view> sealed_names;
  std::uint32_t flags = 0;  // the defining U29 header: 4 externalizable, 8 dynamic, >> 4 sealed count
};

// The name a node is given: a text of the save, an element index or a
// constant name.
struct NameText {
  std::string_view text;
  TextSource source = TextSource::Bytes;
  std::uint32_t offset = 0;  // for Index and Literal; Bytes texts are located by their address

  static NameText in_save(std::string_view t) { return {t, TextSource::Bytes, 0}; }
  static NameText index(std::uint32_t i) { return {index_name(i), TextSource::Index, i}; }
  static NameText literal(Literal l) {
    return {detail::literal_text(static_cast<std::uint32_t>(l)), TextSource::Literal, static_cast<std::uint32_t>(l)};
  }
};

// A marker byte in upper-case hexadecimal without leading zeros, as the
// "unknown type" messages show it.
[[nodiscard]] std::string hex_upper(unsigned v);

class Decoder::Reader {
 public:
  [[nodiscard]] Result<SolDocument> decode(Bytes bytes);  // decode.cpp
  void recycle(SolDocument&& doc);
  void release();

  [[nodiscard]] std::uint64_t position() const { return position_; }
  [[nodiscard]] std::uint64_t remaining() const { return size_ - position_; }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] std::uint8_t peek(std::uint64_t offset) const { return data_[position_ + offset]; }

  // Primitives (big-endian).
  [[nodiscard]] Result<std::uint8_t> read_byte();
  [[nodiscard]] Result<std::uint16_t> read_uint16();
  [[nodiscard]] Result<std::uint32_t> read_uint32();
  [[nodiscard]] Result<double> read_double();
  [[nodiscard]] Result<std::uint64_t> read_bytes(std::uint64_t n);  // returns the start of the bytes
  [[nodiscard]] Result<std::string_view> read_utf8(std::uint64_t n);
  [[nodiscard]] Result<std::string_view> read_short_string();
  [[nodiscard]] Result<std::uint32_t> read_u29();
  [[nodiscard]] Result<void> expect_bytes(std::string_view constant, std::string_view message);

  [[nodiscard]] Result<NodeRef> push_node(std::uint64_t depth, const PackedNode& node);

  // The generic value reader: the single entry point for every value.
  [[nodiscard]] Result<NodeRef> read_value(NameText name, NodeRef parent, AmfVersion mode,
                                           std::uint64_t depth, std::uint64_t field_start, FieldRole role);
  [[nodiscard]] Result<void> read_members(NodeRef container, AmfVersion mode, std::uint64_t depth);
  [[nodiscard]] Result<void> read_dense(NodeRef container, AmfVersion mode, std::uint64_t depth,
                                        std::uint64_t count);

  // AMF3.
  [[nodiscard]] Result<void> read_amf3_value(NodeRef node, std::uint64_t depth);
  [[nodiscard]] Result<std::string_view> read_amf3_string(ReferenceEventKind kind, NodeRef owner);

 private:
  [[nodiscard]] Result<void> read_amf0_value(NodeRef node, std::uint64_t depth);
  [[nodiscard]] Result<void> read_amf3_object(NodeRef node, std::uint64_t depth, std::uint32_t header,
                                              std::uint64_t header_start);
  [[nodiscard]] Result<void> read_amf3_vector(NodeRef node, std::uint64_t depth, std::uint8_t marker,
                                              std::uint32_t count);
  [[nodiscard]] Result<void> read_amf3_dictionary(NodeRef node, std::uint64_t depth, std::uint32_t count);
  [[nodiscard]] SolError error_here(std::string_view message) const { return SolError::at(message, position_); }
  [[nodiscard]] PackedNode& node(NodeRef i) { return doc_->nodes.packed_[i]; }
  // Where a text read from the save lies in it.
  [[nodiscard]] TextRef in_save(std::string_view t) const {
    return {static_cast<std::uint32_t>(reinterpret_cast<const std::uint8_t*>(t.data()) - data_),
            static_cast<std::uint32_t>(t.size())};
  }
  void log(ReferenceEventKind kind, Pos32 span_start, std::uint32_t ref) {
    doc_->reference_log.packed_.push_back(PackedEvent::make(kind, span_start, 0, ref));
  }
  // An event whose span is the U29 at span_start, ending at the position.
  void log_u29(ReferenceEventKind kind, Pos32 span_start, std::uint32_t ref) {
    doc_->reference_log.packed_.push_back(
        PackedEvent::make(kind, span_start, static_cast<std::uint32_t>(position_ - span_start), ref));
  }
  // The document's store of texts that are not in the save.
  [[nodiscard]] std::string& store() { return doc_->nodes.store_; }
  // Reserves the document's arenas at a size that the save cannot outgrow,
  // from the recycled ones when they are large enough.
  void reserve_arenas(AmfVersion amf, std::uint64_t body_size);
  // The header and the variables of the save being decoded.
  [[nodiscard]] Result<void> read_save();
  [[nodiscard]] bool plain_name(std::string_view name);
  // Moves the children read since `mark` into the document's child list.
  void finish_children(NodeRef container, std::size_t mark);

  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  SolDocument* doc_ = nullptr;
  // The arenas of recycled documents, empty, with their capacity (and their
  // touched pages) kept.
  detail::Arena<PackedNode> spare_nodes_;
  std::vector<NodeRef> spare_child_list_;
  detail::Arena<PackedEvent> spare_log_;
  // Where each string of the table begins: its inline occurrence's U29.
  std::vector<Pos32> string_table_;
  std::vector<NodeRef> object_table_;
  std::vector<TraitInfo> trait_table_;
  // Whether long names are plain, by the address of their text: a name shared
  // through AMF3 string references is judged once, not once per node.
  std::unordered_map<const char*, bool> long_name_plain_;
  // Nodes pushed with a parent, in order; a container that ends takes its
  // direct children off the top (its grandchildren were taken before).
  std::vector<NodeRef> child_stack_;
  std::uint64_t unread_sealed_names_ = 0;  // sealed names of externalizable traits so far
  std::optional<TextRef> weak_keys_note_;  // in the document's store, once a dictionary needs it
};

// Propagates the error of a Result expression, or binds its value.
#define TB_TRY(var, expr)                                    \
  auto var##_result = (expr);                                \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)
#define TB_CHECK(expr)                                       \
  do {                                                       \
    auto tb_check_result = (expr);                           \
    if (!tb_check_result) return std::unexpected(std::move(tb_check_result.error())); \
  } while (0)

}  // namespace tb::sol
