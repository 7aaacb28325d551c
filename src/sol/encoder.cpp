#include "sol/encoder.h"

#include <bit>

namespace tb::sol {

namespace {


constexpr std::uint32_t kU29Mask = 0x1FFF'FFFF;

// AMF0 markers.
constexpr std::uint8_t kAmf0Number = 0x00;
constexpr std::uint8_t kAmf0Boolean = 0x01;
constexpr std::uint8_t kAmf0String = 0x02;
constexpr std::uint8_t kAmf0Object = 0x03;
constexpr std::uint8_t kAmf0Null = 0x05;
constexpr std::uint8_t kAmf0Undefined = 0x06;
constexpr std::uint8_t kAmf0StrictArray = 0x0A;
constexpr std::uint8_t kAmf0Date = 0x0B;
constexpr std::uint8_t kAmf0LongString = 0x0C;
constexpr std::uint8_t kAmf0XmlDocument = 0x0F;
constexpr std::uint8_t kAmf0SwitchToAmf3 = 0x11;

// AMF3 markers.
constexpr std::uint8_t kAmf3Undefined = 0x00;
constexpr std::uint8_t kAmf3Null = 0x01;
constexpr std::uint8_t kAmf3False = 0x02;
constexpr std::uint8_t kAmf3True = 0x03;
constexpr std::uint8_t kAmf3Integer = 0x04;
constexpr std::uint8_t kAmf3Double = 0x05;
constexpr std::uint8_t kAmf3String = 0x06;
constexpr std::uint8_t kAmf3Date = 0x08;
constexpr std::uint8_t kAmf3Array = 0x09;
constexpr std::uint8_t kAmf3Object = 0x0A;
constexpr std::uint8_t kAmf3Xml = 0x0B;
constexpr std::uint8_t kAmf3ByteArray = 0x0C;

// The one-byte empty AMF3 string: it ends dynamic member lists and the
// associative part of arrays, and stands for an empty class name.
constexpr std::uint8_t kAmf3EmptyString = 0x01;
// Object header: inline object (bit 1), inline traits (bit 2), dynamic
// (bit 8), not externalizable, zero sealed members.
constexpr std::uint8_t kAmf3DynamicAnonymousTraits = 0x0B;

void put_u16(std::uint16_t v, Bytes& out) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(std::uint32_t v, Bytes& out) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_double(double v, Bytes& out) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  put_u32(static_cast<std::uint32_t>(bits >> 32), out);
  put_u32(static_cast<std::uint32_t>(bits), out);
}

void put_text(std::string_view text, Bytes& out) {
  out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(text.data()),
             reinterpret_cast<const std::uint8_t*>(text.data()) + text.size());
}

void put_bytes(const Bytes& bytes, Bytes& out) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The U29 header of an inline AMF3 string, XML text or byte array.  Lengths
// of 2^28 bytes or more cannot be expressed; they cannot occur either, as
// every edit result is refused above 32 MB.
void put_inline_length(std::size_t length, Bytes& out) {
  encode_u29(static_cast<std::uint32_t>((2 * static_cast<std::uint64_t>(length) + 1) & kU29Mask), out);
}

// The low 29 bits of a signed integer, as an AMF3 integer stores it (the
// reader sign-extends them back).
std::uint32_t low_29_bits(std::int64_t v) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & kU29Mask);
}

void put_amf0_string(std::string_view text, Bytes& out) {
  if (text.size() < 0x10000) {
    out.push_back(kAmf0String);
    put_u16(static_cast<std::uint16_t>(text.size()), out);
  } else {
    out.push_back(kAmf0LongString);
    put_u32(static_cast<std::uint32_t>(text.size()), out);
  }
  put_text(text, out);
}

bool is_amf3(AmfVersion version) { return version == AmfVersion::Amf3; }

// Each nesting level of a new value becomes one level of the decoded tree,
// which the decoder caps at 64 below the variables; deeper values could only
// be refused after the splice, so they are refused here before the recursion
// gets deep.
constexpr std::size_t kMaxNewValueDepth = kMaxDepth;

Result<void> encode_amf3(Amf3EncodeContext& ctx, const NewValue& value, std::size_t depth, Bytes& out);
Result<void> encode_amf0(Amf3EncodeContext& ctx, const NewValue& value, std::size_t depth, Bytes& out);

Result<void> encode_any(Amf3EncodeContext& ctx, AmfVersion version, const NewValue& value, std::size_t depth,
                        Bytes& out) {
  if (depth > kMaxNewValueDepth) return fail(ErrorKind::TooDeep);
  return is_amf3(version) ? encode_amf3(ctx, value, depth, out) : encode_amf0(ctx, value, depth, out);
}

Result<void> encode_amf3(Amf3EncodeContext& ctx, const NewValue& value, std::size_t depth, Bytes& out) {
  const NewPayload& p = value.payload;
  switch (value.kind) {
    case ValueKind::Number:
      if (const double* d = std::get_if<double>(&p)) {
        out.push_back(kAmf3Double);
        put_double(*d, out);
        return {};
      }
      break;
    case ValueKind::Integer:
      if (const std::int64_t* i = std::get_if<std::int64_t>(&p)) {
        out.push_back(kAmf3Integer);
        encode_u29(low_29_bits(*i), out);
        return {};
      }
      break;
    case ValueKind::Boolean:
      if (const bool* b = std::get_if<bool>(&p)) {
        out.push_back(*b ? kAmf3True : kAmf3False);
        return {};
      }
      break;
    case ValueKind::String:
      if (const std::string* s = std::get_if<std::string>(&p)) {
        out.push_back(kAmf3String);
        encode_amf3_string(ctx, *s, out);
        return {};
      }
      break;
    case ValueKind::Date:
      if (const double* d = std::get_if<double>(&p)) {
        out.push_back(kAmf3Date);
        encode_u29(1, out);  // inline, no further header bits
        put_double(*d, out);
        ++ctx.object_count;
        return {};
      }
      break;
    case ValueKind::Xml:
      if (const std::string* s = std::get_if<std::string>(&p)) {
        out.push_back(kAmf3Xml);
        put_inline_length(s->size(), out);
        put_text(*s, out);
        ++ctx.object_count;
        return {};
      }
      break;
    case ValueKind::ByteArray:
      if (const Bytes* b = std::get_if<Bytes>(&p)) {
        out.push_back(kAmf3ByteArray);
        put_inline_length(b->size(), out);
        put_bytes(*b, out);
        ++ctx.object_count;
        return {};
      }
      break;
    case ValueKind::Null:
      out.push_back(kAmf3Null);
      return {};
    case ValueKind::Undefined:
      out.push_back(kAmf3Undefined);
      return {};
    case ValueKind::Object:
      out.push_back(kAmf3Object);
      out.push_back(kAmf3DynamicAnonymousTraits);
      out.push_back(kAmf3EmptyString);  // anonymous class
      // The object and its traits enter the tables before the members, as
      // the reader appends them before reading on.
      ++ctx.object_count;
      ++ctx.trait_count;
      for (const NewValue& child : value.children) {
        // The empty string ends the dynamic members, so it cannot name one.
        if (child.name.empty()) return fail(ErrorKind::EmptyName);
        encode_amf3_string(ctx, child.name, out);
        if (auto r = encode_any(ctx, AmfVersion::Amf3, child, depth + 1, out); !r) return r;
      }
      out.push_back(kAmf3EmptyString);
      return {};
    case ValueKind::Array:
      out.push_back(kAmf3Array);
      put_inline_length(value.children.size(), out);
      out.push_back(kAmf3EmptyString);  // no associative members
      ++ctx.object_count;
      for (const NewValue& child : value.children) {
        if (auto r = encode_any(ctx, AmfVersion::Amf3, child, depth + 1, out); !r) return r;
      }
      return {};
    default:
      break;
  }
  // A kind that only exists as a decoded node, or a payload that does not
  // belong to the kind.
  return fail(ErrorKind::CannotWrite);
}

Result<void> encode_amf0(Amf3EncodeContext& ctx, const NewValue& value, std::size_t depth, Bytes& out) {
  const NewPayload& p = value.payload;
  switch (value.kind) {
    case ValueKind::Number:
      if (const double* d = std::get_if<double>(&p)) {
        out.push_back(kAmf0Number);
        put_double(*d, out);
        return {};
      }
      break;
    case ValueKind::Boolean:
      if (const bool* b = std::get_if<bool>(&p)) {
        out.push_back(kAmf0Boolean);
        out.push_back(*b ? 0x01 : 0x00);
        return {};
      }
      break;
    case ValueKind::String:
      if (const std::string* s = std::get_if<std::string>(&p)) {
        put_amf0_string(*s, out);
        return {};
      }
      break;
    case ValueKind::Date:
      if (const double* d = std::get_if<double>(&p)) {
        out.push_back(kAmf0Date);
        put_double(*d, out);
        put_u16(0, out);  // time zone: readers ignore it, writers put 0
        return {};
      }
      break;
    case ValueKind::Xml:
      if (const std::string* s = std::get_if<std::string>(&p)) {
        out.push_back(kAmf0XmlDocument);
        put_u32(static_cast<std::uint32_t>(s->size()), out);
        put_text(*s, out);
        return {};
      }
      break;
    case ValueKind::Null:
      out.push_back(kAmf0Null);
      return {};
    case ValueKind::Undefined:
      out.push_back(kAmf0Undefined);
      return {};
    case ValueKind::Object:
      out.push_back(kAmf0Object);
      for (const NewValue& child : value.children) {
        auto name = encode_member_name(ctx, AmfVersion::Amf0, child.name);
        if (!name) return std::unexpected(std::move(name.error()));
        put_bytes(*name, out);
        if (auto r = encode_any(ctx, AmfVersion::Amf0, child, depth + 1, out); !r) return r;
      }
      out.insert(out.end(), {0x00, 0x00, 0x09});  // empty name, object end marker
      return {};
    case ValueKind::Array:
      out.push_back(kAmf0StrictArray);
      put_u32(static_cast<std::uint32_t>(value.children.size()), out);
      for (const NewValue& child : value.children) {
        if (auto r = encode_any(ctx, AmfVersion::Amf0, child, depth + 1, out); !r) return r;
      }
      return {};
    default:  // integers, byte arrays and the kinds that only exist as decoded nodes
      return fail(ErrorKind::Amf0UnsupportedKind);
  }
  // A payload that does not belong to the kind.
  return fail(ErrorKind::CannotWrite);
}

}  // namespace

void encode_u29(std::uint32_t v, Bytes& out) {
  v &= kU29Mask;
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
  } else if (v < 0x4000) {
    out.push_back(static_cast<std::uint8_t>((v >> 7) | 0x80));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
  } else if (v < 0x20'0000) {
    out.push_back(static_cast<std::uint8_t>((v >> 14) | 0x80));
    out.push_back(static_cast<std::uint8_t>(((v >> 7) & 0x7F) | 0x80));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
  } else {
    // The fourth byte carries 8 bits, so the first three shift by 22, 15, 8.
    out.push_back(static_cast<std::uint8_t>((v >> 22) | 0x80));
    out.push_back(static_cast<std::uint8_t>(((v >> 15) & 0x7F) | 0x80));
    out.push_back(static_cast<std::uint8_t>(((v >> 8) & 0x7F) | 0x80));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
}

Bytes encode_u29(std::uint32_t v) {
  Bytes out;
  encode_u29(v, out);
  return out;
}

void encode_amf3_string(Amf3EncodeContext& ctx, std::string_view text, Bytes& out) {
  // The empty string never enters the string table, so it is always inline.
  if (text.empty()) {
    out.push_back(kAmf3EmptyString);
    return;
  }
  if (auto it = ctx.strings.find(text); it != ctx.strings.end()) {
    encode_u29(static_cast<std::uint32_t>((2 * it->second) & kU29Mask), out);
    return;
  }
  const std::uint64_t index = ctx.strings.size();
  ctx.strings.emplace(std::string(text), index);
  put_inline_length(text.size(), out);
  put_text(text, out);
}

Bytes encode_amf3_string(Amf3EncodeContext& ctx, std::string_view text) {
  Bytes out;
  encode_amf3_string(ctx, text, out);
  return out;
}

Bytes encode_scalar(ScalarEncoding encoding, const NewPayload& payload) {
  Bytes out;
  switch (encoding) {
    case ScalarEncoding::Double8:
      if (const double* d = std::get_if<double>(&payload)) put_double(*d, out);
      break;
    case ScalarEncoding::Amf3Integer:
      if (const std::int64_t* i = std::get_if<std::int64_t>(&payload)) encode_u29(low_29_bits(*i), out);
      break;
    case ScalarEncoding::Int32:
    case ScalarEncoding::UInt32:
      if (const std::int64_t* i = std::get_if<std::int64_t>(&payload)) {
        put_u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i)), out);
      }
      break;
    case ScalarEncoding::Amf0Boolean:
      if (const bool* b = std::get_if<bool>(&payload)) out.push_back(*b ? 0x01 : 0x00);
      break;
    case ScalarEncoding::Amf3Boolean:
      if (const bool* b = std::get_if<bool>(&payload)) out.push_back(*b ? kAmf3True : kAmf3False);
      break;
    case ScalarEncoding::Amf0String:
      if (const std::string* s = std::get_if<std::string>(&payload)) put_amf0_string(*s, out);
      break;
    case ScalarEncoding::Amf0Xml:
      if (const std::string* s = std::get_if<std::string>(&payload)) {
        put_u32(static_cast<std::uint32_t>(s->size()), out);
        put_text(*s, out);
      }
      break;
    case ScalarEncoding::Amf3Xml:
      if (const std::string* s = std::get_if<std::string>(&payload)) {
        put_inline_length(s->size(), out);
        put_text(*s, out);
      }
      break;
    case ScalarEncoding::Amf3ByteArray:
      if (const Bytes* b = std::get_if<Bytes>(&payload)) {
        put_inline_length(b->size(), out);
        put_bytes(*b, out);
      }
      break;
    case ScalarEncoding::Amf3String:  // needs the string table: see renumber.h
    case ScalarEncoding::None:
      break;
  }
  return out;
}

Result<Bytes> encode_value(Amf3EncodeContext& ctx, AmfVersion version, const NewValue& value) {
  Bytes out;
  if (auto r = encode_any(ctx, version, value, 0, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

Result<Bytes> encode_member_name(Amf3EncodeContext& ctx, AmfVersion version, std::string_view name) {
  Bytes out;
  if (is_amf3(version)) {
    encode_amf3_string(ctx, name, out);
    return out;
  }
  if (name.size() > 0xFFFF) return fail(ErrorKind::NameTooLong);
  put_u16(static_cast<std::uint16_t>(name.size()), out);
  put_text(name, out);
  return out;
}

Result<Bytes> encode_field(Amf3EncodeContext& ctx, const FieldRequest& request) {
  Bytes out;
  if (!request.value_only) {
    auto name = encode_member_name(ctx, request.version, request.value.name);
    if (!name) return name;
    out = std::move(*name);
  }
  if (auto r = encode_any(ctx, request.version, request.value, 0, out); !r) {
    return std::unexpected(std::move(r.error()));
  }
  if (!request.no_separator) out.push_back(0x00);
  return out;
}

Result<Bytes> encode_replacement_value(Amf3EncodeContext& ctx, const SolValue& node, ValueKind kind,
                                       const NewPayload& payload) {
  NewValue value;
  value.kind = kind;
  value.payload = payload;
  Bytes out;
  AmfVersion version = node.amf;
  if (node.avm_plus) {
    // The switch marker stays, so the new value is AMF3 like the old one.
    out.push_back(kAmf0SwitchToAmf3);
    version = AmfVersion::Amf3;
  }
  if (auto r = encode_any(ctx, version, value, 0, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

}  // namespace tb::sol
