#include "scan/scanner.h"

#include <array>
#include <unordered_set>

#include "fileio/file_io.h"
#include "scan/path_key.h"

namespace tb::scan {

namespace {

using fileio::FileSystem;
using fileio::ascii_native;
using fileio::join_path;

constexpr std::array<std::string_view, 3> kBrowserDataFolders = {
    "Google/Chrome/User Data", "Chromium/User Data", "Microsoft/Edge/User Data"};
constexpr std::string_view kPepperRoot = "Pepper Data/Shockwave Flash/WritableRoot";
constexpr std::array<std::string_view, 2> kPepperFragments = {"#SharedObjects",
                                                               "Macromedia/Flash Player/#SharedObjects"};

bool is_plain_directory(std::uint32_t attributes) {
  return (attributes & fileio::kAttributeDirectory) != 0 && (attributes & fileio::kAttributeReparsePoint) == 0;
}

}  // namespace

NativeStringView SaveEntry::file_name() const {
  return NativeStringView(path).substr(split_final(NativeStringView(path)).name_start);
}

std::optional<NativeStringView> SaveEntry::directory() const {
  const FinalSplit split = split_final(NativeStringView(path));
  if (!split.directory_length) return std::nullopt;
  return NativeStringView(path).substr(0, *split.directory_length);
}

std::vector<NativeString> collect_scan_roots(const FileSystem& fs) {
  std::vector<NativeString> roots;
  if (const auto appdata = fs.environment("APPDATA")) {
    roots.push_back(join_path(*appdata, ascii_native("Macromedia/Flash Player/#SharedObjects")));
    roots.push_back(join_path(*appdata, ascii_native("Adobe/Flash Player/#SharedObjects")));
  }
  if (const auto local = fs.environment("LOCALAPPDATA")) {
    roots.push_back(join_path(*local, ascii_native("ruffle/SharedObjects")));
    for (std::string_view browser : kBrowserDataFolders) {
      const NativeString user_data = join_path(*local, ascii_native(browser));
      const auto listing = fs.list_directory(user_data);
      if (!listing) continue;
      // Every entry, folder or file: a profile is whatever the browser put there.
      for (const fileio::ListedEntry& entry : *listing) {
        if (!entry) continue;
        const NativeString base = join_path(join_path(user_data, *entry), ascii_native(kPepperRoot));
        for (std::string_view fragment : kPepperFragments) roots.push_back(join_path(base, ascii_native(fragment)));
      }
    }
  }
  return roots;
}

ScanReport scan_saves(const FileSystem& fs, const std::optional<NativeString>& folder) {
  ScanReport report;
  std::vector<NativeString> stack = folder ? std::vector<NativeString>{*folder} : collect_scan_roots(fs);
  std::unordered_set<NativeString> visited;

  while (!stack.empty()) {
    const NativeString dir = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(path_key(NativeStringView(dir))).second) continue;
    if (visited.size() > kMaxVisitedDirectories) {
      report.truncated = true;
      break;
    }

    const auto attributes = fs.own_attributes(dir);
    if (!attributes) {
      if (!fileio::is_missing_path_error(attributes.error())) ++report.unreadable;
      continue;
    }
    // Files and links given as roots are not walked.
    if (!is_plain_directory(*attributes)) continue;

    const auto listing = fs.list_directory(dir);
    if (!listing) {
      ++report.unreadable;
      continue;
    }
    for (const fileio::ListedEntry& entry : *listing) {
      if (!entry) {
        ++report.unreadable;
        continue;
      }
      NativeString path = join_path(dir, *entry);
      const auto item = fs.own_attributes(path);
      if (!item) {
        ++report.unreadable;
        continue;
      }
      if ((*item & fileio::kAttributeReparsePoint) != 0) continue;
      if ((*item & fileio::kAttributeDirectory) != 0) {
        if (stack.size() < kMaxPendingDirectories) {
          stack.push_back(std::move(path));
        } else {
          report.truncated = true;
        }
        continue;
      }
      if (!fileio::has_sol_extension(std::filesystem::path(*entry))) continue;
      if (report.entries.size() >= kMaxResults) {
        report.truncated = true;
        return report;
      }
      report.entries.push_back(SaveEntry{std::move(path)});
    }
  }
  return report;
}

}  // namespace tb::scan
