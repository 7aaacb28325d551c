#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "fileio/content_hash.h"

namespace tb::fileio {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Published XXH64 values (seed 0): below one 32-byte stripe, and above it.
TEST(ContentHash, GivesTheXxh64OfTheBytes) {
  EXPECT_EQ(content_hash(bytes_of("")), 0xEF46DB3751D8E999ULL);
  EXPECT_EQ(content_hash(bytes_of("a")), 0xD24EC4F1A98C6E5BULL);
  EXPECT_EQ(content_hash(bytes_of("abc")), 0x44BC2CF5AD770999ULL);
  EXPECT_EQ(content_hash(bytes_of("Nobody inspects the spammish repetition")), 0xFBCEA83C8A378BF1ULL);
}

TEST(ContentHash, PiecesOfAnySizeHashAsTheWhole) {
  std::vector<std::uint8_t> data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  const std::uint64_t whole = content_hash(data);
  for (std::size_t piece : {1u, 3u, 8u, 31u, 32u, 33u, 64u, 299u}) {
    ContentHasher hasher;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      hasher.update(std::span(data).subspan(at, std::min(piece, data.size() - at)));
    }
    EXPECT_EQ(hasher.finish(), whole) << piece;
  }
  // One changed byte anywhere changes the hash.
  for (std::size_t at : {0u, 31u, 32u, 290u, 299u}) {
    std::vector<std::uint8_t> other = data;
    other[at] ^= 1;
    EXPECT_NE(content_hash(other), whole) << at;
  }
}

}  // namespace
}  // namespace tb::fileio
