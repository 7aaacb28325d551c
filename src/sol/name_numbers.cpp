#include "sol/name_numbers.h"

namespace tb::sol {

NameNumbers::NameNumbers() : places_(1024) {}

std::uint32_t NameNumbers::number(std::string_view name) {
  // A null view has no place: it takes the place of this empty text.
  static constexpr char kNowhere[] = "";
  if (name.data() == nullptr) name = std::string_view(kNowhere, 0);
  // Kept at most half full, so that a probe always ends at a free slot.
  if (2 * (used_ + 1) > places_.size()) {
    std::vector<PlaceSlot> old(places_.size() * 2);
    old.swap(places_);
    used_ = 0;
    for (const PlaceSlot& slot : old) {
      if (slot.data != nullptr) (void)number(std::string_view(slot.data, slot.size));
    }
  }
  const std::size_t mask = places_.size() - 1;
  const auto place = reinterpret_cast<std::uintptr_t>(name.data());
  for (std::size_t s = mix_bits(place ^ (std::uint64_t{name.size()} << 40)) & mask;; s = (s + 1) & mask) {
    PlaceSlot& slot = places_[s];
    if (slot.data == nullptr) {
      const auto [it, fresh] = texts_.try_emplace(name, static_cast<std::uint32_t>(texts_.size()));
      slot = PlaceSlot{name.data(), static_cast<std::uint32_t>(name.size()), it->second};
      ++used_;
      return slot.number;
    }
    if (slot.data == name.data() && slot.size == name.size()) return slot.number;
  }
}

std::optional<std::uint32_t> NameNumbers::find(std::string_view text) const {
  const auto it = texts_.find(text);
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tb::sol
