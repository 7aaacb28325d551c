// The validators behind is_valid_utf8, one per instruction set.  They are
// exposed so that tests and benchmarks can hold every one this CPU can run
// against a reference, not only the widest one the dispatcher picks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tb::text::detail {

using Utf8Validator = bool (*)(const std::uint8_t* data, std::size_t size);

struct Utf8Kernel {
  const char* name;
  Utf8Validator validate;
};

// Byte at a time after a word-wide ASCII skip; the reference behaviour.
[[nodiscard]] bool is_valid_utf8_scalar(const std::uint8_t* data, std::size_t size);

// Every validator this CPU can run, the scalar one first and the fastest last.
[[nodiscard]] std::span<const Utf8Kernel> utf8_kernels();

}  // namespace tb::text::detail
