/*
 * Keeps replaced files as numbered backups, one folder per original, and deletes old ones.
 * store_backup readies the folder through prepare_backup_folder, takes a number above those
 * list_backups finds, and moves the file in under a name from backup_file_name. The names are the
 * only index: backup_sequence reads the number back out of them, so the two must agree on the
 * format. The record file marks a folder as part of the store; numbering and pruning pass by a
 * folder without it. prune_backups works from a fresh listing of its own.
 */
#include "fileio/backup_store.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fileio/content_hash.h"
#include "fileio/file_io.h"
#include "text/lowercase.h"

namespace tb::fileio {

namespace {

// ".yyyyMMdd-HHmmss-fff", then "." and the sequence, then ".sol".
constexpr std::string_view kStampShape = ".dddddddd-dddddd-ddd";
constexpr std::string_view kSuffix = ".sol";
// Nineteen nines are still below 2^64, so backup_sequence can add up this many digits without
// overflow; twenty could exceed it.
constexpr std::size_t kMaxSequenceDigits = 19;
// With the dash and eight hash digits a folder name comes to at most 109 units, well under
// kMaxNameLength.
constexpr std::size_t kFolderNameLength = 100;
// Names taken by something else before a move gives up.
constexpr int kMoveAttempts = 100;

bool is_digit(NativeChar c) { return c >= '0' && c <= '9'; }

// Tests the shape only, not the calendar: a month of 99 passes.
bool matches_stamp(NativeStringView text) {
  if (text.size() != kStampShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool ok = kStampShape[i] == 'd' ? is_digit(text[i]) : text[i] == static_cast<NativeChar>(kStampShape[i]);
    if (!ok) return false;
  }
  return true;
}

// At most `limit` units of text, never ending inside a character (a UTF-16
// pair, or a UTF-8 sequence on POSIX).
NativeStringView cut(NativeStringView text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t n = limit;
  // UTF-16 looks at the last unit kept and drops it if it is the first half of a pair. UTF-8 looks
  // at the first byte left out and steps back while that is a continuation byte: with a limit of
  // 4, "abc" and a two-byte character are cut to "abc". That byte exists because text is longer
  // than limit.
  if constexpr (sizeof(NativeChar) == 2) {
    const auto unit = n > 0 ? static_cast<std::uint32_t>(text[n - 1]) : 0;
    if (unit >= 0xD800 && unit <= 0xDBFF) --n;
  } else {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  return text.substr(0, n);
}

std::string utf8_of(NativeStringView text) { return path_to_text(std::filesystem::path(NativeString(text))); }

struct Backup {
  std::filesystem::path path;
  std::uint64_t sequence = 0;
  std::uint64_t size = 0;
  // Numbers the original's folder within one listing; it means nothing in the next one.
  std::size_t folder = 0;
  // Set by prune_backups, so that its second pass neither counts nor removes the file again.
  bool removed = false;
};

// Every backup in the originals' folders of the store (folders that hold
// the record of their original); those that cannot be examined are left out.
std::vector<Backup> list_backups(FileStore& files, const std::filesystem::path& store) {
  std::vector<Backup> backups;
  const auto folders = files.list_directory(store.native());
  // A store that cannot be listed gives an empty list, so numbering then starts at 1.
  if (!folders) return backups;
  std::size_t index = 0;
  for (const ListedEntry& folder_name : *folders) {
    if (!folder_name) continue;
    const std::filesystem::path folder = store / *folder_name;
    // The record test keeps unrelated folders out, and the directory test skips backups lying in
    // the store's root.
    if (!files.is_directory_following_links(folder.native()) || !files.exists(folder / original_record_name())) {
      continue;
    }
    const auto listing = files.list_directory(folder.native());
    if (!listing) continue;
    for (const ListedEntry& entry : *listing) {
      if (!entry) continue;
      const std::optional<std::uint64_t> sequence = backup_sequence(*entry);
      if (!sequence) continue;
      std::filesystem::path path = folder / *entry;
      const base::Result<FileStamp> stamp = files.stamp(path);
      if (stamp) backups.push_back(Backup{std::move(path), *sequence, stamp->size, index});
    }
    ++index;
  }
  // prune_backups relies on this order, oldest first across all folders, both to find each
  // folder's newest and to choose what goes first.
  std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.sequence < b.sequence; });
  return backups;
}

}  // namespace

base::Result<std::filesystem::path> backup_folder(const FileSystem& fs) {
  const std::optional<NativeString> local = fs.environment("LOCALAPPDATA");
  // An empty value counts as unset, since it would turn the store into a path relative to the
  // current folder.
  if (!local || local->empty()) {
    return std::unexpected(base::Error(base::ErrorKind::SystemError, "未设置环境变量 LOCALAPPDATA"));
  }
  return std::filesystem::path(*local) / "TallowBrook" / "Backups";
}

std::filesystem::path original_record_name() { return std::filesystem::path(u8"原文件.txt"); }

NativeString original_folder_name(NativeStringView file_name, NativeStringView full_path, bool ignore_case) {
  std::string key = utf8_of(full_path);
  // Where case is ignored, two spellings of one path must hash alike, or one original would get
  // two folders.
  if (ignore_case) key = text::to_lower(key);
  // Only the low 32 bits are kept, which fill the eight hex digits below.
  const auto hash = static_cast<std::uint32_t>(
      content_hash(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())));
  char digits[16] = {};
  std::snprintf(digits, sizeof digits, "-%08x", static_cast<unsigned>(hash));
  NativeString name(cut(file_name, kFolderNameLength));
  name.append(ascii_native(digits));
  return name;
}

NativeString backup_file_name(NativeStringView file_name, const LocalTime& t, std::uint64_t sequence) {
  char stamp[64] = {};
  std::snprintf(stamp, sizeof stamp, ".%04d%02d%02d-%02d%02d%02d-%03d.%llu", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond, static_cast<unsigned long long>(sequence));
  const NativeString tail = ascii_native(stamp) + ascii_native(kSuffix);
  // The tail is built first and the file name gets what is left. With sequence 7 the tail is 20
  // units of stamp, 2 of ".7" and 4 of ".sol", leaving 229 of 255. Cutting the tail instead would
  // make the name unreadable to backup_sequence.
  NativeString name(cut(file_name, kMaxNameLength - tail.size()));
  name.append(tail);
  return name;
}

// Reads the name from its end, because the file name in front may itself hold dots and digits. For
// "a.sol", a stamp and ".12.sol", it drops the suffix, counts two digits, gets 12, and finds the
// stamp with "a.sol" before it.
std::optional<std::uint64_t> backup_sequence(NativeStringView name) {
  if (name.size() < kSuffix.size() || name.substr(name.size() - kSuffix.size()) != ascii_native(kSuffix)) {
    return std::nullopt;
  }
  NativeStringView rest = name.substr(0, name.size() - kSuffix.size());
  std::size_t digits = 0;
  while (digits < rest.size() && is_digit(rest[rest.size() - 1 - digits])) ++digits;
  // The test for digits filling all of rest must come before the index, which would otherwise
  // reach before the start.
  if (digits == 0 || digits > kMaxSequenceDigits || digits == rest.size() || rest[rest.size() - 1 - digits] != '.') {
    return std::nullopt;
  }
  std::uint64_t sequence = 0;
  for (NativeChar c : rest.substr(rest.size() - digits)) sequence = sequence * 10 + static_cast<std::uint64_t>(c - '0');
  rest.remove_suffix(digits + 1);
  // The stamp, and a file name of at least one unit before it.
  if (rest.size() <= kStampShape.size() || !matches_stamp(rest.substr(rest.size() - kStampShape.size()))) {
    return std::nullopt;
  }
  return sequence;
}

base::Result<std::filesystem::path> backup_folder_of(const FileStore& files, const std::filesystem::path& original) {
  base::Result<std::filesystem::path> store = backup_folder(files);
  if (!store) return store;
  // Windows names ignore case; a POSIX file system's do not.
  const bool ignore_case = files.separator() == '\\';
  // Hashing the full path lets a relative and an absolute spelling of one original lead to the
  // same folder.
  return *store / original_folder_name(original.filename().native(), files.full_path(original), ignore_case);
}

base::Result<std::filesystem::path> prepare_backup_folder(FileStore& files, const std::filesystem::path& original) {
  base::Result<std::filesystem::path> folder = backup_folder_of(files, original);
  if (!folder) return folder;
  if (auto made = files.create_directories(*folder); !made) return std::unexpected(made.error());
  const std::filesystem::path record = *folder / original_record_name();
  // Written once and then left alone. It comes before any backup is moved in, since list_backups
  // ignores a folder that lacks it.
  if (!files.exists(record)) {
    std::string text = utf8_of(files.full_path(original));
    text.append("\r\n");
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = files.write_atomically(record, bytes); !written) {
      return std::unexpected(base::Error(base::ErrorKind::SystemError, written.error().message));
    }
  }
  return folder;
}

base::Result<std::filesystem::path> store_backup(FileStore& files, const std::filesystem::path& original,
                                               const std::filesystem::path& file) {
  base::Result<std::filesystem::path> folder = prepare_backup_folder(files, original);
  if (!folder) return folder;
  // Not checked again: prepare_backup_folder has already needed this same lookup to succeed.
  const base::Result<std::filesystem::path> store = backup_folder(files);
  std::uint64_t sequence = 1;
  // Takes the highest number of the whole store, not of this folder, so that backups of different
  // originals can be ordered by age: with 3 and 8 present, the next is 9.
  for (const Backup& b : list_backups(files, *store)) sequence = std::max(sequence, b.sequence + 1);
  const LocalTime now = files.local_time();
  // The time is fixed before the loop, so attempts differ in their number alone. Only a name
  // already taken leads to another try; a different failure is returned at once.
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt, ++sequence) {
    std::filesystem::path backup = *folder / backup_file_name(original.filename().native(), now, sequence);
    base::Result<void> moved = files.move_to_new_name(file, backup);
    if (moved) return backup;
    if (moved.error().kind != base::ErrorKind::FileExists) return std::unexpected(std::move(moved.error()));
  }
  return std::unexpected(base::Error(base::ErrorKind::SystemError, "备份文件夹中已有太多同名备份"));
}

void prune_backups(FileStore& files, const std::filesystem::path& store, const std::filesystem::path& keep) {
  std::vector<Backup> backups = list_backups(files, store);
  std::map<std::size_t, std::size_t> count;
  std::map<std::size_t, std::uint64_t> newest;
  for (const Backup& b : backups) newest[b.folder] = b.sequence;  // sorted: the last is the newest
  // Both passes use this test, so `keep` and the newest of each folder survive even when they
  // alone exceed the size limit.
  const auto removable = [&](const Backup& b) {
    return !files.same_file(b.path, keep) && b.sequence != newest[b.folder];
  };
  const auto remove = [&](Backup& b) { b.removed = files.remove_file(b.path); };
  // The newest twenty of every original: walk from the newest, counting per folder.
  for (std::size_t i = backups.size(); i-- > 0;) {
    // The count goes up before the test, so protected backups use up places too. The 21st from the
    // newest is the first that can go.
    if (++count[backups[i].folder] > kBackupsPerOriginal && removable(backups[i])) remove(backups[i]);
  }
  // Then the oldest of all until the store fits in 256 MB.
  std::uint64_t total = 0;
  // Starts from what the first pass left, including files it failed to remove, as those still take
  // up space.
  for (const Backup& b : backups) {
    if (!b.removed) total += b.size;
  }
  for (Backup& b : backups) {
    // Reaching the limit exactly is allowed. Three backups of 100 MB in one folder make 300;
    // removing the oldest leaves 200, and the loop stops.
    if (total <= kBackupBytesLimit) break;
    if (b.removed || !removable(b)) continue;
    remove(b);
    // A failed removal frees nothing, so the total stays and the loop goes on to the next oldest.
    if (b.removed) total -= b.size;
  }
}

}  // namespace tb::fileio
