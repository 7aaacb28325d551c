// tallowbrook-cli scan: the window's walk for saves, on any platform.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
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
std::string utc_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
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
  const auto modified = std::filesystem::last_write_time(native, ec);
  line += ",\"modified\":";
  if (ec) {
    line += "null";
  } else {
    line.push_back('"');
    line += utc_text(std::chrono::file_clock::to_sys(modified));
    line.push_back('"');
  }
  line += "}\n";
}

// FOLDER as the walk takes it, or why it cannot be walked.
std::expected<NativeString, std::string> folder_root(const fileio::FileSystem& fs, const std::string& argument) {
  const std::string cannot_read = "无法读取文件夹 " + shown_name(argument) + "：";
  // Results are full paths, whatever the folder's spelling.
  std::error_code ec;
  NativeString folder = std::filesystem::absolute(native_path(argument), ec).native();
  if (ec) folder = native_path(argument).native();
  const auto attributes = fs.own_attributes(folder);
  if (!attributes) {
    return std::unexpected(cannot_read +
                           (fileio::is_missing_path_error(attributes.error()) ? "文件夹不存在" : "无法读取"));
  }
  if (!fs.is_directory_following_links(folder)) return std::unexpected(cannot_read + "不是文件夹");
  // The walk follows no links, not even a root that is one: a folder named
  // through a link is walked where the link leads.
  if ((*attributes & fileio::kAttributeReparsePoint) != 0) {
    const std::filesystem::path real = std::filesystem::canonical(native_path(argument), ec);
    if (ec) return std::unexpected(cannot_read + "无法读取");
    folder = real.native();
  }
  if (!fs.list_directory(folder)) return std::unexpected(cannot_read + "无法列出其中的内容");
  return folder;
}

}  // namespace

int cmd_scan(Invocation& call) {
  const bool json = call.has("--json");
  const fileio::FileSystem& fs = fileio::platform_file_system();
  std::vector<NativeString> roots;
  if (!call.positionals.empty()) {
    auto folder = folder_root(fs, call.positionals[0]);
    if (!folder) return call.fail(folder.error());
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
      line = shown_name(native_text(result.entry.path)) + "\n";
    }
    call.out << line;
  }
  call.err << summary << "\n";
  return kExitOk;
}

}  // namespace tb::cli
