// tallowbrook-cli: the table of commands, argument parsing, usage texts and
// the process's streams.
#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <span>
#include <streambuf>

#include "cli/commands.h"
#include "cli/version.h"
#include "fileio/file_io.h"
#include "text/utf8.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "text/utf16.h"
#endif

namespace tb::cli {

namespace {

using Value = OptionSpec::Value;

// ---- Notes of the help texts, shared by the commands they concern.

constexpr std::string_view kStdinNote = "FILE 为 \"-\" 时从标准输入读取存档。\n";
constexpr std::string_view kFindNote =
    "find：名称、路径或值文本包含 TEXT 的字段（不区分大小写，忽略首尾空白）。\n"
    "      退出码 0 表示找到，1 表示没有匹配的字段，2 表示出错。\n";
constexpr std::string_view kFindValueNote =
    "--equals VALUE：值等于 VALUE 的字段：数按数值比较（150 也找到 150.0 和文本 \"150\"，不找 1500），\n"
    "      true、false 找布尔值，其他文本找相同的文本（不区分大小写）。\n"
    "--between A B：值是 A 到 B 之间（含两端）的数的字段。\n"
    "--among RESULTS：只在 RESULTS（之前 find --json 的输出，\"-\" 表示标准输入）列出的字段中找，\n"
    "      按字段路径与其中记下的值比较：--increased（变大）、--decreased（变小）、--changed（变了）、\n"
    "      --unchanged（没变），或者只留下现在的值符合 --equals VALUE 或 --between A B 的字段；\n"
    "      已不存在的字段不再列出，个数写到标准错误。\n";
constexpr std::string_view kLimitNote = "--limit N：值最多显示 N 个字符（dump 默认 65536，get 默认完整显示；0 表示不截断）。\n";
constexpr std::string_view kDiffNote =
    "diff：按字段路径比较两个存档；- 只在 OLD 中，+ 只在 NEW 中，~ 类型或值不同；\n"
    "      引用按所指对象的字段路径比较。退出码 0 表示相同，1 表示有差异，2 表示出错。\n";
constexpr std::string_view kApplyNote =
    "apply：EDITS 是 JSON Lines 文件（\"-\" 表示标准输入），每行一个对象：\n"
    "      {\"op\":\"set\",\"path\":\"gold\",\"value\":\"100\",\"type\":\"Number\",\"force\":false}\n"
    "      {\"op\":\"add\",\"path\":\"items[2]\",\"value\":\"x\",\"type\":\"String\"}\n"
    "      {\"op\":\"delete\",\"path\":\"old\"}\n"
    "      没有 op 的行是 set；dump --json 的输出可以修改后直接使用。全部成功后才写入 OUT。\n"
    "      几个字段共用的路径：每个字段一行，按 dump 写出的顺序，一行也不能少。\n";
constexpr std::string_view kOutputNote =
    "-o OUT：写入 OUT（先写临时文件再替换；OUT 是链接时写入链接指向的文件）；-o - 写到标准输出。\n"
    "      读取之后 OUT 被其他程序改过时不写入；中断（Ctrl+C 等）时删除临时文件。\n"
    "--backup：OUT 的内容改变时，先把原内容保存为 OUT.bak（替换这个名字，从不写入链接）；\n"
    "      --backup=numbered 保存为 OUT.bak.1、OUT.bak.2…，从不覆盖已有的备份。\n"
    "--overwrite：OUT 是只读文件或属于其他用户时仍然写入。\n";
constexpr std::string_view kSetForceNote = "--force：确认会移除子项的类型转换。\n";
constexpr std::string_view kKindNote =
    "KIND：英文类型名（Number、Integer、Boolean、String、Date、Xml、ByteArray、Null、Undefined、\n"
    "      Object、Array，不区分大小写）或中文类型名（数字、…）。\n";
constexpr std::string_view kPathNote = "PATH 和 VALUE 可以以 \"-\" 开头；\"--\" 之后的参数都不是选项。\n";
constexpr std::string_view kPathOnlyNote = "PATH 可以以 \"-\" 开头；\"--\" 之后的参数都不是选项。\n";
constexpr std::string_view kScanNote =
    "scan：不带 FOLDER 时扫描本平台常见的 Flash 存档目录，带 FOLDER 时只扫描这个文件夹；\n"
    "      每行一个存档的完整路径，摘要写到标准错误；--json 每个存档输出一个对象。\n";
constexpr std::string_view kExitNote =
    "退出码：0 成功，1 失败，2 用法错误（diff 和 find 见上文）。\n";
// A command's own help: diff and find explain theirs in their notes.
constexpr std::string_view kCommandExitNote = "退出码：0 成功，1 失败，2 用法错误。\n";

// ---- The table.

constexpr OptionSpec kJson{"--json", Value::None};
constexpr OptionSpec kLimit{"--limit", Value::Required, ArgRole::Number};
constexpr OptionSpec kOut{"-o", Value::Required, ArgRole::File};
constexpr OptionSpec kType{"--type", Value::Required};
constexpr OptionSpec kForce{"--force", Value::None};
constexpr OptionSpec kOverwrite{"--overwrite", Value::None};
constexpr OptionSpec kBackup{"--backup", Value::Optional};

constexpr OptionSpec kJsonOnly[] = {kJson};
constexpr OptionSpec kFindOptions[] = {kJson,
                                       {"--equals", Value::Required},
                                       {"--between", Value::Required},
                                       {"--among", Value::Required, ArgRole::File},
                                       {"--increased", Value::None},
                                       {"--decreased", Value::None},
                                       {"--changed", Value::None},
                                       {"--unchanged", Value::None}};
constexpr OptionSpec kDumpOptions[] = {kJson, kLimit};
constexpr OptionSpec kSetOptions[] = {kOut, kType, kForce, kOverwrite, kBackup};
constexpr OptionSpec kAddOptions[] = {kOut, kType, kOverwrite, kBackup};
constexpr OptionSpec kWriteOptions[] = {kOut, kOverwrite, kBackup};

constexpr ArgRole kFileOnly[] = {ArgRole::File};
constexpr ArgRole kFileAndText[] = {ArgRole::File, ArgRole::Text};
constexpr ArgRole kTwoFiles[] = {ArgRole::File, ArgRole::File};
constexpr ArgRole kFileAndTwoTexts[] = {ArgRole::File, ArgRole::Text, ArgRole::Text};

constexpr std::string_view kCheckNotes[] = {kStdinNote};
constexpr std::string_view kDumpNotes[] = {kLimitNote, kStdinNote};
constexpr std::string_view kFindNotes[] = {kFindNote, kFindValueNote, kStdinNote};
constexpr std::string_view kDiffNotes[] = {kDiffNote, kStdinNote};
constexpr std::string_view kSetNotes[] = {kOutputNote, kSetForceNote, kKindNote, kPathNote, kStdinNote};
constexpr std::string_view kAddNotes[] = {kOutputNote, kKindNote, kPathNote, kStdinNote};
constexpr std::string_view kDeleteNotes[] = {kOutputNote, kPathOnlyNote, kStdinNote};
constexpr std::string_view kApplyNotes[] = {kApplyNote, kOutputNote, kKindNote, kStdinNote};
constexpr std::string_view kScanNotes[] = {kScanNote};

const Command kCommands[] = {
    {"check", "check FILE [--json]", kCheckNotes, "check 需要一个存档文件", kJsonOnly, kFileOnly, false, kExitFailure,
     cmd_check},
    {"dump", "dump FILE [--json] [--limit N]", kDumpNotes, "dump 需要一个存档文件", kDumpOptions, kFileOnly, false,
     kExitFailure, cmd_dump},
    {"get", "get FILE PATH [--json] [--limit N]", kDumpNotes, "get 需要存档文件和字段路径", kDumpOptions,
     kFileAndText, false, kExitFailure, cmd_get},
    {"find",
     "find FILE (TEXT | --equals VALUE | --between A B) [--among RESULTS] [--increased | --decreased | --changed | "
     "--unchanged] [--json]",
     kFindNotes, "find 需要存档文件和要找的文本", kFindOptions, kFileAndText, true, kExitUsage, cmd_find},
    {"diff", "diff OLD NEW [--json]", kDiffNotes, "diff 需要两个存档文件", kJsonOnly, kTwoFiles, false, kExitUsage,
     cmd_diff},
    {"set", "set FILE PATH VALUE [--type KIND] [--force] -o OUT [--overwrite] [--backup[=numbered]]", kSetNotes,
     "set 需要存档文件、字段路径和新值", kSetOptions, kFileAndTwoTexts, false, kExitFailure, cmd_set},
    {"add", "add FILE PATH VALUE --type KIND -o OUT [--overwrite] [--backup[=numbered]]", kAddNotes,
     "add 需要存档文件、字段路径和值", kAddOptions, kFileAndTwoTexts, false, kExitFailure, cmd_add},
    {"delete", "delete FILE PATH -o OUT [--overwrite] [--backup[=numbered]]", kDeleteNotes,
     "delete 需要存档文件和字段路径", kWriteOptions, kFileAndText, false, kExitFailure, cmd_delete},
    {"apply", "apply FILE EDITS -o OUT [--overwrite] [--backup[=numbered]]", kApplyNotes,
     "apply 需要存档文件和修改文件（- 表示标准输入）", kWriteOptions, kTwoFiles, false, kExitFailure, cmd_apply},
    {"scan", "scan [FOLDER] [--json]", kScanNotes, "scan 最多需要一个文件夹", kJsonOnly, kFileOnly, true, kExitFailure,
     cmd_scan},
};

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::string synopsis_line(const Command& command) {
  return "tallowbrook-cli " + std::string(command.synopsis);
}

// Every synopsis, then every note once, in the order the commands use them.
std::string full_usage() {
  std::string text = "用法：\n";
  for (const Command& command : kCommands) text += "  " + synopsis_line(command) + "\n";
  text += "  tallowbrook-cli --version\n";
  text += "  tallowbrook-cli COMMAND --help\n";
  std::vector<std::string_view> shown;
  for (const Command& command : kCommands) {
    for (std::string_view note : command.notes) {
      if (std::find(shown.begin(), shown.end(), note) != shown.end()) continue;
      shown.push_back(note);
      text += note;
    }
  }
  text += kExitNote;
  return text;
}

std::string command_help(const Command& command) {
  std::string text = "用法：" + synopsis_line(command) + "\n";
  for (std::string_view note : command.notes) text += note;
  if (command.failure_exit != kExitUsage) text += kCommandExitNote;
  return text;
}

// Splits arguments into positionals and the options the command accepts.
// An argument that starts with "--" is an option (unknown ones are refused
// by name), and so is a single-dash option the command declares ("-o");
// everything else is positional, including "-" and negative numbers; "--"
// ends the options.  "--name=value" gives a value in the same argument.
// "-h" asks for help only before the first positional or after the last
// one; in between it is a PATH, VALUE or TEXT.
std::expected<Invocation, UsageError> parse(const Command& command, std::span<const std::string> args,
                                             std::istream& in, std::ostream& out, std::ostream& err,
                                             bool& wants_help) {
  Invocation call{command, {}, {}, in, out, err};
  bool options_done = false;
  auto utf8_problem = [](ArgRole role, const std::string& text) {
    return role != ArgRole::File && !text::is_valid_utf8(text);
  };
  auto declared = [&](std::string_view name) -> const OptionSpec* {
    for (const OptionSpec& s : command.options) {
      if (s.name == name) return &s;
    }
    return nullptr;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_done || a == "-" || !a.starts_with('-')) {
      call.positionals.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "--help" ||
        (a == "-h" && (call.positionals.empty() || call.positionals.size() >= command.positionals.size()))) {
      wants_help = true;
      return call;
    }
    std::string_view name = a;
    std::optional<std::string> inline_value;
    if (a.starts_with("--")) {
      if (const std::size_t eq = a.find('='); eq != std::string::npos) {
        name = std::string_view(a).substr(0, eq);
        inline_value = a.substr(eq + 1);
      }
    }
    const OptionSpec* option = declared(name);
    if (option == nullptr) {
      if (!a.starts_with("--")) {
        // A declared single-dash option with its value joined on ("-oout.sol",
        // "-o=out.sol") would otherwise pass for text.
        for (const OptionSpec& s : command.options) {
          if (!s.name.starts_with("--") && a.starts_with(s.name)) {
            const std::string apart =
                std::string(s.name) + " " + shown_name(a.substr(s.name.size() + (a[s.name.size()] == '=' ? 1 : 0)));
            return std::unexpected(UsageError::of(UsageKind::JoinedValue, {s.name, apart}));
          }
        }
        // A single dash followed by anything else is text (a negative
        // number, a value that starts with "-").
        call.positionals.push_back(a);
        continue;
      }
      return std::unexpected(UsageError(UsageKind::UnknownOption, shown_name(name)));
    }
    if (call.options.contains(option->name)) {
      return std::unexpected(UsageError(UsageKind::RepeatedOption, std::string(option->name)));
    }
    std::string value;
    if (option->value == Value::None && inline_value) {
      return std::unexpected(UsageError(UsageKind::UnwantedValue, std::string(option->name)));
    }
    if (option->value == Value::Required) {
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return std::unexpected(UsageError(UsageKind::MissingValue, std::string(option->name)));
      }
    } else if (inline_value) {
      value = *inline_value;
    } else if (option->value == Value::Optional && i + 1 < args.size() &&
               (args[i + 1] == "numbered" || args[i + 1] == "simple")) {
      // "--backup numbered" would take "numbered" for a positional.
      return std::unexpected(UsageError::of(UsageKind::ValueNeedsEquals, {option->name, option->name, args[i + 1]}));
    }
    if (utf8_problem(option->role, value)) return std::unexpected(UsageError(UsageKind::BadUtf8Argument));
    call.options.emplace(std::string(option->name), std::move(value));
  }
  const std::size_t most = command.positionals.size();
  const std::size_t least = command.optional_last ? most - 1 : most;
  if (call.positionals.size() < least || call.positionals.size() > most) {
    return std::unexpected(UsageError(UsageKind::WrongArguments, std::string(command.shape)));
  }
  for (std::size_t k = 0; k < call.positionals.size(); ++k) {
    if (utf8_problem(command.positionals[k], call.positionals[k])) {
      return std::unexpected(UsageError(UsageKind::BadUtf8Argument));
    }
  }
  return call;
}

int command_usage_error(std::ostream& err, const Command& command, const UsageError& problem) {
  err << problem.message << "\n" << "用法：" << synopsis_line(command) << "\n"
      << "详细说明：tallowbrook-cli " << command.name << " --help\n";
  return kExitUsage;
}

// The problem, when there is one, then the usage of every command.
int full_usage_error(std::ostream& err, const UsageError* problem) {
  if (problem != nullptr) err << problem->message << "\n";
  err << full_usage();
  return kExitUsage;
}

// ---- Standard output as the process has it.

// A buffer over the process's standard output that keeps the system's error
// code of the first write that fails: the stream then reports failure, and
// the command says why.
class StandardOutputBuffer final : public std::streambuf {
 public:
  StandardOutputBuffer() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

  [[nodiscard]] std::optional<std::uint32_t> error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Large pieces (a save written with -o -) go out directly.
    if (n >= static_cast<std::streamsize>(buffer_.size())) {
      if (!drain()) return 0;
      return write({s, static_cast<std::size_t>(n)}) ? n : 0;
    }
    return std::streambuf::xsputn(s, n);
  }

 private:
  bool drain() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return n == 0 || write({buffer_.data(), n});
  }
  bool write(std::span<const char> bytes) {
    if (error_) return false;
    auto written = fileio::write_standard_output(bytes);
    if (!written) error_ = written.error();
    return written.has_value();
  }

  std::array<char, 65536> buffer_{};
  std::optional<std::uint32_t> error_;
};

}  // namespace

std::string output_failure(std::ostream& out) {
  std::string message = "无法写入标准输出";
  if (const auto* buffer = dynamic_cast<const StandardOutputBuffer*>(out.rdbuf())) {
    if (const auto code = buffer->error()) message += "：" + fileio::describe_os_error(*code);
  }
  return message;
}

namespace {

int run_command(const Command& command, std::span<const std::string> args, std::istream& in, std::ostream& out,
                std::ostream& err) {
  bool wants_help = false;
  auto call = parse(command, args, in, out, err, wants_help);
  if (wants_help) {
    out << command_help(command);
  } else if (!call) {
    return command_usage_error(err, command, call.error());
  }
  int code = wants_help ? kExitOk : command.handler(*call);
  // Whatever the command did, output that did not reach its destination is a failure.
  out.flush();
  if (!out) {
    err << output_failure(out) << "\n";
    if (code == kExitOk || code == kExitFailure) code = command.failure_exit;
  }
  return code;
}

}  // namespace

int Invocation::usage_error(const UsageError& problem) const { return command_usage_error(err, command, problem); }

int Invocation::usage_error(UsageKind kind, std::string detail) const {
  return usage_error(UsageError(kind, std::move(detail)));
}

int Invocation::fail(std::string_view message) const {
  err << message << "\n";
  return command.failure_exit;
}

int Invocation::fail_in(std::string_view file, std::string_view message) const {
  return fail(shown_name(file) + "：" + std::string(message));
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run(args, std::cin, out, err);
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.empty()) return full_usage_error(err, nullptr);
  const std::string& name = args[0];
  const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  if (const Command* command = find_command(name)) return run_command(*command, rest, in, out, err);
  if (name == "--version" || name == "version") {
    out << "tallowbrook-cli " << kVersion << "\n";
  } else if (name == "--help" || name == "-h" || name == "help") {
    const Command* about = rest.empty() ? nullptr : find_command(rest[0]);
    // "help sett" fails as "sett --help" does.
    if (!rest.empty() && about == nullptr) {
      const UsageError unknown(UsageKind::UnknownCommand, shown_name(rest[0]));
      return full_usage_error(err, &unknown);
    }
    out << (about != nullptr ? command_help(*about) : full_usage());
  } else {
    const UsageError unknown(UsageKind::UnknownCommand, shown_name(name));
    return full_usage_error(err, &unknown);
  }
  out.flush();
  if (!out) {
    err << output_failure(out) << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

int main_utf8(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  StandardOutputBuffer buffer;
  std::ostream out(&buffer);
  return run(args, std::cin, out, std::cerr);
}

#ifdef _WIN32
int main_wide(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  // Binary mode: the same bytes on every platform (no CR LF translation).
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::wstring_view w(argv[i]);
    args.push_back(text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
  }
  StandardOutputBuffer buffer;
  std::ostream out(&buffer);
  return run(args, std::cin, out, std::cerr);
}
#endif

}  // namespace tb::cli
