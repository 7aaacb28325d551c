// tallowbrook-cli set / add / delete: the editor's operations on a file, written
// to OUT atomically.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/commands.h"
#include "fileio/file_io.h"
#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/value_text.h"

namespace tb::cli {

namespace {

constexpr OptionSpec kOut{"-o", true};
constexpr OptionSpec kType{"--type", true};
constexpr OptionSpec kForce{"--force", false};
constexpr OptionSpec kBackup{"--backup", false};

int refuse(std::ostream& err, std::string_view message) {
  err << message << "\n";
  return kExitNoDecode;
}

// Writes the bytes to OUT atomically (keeping the old OUT with --backup) and
// prints the editor's message.
int finish(const ParsedArgs& parsed, const std::string& out_path, std::span<const std::uint8_t> bytes,
           std::string_view message, std::ostream& out, std::ostream& err) {
  auto written = write_output(out_path, bytes, parsed.flags.contains("--backup"));
  if (!written) {
    err << written.error() << "\n";
    return kExitNoDecode;
  }
  out << message << "\n";
  return kExitOk;
}

struct EditArgs {
  ParsedArgs parsed;
  std::string out_path;
};

std::optional<EditArgs> parse_edit_args(std::span<const std::string> args, std::span<const OptionSpec> specs,
                                        std::size_t positionals, std::string_view shape, std::ostream& err,
                                        int& code) {
  std::string problem;
  auto parsed = parse_command_args(args, specs, problem);
  if (!parsed) {
    code = usage_error(err, problem);
    return std::nullopt;
  }
  if (parsed->positionals.size() != positionals) {
    code = usage_error(err, shape);
    return std::nullopt;
  }
  auto out = parsed->values.find("-o");
  if (out == parsed->values.end()) {
    code = usage_error(err, "需要用 -o OUT 指定输出文件");
    return std::nullopt;
  }
  return EditArgs{std::move(*parsed), out->second};
}

}  // namespace

// A kind by its English name ("Number") or its display name ("数字").
std::optional<sol::ValueKind> parse_kind(std::string_view text) {
  for (int i = 0; i < sol::kValueKindCount; ++i) {
    const auto kind = static_cast<sol::ValueKind>(i);
    if (text == sol::kind_name(kind) || text == sol::display_name(kind)) return kind;
  }
  return std::nullopt;
}

std::string kind_list() {
  std::string list;
  for (int i = 0; i <= static_cast<int>(sol::ValueKind::Array); ++i) {
    if (!list.empty()) list += "、";
    list += sol::kind_name(static_cast<sol::ValueKind>(i));
  }
  return list;
}

std::optional<std::string> conversion_needs_force(const sol::SolDocument& doc, sol::NodeIndex node, sol::ValueKind kind,
                                                  std::string_view value, bool force) {
  const sol::SolValue& target = doc.nodes[node];
  // Only a conversion that could go through is held back: a kind the node
  // cannot take or a value that does not parse gets its own message.
  const auto choices = sol::type_choices_for_node(doc, node);
  const bool allowed = std::find(choices.begin(), choices.end(), kind) != choices.end();
  if (force || !allowed || kind == target.kind || target.children_count == 0 ||
      !sol::parse_value_text(kind, value, sol::ScalarEncoding::Amf3Integer)) {
    return std::nullopt;
  }
  return "转换类型会移除这个变量的 " + std::to_string(target.children_count) + " 个子项；确认要转换";
}

namespace {
// Reads the stream to its end, at most limit bytes.  istream::read turns a
// failing buffer (a folder read as a file throws inside libstdc++'s filebuf)
// into badbit; the catch is for streams that ask for exceptions.
std::expected<std::string, InputProblem> read_stream(std::istream& in, std::uint64_t limit) {
  try {
    std::string text;
    char chunk[65536];
    while (in) {
      in.read(chunk, sizeof chunk);
      const auto got = static_cast<std::size_t>(in.gcount());
      if (text.size() + got > limit) return std::unexpected(InputProblem::TooLarge);
      text.append(chunk, got);
    }
    if (in.bad()) return std::unexpected(InputProblem::Unreadable);
    return text;
  } catch (const std::exception&) {
    return std::unexpected(InputProblem::Unreadable);
  }
}
}  // namespace

std::expected<std::string, InputProblem> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::unexpected(InputProblem::Unreadable);
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > limit) return std::unexpected(InputProblem::TooLarge);
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::unexpected(InputProblem::Unreadable);
  return read_stream(file, limit);
}

std::expected<std::string, InputProblem> read_input(const std::string& name, std::istream& in, std::uint64_t limit) {
  if (name == "-") {
    auto text = read_stream(in, limit);
    // std::cin reads through stdio, which takes a read error (standard input
    // redirected from a folder) for the end of the file: ask stdio.
    if (text && &in == &std::cin && std::ferror(stdin) != 0) return std::unexpected(InputProblem::Unreadable);
    return text;
  }
  return read_regular_file(native_path(name), limit);
}

std::expected<void, std::string> write_output(const std::string& out_path, std::span<const std::uint8_t> bytes,
                                              bool backup) {
  const std::filesystem::path destination = native_path(out_path);
  std::error_code ec;
  if (backup && std::filesystem::is_regular_file(destination, ec)) {
    // The previous bytes go to OUT.bak through the same temporary file and
    // rename as OUT itself, so neither file is ever seen half written.
    auto previous = read_regular_file(destination, kMaxInputFileSize);
    if (!previous && previous.error() == InputProblem::TooLarge) {
      return std::unexpected("要备份的文件超过 256 MB 上限：" + out_path);
    }
    if (!previous) return std::unexpected("无法读取要备份的文件：" + out_path);
    std::filesystem::path bak = destination;
    bak += ".bak";
    const std::span<const std::uint8_t> kept_bytes(reinterpret_cast<const std::uint8_t*>(previous->data()),
                                                   previous->size());
    auto kept = fileio::write_file_atomically(bak, kept_bytes, &destination);
    if (!kept) return std::unexpected("无法写入备份文件：" + kept.error().message);
  }
  auto written = fileio::write_file_atomically(destination, bytes);
  if (!written) return std::unexpected("无法写入文件：" + written.error().message);
  return {};
}

int cmd_set(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec specs[] = {kOut, kType, kForce, kBackup};
  int code = 0;
  auto a = parse_edit_args(args, specs, 3, "set 需要存档文件、字段路径和新值", err, code);
  if (!a) return code;
  const auto& pos = a->parsed.positionals;
  std::optional<sol::ValueKind> kind;
  if (auto t = a->parsed.values.find("--type"); t != a->parsed.values.end()) {
    kind = parse_kind(t->second);
    if (!kind) return usage_error(err, "未知类型：" + t->second + "（可用：" + kind_list() + "）");
  }
  auto doc = load_document(pos[0]);
  if (!doc) return refuse(err, doc.error().message);
  const auto node = sol::find_node_by_path(*doc, pos[1]);
  if (!node) return refuse(err, explain_missing(*doc, pos[1]));
  const sol::ValueKind chosen = kind.value_or(doc->nodes[*node].kind);
  if (auto held = conversion_needs_force(*doc, *node, chosen, pos[2], a->parsed.flags.contains("--force"))) {
    return refuse(err, *held + "请加 --force");
  }
  auto outcome = sol::edit_value(*doc, *node, chosen, pos[2]);
  if (!outcome) return refuse(err, outcome.error().message);
  if (std::holds_alternative<sol::Unchanged>(*outcome)) {
    // Nothing changed: OUT gets the file's bytes exactly as they were read.
    return finish(a->parsed, a->out_path, doc->bytes, "变量值没有变化", out, err);
  }
  return finish(a->parsed, a->out_path, std::get<sol::SolDocument>(*outcome).bytes, "已应用修改", out, err);
}

int cmd_add(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec specs[] = {kOut, kType, kBackup};
  int code = 0;
  auto a = parse_edit_args(args, specs, 3, "add 需要存档文件、字段路径和值", err, code);
  if (!a) return code;
  const auto& pos = a->parsed.positionals;
  auto t = a->parsed.values.find("--type");
  if (t == a->parsed.values.end()) return usage_error(err, "add 需要用 --type KIND 指定类型");
  const auto kind = parse_kind(t->second);
  if (!kind) return usage_error(err, "未知类型：" + t->second + "（可用：" + kind_list() + "）");
  auto doc = load_document(pos[0]);
  if (!doc) return refuse(err, doc.error().message);
  auto added = sol::add_field(*doc, std::nullopt, pos[1], *kind, pos[2]);
  if (!added) return refuse(err, added.error().message);
  return finish(a->parsed, a->out_path, added->bytes, "已新增变量", out, err);
}

int cmd_delete(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  static constexpr OptionSpec specs[] = {kOut, kBackup};
  int code = 0;
  auto a = parse_edit_args(args, specs, 2, "delete 需要存档文件和字段路径", err, code);
  if (!a) return code;
  const auto& pos = a->parsed.positionals;
  auto doc = load_document(pos[0]);
  if (!doc) return refuse(err, doc.error().message);
  const auto node = sol::find_node_by_path(*doc, pos[1]);
  if (!node) return refuse(err, explain_missing(*doc, pos[1]));
  auto deleted = sol::delete_field(*doc, *node);
  if (!deleted) return refuse(err, deleted.error().message);
  return finish(a->parsed, a->out_path, deleted->bytes, "已删除变量", out, err);
}

}  // namespace tb::cli
