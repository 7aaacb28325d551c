// The records of `apply`: one flat JSON object per line (RFC 8259), whose
// members are strings, numbers, booleans or null.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tb::cli {

struct JsonScalar {
  enum class Type { String, Number, Boolean, Null };
  Type type = Type::Null;
  std::string text;  // the decoded string, the number as written, "true" or "false"
};
using JsonRecord = std::vector<std::pair<std::string, JsonScalar>>;

// Parses one line (surrounding white space allowed); the error says what is
// wrong, in the program's language.  Duplicate member names are refused, and
// so is a record with more than max_members members, as soon as the first one
// too many is met (the duplicate check compares each name with the earlier ones).
[[nodiscard]] std::expected<JsonRecord, std::string> parse_json_record(std::string_view line,
                                                                     std::size_t max_members);

}  // namespace tb::cli
