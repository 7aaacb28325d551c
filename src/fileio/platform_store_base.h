// What the Win32 and POSIX stores share: the scanner's file system of the
// platform and the reading and writing of file_io.h.  Each twin adds the
// rest in its own terms.
#pragma once

#include "fileio/file_io.h"
#include "fileio/file_store.h"

namespace tb::fileio {

class PlatformStoreBase : public FileStore {
 public:
  std::expected<std::uint32_t, std::uint32_t> own_attributes(const NativeString& path) const override {
    return platform_file_system().own_attributes(path);
  }
  std::expected<std::vector<ListedEntry>, std::uint32_t> list_directory(const NativeString& path) const override {
    return platform_file_system().list_directory(path);
  }
  bool is_directory_following_links(const NativeString& path) const override {
    return platform_file_system().is_directory_following_links(path);
  }
  std::optional<NativeString> environment(std::string_view name) const override {
    return platform_file_system().environment(name);
  }
  NativeString short_form(const NativeString& path) const override { return platform_file_system().short_form(path); }

  base::Result<base::Bytes> read_save(const std::filesystem::path& path) override { return read_save_file(path); }
  base::Result<void> write_atomically(const std::filesystem::path& destination,
                                     std::span<const std::uint8_t> bytes) override {
    return write_file_atomically(destination, bytes);
  }
  bool exists(const std::filesystem::path& path) override { return something_exists(path); }
};

}  // namespace tb::fileio
