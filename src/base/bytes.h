// The bytes of a save and the largest save this program reads or writes.
#pragma once

#include <cstdint>
#include <vector>

namespace tb::base {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kMaxSaveSize = 33'554'432;  // 0x2000000, 32 MB

}  // namespace tb::base
