// An in-memory file system for the scanner: directories, files and links
// with Win32 attribute bits, listings in the order items were added, and
// failures planted where a test wants them.  Paths are looked up with either
// separator, ignoring repeated separators, a trailing one and "." components
// (as Windows does); names are case-sensitive.  It counts the listings of
// every directory, so a test can tell that a directory was read once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fileio/file_system.h"

namespace tb::scan::testing {

using fileio::ListedEntry;
using fileio::NativeString;

class FakeFileSystem final : public fileio::FileSystem {
 public:
  struct Node {
    std::uint32_t attributes = 0;
    std::optional<std::uint32_t> attribute_error;  // own_attributes fails with it
    std::optional<std::uint32_t> listing_error;    // list_directory fails with it
    bool follows_to_directory = false;             // a link whose target is a directory
    std::vector<ListedEntry> children;
  };

  std::map<std::string, NativeString> env;

  // Creates a directory and every missing parent; each new item is appended
  // to its parent's listing.
  Node& dir(const NativeString& path) { return add(path, fileio::kAttributeDirectory); }
  Node& file(const NativeString& path) { return add(path, 0x20 /* FILE_ATTRIBUTE_ARCHIVE */); }
  Node& link(const NativeString& path, bool to_directory) {
    Node& n = add(path, fileio::kAttributeReparsePoint | (to_directory ? fileio::kAttributeDirectory : 0));
    n.follows_to_directory = to_directory;
    return n;
  }
  // An entry of the directory's listing that cannot be read.
  void bad_entry(const NativeString& dir_path, std::uint32_t code) {
    dir(dir_path).children.emplace_back(std::unexpected(code));
  }
  // A listed name with nothing behind it (the item vanished after listing).
  void ghost_entry(const NativeString& dir_path, const NativeString& name) {
    dir(dir_path).children.emplace_back(name);
  }
  void remove(const NativeString& path) { nodes_.erase(key(path)); }

  [[nodiscard]] int listings(const NativeString& path) const {
    const auto it = listing_counts_.find(key(path));
    return it == listing_counts_.end() ? 0 : it->second;
  }
  [[nodiscard]] int total_listings() const {
    int total = 0;
    for (const auto& [k, n] : listing_counts_) total += n;
    return total;
  }
  // Every path asked about with is_directory_following_links.
  mutable std::vector<NativeString> directory_checks;

  // FileSystem.
  std::expected<std::uint32_t, std::uint32_t> own_attributes(const NativeString& path) const override {
    const Node* n = find(path);
    if (n == nullptr) return std::unexpected(fileio::kErrorFileNotFound);
    if (n->attribute_error) return std::unexpected(*n->attribute_error);
    return n->attributes;
  }
  std::expected<std::vector<ListedEntry>, std::uint32_t> list_directory(const NativeString& path) const override {
    ++listing_counts_[key(path)];
    const Node* n = find(path);
    if (n == nullptr) return std::unexpected(fileio::kErrorPathNotFound);
    if (n->listing_error) return std::unexpected(*n->listing_error);
    if ((n->attributes & fileio::kAttributeDirectory) == 0) return std::unexpected(267u /* ERROR_DIRECTORY */);
    return n->children;
  }
  bool is_directory_following_links(const NativeString& path) const override {
    directory_checks.push_back(path);
    const Node* n = find(path);
    if (n == nullptr || n->attribute_error) return false;
    if ((n->attributes & fileio::kAttributeReparsePoint) != 0) return n->follows_to_directory;
    return (n->attributes & fileio::kAttributeDirectory) != 0;
  }
  std::optional<NativeString> environment(std::string_view name) const override {
    const auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  }

 private:
  static std::vector<NativeString> components(const NativeString& path) {
    std::vector<NativeString> parts;
    NativeString part;
    for (char c : path) {
      if (c == '\\' || c == '/') {
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
      } else {
        part.push_back(c);
      }
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
  }
  static std::string key(const NativeString& path) {
    std::string k;
    for (const NativeString& part : components(path)) {
      k.push_back('/');
      k.append(part);
    }
    return k;
  }
  [[nodiscard]] const Node* find(const NativeString& path) const {
    const auto it = nodes_.find(key(path));
    return it == nodes_.end() ? nullptr : &it->second;
  }
  Node& add(const NativeString& path, std::uint32_t attributes) {
    const std::vector<NativeString> parts = components(path);
    std::string k;
    Node* parent = nullptr;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      k.push_back('/');
      k.append(parts[i]);
      const bool last = i + 1 == parts.size();
      auto [it, inserted] = nodes_.try_emplace(k);
      if (inserted) {
        it->second.attributes = last ? attributes : fileio::kAttributeDirectory;
        if (parent != nullptr) parent->children.emplace_back(parts[i]);
      }
      parent = &it->second;
    }
    return *parent;
  }

  std::map<std::string, Node> nodes_;
  mutable std::map<std::string, int> listing_counts_;
};

}  // namespace tb::scan::testing
