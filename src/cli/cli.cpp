// tallowbrook-cli: argument handling and the read-only commands.
#include "cli/cli.h"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>

#include "cli/commands.h"
#include "cli/version.h"
#include "fileio/file_io.h"
#include "sol/decode.h"
#include "sol/field_path.h"
#include "sol/value_text.h"
#include "text/utf8.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "text/utf16.h"
#endif

namespace tb::cli {

namespace {

constexpr std::string_view kUsage =
    "用法：\n"
    "  tallowbrook-cli check FILE [--json]\n"
    "  tallowbrook-cli dump FILE [--json] [--limit N]\n"
    "  tallowbrook-cli get FILE PATH [--json]\n"
    "  tallowbrook-cli find FILE TEXT [--json]\n"
    "  tallowbrook-cli diff OLD NEW [--json]\n"
    "  tallowbrook-cli set FILE PATH VALUE [--type KIND] [--force] -o OUT [--backup]\n"
    "  tallowbrook-cli add FILE PATH VALUE --type KIND -o OUT [--backup]\n"
    "  tallowbrook-cli delete FILE PATH -o OUT [--backup]\n"
    "  tallowbrook-cli apply FILE EDITS -o OUT [--backup]\n"
    "  tallowbrook-cli --version\n"
    "find：名称、路径或值文本包含 TEXT 的字段（不区分大小写，忽略首尾空白）。\n"
    "diff：按字段路径比较两个存档；- 只在 OLD 中，+ 只在 NEW 中，~ 类型或值不同。\n"
    "      退出码 0 表示相同，1 表示有差异，2 表示出错。\n"
    "apply：EDITS 是 JSON Lines 文件（\"-\" 表示标准输入），每行一个对象：\n"
    "      {\"op\":\"set\",\"path\":\"gold\",\"value\":\"100\",\"type\":\"Number\",\"force\":false}\n"
    "      {\"op\":\"add\",\"path\":\"items[2]\",\"value\":\"x\",\"type\":\"String\"}\n"
    "      {\"op\":\"delete\",\"path\":\"old\"}\n"
    "      没有 op 的行是 set；dump --json 的输出可以修改后直接使用。全部成功后才写入 OUT。\n"
    "      几个字段共用的路径：每个字段一行，按 dump 写出的顺序，一行也不能少。\n"
    "--backup：OUT 已存在时先把原内容保存为 OUT.bak。\n"
    "KIND：英文类型名（Number、Integer、Boolean、String、Date、Xml、ByteArray、Null、Undefined、\n"
    "      Object、Array）或中文类型名（数字、…）。\n"
    "PATH 和 VALUE 可以以 \"-\" 开头；\"--\" 之后的参数都不是选项。\n";

int usage(std::ostream& err, std::string_view problem) {
  if (!problem.empty()) err << problem << "\n";
  err << kUsage;
  return kExitUsage;
}

// Splits arguments into positionals and the options a command accepts.  Only
// the listed options are options: anything else, including text that starts
// with "-" (negative numbers are common), is positional; "--" ends options.
std::optional<ParsedArgs> parse_args(std::span<const std::string> args, std::span<const OptionSpec> specs,
                                     std::string& problem) {
  ParsedArgs parsed;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_done && a == "--") {
      options_done = true;
      continue;
    }
    const OptionSpec* option = nullptr;
    if (!options_done) {
      for (const OptionSpec& s : specs) {
        if (a == s.name) option = &s;
      }
    }
    if (option == nullptr) {
      parsed.positionals.push_back(a);
      continue;
    }
    if (option->takes_value) {
      if (i + 1 >= args.size()) {
        problem = "选项 " + a + " 缺少参数";
        return std::nullopt;
      }
      parsed.values[std::string(option->name)] = args[++i];
    } else {
      parsed.flags.insert(std::string(option->name));
    }
  }
  return parsed;
}

int cmd_check(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec specs[] = {{"--json", false}};
  std::string problem;
  auto parsed = parse_args(args, specs, problem);
  if (!parsed) return usage(err, problem);
  if (parsed->positionals.size() != 1) return usage(err, "check 需要一个存档文件");
  const bool json = parsed->flags.contains("--json");
  auto loaded = load_document(parsed->positionals[0]);
  if (!loaded) return report_load_failure(loaded.error(), json, out);
  const sol::SolDocument& doc = *loaded;
  if (json) {
    std::string line = "{\"ok\":true,\"amf\":" + std::to_string(static_cast<int>(doc.amf_version)) + ",";
    append_json_field(line, "root_name", doc.root_name);
    line += ",\"variables\":" + std::to_string(doc.variables.size());
    line += ",\"nodes\":" + std::to_string(doc.nodes.size());
    line += ",\"header_length_mismatch\":";
    line += doc.header_length_mismatch ? "true" : "false";
    line += "}\n";
    out << line;
    return kExitOk;
  }
  out << "存档可以读取：AMF" << static_cast<int>(doc.amf_version) << "\n";
  std::string root;
  append_terminal_text(root, doc.root_name, false);
  out << "根名称：" << root << "\n";
  out << "顶层变量：" << doc.variables.size() << " 个\n";
  out << "字段：" << doc.nodes.size() << " 个\n";
  if (doc.header_length_mismatch) out << "原存档的文件头长度与实际大小不同\n";
  return kExitOk;
}

int cmd_dump(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec specs[] = {{"--json", false}, {"--limit", true}};
  std::string problem;
  auto parsed = parse_args(args, specs, problem);
  if (!parsed) return usage(err, problem);
  if (parsed->positionals.size() != 1) return usage(err, "dump 需要一个存档文件");
  const bool json = parsed->flags.contains("--json");
  std::uint64_t limit = sol::kDetailTextLimit;
  if (auto it = parsed->values.find("--limit"); it != parsed->values.end()) {
    const std::string& text = it->second;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
      return usage(err, "--limit 需要一个非负整数");
    }
  }
  auto loaded = load_document(parsed->positionals[0]);
  if (!loaded) return report_load_failure(loaded.error(), json, out);
  const sol::SolDocument& doc = *loaded;
  for (sol::NodeIndex i = 0; i < doc.nodes.size(); ++i) write_row(out, json, field_text(doc, i, limit));
  return kExitOk;
}

int cmd_get(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec specs[] = {{"--json", false}};
  std::string problem;
  auto parsed = parse_args(args, specs, problem);
  if (!parsed) return usage(err, problem);
  if (parsed->positionals.size() != 2) return usage(err, "get 需要存档文件和字段路径");
  const bool json = parsed->flags.contains("--json");
  auto loaded = load_document(parsed->positionals[0]);
  if (!loaded) return report_load_failure(loaded.error(), json, out);
  const sol::SolDocument& doc = *loaded;
  const std::string& text = parsed->positionals[1];
  const auto node = sol::find_node_by_path(doc, text);
  if (!node) {
    const std::string reason = explain_missing(doc, text);
    if (json) {
      std::string line = "{\"ok\":false,";
      append_json_field(line, "error", reason);
      out << line << "}\n";
    } else {
      err << reason << "\n";
    }
    return kExitNoDecode;
  }
  const FieldText field = field_text(doc, *node, sol::kDetailTextLimit);
  if (json) {
    write_row(out, true, field);
  } else {
    std::string text = "字段路径：";
    append_terminal_text(text, field.path, false);
    text += "\n类型：";
    text += sol::display_name(field.kind);
    text += "\n值：";
    append_terminal_text(text, field.value, true);
    out << text << "\n";
  }
  return kExitOk;
}

}  // namespace

// Text from a save shown on a terminal: control characters (C0, DEL, C1)
// and the Unicode line and paragraph separators are written as \uXXXX
// escapes, so a save can neither move the cursor nor split a row; line feeds
// and tabs stay only where `keep_line_breaks` allows (the full value of `get`).
void append_terminal_text(std::string& out, std::string_view text, bool keep_line_breaks) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&](unsigned cp) {
    out += "\\u";
    out.push_back(kHex[(cp >> 12) & 0xF]);
    out.push_back(kHex[(cp >> 8) & 0xF]);
    out.push_back(kHex[(cp >> 4) & 0xF]);
    out.push_back(kHex[cp & 0xF]);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (keep_line_breaks && (c == '\n' || c == '\t')) {
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      escape(static_cast<unsigned char>(text[++i]));  // C1 control, U+0080 to U+009F
    } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      escape(text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

void write_row(std::ostream& out, bool json, const FieldText& field) {
  std::string line;
  line.reserve(field.path.size() + field.value.size() + 64);
  if (json) {
    sol::append_json_row(line, field);
    line.push_back('\n');
  } else {
    append_text_columns(line, field);
    line.push_back('\n');
  }
  out << line;
}

void append_text_columns(std::string& out, const FieldText& field) {
  append_terminal_text(out, field.path, false);
  out.push_back('\t');
  out.append(sol::display_name(field.kind));
  out.push_back('\t');
  append_terminal_text(out, field.value, false);
}

std::string explain_missing(const sol::SolDocument& doc, std::string_view text) {
  auto path = sol::parse_field_path(text);
  if (!path) return path.error().message;
  std::optional<sol::NodeIndex> parent;
  for (const sol::PathSegment& segment : *path) {
    auto found = sol::find_child(doc, parent, segment);
    if (auto* e = std::get_if<sol::SolError>(&found)) return e->message;
    if (std::holds_alternative<sol::ChildNotFound>(found)) break;
    parent = std::get<sol::NodeIndex>(found);
  }
  return "存档中没有这个字段路径：" + std::string(text);
}

std::expected<sol::SolDocument, LoadFailure> load_document(const std::string& file) {
  auto bytes = fileio::read_save_file(native_path(file));
  if (!bytes) {
    // An oversized file is a save that cannot be opened, not a file-system failure.
    const bool file_system = bytes.error().message != "存档超过 32 MB 上限";
    return std::unexpected(LoadFailure{bytes.error().message, file_system});
  }
  auto doc = sol::decode_sol(std::move(*bytes));
  if (!doc) return std::unexpected(LoadFailure{doc.error().message, false});
  return std::move(*doc);
}

int report_load_failure(const LoadFailure& failure, bool json, std::ostream& out) {
  if (json) {
    std::string line = "{\"ok\":false,";
    append_json_field(line, "error", failure.message);
    out << line << "}\n";
  } else {
    out << failure.message << "\n";
  }
  return failure.is_file_system ? kExitUsage : kExitNoDecode;
}

std::filesystem::path native_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return run(args, std::cin, out, err);
}

int run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err, "");
  // Paths, values and names are UTF-8 text inside the program.
  for (const std::string& a : args) {
    if (!text::is_valid_utf8(a)) return usage(err, "参数不是有效的 UTF-8 文本");
  }
  const std::string& command = args[0];
  const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
  if (command == "check") return cmd_check(rest, out, err);
  if (command == "dump") return cmd_dump(rest, out, err);
  if (command == "get") return cmd_get(rest, out, err);
  if (command == "find") return cmd_find(rest, out, err);
  if (command == "diff") return cmd_diff(rest, out, err);
  if (command == "apply") return cmd_apply(rest, in, out, err);
  if (command == "set") return cmd_set(rest, out, err);
  if (command == "add") return cmd_add(rest, out, err);
  if (command == "delete") return cmd_delete(rest, out, err);
  if (command == "--version" || command == "version") {
    out << "tallowbrook-cli " << kVersion << "\n";
    return kExitOk;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return kExitOk;
  }
  return usage(err, "未知命令：" + command);
}

std::optional<ParsedArgs> parse_command_args(std::span<const std::string> args, std::span<const OptionSpec> specs,
                                             std::string& problem) {
  return parse_args(args, specs, problem);
}

int usage_error(std::ostream& err, std::string_view problem) { return usage(err, problem); }

int main_utf8(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run(args, std::cout, std::cerr);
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
  return run(args, std::cout, std::cerr);
}
#endif

}  // namespace tb::cli
