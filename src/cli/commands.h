// Pieces shared by the commands of tallowbrook-cli.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sol/document.h"

namespace tb::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoDecode = 1;  // the save does not decode, or the request was refused
inline constexpr int kExitUsage = 2;     // usage or file-system errors

struct OptionSpec {
  std::string_view name;
  bool takes_value = false;
};

struct ParsedArgs {
  std::vector<std::string> positionals;
  std::set<std::string, std::less<>> flags;
  std::map<std::string, std::string, std::less<>> values;
};

[[nodiscard]] std::optional<ParsedArgs> parse_command_args(std::span<const std::string> args,
                                                           std::span<const OptionSpec> specs, std::string& problem);
int usage_error(std::ostream& err, std::string_view problem);

struct LoadFailure {
  std::string message;
  bool is_file_system = false;  // unreadable file (exit 2) rather than a save that does not decode (exit 1)
};
[[nodiscard]] std::expected<sol::SolDocument, LoadFailure> load_document(const std::string& file);
// Prints the failure as check does and returns the exit code.
int report_load_failure(const LoadFailure& failure, bool json, std::ostream& out);

// A UTF-8 argument as a native path.
[[nodiscard]] std::filesystem::path native_path(const std::string& utf8);

// Why a path text finds no node (the parser's or the lookup's message).
[[nodiscard]] std::string explain_missing(const sol::SolDocument& doc, std::string_view text);

int cmd_set(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_add(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_delete(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tb::cli
