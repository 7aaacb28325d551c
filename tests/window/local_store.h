// The platform's real files, with %LOCALAPPDATA% moved to a folder of the
// test's own, so that the backups of replaced files land there rather than
// in the account's application data; and the Windows folder named as on
// Windows, so that starting Explorer reaches the fake view everywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "fileio/file_store.h"

namespace tb::window::testing {

// Forwards file work unchanged to the platform store and answers two environment names itself.
// Paths are not rewritten, so a write lands on the real disk exactly where the caller says; only
// code that builds its path from LOCALAPPDATA ends up in the test's folder.
class LocalStore final : public fileio::FileStore {
 public:
  explicit LocalStore(std::filesystem::path local_app_data) : local_(std::move(local_app_data)) {}

  // Names are compared exactly, case included. The two fixed names are settled before the platform
  // is asked, so the account's own values for them never show through; any other name gets the
  // machine's real answer, which may be nullopt.
  std::optional<fileio::NativeString> environment(std::string_view name) const override {
    if (name == "LOCALAPPDATA") return local_.native();
    if (name == "SystemRoot") return fileio::ascii_native("C:\\Windows");
    return real().environment(name);
  }

  // An error code from the platform comes back untouched as the unexpected value, so callers see
  // genuine system failures here.
  std::expected<std::uint32_t, std::uint32_t> own_attributes(const fileio::NativeString& p) const override {
    return real().own_attributes(p);
  }
  std::expected<std::vector<fileio::ListedEntry>, std::uint32_t> list_directory(
      const fileio::NativeString& p) const override {
    return real().list_directory(p);
  }
  bool is_directory_following_links(const fileio::NativeString& p) const override {
    return real().is_directory_following_links(p);
  }
  fileio::NativeString short_form(const fileio::NativeString& p) const override { return real().short_form(p); }
  base::Result<base::Bytes> read_save(const std::filesystem::path& p) override { return real().read_save(p); }
  base::Result<void> write_atomically(const std::filesystem::path& p, std::span<const std::uint8_t> b) override {
    return real().write_atomically(p, b);
  }
  bool exists(const std::filesystem::path& p) override { return real().exists(p); }
  base::Result<fileio::FileStamp> stamp(const std::filesystem::path& p) override { return real().stamp(p); }
  base::Result<std::uint64_t> hash_file(const std::filesystem::path& p) override { return real().hash_file(p); }
  bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return real().same_file(a, b);
  }
  base::Result<void> copy_to_new_file(const std::filesystem::path& from,
                                            const std::filesystem::path& to) override {
    return real().copy_to_new_file(from, to);
  }
  base::Result<std::filesystem::path> stage(const std::filesystem::path& p,
                                                  std::span<const std::uint8_t> b) override {
    return real().stage(p, b);
  }
  // All three paths have the same type, so a swapped order would still compile; keep staged,
  // destination, kept in step with the base class when editing.
  base::Result<void> replace_keeping(const std::filesystem::path& staged, const std::filesystem::path& to,
                                           const std::filesystem::path& kept) override {
    return real().replace_keeping(staged, to, kept);
  }
  base::Result<void> move_to_new_name(const std::filesystem::path& from,
                                            const std::filesystem::path& to) override {
    return real().move_to_new_name(from, to);
  }
  fileio::NativeString full_path(const std::filesystem::path& p) const override { return real().full_path(p); }
  base::Result<void> create_directories(const std::filesystem::path& p) override {
    return real().create_directories(p);
  }
  bool remove_file(const std::filesystem::path& p) override { return real().remove_file(p); }
  fileio::LocalTime local_time() const override { return real().local_time(); }

 private:
  // Looked up on each call and returned by reference, so this class owns no store. Being static
  // and non-const, it lets the const overrides and the writing ones share one way in.
  static fileio::FileStore& real() { return fileio::platform_file_store(); }
  // Set once by the constructor and only read afterwards, so the answer for LOCALAPPDATA stays the
  // same for the object's whole life.
  std::filesystem::path local_;
};

}  // namespace tb::window::testing
