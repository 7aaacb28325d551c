// Builds small .sol files byte by byte for the window tests and benchmarks.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "sol/document.h"

namespace tb::window::testing {

class SolBuilder {
 public:
  explicit SolBuilder(sol::AmfVersion version) : version_(version) {}

  sol::Bytes body;

  // ---- primitives ----
  SolBuilder& byte(std::uint8_t b) {
    body.push_back(b);
    return *this;
  }
  SolBuilder& u16(std::uint16_t v) { return byte(static_cast<std::uint8_t>(v >> 8)).byte(static_cast<std::uint8_t>(v)); }
  SolBuilder& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
  SolBuilder& raw(std::string_view s) {
    body.insert(body.end(), s.begin(), s.end());
    return *this;
  }
  SolBuilder& f64(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    return u32(static_cast<std::uint32_t>(bits >> 32)).u32(static_cast<std::uint32_t>(bits));
  }
  SolBuilder& u29(std::uint32_t v) {
    if (v < 0x80) return byte(static_cast<std::uint8_t>(v));
    if (v < 0x4000) return byte(static_cast<std::uint8_t>(0x80 | (v >> 7))).byte(v & 0x7F);
    if (v < 0x200000) {
      return byte(static_cast<std::uint8_t>(0x80 | (v >> 14)))
          .byte(static_cast<std::uint8_t>(0x80 | ((v >> 7) & 0x7F)))
          .byte(v & 0x7F);
    }
    return byte(static_cast<std::uint8_t>(0x80 | (v >> 22)))
        .byte(static_cast<std::uint8_t>(0x80 | ((v >> 15) & 0x7F)))
        .byte(static_cast<std::uint8_t>(0x80 | ((v >> 8) & 0x7F)))
        .byte(static_cast<std::uint8_t>(v));
  }

  // ---- names: a variable or member name in the save's encoding ----
  // AMF3 names are always written inline, so the string table grows with
  // every non-empty name.
  SolBuilder& name(std::string_view s) {
    if (version_ == sol::AmfVersion::Amf0) return u16(static_cast<std::uint16_t>(s.size())).raw(s);
    return u29(static_cast<std::uint32_t>(s.size() << 1 | 1)).raw(s);
  }
  SolBuilder& end_variable() { return byte(0x00); }

  // ---- AMF0 values ----
  SolBuilder& amf0_number(double d) { return byte(0x00).f64(d); }
  SolBuilder& amf0_bool(bool b) { return byte(0x01).byte(b ? 1 : 0); }
  SolBuilder& amf0_string(std::string_view s) { return byte(0x02).u16(static_cast<std::uint16_t>(s.size())).raw(s); }
  SolBuilder& amf0_object() { return byte(0x03); }
  SolBuilder& amf0_null() { return byte(0x05); }
  SolBuilder& amf0_object_end() { return u16(0).byte(0x09); }
  SolBuilder& amf0_strict_array(std::uint32_t count) { return byte(0x0A).u32(count); }

  // ---- AMF3 values ----
  SolBuilder& amf3_null() { return byte(0x01); }
  SolBuilder& amf3_bool(bool b) { return byte(b ? 0x03 : 0x02); }
  SolBuilder& amf3_int(std::uint32_t v) { return byte(0x04).u29(v & 0x1FFFFFFF); }
  SolBuilder& amf3_double(double d) { return byte(0x05).f64(d); }
  SolBuilder& amf3_string(std::string_view s) { return byte(0x06).name(s); }
  // An anonymous dynamic object: members follow as name() + value, then
  // amf3_object_end().
  SolBuilder& amf3_object() { return byte(0x0A).byte(0x0B).byte(0x01); }
  SolBuilder& amf3_object_end() { return byte(0x01); }
  // A dense array of count elements (no named part): the values follow.
  SolBuilder& amf3_array(std::uint32_t count) { return byte(0x09).u29(count << 1 | 1).byte(0x01); }
  SolBuilder& amf3_object_reference(std::uint32_t index) { return byte(0x0A).u29(index << 1); }

  // The whole file: header, root name, version and the body.
  [[nodiscard]] sol::Bytes file(std::string_view root) const {
    sol::Bytes out = {0x00, 0xBF, 0, 0, 0, 0, 'T', 'C', 'S', 'O', 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    out.push_back(static_cast<std::uint8_t>(root.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(root.size()));
    out.insert(out.end(), root.begin(), root.end());
    out.insert(out.end(), {0, 0, 0, static_cast<std::uint8_t>(version_)});
    out.insert(out.end(), body.begin(), body.end());
    const auto length = static_cast<std::uint32_t>(out.size() - 6);
    out[2] = static_cast<std::uint8_t>(length >> 24);
    out[3] = static_cast<std::uint8_t>(length >> 16);
    out[4] = static_cast<std::uint8_t>(length >> 8);
    out[5] = static_cast<std::uint8_t>(length);
    return out;
  }

 private:
  sol::AmfVersion version_;
};

}  // namespace tb::window::testing
