// SolError: the final Chinese message text of a failed operation.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace tb::sol {

struct SolError {
  std::string message;

  SolError() = default;
  explicit SolError(std::string text) : message(std::move(text)) {}

  // A reading error: the message followed by "（位置 0x" + the position in
  // upper-case hexadecimal without leading zeros + "）".
  [[nodiscard]] static SolError at(std::string_view text, std::uint64_t position);

  friend bool operator==(const SolError&, const SolError&) = default;
};

template <typename T>
using Result = std::expected<T, SolError>;

[[nodiscard]] inline std::unexpected<SolError> fail(std::string text) {
  return std::unexpected(SolError(std::move(text)));
}

}  // namespace tb::sol

// Returns the error of a failed Result held in a variable.
#define TB_RETURN_IF_ERROR(result) \
  if (!(result)) return std::unexpected(std::move((result).error()))
