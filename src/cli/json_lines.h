// The records of `apply`: one flat JSON object per line (RFC 8259), whose
// members are strings, numbers, booleans, null or arrays of strings.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_errors.h"

namespace tb::cli {

struct JsonScalar {
  enum class Type { String, Number, Boolean, Null, Strings };
  Type type = Type::Null;
  std::string text;  // the decoded string, the number as written, "true" or "false"
  std::vector<std::string> items;  // Strings: the decoded strings
};
using JsonRecord = std::vector<std::pair<std::string, JsonScalar>>;

// Parses one line (surrounding white space allowed); the error's kind says
// what is wrong and its position where, its message says both in the
// program's language.  Duplicate member names are refused, and
// so is a record with more than max_members members, as soon as the first one
// too many is met (the duplicate check compares each name with the earlier ones).
[[nodiscard]] std::expected<JsonRecord, JsonLineError> parse_json_record(std::string_view line,
                                                                       std::size_t max_members);

}  // namespace tb::cli
