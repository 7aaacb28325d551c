// Pieces shared by the commands of tallowbrook-cli.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <istream>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sol/document.h"
#include "sol/field_text.h"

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

// A kind by its English name ("Number") or its display name ("数字").
[[nodiscard]] std::optional<sol::ValueKind> parse_kind(std::string_view text);
// The English names of the kinds a value can be written as, for messages.
[[nodiscard]] std::string kind_list();

// Text from a save made safe for a terminal (control characters escaped).
void append_terminal_text(std::string& out, std::string_view text, bool keep_line_breaks);

// One field as dump prints it (the row itself is shared with the window).
using sol::append_json_field;
using sol::append_json_value_members;
using sol::field_text;
using sol::FieldText;
using sol::value_is_cut;
void write_row(std::ostream& out, bool json, const FieldText& field);
// The text row's columns: path, type and value, separated by tabs.
void append_text_columns(std::string& out, const FieldText& field);

// The largest file apply reads as EDITS, and the largest OUT --backup keeps.
inline constexpr std::uint64_t kMaxInputFileSize = std::uint64_t{256} << 20;

enum class InputProblem { Unreadable, TooLarge };
// The whole of a regular file, or of `in` when name is "-": anything else
// (a folder, a device, a pipe by name) and anything longer than `limit`
// bytes is refused.  Read errors are values, never exceptions.
[[nodiscard]] std::expected<std::string, InputProblem> read_input(const std::string& name, std::istream& in,
                                                                  std::uint64_t limit);
[[nodiscard]] std::expected<std::string, InputProblem> read_regular_file(const std::filesystem::path& path,
                                                                         std::uint64_t limit);

// Writes OUT atomically; with `backup`, an existing OUT is first kept as
// OUT.bak (written atomically too).  Returns the error text on failure.
[[nodiscard]] std::expected<void, std::string> write_output(const std::string& out_path,
                                                            std::span<const std::uint8_t> bytes, bool backup);

// The start of the question when converting `node` to `kind` would drop its
// members and force was not given (the caller names the way to confirm).
[[nodiscard]] std::optional<std::string> conversion_needs_force(const sol::SolDocument& doc, sol::NodeIndex node,
                                                                sol::ValueKind kind, std::string_view value,
                                                                bool force);

int cmd_find(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_diff(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_apply(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
int cmd_set(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_add(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int cmd_delete(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace tb::cli
