/*
 * Computes a 64-bit hash over bytes that may arrive in pieces. update feeds full 32-byte stripes
 * into four running lanes and holds the remainder back in pending_, so where the input is cut has
 * no effect on the result. finish folds the lanes together, mixes in the held bytes and the total
 * length, and scrambles the bits; content_hash does all of this for one buffer.
 */
#include "fileio/content_hash.h"

#include <bit>
#include <cstring>

namespace tb::fileio {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// The hash reads its input as little-endian words on every machine.
std::uint64_t read64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::uint64_t read32(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
         static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24;
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kPrime2;
  acc = std::rotl(acc, 31);
  return acc * kPrime1;
}

std::uint64_t merge_round(std::uint64_t acc, std::uint64_t lane) {
  acc ^= round(0, lane);
  return acc * kPrime1 + kPrime4;
}

void consume_stripe(std::array<std::uint64_t, 4>& lanes, const std::uint8_t* p) {
  for (std::size_t i = 0; i < 4; ++i) lanes[i] = round(lanes[i], read64(p + 8 * i));
}

}  // namespace

// The seed is 0, so the lanes start from the primes alone; the last one wraps, as unsigned
// arithmetic may.
ContentHasher::ContentHasher() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void ContentHasher::update(std::span<const std::uint8_t> bytes) {
  total_ += bytes.size();
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  if (pending_size_ > 0) {
    // With 20 bytes held and 20 arriving, 12 complete the stripe and the other 8 are held.
    const std::size_t take = std::min<std::size_t>(left, 32 - pending_size_);
    std::memcpy(pending_.data() + pending_size_, p, take);
    pending_size_ += static_cast<std::uint32_t>(take);
    p += take;
    left -= take;
    if (pending_size_ < 32) return;
    consume_stripe(lanes_, pending_.data());
    pending_size_ = 0;
  }
  for (; left >= 32; p += 32, left -= 32) consume_stripe(lanes_, p);
  if (left > 0) std::memcpy(pending_.data(), p, left);
  pending_size_ = static_cast<std::uint32_t>(left);
}

// Changes no member, so a hash may be taken midway and more bytes added afterwards.
std::uint64_t ContentHasher::finish() const {
  std::uint64_t h = 0;
  if (total_ >= 32) {
    h = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) + std::rotl(lanes_[2], 12) + std::rotl(lanes_[3], 18);
    for (std::uint64_t lane : lanes_) h = merge_round(h, lane);
  } else {
    h = kPrime5;
  }
  h += total_;
  const std::uint8_t* p = pending_.data();
  // Of 45 bytes in all, 13 are held here: one 8-byte word, one 4-byte word and one single byte.
  std::size_t left = pending_size_;
  for (; left >= 8; p += 8, left -= 8) h = std::rotl(h ^ round(0, read64(p)), 27) * kPrime1 + kPrime4;
  if (left >= 4) {
    h = std::rotl(h ^ read32(p) * kPrime1, 23) * kPrime2 + kPrime3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; ++p, --left) h = std::rotl(h ^ *p * kPrime5, 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) {
  ContentHasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace tb::fileio
