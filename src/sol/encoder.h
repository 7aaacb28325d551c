// Value encoding: U29 and AMF3 strings, scalars in the form they were read,
// whole new values in AMF0 or AMF3, and fields (name, value, separator).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "sol/document.h"
#include "sol/error.h"

namespace tb::sol {

// NewPayload alternatives in tag order: None 0, Double 1, Integer 2, Boolean 3,
// Text 4, Bytes 5.
using NewPayload = std::variant<NoPayload, double, std::int64_t, bool, std::string, Bytes>;

struct NewValue {
  ValueKind kind = ValueKind::Undefined;
  std::string name;
  NewPayload payload = NoPayload{};
  std::vector<NewValue> children;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The writing state of one AMF3 encoding pass (string, object and trait tables).
struct Amf3EncodeContext {
  std::unordered_map<std::string, std::uint64_t, StringHash, std::equal_to<>> strings;
  std::unordered_map<NodeIndex, std::uint64_t> objects;
  std::unordered_map<std::uint64_t, std::uint64_t> traits;
  std::uint64_t object_count = 0;
  std::uint64_t trait_count = 0;
};

// Appends the shortest U29 form of v (v < 2^29) to out.
void encode_u29(std::uint32_t v, Bytes& out);
[[nodiscard]] Bytes encode_u29(std::uint32_t v);

// Appends an AMF3 string (inline or by reference) to out.
void encode_amf3_string(Amf3EncodeContext& ctx, std::string_view text, Bytes& out);
[[nodiscard]] Bytes encode_amf3_string(Amf3EncodeContext& ctx, std::string_view text);

// The bytes of a scalar span in the given encoding.  Every encoding except
// Amf3String (which goes through the renumbering splice) is supported.  The
// payload must be the one the encoding stores (Double for Double8, Integer for
// the integer encodings, Boolean, Text, Bytes for Amf3ByteArray); any other
// combination, and Amf3String or None, give empty bytes.
[[nodiscard]] Bytes encode_scalar(ScalarEncoding encoding, const NewPayload& payload);

// A complete value, marker included, in version 0 or 3 (any version other
// than 3 is written as AMF0).  Fails with "无法写入此字段类型" for a kind
// above 10 in AMF3 and for a payload that does not belong to the kind, with
// "AMF0 不支持这种字段类型" for integers, byte arrays and kinds above 10 in
// AMF0, with "字段名不能为空" for an AMF3 object member without a name, and
// with "存档嵌套超过 64 层" when the value nests deeper than a save may.
[[nodiscard]] Result<Bytes> encode_value(Amf3EncodeContext& ctx, AmfVersion version, const NewValue& value);

[[nodiscard]] Result<Bytes> encode_member_name(Amf3EncodeContext& ctx, AmfVersion version, std::string_view name);

struct FieldRequest {
  bool value_only = false;  // dense element: no name written
  AmfVersion version = AmfVersion::Amf0;
  NewValue value;           // value.name is the field name
  bool no_separator = false;  // members have no trailing 0x00
};
[[nodiscard]] Result<Bytes> encode_field(Amf3EncodeContext& ctx, const FieldRequest& request);

// The complete value that replaces node's value span when it is converted to
// `kind`: behind the AMF0 switch marker it starts with 0x11 and is AMF3.
[[nodiscard]] Result<Bytes> encode_replacement_value(Amf3EncodeContext& ctx, const SolValue& node, ValueKind kind,
                                                     const NewPayload& payload);

}  // namespace tb::sol
