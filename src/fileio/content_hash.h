// A 64-bit hash of a file's bytes, for telling whether a file still holds
// what the editor read or wrote.  The algorithm is XXH64 with seed 0: fast
// (a 32 MB save hashes in a few milliseconds) and well mixed, so two saves
// that differ anywhere get different hashes for all practical purposes.  It
// is no protection against anyone forging a collision, and needs none.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tb::fileio {

// Takes the bytes in pieces of any size; the result is that of the whole.
class ContentHasher {
 public:
  ContentHasher();
  void update(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::uint64_t finish() const;

 private:
  std::array<std::uint64_t, 4> lanes_;
  std::array<std::uint8_t, 32> pending_{};
  std::uint32_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

[[nodiscard]] std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

}  // namespace tb::fileio
