// Vector UTF-8 validation after Keiser and Lemire, "Validating UTF-8 In Less
// Than One Instruction Per Byte" (2021).
//
// Every error of strict UTF-8 shows in a pair of adjacent bytes, except a
// missing third or fourth byte.  For each byte, three 16-entry tables are
// looked up with the high nibble of the byte before, the low nibble of the
// byte before and the high nibble of the byte itself; each entry is a set of
// error classes that nibble is compatible with, so the AND of the three is
// the set of classes the pair actually shows.  The one pair that is an error
// only in context, two continuation bytes, is cleared again where the byte
// two or three back is a three- or four-byte lead, and such a lead followed
// by anything but continuations is flagged there too.
//
// A block reads the three bytes before it, so each block is loaded at four
// offsets instead of shuffling them in from the previous register: shuffles
// compete for one execution port with the table lookups, loads do not.  The
// last partial block is copied into a buffer padded with spaces: a sequence
// cut off by the end of the text then meets an ASCII byte and fails like any
// other truncated sequence.
//
// Long texts come from memory, not cache, and the hardware prefetchers alone
// leave the loop waiting for it (a 32 MB text validated at a third of the
// in-cache speed on the development machine), so the loops prefetch a fixed
// distance ahead.  Prefetches never fault, so running past the end is fine.

#include "text/utf8_simd.h"

#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TB_UTF8_X86 1
#include <immintrin.h>
#endif

namespace tb::text::detail {

#if TB_UTF8_X86
namespace {

// Error classes, one bit each.  A pair of bytes is an error when a bit is set
// in all three lookups.
constexpr std::uint8_t kTooShort = 1 << 0;   // lead, then ASCII or another lead
constexpr std::uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0..C1 80..BF
// F0 80..8F (overlong four-byte form) and F5..FF 80..8F (too large) share a
// bit: both are 1111____ 1000____ and only the low nibble tells them apart.
constexpr std::uint8_t kOverlong4OrTooLarge1000 = 1 << 6;
constexpr std::uint8_t kTwoContinuations = 1 << 7;  // valid only inside a sequence

// Classes decided by the high nibble of the first byte alone.
constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kTwoContinuations;

alignas(16) constexpr std::uint8_t kFirstHigh[16] = {
    // 0___ ASCII
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    // 10__ continuation
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    // 1100 two-byte lead C0..CF
    kTooShort | kOverlong2,
    // 1101 two-byte lead D0..DF
    kTooShort,
    // 1110 three-byte lead
    kTooShort | kOverlong3 | kSurrogate,
    // 1111 four-byte lead or never valid
    kTooShort | kTooLarge | kOverlong4OrTooLarge1000,
};

alignas(16) constexpr std::uint8_t kFirstLow[16] = {
    // ____0000: C0, E0, F0
    kAnyLow | kOverlong3 | kOverlong2 | kOverlong4OrTooLarge1000,
    // ____0001: C1
    kAnyLow | kOverlong2,
    kAnyLow,
    kAnyLow,
    // ____0100: F4
    kAnyLow | kTooLarge,
    // ____0101 and above: F5..FF
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    // ____1101: ED
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000 | kSurrogate,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
    kAnyLow | kTooLarge | kOverlong4OrTooLarge1000,
};

constexpr std::uint8_t kAnyContinuation = kTooLong | kOverlong2 | kTwoContinuations;

alignas(16) constexpr std::uint8_t kSecondHigh[16] = {
    // 0___ ASCII
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    // 1000: 80..8F
    kAnyContinuation | kOverlong3 | kOverlong4OrTooLarge1000,
    // 1001: 90..9F
    kAnyContinuation | kOverlong3 | kTooLarge,
    // 101_: A0..BF
    kAnyContinuation | kSurrogate | kTooLarge,
    kAnyContinuation | kSurrogate | kTooLarge,
    // 11__ lead
    kTooShort, kTooShort, kTooShort, kTooShort,
};

// The spaces that stand in for the bytes before the text and after its end.
constexpr std::uint8_t kPad = 0x20;

constexpr std::size_t kPrefetchDistance = 2048;

// The address to prefetch, as an integer: a pointer that far ahead may lie
// past the end of the text, where pointer arithmetic is undefined.
inline const char* ahead(const std::uint8_t* p) {
  return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + kPrefetchDistance);
}

// ---------------------------------------------------------------- SSSE3

#define TB_SSSE3 __attribute__((target("ssse3"), always_inline)) inline

struct Sse {
  __m128i first_high;
  __m128i first_low;
  __m128i second_high;
  __m128i nibble;
  __m128i third_lead;  // subtracted with saturation: >= 0x80 left only for E0..FF
  __m128i fourth_lead;
  __m128i high_bit;
  __m128i incomplete_max;  // the largest last three bytes of a complete block
};

TB_SSSE3 __m128i sse_load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

TB_SSSE3 Sse sse_constants() {
  return Sse{sse_load(kFirstHigh),
             sse_load(kFirstLow),
             sse_load(kSecondHigh),
             _mm_set1_epi8(0x0F),
             _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)),
             _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)),
             _mm_set1_epi8(static_cast<char>(0x80)),
             _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                           static_cast<char>(0xDF), static_cast<char>(0xBF))};
}

// Errors in the 16 bytes at p; p[-3] to p[-1] must be readable.
TB_SSSE3 __m128i sse_block_errors(const Sse& k, const std::uint8_t* p, __m128i input) {
  const __m128i prev1 = sse_load(p - 1);
  const __m128i prev2 = sse_load(p - 2);
  const __m128i prev3 = sse_load(p - 3);
  const __m128i first_high =
      _mm_shuffle_epi8(k.first_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), k.nibble));
  const __m128i first_low = _mm_shuffle_epi8(k.first_low, _mm_and_si128(prev1, k.nibble));
  const __m128i second_high =
      _mm_shuffle_epi8(k.second_high, _mm_and_si128(_mm_srli_epi16(input, 4), k.nibble));
  const __m128i pairs = _mm_and_si128(_mm_and_si128(first_high, first_low), second_high);
  const __m128i must_continue =
      _mm_and_si128(_mm_or_si128(_mm_subs_epu8(prev2, k.third_lead), _mm_subs_epu8(prev3, k.fourth_lead)),
                    k.high_bit);
  return _mm_xor_si128(must_continue, pairs);
}

__attribute__((target("ssse3"))) bool is_valid_utf8_ssse3(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kBlock = 16;
  const Sse k = sse_constants();
  __m128i error = _mm_setzero_si128();
  std::size_t i = 0;
  if (size >= kBlock) {
    std::uint8_t head[3 + kBlock];
    std::memset(head, kPad, 3);
    std::memcpy(head + 3, data, kBlock);
    error = sse_block_errors(k, head + 3, sse_load(head + 3));
    for (i = kBlock; i + kBlock <= size; i += kBlock) {
      const std::uint8_t* p = data + i;
      _mm_prefetch(ahead(p), _MM_HINT_T0);
      const __m128i input = sse_load(p);
      if (_mm_movemask_epi8(input) == 0) {
        // Only a sequence left open by the block before can fail here.
        error = _mm_or_si128(error, _mm_subs_epu8(sse_load(p - kBlock), k.incomplete_max));
        continue;
      }
      error = _mm_or_si128(error, sse_block_errors(k, p, input));
    }
  }
  std::uint8_t tail[3 + kBlock];
  std::memset(tail, kPad, sizeof tail);
  if (i > 0) std::memcpy(tail, data + i - 3, 3);
  if (size > i) std::memcpy(tail + 3, data + i, size - i);
  error = _mm_or_si128(error, sse_block_errors(k, tail + 3, sse_load(tail + 3)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

// ----------------------------------------------------------------- AVX2

#define TB_AVX2 __attribute__((target("avx2"), always_inline)) inline

struct Avx {
  __m256i first_high;
  __m256i first_low;
  __m256i second_high;
  __m256i nibble;
  __m256i third_lead;
  __m256i fourth_lead;
  __m256i high_bit;
  __m256i incomplete_max;
};

TB_AVX2 __m256i avx_load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

TB_AVX2 __m256i avx_table(const std::uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

TB_AVX2 Avx avx_constants() {
  return Avx{avx_table(kFirstHigh),
             avx_table(kFirstLow),
             avx_table(kSecondHigh),
             _mm256_set1_epi8(0x0F),
             _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)),
             _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)),
             _mm256_set1_epi8(static_cast<char>(0x80)),
             _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xEF),
                              static_cast<char>(0xDF), static_cast<char>(0xBF))};
}

// Errors in the 32 bytes at p; p[-3] to p[-1] must be readable.
TB_AVX2 __m256i avx_block_errors(const Avx& k, const std::uint8_t* p, __m256i input) {
  const __m256i prev1 = avx_load(p - 1);
  const __m256i prev2 = avx_load(p - 2);
  const __m256i prev3 = avx_load(p - 3);
  const __m256i first_high =
      _mm256_shuffle_epi8(k.first_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), k.nibble));
  const __m256i first_low = _mm256_shuffle_epi8(k.first_low, _mm256_and_si256(prev1, k.nibble));
  const __m256i second_high =
      _mm256_shuffle_epi8(k.second_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), k.nibble));
  const __m256i pairs = _mm256_and_si256(_mm256_and_si256(first_high, first_low), second_high);
  const __m256i must_continue = _mm256_and_si256(
      _mm256_or_si256(_mm256_subs_epu8(prev2, k.third_lead), _mm256_subs_epu8(prev3, k.fourth_lead)),
      k.high_bit);
  return _mm256_xor_si256(must_continue, pairs);
}

__attribute__((target("avx2"))) bool is_valid_utf8_avx2(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kBlock = 32;
  const Avx k = avx_constants();
  __m256i error = _mm256_setzero_si256();
  std::size_t i = 0;
  if (size >= kBlock) {
    std::uint8_t head[3 + kBlock];
    std::memset(head, kPad, 3);
    std::memcpy(head + 3, data, kBlock);
    error = avx_block_errors(k, head + 3, avx_load(head + 3));
    for (i = kBlock; i + kBlock <= size; i += kBlock) {
      const std::uint8_t* p = data + i;
      _mm_prefetch(ahead(p), _MM_HINT_T0);
      const __m256i input = avx_load(p);
      if (_mm256_movemask_epi8(input) == 0) {
        // Only a sequence left open by the block before can fail here.
        error = _mm256_or_si256(error, _mm256_subs_epu8(avx_load(p - kBlock), k.incomplete_max));
        continue;
      }
      error = _mm256_or_si256(error, avx_block_errors(k, p, input));
    }
  }
  std::uint8_t tail[3 + kBlock];
  std::memset(tail, kPad, sizeof tail);
  if (i > 0) std::memcpy(tail, data + i - 3, 3);
  if (size > i) std::memcpy(tail + 3, data + i, size - i);
  error = _mm256_or_si256(error, avx_block_errors(k, tail + 3, avx_load(tail + 3)));
  return _mm256_testz_si256(error, error) != 0;
}

#undef TB_SSSE3
#undef TB_AVX2

}  // namespace
#endif  // TB_UTF8_X86

std::span<const Utf8Kernel> utf8_kernels() {
  static const std::vector<Utf8Kernel> kernels = [] {
    std::vector<Utf8Kernel> out{{"scalar", &is_valid_utf8_scalar}};
#if TB_UTF8_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) out.push_back({"ssse3", &is_valid_utf8_ssse3});
    if (__builtin_cpu_supports("avx2")) out.push_back({"avx2", &is_valid_utf8_avx2});
#endif
    return out;
  }();
  return kernels;
}

}  // namespace tb::text::detail
