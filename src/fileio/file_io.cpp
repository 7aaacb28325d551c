#include <atomic>
#include <string>

#include "fileio/file_io.h"
#include "text/utf16.h"

namespace tb::fileio {

namespace {

std::atomic<std::uint64_t> g_temporary_counter{0};
std::atomic<BeforeReplaceHook> g_before_replace{nullptr};

using Native = std::filesystem::path::string_type;
using Unit = std::filesystem::path::value_type;

Unit ascii_lower(Unit c) { return c >= 'A' && c <= 'Z' ? static_cast<Unit>(c - 'A' + 'a') : c; }

}  // namespace

std::uint64_t process_id();
// The temporary file's place among those a signal removes, given up.
void release_temporary(int guard);

void set_before_replace_hook(BeforeReplaceHook hook) { g_before_replace.store(hook); }

void before_replace(const std::filesystem::path& destination) {
  if (const BeforeReplaceHook hook = g_before_replace.load()) hook(destination);
}

std::string next_temporary_name() {
  const std::uint64_t n = g_temporary_counter.fetch_add(1);
  return ".tallowbrook-sol-" + std::to_string(process_id()) + "-" + std::to_string(n) + ".tmp";
}

bool has_sol_extension(const std::filesystem::path& path) {
  const Native name = path.filename().native();
  const std::size_t dot = name.rfind(static_cast<Unit>('.'));
  if (dot == Native::npos || dot == 0 || name.size() - dot != 4) return false;
  return ascii_lower(name[dot + 1]) == 's' && ascii_lower(name[dot + 2]) == 'o' &&
         ascii_lower(name[dot + 3]) == 'l';
}

StagedFile::StagedFile(std::filesystem::path temporary, std::filesystem::path destination)
    : temporary_(std::move(temporary)), destination_(std::move(destination)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : temporary_(std::move(other.temporary_)),
      destination_(std::move(other.destination_)),
      pending_(other.pending_),
      guard_(other.guard_) {
  other.pending_ = false;
  other.guard_ = -1;
}

StagedFile::~StagedFile() {
  if (pending_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);  // best effort
  }
  release_temporary(guard_);
}

std::expected<bool, CommitFailure> commit_checked_by_copy(StagedFile& file, const std::filesystem::path& destination,
                                                         const FileSnapshot& expected,
                                                         const std::filesystem::path* kept, bool replace_kept,
                                                         std::span<const std::uint8_t> copy) {
  if (snapshot_file(destination) != expected) return false;
  if (kept != nullptr) {
    auto staged = stage_file(*kept, copy, &destination);
    if (!staged) return std::unexpected(CommitFailure{true, std::move(staged.error())});
    if (auto placed = staged->commit(replace_kept); !placed) {
      return std::unexpected(CommitFailure{true, std::move(placed.error())});
    }
  }
  if (auto done = file.commit(true); !done) return std::unexpected(CommitFailure{false, std::move(done.error())});
  return true;
}

std::filesystem::path next_numbered_backup(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  const Native prefix = path.filename().native() + Native{'.', 'b', 'a', 'k', '.'};
  std::uint64_t highest = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec), end;
       !ec && it != end; it.increment(ec)) {
    const Native name = it->path().filename().native();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // Numbers as numbered backups write them: digits, no leading zero, and
    // short enough that one more still fits.
    const Native digits = name.substr(prefix.size());
    if (digits.size() > 18 || digits[0] == '0') continue;
    std::uint64_t n = 0;
    bool number = true;
    for (Unit c : digits) {
      if (c < '0' || c > '9') number = false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (number && n > highest) highest = n;
  }
  std::filesystem::path backup = path;
  backup += ".bak." + std::to_string(highest + 1);
  return backup;
}

std::string path_to_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& w = path.native();
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
#else
  return path.native();
#endif
}

}  // namespace tb::fileio
