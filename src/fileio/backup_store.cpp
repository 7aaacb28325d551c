#include "fileio/backup_store.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tb::fileio {

namespace {

// ".yyyyMMdd-HHmmss-fff" and, for a counter, "-{digits}"; then ".sol".
constexpr std::string_view kStampShape = ".dddddddd-dddddd-ddd";
constexpr std::string_view kSuffix = ".sol";
// A folder where every name up to this counter is taken is not one to fill further.
constexpr std::uint32_t kMaxCounter = 9'999;

bool is_digit(NativeChar c) { return c >= '0' && c <= '9'; }

bool matches_stamp(NativeStringView text) {
  if (text.size() != kStampShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool ok = kStampShape[i] == 'd' ? is_digit(text[i]) : text[i] == static_cast<NativeChar>(kStampShape[i]);
    if (!ok) return false;
  }
  return true;
}

struct Backup {
  std::filesystem::path path;
  NativeString original;
  FileStamp stamp;
};

// Oldest first: by write time, then by name, whose stamp and counter follow
// the clock for backups written within one tick of the file time.
bool older(const Backup& a, const Backup& b) {
  if (a.stamp.write_time != b.stamp.write_time) return a.stamp.write_time < b.stamp.write_time;
  return a.path.filename().native() < b.path.filename().native();
}

}  // namespace

FileResult<std::filesystem::path> backup_folder(const FileSystem& fs) {
  const std::optional<NativeString> local = fs.environment("LOCALAPPDATA");
  if (!local || local->empty()) {
    return std::unexpected(FileError{FileError::Kind::Other, "未设置环境变量 LOCALAPPDATA"});
  }
  return std::filesystem::path(*local) / "TallowBrook" / "Backups";
}

NativeString backup_file_name(NativeStringView file_name, const LocalTime& t, std::uint32_t counter) {
  char stamp[40] = {};
  std::snprintf(stamp, sizeof stamp, ".%04d%02d%02d-%02d%02d%02d-%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  NativeString name(file_name);
  name.append(ascii_native(stamp));
  if (counter > 0) {
    name.push_back('-');
    name.append(ascii_native(std::to_string(counter)));
  }
  name.append(ascii_native(kSuffix));
  return name;
}

std::optional<NativeString> backed_up_name(NativeStringView name) {
  if (name.size() < kSuffix.size() || name.substr(name.size() - kSuffix.size()) != ascii_native(kSuffix)) {
    return std::nullopt;
  }
  NativeStringView rest = name.substr(0, name.size() - kSuffix.size());
  // An optional counter: "-" and digits after the stamp.
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[rest.size() - 1 - digits])) ++digits;
  if (digits > 0 && digits < rest.size() && rest[rest.size() - 1 - digits] == '-' &&
      rest.size() - 1 - digits >= kStampShape.size() &&
      matches_stamp(rest.substr(rest.size() - 1 - digits - kStampShape.size(), kStampShape.size()))) {
    rest.remove_suffix(digits + 1);
  }
  if (rest.size() <= kStampShape.size() || !matches_stamp(rest.substr(rest.size() - kStampShape.size()))) {
    return std::nullopt;
  }
  return NativeString(rest.substr(0, rest.size() - kStampShape.size()));
}

FileResult<std::filesystem::path> back_up_file(FileStore& files, const std::filesystem::path& original) {
  FileResult<std::filesystem::path> folder = backup_folder(files);
  if (!folder) return folder;
  if (auto made = files.create_directories(*folder); !made) return std::unexpected(made.error());
  const LocalTime now = files.local_time();
  const NativeString name = original.filename().native();
  for (std::uint32_t counter = 0; counter <= kMaxCounter; ++counter) {
    std::filesystem::path backup = *folder / backup_file_name(name, now, counter);
    FileResult<void> copied = files.copy_to_new_file(original, backup);
    if (copied) return backup;
    if (copied.error().kind != FileError::Kind::Exists) return std::unexpected(std::move(copied.error()));
  }
  return std::unexpected(FileError{FileError::Kind::Other, "备份文件夹中已有太多同名备份"});
}

void prune_backups(FileStore& files, const std::filesystem::path& folder, const std::filesystem::path& keep) {
  const auto listing = files.list_directory(folder.native());
  if (!listing) return;
  std::vector<Backup> backups;
  for (const ListedEntry& entry : *listing) {
    if (!entry) continue;
    std::optional<NativeString> original = backed_up_name(*entry);
    if (!original) continue;
    std::filesystem::path path = folder / *entry;
    // One that cannot be examined has no known age or size: it is left alone.
    const FileResult<FileStamp> stamp = files.stamp(path);
    if (stamp) backups.push_back(Backup{std::move(path), std::move(*original), *stamp});
  }
  std::sort(backups.begin(), backups.end(), older);

  const auto removable = [&](const Backup& b) { return b.path.filename() != keep.filename(); };
  std::vector<bool> removed(backups.size(), false);
  // The newest twenty of every name: walk from the newest, counting per name.
  std::map<NativeString, std::size_t> kept;
  for (std::size_t i = backups.size(); i-- > 0;) {
    if (++kept[backups[i].original] > kBackupsPerName && removable(backups[i])) {
      removed[i] = files.remove_file(backups[i].path);
    }
  }
  // Then the oldest of all until they fit in 256 MB.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < backups.size(); ++i) {
    if (!removed[i]) total += backups[i].stamp.size;
  }
  for (std::size_t i = 0; i < backups.size() && total > kBackupBytesLimit; ++i) {
    if (removed[i] || !removable(backups[i])) continue;
    if (files.remove_file(backups[i].path)) total -= backups[i].stamp.size;
  }
}

}  // namespace tb::fileio
