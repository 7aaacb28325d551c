// The one writer of test saves, byte by byte: big-endian primitives, AMF0 and
// AMF3 values (long-form U29s and other odd encodings included) and the
// whole file.  Native tests, the Wine tests and the benchmarks' generators
// all build their saves with it.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "sol/document.h"

namespace tb::test {

using sol::Bytes;

// A complete save: header with a correct length field, then the body.
inline Bytes sol_file(std::uint8_t version, const Bytes& body, std::string_view root = "save");

// A fluent writer of a save's body.  The version says how name() writes a
// variable or member name and which version byte file() writes; every other
// writer says its encoding in its name.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(sol::AmfVersion version) : version_(version) {}

  // ---- primitives ----
  ByteWriter& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  ByteWriter& byte(std::uint8_t v) { return u8(v); }  // u8 as the value writers' callers spell it
  ByteWriter& u8s(std::initializer_list<std::uint8_t> vs) {
    bytes_.insert(bytes_.end(), vs);
    return *this;
  }
  ByteWriter& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
  ByteWriter& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
  ByteWriter& f64(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    return u32(static_cast<std::uint32_t>(bits >> 32)).u32(static_cast<std::uint32_t>(bits));
  }
  ByteWriter& raw(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // AMF0 short string without marker: u16 length + bytes (names).
  ByteWriter& name0(std::string_view s) { return u16(static_cast<std::uint16_t>(s.size())).raw(s); }
  // AMF3 U29.
  ByteWriter& u29(std::uint32_t v) {
    if (v < 0x80) return u8(static_cast<std::uint8_t>(v));
    if (v < 0x4000) return u8(static_cast<std::uint8_t>((v >> 7) | 0x80)).u8(v & 0x7F);
    if (v < 0x200000) {
      return u8(static_cast<std::uint8_t>((v >> 14) | 0x80)).u8(((v >> 7) & 0x7F) | 0x80).u8(v & 0x7F);
    }
    return u8(static_cast<std::uint8_t>((v >> 22) | 0x80))
        .u8(((v >> 15) & 0x7F) | 0x80)
        .u8(((v >> 8) & 0x7F) | 0x80)
        .u8(v & 0xFF);
  }
  // AMF3 U29 written in `length` bytes (1 to 4), longer than needed when the
  // value is small: readers accept every such form.
  ByteWriter& u29(std::uint32_t v, int length) {
    if (length >= 4) {
      return u8(static_cast<std::uint8_t>(0x80 | (v >> 22)))
          .u8(static_cast<std::uint8_t>(0x80 | ((v >> 15) & 0x7F)))
          .u8(static_cast<std::uint8_t>(0x80 | ((v >> 8) & 0x7F)))
          .u8(static_cast<std::uint8_t>(v & 0xFF));
    }
    for (int k = length - 1; k > 0; --k) u8(static_cast<std::uint8_t>(0x80 | ((v >> (7 * k)) & 0x7F)));
    return u8(static_cast<std::uint8_t>(v & 0x7F));
  }
  // AMF3 inline string (U29 length << 1 | 1, bytes).
  ByteWriter& str3(std::string_view s) { return u29(static_cast<std::uint32_t>(s.size() * 2 + 1)).raw(s); }
  // AMF3 string reference.
  ByteWriter& ref3(std::uint32_t index) { return u29(index * 2); }

  // ---- names: a variable or member name in the writer's version ----
  // AMF3 names are written inline, so the string table grows with every
  // non-empty name.
  ByteWriter& name(std::string_view s) { return version_ == sol::AmfVersion::Amf0 ? name0(s) : str3(s); }
  // The byte that ends every top-level variable.
  ByteWriter& end_variable() { return u8(0x00); }

  // ---- AMF0 values ----
  ByteWriter& amf0_number(double d) { return u8(0x00).f64(d); }
  ByteWriter& amf0_bool(bool b) { return u8(0x01).u8(b ? 1 : 0); }
  ByteWriter& amf0_string(std::string_view s) { return u8(0x02).name0(s); }
  // An anonymous object: members follow as name0() + value, then amf0_object_end().
  ByteWriter& amf0_object() { return u8(0x03); }
  ByteWriter& amf0_null() { return u8(0x05); }
  ByteWriter& amf0_undefined() { return u8(0x06); }
  ByteWriter& amf0_reference(std::uint16_t index) { return u8(0x07).u16(index); }
  // An ECMA array with its count field: members follow as for an object.
  ByteWriter& amf0_ecma_array(std::uint32_t count) { return u8(0x08).u32(count); }
  ByteWriter& amf0_object_end() { return u16(0).u8(0x09); }
  // A strict array of count elements: the values follow.
  ByteWriter& amf0_strict_array(std::uint32_t count) { return u8(0x0A).u32(count); }
  ByteWriter& amf0_long_string(std::string_view s) { return u8(0x0C).u32(static_cast<std::uint32_t>(s.size())).raw(s); }

  // ---- AMF3 values ----
  ByteWriter& amf3_undefined() { return u8(0x00); }
  ByteWriter& amf3_null() { return u8(0x01); }
  ByteWriter& amf3_bool(bool b) { return u8(b ? 0x03 : 0x02); }
  ByteWriter& amf3_int(std::uint32_t v) { return u8(0x04).u29(v & 0x1FFFFFFF); }
  ByteWriter& amf3_double(double d) { return u8(0x05).f64(d); }
  ByteWriter& amf3_string(std::string_view s) { return u8(0x06).str3(s); }
  ByteWriter& amf3_string_reference(std::uint32_t index) { return u8(0x06).ref3(index); }
  // A dense array of count elements (no named part): the values follow.
  ByteWriter& amf3_array(std::uint32_t count) { return u8(0x09).u29(count << 1 | 1).u8(0x01); }
  // An anonymous dynamic object: members follow as name() + value, then
  // amf3_object_end().
  ByteWriter& amf3_object() { return u8(0x0A).u8(0x0B).u8(0x01); }
  ByteWriter& amf3_object_end() { return u8(0x01); }
  ByteWriter& amf3_object_reference(std::uint32_t index) { return u8(0x0A).u29(index << 1); }

  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] const Bytes& bytes() const { return bytes_; }
  [[nodiscard]] Bytes take() { return std::move(bytes_); }
  // The whole file: header, root name, the version byte and the body.
  [[nodiscard]] Bytes file(std::string_view root) const {
    return sol_file(static_cast<std::uint8_t>(version_), bytes_, root);
  }

 private:
  Bytes bytes_;
  sol::AmfVersion version_ = sol::AmfVersion::Amf3;
};

inline Bytes sol_file(std::uint8_t version, const Bytes& body, std::string_view root) {
  ByteWriter w;
  w.u8s({0x00, 0xBF}).u32(0).raw("TCSO").u8s({0x00, 0x04, 0x00, 0x00, 0x00, 0x00});
  w.name0(root).u8s({0x00, 0x00, 0x00}).u8(version).raw(body);
  Bytes out = w.take();
  const auto length = static_cast<std::uint32_t>(out.size() - 6);
  out[2] = static_cast<std::uint8_t>(length >> 24);
  out[3] = static_cast<std::uint8_t>(length >> 16);
  out[4] = static_cast<std::uint8_t>(length >> 8);
  out[5] = static_cast<std::uint8_t>(length);
  return out;
}

// Offset of the first body byte for a given root name.
inline std::size_t body_offset(std::string_view root = "save") { return 22 + root.size(); }

}  // namespace tb::test
