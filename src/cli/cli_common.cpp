// tallowbrook-cli: what the commands share: loading saves, naming files,
// terminal-safe text and the rows of dump.
#include <istream>

#include "cli/commands.h"
#include "fileio/file_io.h"
#include "sol/decode.h"
#include "sol/field_path.h"
#include "sol/value_text.h"
#include "text/utf8.h"

namespace tb::cli {

namespace {

enum class Escapes { Text, TextKeepingLines, Name };

// The code point of a three-byte character at text[i] that would rearrange
// or break what a terminal shows: the line and paragraph separators
// (U+2028, U+2029) and the bidirectional embeddings, overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069); 0 for anything else.
unsigned format_control_at(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xE2) return 0;
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  const auto b2 = static_cast<unsigned char>(text[i + 2]);
  if (b1 == 0x80 && b2 >= 0xA8 && b2 <= 0xAE) return 0x2000u + (b2 - 0x80u);
  if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 0x2040u + (b2 - 0x80u);
  return 0;
}

// Reads the stream to its end, at most limit bytes.
std::expected<std::string, InputProblem> read_limited(std::istream& in, std::uint64_t limit) {
  return read_input(std::string(kStandardStream), in, limit);
}

}  // namespace

// Whether text holds anything append_escaped would escape in a name.
bool needs_terminal_escape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || format_control_at(text, i) != 0) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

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
    } else if (const unsigned cp = format_control_at(text, i); cp != 0) {
      escape(cp);
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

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

namespace {

sol::Result<sol::Bytes> read_save_bytes(const std::string& file, std::istream& in) {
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
  return bytes;
}

// The error with the file's name before its message: "save.sol：…".
sol::SolError named_by(const std::string& file, sol::SolError error) {
  error.message.insert(0, shown_name(file) + "：");
  return error;
}

}  // namespace

std::expected<sol::SolDocument, sol::SolError> load_save(const std::string& file, std::istream& in) {
  sol::Result<sol::Bytes> bytes = read_save_bytes(file, in);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return sol::decode_sol(std::move(*bytes));
}

std::expected<sol::EditSession, sol::SolError> load_session(const std::string& file, std::istream& in) {
  sol::Result<sol::Bytes> bytes = read_save_bytes(file, in);
  sol::EditSession session(sol::EditSession::Limits{0, 0});
  if (bytes) {
    auto opened = session.open(std::move(*bytes));
    if (opened) return session;
    bytes = std::unexpected(std::move(opened.error()));
  }
  return std::unexpected(named_by(file, std::move(bytes.error())));
}

std::expected<sol::SolDocument, sol::SolError> load_document(const std::string& file, std::istream& in) {
  auto doc = load_save(file, in);
  if (!doc) return std::unexpected(named_by(file, std::move(doc.error())));
  return std::move(*doc);
}

std::optional<sol::NodeIndex> find_field(const sol::SolDocument& doc, std::string_view text) {
  if (auto node = sol::find_node_by_path(doc, text)) return node;
  // A shared name on the way (two variables "a", the first holding "gold")
  // still leaves one field whose path is this text.
  std::optional<sol::NodeIndex> only;
  std::string path;
  for (sol::NodeIndex i = 0; i < doc.nodes().size(); ++i) {
    path.clear();
    sol::append_field_path(doc, i, path);
    if (path != text) continue;
    if (only) return std::nullopt;
    only = i;
  }
  return only;
}

namespace {

// A path that several fields match, with the command line's text.
sol::SolError ambiguous_path() {
  sol::SolError error(sol::ErrorKind::AmbiguousPath);
  error.message = kAmbiguousPathMessage;
  return error;
}

}  // namespace

sol::SolError explain_missing(const sol::SolDocument& doc, std::string_view text) {
  auto path = sol::parse_field_path(text);
  if (!path) return std::move(path.error());
  std::optional<sol::NodeIndex> parent;
  for (const sol::PathSegment& segment : *path) {
    auto found = sol::find_child(doc, parent, segment);
    if (!std::holds_alternative<sol::NodeIndex>(found)) return missing_reason(found, text);
    parent = std::get<sol::NodeIndex>(found);
  }
  return missing_reason(sol::ChildNotFound{}, text);
}

sol::SolError missing_reason(const sol::ChildLookup& lookup, std::string_view text) {
  if (const auto* e = std::get_if<sol::SolError>(&lookup)) {
    // The window lets the user pick the field in its folder; here the path
    // itself says which.
    if (e->kind == sol::ErrorKind::AmbiguousPath) return ambiguous_path();
    return *e;
  }
  return sol::SolError(sol::ErrorKind::NoSuchField, std::string(text));
}

sol::SolError add_refusal(const sol::SolDocument& doc, std::string_view text, const sol::SolError& error) {
  if (error.kind != sol::ErrorKind::AmbiguousPath) return error;
  const auto path = sol::parse_field_path(text);
  if (!path) return error;
  std::optional<sol::NodeIndex> parent;
  for (std::size_t i = 0; i < path->size(); ++i) {
    const sol::ChildLookup step = sol::find_child(doc, parent, (*path)[i]);
    if (const auto* node = std::get_if<sol::NodeIndex>(&step)) {
      parent = *node;
      continue;
    }
    if (std::holds_alternative<sol::ChildNotFound>(step)) break;
    if (i + 1 == path->size()) return sol::SolError(sol::ErrorKind::PathExists);
    break;
  }
  return ambiguous_path();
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

void append_terminal_path(std::string& out, std::string_view path) {
  // A path as the formatter writes it already escapes what a quoted name
  // needs; only a character a terminal would act on is left to handle.
  if (!needs_terminal_escape(path)) {
    out.append(path);
    return;
  }
  auto segments = sol::parse_field_path(path);
  if (!segments) {
    append_escaped(out, path, Escapes::Text);
    return;
  }
  // Written again with such a name quoted and the character as a JSON
  // escape, which the path parser reads back.
  bool first = true;
  for (const sol::PathSegment& segment : *segments) {
    if (segment.index_like) {
      out += "[" + segment.text + "]";
    } else if (sol::is_plain_path_name(segment.text) && !needs_terminal_escape(segment.text)) {
      if (!first) out.push_back('.');
      out += segment.text;
    } else {
      std::string literal;
      sol::append_json_string(segment.text, literal);
      out.push_back('[');
      append_escaped(out, literal, Escapes::Name);
      out.push_back(']');
    }
    first = false;
  }
}

void append_text_columns(std::string& out, const FieldText& field) {
  append_terminal_path(out, field.path);
  out.push_back('\t');
  out.append(sol::shown_type(field));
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
