// Value text: what the editor shows for a node, and typed text parsed back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sol/document.h"
#include "sol/encoder.h"
#include "sol/error.h"

namespace tb::sol {

inline constexpr std::uint64_t kDetailTextLimit = 65'536;
inline constexpr std::uint64_t kListTextLimit = 96;

// Never fails.  limit counts code points for text and bytes for byte arrays.
[[nodiscard]] std::string value_text(const SolDocument& doc, NodeIndex node, std::uint64_t limit);

// Shortest round-trip digits in positional notation ("Infinity", "-0", ...).
[[nodiscard]] std::string format_double(double v);

// The first `limit` code points and "…" when the text is longer; limit 0 keeps it.
[[nodiscard]] std::string cut_text(std::string_view text, std::uint64_t limit);

// `selector` chooses the integer range: Int32, UInt32 or (anything else) the
// signed 29-bit range.
[[nodiscard]] Result<NewPayload> parse_value_text(ValueKind kind, std::string_view text, ScalarEncoding selector);

[[nodiscard]] std::string normalize_line_breaks(std::string_view text);

}  // namespace tb::sol
