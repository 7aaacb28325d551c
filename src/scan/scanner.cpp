#include "scan/scanner.h"

#include <array>
#include <span>
#include <unordered_set>

#include "fileio/file_io.h"
#include "scan/path_key.h"

namespace tb::scan {

namespace {

using fileio::FileSystem;
using fileio::ascii_native;
using fileio::join_path;

// Where a root's base comes from.
enum class Base : std::uint8_t {
  Variable,     // an environment variable
  Home,         // HOME
  XdgDataHome,  // XDG_DATA_HOME when it is an absolute path, else HOME/.local/share
};

struct RootRule {
  Base base;
  std::string_view variable;  // for Base::Variable
  std::string_view fragment;
  // The fragment is a browser's folder of profiles: every entry of it, file
  // or folder (a profile is whatever the browser put there), gets the
  // platform's Pepper Flash roots.
  bool profiles = false;
};

struct PlatformRoots {
  fileio::NativeChar separator;
  std::span<const RootRule> rules;
  std::string_view pepper_base;                 // joined to each profile entry
  std::span<const std::string_view> pepper_leaves;  // each joined to that base
  bool existing_only;                           // a root that is not there is left out
};

constexpr RootRule kWindowsRules[] = {
    {Base::Variable, "APPDATA", "Macromedia/Flash Player/#SharedObjects"},
    {Base::Variable, "APPDATA", "Adobe/Flash Player/#SharedObjects"},
    {Base::Variable, "LOCALAPPDATA", "ruffle/SharedObjects"},
    {Base::Variable, "LOCALAPPDATA", "Google/Chrome/User Data", true},
    {Base::Variable, "LOCALAPPDATA", "Chromium/User Data", true},
    {Base::Variable, "LOCALAPPDATA", "Microsoft/Edge/User Data", true},
};
constexpr std::string_view kWindowsLeaves[] = {"#SharedObjects", "Macromedia/Flash Player/#SharedObjects"};

constexpr RootRule kLinuxRules[] = {
    {Base::Home, {}, ".macromedia/Flash_Player/#SharedObjects"},
    {Base::XdgDataHome, {}, "ruffle/SharedObjects"},
    {Base::Home, {}, ".var/app/rs.ruffle.Ruffle/data/ruffle/SharedObjects"},
    {Base::Home, {}, ".config/google-chrome", true},
    {Base::Home, {}, ".config/chromium", true},
    {Base::Home, {}, ".config/microsoft-edge", true},
};
constexpr RootRule kMacRules[] = {
    {Base::Home, {}, "Library/Preferences/Macromedia/Flash Player/#SharedObjects"},
    {Base::Home, {}, "Library/Application Support/ruffle/SharedObjects"},
    {Base::Home, {}, "Library/Application Support/Google/Chrome", true},
    {Base::Home, {}, "Library/Application Support/Chromium", true},
    {Base::Home, {}, "Library/Application Support/Microsoft Edge", true},
};
constexpr std::string_view kPosixLeaves[] = {"#SharedObjects"};
constexpr std::string_view kPepperBase = "Pepper Data/Shockwave Flash/WritableRoot";

PlatformRoots platform_roots(RootPlatform platform) {
  switch (platform) {
    case RootPlatform::Linux:
      return {'/', kLinuxRules, kPepperBase, kPosixLeaves, true};
    case RootPlatform::MacOs:
      return {'/', kMacRules, kPepperBase, kPosixLeaves, true};
    case RootPlatform::Windows:
      break;
  }
  return {'\\', kWindowsRules, kPepperBase, kWindowsLeaves, false};
}

// A variable that is set and not empty.
std::optional<NativeString> set_variable(const FileSystem& fs, std::string_view name) {
  auto value = fs.environment(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<NativeString> base_of(const FileSystem& fs, const RootRule& rule, fileio::NativeChar separator) {
  switch (rule.base) {
    case Base::Variable:
      // On Windows a variable that is set but empty still counts: the fragment alone.
      return fs.environment(rule.variable);
    case Base::Home:
      return set_variable(fs, "HOME");
    case Base::XdgDataHome: {
      // The XDG rules: unset, empty or relative means the default.
      auto data_home = set_variable(fs, "XDG_DATA_HOME");
      if (data_home && data_home->front() == '/') return data_home;
      const auto home = set_variable(fs, "HOME");
      if (!home) return std::nullopt;
      return join_path(*home, ascii_native(".local/share"), separator);
    }
  }
  return std::nullopt;
}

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

RootPlatform this_platform() {
#if defined(_WIN32)
  return RootPlatform::Windows;
#elif defined(__APPLE__)
  return RootPlatform::MacOs;
#else
  return RootPlatform::Linux;
#endif
}

std::vector<NativeString> collect_scan_roots(const FileSystem& fs) { return collect_scan_roots(fs, RootPlatform::Windows); }

std::vector<NativeString> collect_scan_roots(const FileSystem& fs, RootPlatform platform) {
  const PlatformRoots p = platform_roots(platform);
  std::vector<NativeString> roots;
  auto add = [&](NativeString root) {
    if (!p.existing_only || fs.own_attributes(root)) roots.push_back(std::move(root));
  };
  for (const RootRule& rule : p.rules) {
    const auto base = base_of(fs, rule, p.separator);
    if (!base) continue;
    const NativeString folder = join_path(*base, ascii_native(rule.fragment), p.separator);
    if (!rule.profiles) {
      add(folder);
      continue;
    }
    const auto listing = fs.list_directory(folder);
    if (!listing) continue;
    for (const fileio::ListedEntry& entry : *listing) {
      if (!entry) continue;
      const NativeString pepper =
          join_path(join_path(folder, *entry, p.separator), ascii_native(p.pepper_base), p.separator);
      for (std::string_view leaf : p.pepper_leaves) add(join_path(pepper, ascii_native(leaf), p.separator));
    }
  }
  return roots;
}

ScanReport scan_saves(const FileSystem& fs, const std::optional<NativeString>& folder) {
  return scan_roots(fs, folder ? std::vector<NativeString>{*folder} : collect_scan_roots(fs));
}

ScanReport scan_roots(const FileSystem& fs, std::vector<NativeString> roots) {
  ScanReport report;
  std::vector<NativeString> stack = std::move(roots);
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
      NativeString path = join_path(dir, *entry, fs.separator());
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
