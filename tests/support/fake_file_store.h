// An in-memory FileStore: folders and files with bytes and write times, a
// local clock, the environment, short forms, and failures planted per path.
// Names are found as Windows finds them: either separator, repeated and
// trailing separators and "." ignored, ASCII letters without regard to case;
// listings keep the spelling a name was made with, and no name made by the
// code under test may be longer than a folder entry allows (255 units).  Every write takes the
// next tick as its write time, so a written file is always newer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fileio/content_hash.h"
#include "fileio/file_store.h"

namespace tb::testing {

using fileio::NativeString;

class FakeFileStore final : public fileio::FileStore {
 public:
  using Path = std::filesystem::path;

  std::map<std::string, NativeString> env;
  fileio::LocalTime clock{2025, 3, 14, 9, 26, 53, 589};
  std::uint64_t tick = 1000;
  // Failures planted by path (as keys: any spelling of the path).
  std::set<NativeString> unreadable;        // read_save, hash_file and copies from it fail
  std::set<NativeString> unstampable;       // stamp fails (not as missing)
  std::set<NativeString> unwritable;        // write_atomically and copies to it fail
  std::set<NativeString> undeletable;       // remove_file fails
  std::set<NativeString> no_new_folders;    // create_directories fails
  std::map<NativeString, NativeString> short_forms;
  // The next this many replace_keeping calls go half way, as ReplaceFileW
  // can (the replacement refused its new name after the replaced file took
  // the kept one, and that file could not be put back): the replaced file
  // is at `kept`, the staged file still there, and the failure is Missing
  // when nothing is at the destination then.  A program writing there at
  // that moment is `written_after_half_replace`.
  int half_replaces = 0;
  std::optional<base::Bytes> written_after_half_replace;
  // Counts of what the code under test asked.
  int hashes = 0;
  int copies = 0;
  // Called at the start of every operation the code under test asks for,
  // with its name: where a test lets another program write between steps.
  std::function<void(std::string_view)> before_step;

  // ---- Setting up ----
  void folder(const Path& path) { make_folders(key(path), path.native()); }
  // A file with these bytes (folders made as needed); a new write time.
  void put(const Path& path, base::Bytes bytes, std::optional<std::uint64_t> write_time = std::nullopt) {
    const NativeString k = key(path);
    make_folders(parent_key(k), path.parent_path().native());
    Entry& e = entries_[k];
    e = Entry{false, path.filename().native(), std::move(bytes), write_time ? *write_time : ++tick, std::nullopt};
  }
  // A file that reports `size` bytes without holding them (for sizes of
  // hundreds of megabytes).
  void put_sized(const Path& path, std::uint64_t size, std::uint64_t write_time) {
    put(path, {}, write_time);
    entries_.at(key(path)).claimed_size = size;
  }
  void set_write_time(const Path& path, std::uint64_t t) { entries_.at(key(path)).write_time = t; }
  void erase(const Path& path) { entries_.erase(key(path)); }

  // ---- Looking ----
  [[nodiscard]] bool has(const Path& path) const { return entries_.contains(key(path)); }
  [[nodiscard]] const base::Bytes& bytes(const Path& path) const { return entries_.at(key(path)).bytes; }
  [[nodiscard]] std::uint64_t write_time(const Path& path) const { return entries_.at(key(path)).write_time; }
  // The names in a folder, sorted.
  [[nodiscard]] std::vector<NativeString> names(const Path& folder) const {
    std::vector<NativeString> out;
    const NativeString k = key(folder);
    for (const auto& [entry_key, e] : entries_) {
      if (parent_key(entry_key) == k && entry_key != k) out.push_back(e.name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // A key that tells whether two spellings name one path.
  [[nodiscard]] static NativeString key(const Path& path) {
    NativeString k;
    NativeString part;
    const auto flush = [&] {
      if (!part.empty() && part != NativeString(1, '.')) {
        k.push_back('/');
        k.append(part);
      }
      part.clear();
    };
    for (fileio::NativeChar c : path.native()) {
      if (c == '\\' || c == '/') {
        flush();
      } else {
        part.push_back(c >= 'A' && c <= 'Z' ? static_cast<fileio::NativeChar>(c - 'A' + 'a') : c);
      }
    }
    flush();
    return k;
  }

  // ---- FileSystem ----
  std::expected<std::uint32_t, std::uint32_t> own_attributes(const NativeString& path) const override {
    step("own_attributes");
    const Entry* e = find(path);
    if (e == nullptr) return std::unexpected(fileio::kErrorFileNotFound);
    return e->folder ? fileio::kAttributeDirectory : 0x20u;
  }
  std::expected<std::vector<fileio::ListedEntry>, std::uint32_t> list_directory(
      const NativeString& path) const override {
    step("list_directory");
    const Entry* e = find(path);
    if (e == nullptr) return std::unexpected(fileio::kErrorPathNotFound);
    std::vector<fileio::ListedEntry> out;
    for (NativeString& name : names(Path(path))) out.emplace_back(std::move(name));
    return out;
  }
  bool is_directory_following_links(const NativeString& path) const override {
    step("is_directory");
    const Entry* e = find(path);
    return e != nullptr && e->folder;
  }
  std::optional<NativeString> environment(std::string_view name) const override {
    const auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  NativeString short_form(const NativeString& path) const override {
    const auto it = short_forms.find(key(Path(path)));
    return it == short_forms.end() ? path : it->second;
  }

  // ---- FileStore ----
  base::Result<base::Bytes> read_save(const Path& path) override {
    step("read_save");
    const Entry* e = find(path.native());
    if (e == nullptr || e->folder || unreadable.contains(key(path))) {
      return base::fail("无法读取存档：" + failure(e == nullptr).message);
    }
    if (e->bytes.size() > base::kMaxSaveSize) return base::fail("存档超过 32 MB 上限");
    return e->bytes;
  }
  base::Result<void> write_atomically(const Path& destination, std::span<const std::uint8_t> bytes) override {
    step("write_atomically");
    if (auto ok = check_writable(destination); !ok) return base::fail(ok.error().message);
    put(destination, base::Bytes(bytes.begin(), bytes.end()));
    return {};
  }
  bool exists(const Path& path) override {
    step("exists");
    return has(path);
  }
  base::Result<fileio::FileStamp> stamp(const Path& path) override {
    step("stamp");
    const Entry* e = find(path.native());
    if (e == nullptr) return std::unexpected(failure(true));
    if (e->folder || unstampable.contains(key(path))) return std::unexpected(failure(false));
    return fileio::FileStamp{e->claimed_size.value_or(e->bytes.size()), e->write_time};
  }
  base::Result<std::uint64_t> hash_file(const Path& path) override {
    step("hash_file");
    ++hashes;
    const Entry* e = find(path.native());
    if (e == nullptr) return std::unexpected(failure(true));
    if (e->folder || unreadable.contains(key(path))) return std::unexpected(failure(false));
    return fileio::content_hash(e->bytes);
  }
  bool same_file(const Path& a, const Path& b) override { return key(a) == key(b); }
  base::Result<void> copy_to_new_file(const Path& source, const Path& destination) override {
    step("copy_to_new_file");
    ++copies;
    const Entry* from = find(source.native());
    if (from == nullptr) return std::unexpected(failure(true));
    if (from->folder || unreadable.contains(key(source))) return std::unexpected(failure(false));
    if (has(destination)) {
      return std::unexpected(base::Error(base::ErrorKind::FileExists, "当文件已存在时，无法创建该文件。"));
    }
    if (auto ok = check_writable(destination); !ok) return ok;
    put(destination, base::Bytes(from->bytes));
    return {};
  }
  base::Result<std::filesystem::path> stage(const Path& destination, std::span<const std::uint8_t> bytes) override {
    step("stage");
    if (auto ok = check_writable(destination); !ok) return std::unexpected(ok.error());
    Path staged = destination.parent_path() / ("~staged-" + std::to_string(++staged_count) + ".tmp");
    put(staged, base::Bytes(bytes.begin(), bytes.end()));
    return staged;
  }
  base::Result<void> replace_keeping(const Path& staged, const Path& destination, const Path& kept) override {
    step("replace_keeping");
    const Entry* there = find(destination.native());
    if (there == nullptr) return std::unexpected(failure(true));
    if (there->folder || unwritable.contains(key(destination)) || !has(staged) || has(kept) || too_long(kept)) {
      return std::unexpected(failure(false));
    }
    rename(destination, kept);
    if (half_replaces > 0) {
      --half_replaces;
      if (written_after_half_replace) put(destination, *written_after_half_replace);
      return std::unexpected(failure(!has(destination)));
    }
    rename(staged, destination);
    return {};
  }
  base::Result<void> move_to_new_name(const Path& from, const Path& to) override {
    step("move_to_new_name");
    const Entry* e = find(from.native());
    if (e == nullptr) return std::unexpected(failure(true));
    if (has(to)) return std::unexpected(base::Error(base::ErrorKind::FileExists, "当文件已存在时，无法创建该文件。"));
    if (auto ok = check_writable(to); !ok) return ok;
    rename(from, to);
    return {};
  }
  NativeString full_path(const Path& path) const override {
    // The path with "\" between its parts and "." parts gone, spelled as given.
    NativeString out;
    NativeString part;
    const auto flush = [&] {
      if (!part.empty() && part != NativeString(1, '.')) {
        if (!out.empty()) out.push_back('\\');
        out.append(part);
      }
      part.clear();
    };
    for (fileio::NativeChar c : path.native()) {
      if (c == '\\' || c == '/') {
        flush();
      } else {
        part.push_back(c);
      }
    }
    flush();
    return out;
  }
  base::Result<void> create_directories(const Path& path) override {
    step("create_directories");
    if (no_new_folders.contains(key(path))) {
      return std::unexpected(base::Error(base::ErrorKind::SystemError, "拒绝访问。"));
    }
    const Entry* e = find(path.native());
    if (e != nullptr && !e->folder) return std::unexpected(base::Error(base::ErrorKind::SystemError, "文件已存在。"));
    for (const Path& part : path) {
      if (part.native().size() > kMaxName) return std::unexpected(name_too_long());
    }
    folder(path);
    return {};
  }
  bool remove_file(const Path& path) override {
    step("remove_file");
    if (undeletable.contains(key(path))) return false;
    return entries_.erase(key(path)) > 0;
  }
  fileio::LocalTime local_time() const override { return clock; }

 private:
  struct Entry {
    bool folder = true;
    NativeString name;
    base::Bytes bytes;
    std::uint64_t write_time = 0;
    std::optional<std::uint64_t> claimed_size;
  };

  void step(std::string_view what) const {
    if (before_step) before_step(what);
  }
  // The entry at from under the name `to` (its folders made as needed).
  void rename(const Path& from, const Path& to) {
    auto node = entries_.extract(key(from));
    make_folders(parent_key(key(to)), to.parent_path().native());
    node.key() = key(to);
    node.mapped().name = to.filename().native();
    entries_.insert(std::move(node));
  }

  static NativeString parent_key(const NativeString& k) {
    const std::size_t slash = k.rfind('/');
    return slash == NativeString::npos ? NativeString() : k.substr(0, slash);
  }
  static base::Error failure(bool missing) {
    if (missing) return base::Error(base::ErrorKind::FileMissing, "系统找不到指定的文件。 (os error 2)");
    return base::Error(base::ErrorKind::SystemError, "拒绝访问。 (os error 5)");
  }
  [[nodiscard]] const Entry* find(const NativeString& path) const {
    const auto it = entries_.find(key(Path(path)));
    return it == entries_.end() ? nullptr : &it->second;
  }
  static constexpr std::size_t kMaxName = 255;
  static base::Error name_too_long() { return base::Error(base::ErrorKind::SystemError, "文件名、目录名或卷标语法不正确。 (os error 123)"); }
  static bool too_long(const Path& path) { return path.filename().native().size() > kMaxName; }
  base::Result<void> check_writable(const Path& destination) const {
    if (too_long(destination)) return std::unexpected(name_too_long());
    const Entry* parent = find(destination.parent_path().native());
    const Entry* there = find(destination.native());
    if (parent == nullptr || !parent->folder) return std::unexpected(failure(true));
    if ((there != nullptr && there->folder) || unwritable.contains(key(destination))) {
      return std::unexpected(failure(false));
    }
    return {};
  }
  // The folder at k and every missing parent, named as spelled in `spelled`.
  void make_folders(const NativeString& k, const NativeString& spelled) {
    if (k.empty() || entries_.contains(k)) return;
    make_folders(parent_key(k), Path(spelled).parent_path().native());
    Entry& e = entries_[k];
    e.folder = true;
    e.name = Path(spelled).filename().native();
  }

  std::map<NativeString, Entry> entries_;
  int staged_count = 0;
};

}  // namespace tb::testing
