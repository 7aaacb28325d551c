// Numbers for the field names of one or more documents, equal numbers for
// equal texts.
//
// A long name can be shared by thousands of fields (AMF3 string references),
// and all of them view the same bytes, so a name is first looked up by where
// it lies: its text is hashed and compared once per place, never once per
// field.  The texts are viewed, not copied: the documents must outlive the
// numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tb::sol {

class NameNumbers {
 public:
  // The table of places starts small and doubles as it fills: saves share
  // names far more often than not.
  NameNumbers();

  // The number of a name's text, given a new number when the text is new.
  [[nodiscard]] std::uint32_t number(std::string_view name);
  // The number of a text already numbered; none otherwise.
  [[nodiscard]] std::optional<std::uint32_t> find(std::string_view text) const;

 private:
  struct PlaceSlot {
    const char* data = nullptr;  // null: a free slot
    std::uint32_t size = 0;      // a name is at most 32 MB
    std::uint32_t number = 0;
  };
  std::vector<PlaceSlot> places_;
  std::size_t used_ = 0;
  std::unordered_map<std::string_view, std::uint32_t> texts_;
};

// A 64-bit mix for keys of open-addressing tables.
[[nodiscard]] inline std::uint64_t mix_bits(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace tb::sol
