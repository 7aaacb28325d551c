// Building .sol fixtures byte by byte in tests.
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

// A fluent writer of big-endian AMF primitives.
class ByteWriter {
 public:
  ByteWriter& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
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

  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] const Bytes& bytes() const { return bytes_; }
  [[nodiscard]] Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// A complete save: header with a correct length field, then the body.
inline Bytes sol_file(std::uint8_t version, const Bytes& body, std::string_view root = "save") {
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
