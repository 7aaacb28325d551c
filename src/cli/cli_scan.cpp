// tallowbrook-cli scan: the window's walk for saves, on any platform.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "fileio/file_io.h"
#include "fileio/file_system.h"
#include "scan/scan_results.h"
#include "scan/scanner.h"
#include "text/utf8.h"

namespace tb::cli {

namespace {

using scan::NativeString;
using scan::NativeStringView;

std::string native_text(NativeStringView native) { return scan::native_to_text(native); }

// "2026-12-16T19:33:11Z": the time in UTC to the second.
std::string utc_text(std::int64_t since_1970) {
  using namespace std::chrono;
  const sys_seconds seconds{std::chrono::seconds(since_1970)};
  const auto day = floor<days>(seconds);
  const year_month_day date(day);
  const hh_mm_ss clock(seconds - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// A path of the text output, one per line: as it is, or when it holds a
// character that a terminal acts on, that would split or garble the line,
// or a backslash (which a POSIX name may hold), quoted as ls quotes it:
// $'…' with C escapes, which a POSIX shell reads back into the same bytes
// (a name that is not UTF-8 included).  Windows names hold neither
// backslashes nor control characters.
std::string quoted_path(const NativeString& path) {
#ifdef _WIN32
  return shown_name(native_text(path));
#else
  const bool plain = text::is_valid_utf8(path) && !needs_terminal_escape(path) && path.find('\\') == std::string::npos &&
                     path.find('\'') == std::string::npos;
  if (plain) return path;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "$'";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\\': out += "\\\\"; continue;
      case '\'': out += "\\'"; continue;
      default: break;
    }
    // Every byte of a control character, a bidirectional or separator
    // character, or a sequence that is not UTF-8 as \xHH; others as they are.
    std::size_t length = 1;
    if (c >= 0xC0) length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::string_view piece(path.data() + i, std::min(length, path.size() - i));
    const bool valid = text::is_valid_utf8(piece);
    if (!valid) piece = piece.substr(0, 1);  // a byte that starts no character
    if (valid && !needs_terminal_escape(piece)) {
      out.append(piece);
    } else {
      for (const char b : piece) {
        out += "\\x";
        out.push_back(kHex[static_cast<unsigned char>(b) >> 4]);
        out.push_back(kHex[static_cast<unsigned char>(b) & 0xF]);
      }
    }
    i += piece.size() - 1;
  }
  out.push_back('\'');
  return out;
#endif
}

void append_json_row(std::string& line, const scan::ScanResult& result) {
  const NativeString& path = result.entry.path;
  const std::string text = native_text(path);
  line.assign(1, '{');
  append_json_field(line, "path", text);
#ifndef _WIN32
  // A name that is not UTF-8 is shown lossily; its bytes let a script open it.
  if (!text::is_valid_utf8(path)) {
    static constexpr char kHex[] = "0123456789abcdef";
    line += ",\"path_bytes\":\"";
    for (const char c : path) {
      line.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
      line.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
    }
    line.push_back('"');
  }
#endif
  line.push_back(',');
  append_json_field(line, "file", native_text(result.entry.file_name()));
  line.push_back(',');
  const std::optional<NativeStringView> folder = result.entry.directory();
  append_json_field(line, "folder", folder ? native_text(*folder) : std::string());
  // The file may have gone since the walk saw it: then size and time are null.
  std::error_code ec;
  const std::filesystem::path native(path);
  const std::uintmax_t size = std::filesystem::file_size(native, ec);
  line += ",\"size\":" + (ec ? std::string("null") : std::to_string(size));
  const std::optional<std::int64_t> modified = fileio::modified_seconds(native);
  line += ",\"modified\":";
  if (!modified) {
    line += "null";
  } else {
    line.push_back('"');
    line += utc_text(*modified);
    line.push_back('"');
  }
  line += "}\n";
}

}  // namespace

std::expected<NativeString, FolderError> folder_root(const fileio::FileSystem& fs, const std::string& argument) {
  auto cannot_read = [&](FolderKind kind) { return std::unexpected(FolderError(kind, shown_name(argument))); };
  // Results are full paths, whatever the folder's spelling.
  std::error_code ec;
  // "." and ".." spelled out: the results name the folder itself.
  std::filesystem::path absolute = std::filesystem::absolute(native_path(argument), ec).lexically_normal();
  if (ec) absolute = native_path(argument);
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  NativeString folder = absolute.native();
  const auto attributes = fs.own_attributes(folder);
  if (!attributes) {
    return cannot_read(fileio::is_missing_path_error(attributes.error()) ? FolderKind::Missing : FolderKind::Unreadable);
  }
  if ((*attributes & fileio::kAttributeReparsePoint) != 0) {
    (void)std::filesystem::canonical(native_path(argument), ec);
    if (ec == std::errc::too_many_symbolic_link_levels) return cannot_read(FolderKind::LinkLoop);
  }
  if (!fs.is_directory_following_links(folder)) return cannot_read(FolderKind::NotFolder);
  // The walk follows no links, not even a root that is one: a folder named
  // through a link is walked where the link leads.
  if ((*attributes & fileio::kAttributeReparsePoint) != 0) {
    const std::filesystem::path real = std::filesystem::canonical(native_path(argument), ec);
    if (ec) return cannot_read(FolderKind::Unreadable);
    folder = real.native();
  }
  if (!fs.list_directory(folder)) return cannot_read(FolderKind::CannotList);
  return folder;
}

int cmd_scan(Invocation& call) {
  const bool json = call.has("--json");
  const fileio::FileSystem& fs = fileio::platform_file_system();
  std::vector<NativeString> roots;
  if (!call.positionals.empty()) {
    auto folder = folder_root(fs, call.positionals[0]);
    if (!folder) return call.fail(folder.error().message);
    roots.push_back(std::move(*folder));
  } else {
    roots = scan::collect_scan_roots(fs, scan::this_platform());
  }
  scan::ScanReport report = scan::scan_roots(fs, std::move(roots));
  const std::string summary = scan::scan_summary(report);
  // The results pane's order.
  const std::vector<scan::ScanResult> results = scan::make_scan_results(std::move(report.entries));
  std::string line;
  for (const scan::ScanResult& result : results) {
    if (!call.out) break;
    if (json) {
      append_json_row(line, result);
    } else {
      line = quoted_path(result.entry.path) + "\n";
    }
    call.out << line;
  }
  call.err << summary << "\n";
  return kExitOk;
}

}  // namespace tb::cli
