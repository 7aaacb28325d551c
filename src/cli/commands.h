// Pieces shared by the commands of tallowbrook-cli.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_errors.h"
#include "fileio/file_io.h"
#include "fileio/file_system.h"
#include "sol/document.h"
#include "sol/field_path.h"
#include "sol/edit_session.h"
#include "sol/field_text.h"

namespace tb::cli {

// Exit codes.  A command's failure is kExitFailure, except in diff and find,
// whose 1 is an answer ("the saves differ", "nothing matches"), as in
// diff(1) and grep(1): there every failure is 2.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What an argument holds.  A file name may be any bytes the system allows
// (POSIX names need not be UTF-8); every other argument is UTF-8 text.
enum class ArgRole : std::uint8_t { Text, File, Number };

struct OptionSpec {
  enum class Value : std::uint8_t {
    None,      // a flag
    Required,  // "-o OUT", "--type=KIND"
    Optional,  // only as "--backup=numbered"; alone it is a flag
  };
  std::string_view name;
  Value value = Value::None;
  ArgRole role = ArgRole::Text;
};

struct Invocation;

// One command of the table from which parsing, refusals, --help and the
// usage text all come.
struct Command {
  std::string_view name;
  std::string_view synopsis;               // after "tallowbrook-cli "
  std::span<const std::string_view> notes;  // lines of --help after the synopsis
  std::string_view shape;                  // the problem when the positionals do not fit
  std::span<const OptionSpec> options;
  std::span<const ArgRole> positionals;
  bool optional_last = false;  // the last positional may be left out
  int failure_exit = kExitFailure;
  int (*handler)(Invocation&) = nullptr;
};

// One run of a command: its arguments as parsed, and the streams.
struct Invocation {
  const Command& command;
  std::vector<std::string> positionals;
  std::map<std::string, std::string, std::less<>> options;  // name → value ("" for a flag)
  std::istream& in;
  std::ostream& out;
  std::ostream& err;

  [[nodiscard]] bool has(std::string_view option) const { return options.contains(option); }
  [[nodiscard]] const std::string* value(std::string_view option) const {
    const auto it = options.find(option);
    return it == options.end() ? nullptr : &it->second;
  }
  // Prints the problem and the command's usage on standard error; kExitUsage.
  int usage_error(const UsageError& problem) const;
  int usage_error(UsageKind kind, std::string detail = {}) const;
  // Prints one diagnostic line on standard error; the command's failure exit.
  int fail(std::string_view message) const;
  // The same for a problem of the file argument `file`: "save.sol：message".
  int fail_in(std::string_view file, std::string_view message) const;
};

// Why standard output failed: "无法写入标准输出" and the system's description.
[[nodiscard]] std::string output_failure(std::ostream& out);

// ---- Saves and files

// The name standard input goes by, as FILE or EDITS.
inline constexpr std::string_view kStandardStream = "-";

// A file argument as a native path (the bytes as given on POSIX).
[[nodiscard]] std::filesystem::path native_path(const std::string& argument);
// A file argument as diagnostics name it: "标准输入" for "-", otherwise the
// name as text (bytes that are not UTF-8 shown as U+FFFD) made safe for a terminal.
[[nodiscard]] std::string shown_name(std::string_view argument);

// A save read and decoded; the failure keeps the kind of what went wrong and
// its message names the file ("save.sol：…").
[[nodiscard]] std::expected<sol::SolDocument, sol::SolError> load_document(const std::string& file, std::istream& in);
// The message of a failed load without the file's name, as check --json reports it.
[[nodiscard]] std::expected<sol::SolDocument, sol::SolError> load_save(const std::string& file, std::istream& in);
// load_document into an edit session that keeps no undo steps; the error
// keeps its kind and names the file.
[[nodiscard]] std::expected<sol::EditSession, sol::SolError> load_session(const std::string& file, std::istream& in);

// A path that several fields match, in the command line's words.
inline constexpr std::string_view kAmbiguousPathMessage =
    "路径匹配多个同名字段；请在名称后加 [#N] 指定第几个，例如 a[#2].gold";

// The field a path names: found as the window finds it, or the one field
// whose path is exactly this text, though a name on the way is shared.
[[nodiscard]] std::optional<sol::NodeIndex> find_field(const sol::SolDocument& doc, std::string_view text);

// Why an add at this path text was refused, in the command line's words: a
// shared name on the way asks for "[#N]", and a shared name as the new
// field's own is a field that is already there.
[[nodiscard]] sol::SolError add_refusal(const sol::SolDocument& doc, std::string_view text, const sol::SolError& error);

// Why a path text finds no node: the parser's or the lookup's error, or
// NoSuchField; a path that several fields match is AmbiguousPath with the
// command line's text.
[[nodiscard]] sol::SolError explain_missing(const sol::SolDocument& doc, std::string_view text);
// The same from a lookup that did not find a node.
[[nodiscard]] sol::SolError missing_reason(const sol::ChildLookup& lookup, std::string_view text);

// A kind by its English name or its display name, the English name in any
// ASCII case ("Number", "number", "数字").
[[nodiscard]] std::optional<sol::ValueKind> parse_kind(std::string_view text);
// The English names of the kinds a value can be written as, for messages.
[[nodiscard]] std::string kind_list();

// Text from a save made safe for a terminal (control characters escaped).
void append_terminal_text(std::string& out, std::string_view text, bool keep_line_breaks);
// Whether text holds a character append_terminal_text escapes (a control
// character, a line or paragraph separator, a bidirectional control).
[[nodiscard]] bool needs_terminal_escape(std::string_view text);
// A field path made safe for a terminal in a form that get accepts again:
// as formatted, or with a name that holds a control character quoted and
// the character written as a JSON escape.
void append_terminal_path(std::string& out, std::string_view path);

// One field as dump prints it (the row itself is shared with the window).
using sol::append_json_field;
using sol::append_json_value_members;
using sol::field_text;
using sol::FieldText;
using sol::value_is_cut;
void write_row(std::ostream& out, bool json, const FieldText& field);
// The text row's columns: path, type and value, separated by tabs.
void append_text_columns(std::string& out, const FieldText& field);
// The value column: the value text, and a reference's arrow and target.
void append_shown_value(std::string& out, const FieldText& field, bool keep_line_breaks);

// The largest file apply reads as EDITS, and the largest OUT --backup keeps.
inline constexpr std::uint64_t kMaxInputFileSize = std::uint64_t{256} << 20;

enum class InputProblem { Unreadable, TooLarge };
// The whole of a regular file or a pipe, or of `in` when name is "-":
// anything else (a folder, a device) and anything longer than `limit` bytes
// is refused.  Read errors are values, never exceptions.
[[nodiscard]] std::expected<std::string, InputProblem> read_input(const std::string& name, std::istream& in,
                                                                  std::uint64_t limit);
[[nodiscard]] std::expected<std::string, InputProblem> read_regular_file(const std::filesystem::path& path,
                                                                         std::uint64_t limit);

// FOLDER of scan as the walk takes it (a full path, a link followed), or why
// it cannot be walked.
[[nodiscard]] std::expected<fileio::NativeString, FolderError> folder_root(const fileio::FileSystem& fs,
                                                                          const std::string& argument);

// ---- Writing OUT

enum class BackupMode : std::uint8_t { None, Simple, Numbered };

// How the edit commands write: the -o, --overwrite and --backup options.
struct OutputRequest {
  std::string name;  // OUT as given; "-" is standard output
  bool overwrite = false;  // a read-only OUT, or another user's, is replaced
  BackupMode backup = BackupMode::None;
  // OUT as it was before the command read anything: when it is another
  // file just before the new one would replace it, another program wrote it
  // meanwhile, and nothing is written.
  fileio::FileSnapshot seen;
};

// The output options of an invocation, with OUT as it is now (call it
// before reading the input); the problem is a usage error.
[[nodiscard]] std::expected<OutputRequest, UsageError> output_request(const Invocation& call);

// Writes the new save to OUT: atomically (a temporary file beside the file
// OUT is or links to, flushed, then renamed over it), or to standard output
// for "-" (flushed: the write succeeds only once every byte went out).  OUT
// must be a regular file or a link to one, and unless overwrite one the
// caller may write and owns.  A backup is written only together with a new
// OUT, and only when OUT's bytes change; its name is replaced, never
// followed.  When OUT is no longer the file `seen` took, nothing is written.
// The error says why, by kind and in its message.
[[nodiscard]] std::expected<void, OutputError> write_output(const OutputRequest& request,
                                                            std::span<const std::uint8_t> bytes, std::ostream& out);


// ---- The commands

int cmd_check(Invocation& call);
int cmd_dump(Invocation& call);
int cmd_get(Invocation& call);
int cmd_find(Invocation& call);
int cmd_diff(Invocation& call);
int cmd_set(Invocation& call);
int cmd_add(Invocation& call);
int cmd_delete(Invocation& call);
int cmd_apply(Invocation& call);
int cmd_scan(Invocation& call);

}  // namespace tb::cli
