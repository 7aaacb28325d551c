// tallowbrook-cli: what the commands share: loading saves, naming files,
// terminal-safe text and the rows of dump.
#include <istream>

#include "cli/commands.h"
#include "fileio/file_io.h"
#include "sol/decode.h"
#include "sol/value_text.h"
#include "text/utf8.h"

namespace tb::cli {

namespace {

enum class Escapes { Text, TextKeepingLines, Name };

// Control characters (C0, DEL, C1) and the Unicode line and paragraph
// separators are written as \uXXXX escapes, so that text from a save or a
// file name can neither move the cursor nor split a row.  Text also escapes
// the backslash, so that an escape in the save reads differently from one we
// wrote; a name keeps it (Windows paths are full of them).  Line feeds and
// tabs stay in TextKeepingLines (the full value of get).
void append_escaped(std::string& out, std::string_view text, Escapes mode) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [&](unsigned cp) {
    out += "\\u";
    out.push_back(kHex[(cp >> 12) & 0xF]);
    out.push_back(kHex[(cp >> 8) & 0xF]);
    out.push_back(kHex[(cp >> 4) & 0xF]);
    out.push_back(kHex[cp & 0xF]);
  };
  const bool keep_line_breaks = mode == Escapes::TextKeepingLines;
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
    } else if (c == '\\' && mode != Escapes::Name) {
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

// Reads the stream to its end, at most limit bytes.
std::expected<std::string, InputProblem> read_limited(std::istream& in, std::uint64_t limit) {
  return read_input(std::string(kStandardStream), in, limit);
}

}  // namespace

void append_terminal_text(std::string& out, std::string_view text, bool keep_line_breaks) {
  append_escaped(out, text, keep_line_breaks ? Escapes::TextKeepingLines : Escapes::Text);
}

std::filesystem::path native_path(const std::string& argument) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
#else
  // A POSIX name is bytes, whatever they spell.
  return std::filesystem::path(argument);
#endif
}

std::string shown_name(std::string_view argument) {
  if (argument == kStandardStream) return "标准输入";
  std::string out;
  append_escaped(out, text::lossy_utf8(argument), Escapes::Name);
  return out;
}

std::expected<sol::SolDocument, sol::SolError> load_save(const std::string& file, std::istream& in) {
  sol::Result<sol::Bytes> bytes;
  if (file == kStandardStream) {
    // One byte more than a save may have tells a save that is too large.
    auto text = read_limited(in, sol::kMaxSaveSize + 1);
    if (!text) {
      bytes = sol::fail(sol::ErrorKind::ReadFailed, "读取标准输入时出错");
    } else if (text->size() > sol::kMaxSaveSize) {
      bytes = sol::fail(sol::ErrorKind::SaveTooLarge);
    } else {
      bytes = sol::Bytes(text->begin(), text->end());
    }
  } else {
    bytes = fileio::read_save_file(native_path(file));
  }
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return sol::decode_sol(std::move(*bytes));
}

std::expected<sol::SolDocument, std::string> load_document(const std::string& file, std::istream& in) {
  auto doc = load_save(file, in);
  if (!doc) return std::unexpected(shown_name(file) + "：" + doc.error().message);
  return std::move(*doc);
}

std::string explain_missing(const sol::SolDocument& doc, std::string_view text) {
  auto path = sol::parse_field_path(text);
  if (!path) return path.error().message;
  std::optional<sol::NodeIndex> parent;
  for (const sol::PathSegment& segment : *path) {
    auto found = sol::find_child(doc, parent, segment);
    if (!std::holds_alternative<sol::NodeIndex>(found)) return missing_reason(found, text);
    parent = std::get<sol::NodeIndex>(found);
  }
  return missing_reason(sol::ChildNotFound{}, text);
}

std::string missing_reason(const sol::ChildLookup& lookup, std::string_view text) {
  if (const auto* e = std::get_if<sol::SolError>(&lookup)) return e->message;
  return "存档中没有这个字段路径：" + std::string(text);
}

void write_row(std::ostream& out, bool json, const FieldText& field) {
  std::string line;
  line.reserve(field.path.size() + field.value.size() + 64);
  if (json) {
    sol::append_json_row(line, field);
  } else {
    append_text_columns(line, field);
  }
  line.push_back('\n');
  out << line;
}

void append_text_columns(std::string& out, const FieldText& field) {
  append_terminal_text(out, field.path, false);
  out.push_back('\t');
  out.append(sol::display_name(field.kind));
  out.push_back('\t');
  append_shown_value(out, field, false);
}

void append_shown_value(std::string& out, const FieldText& field, bool keep_line_breaks) {
  append_terminal_text(out, field.value, keep_line_breaks);
  if (field.target) {
    out.append(sol::kTargetArrow);
    append_terminal_text(out, *field.target, false);
  }
}

}  // namespace tb::cli
