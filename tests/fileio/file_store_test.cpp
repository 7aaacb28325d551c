// The platform's file store on a real disk: natively the POSIX twin, under
// Wine the Win32 twin, including a folder nested past 300 units.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "fileio/content_hash.h"
#include "fileio/file_io.h"
#include "fileio/file_store.h"
#include "fileio/long_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tb::fileio {
namespace {

namespace fs = std::filesystem;

class PlatformStoreTest : public ::testing::Test {
 protected:
  PlatformStoreTest() {
    folder_ = fs::temp_directory_path() / ("tb-store-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  ~PlatformStoreTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path write(const fs::path& name, const base::Bytes& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static base::Bytes read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return base::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Everything in the folder, sorted: no temporary file may stay behind.
  [[nodiscard]] std::vector<fs::path> entries(const fs::path& folder) const {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  FileStore& store = platform_file_store();
  fs::path folder_;
};

// Reading a save and choosing where to write fail with the kind of the
// failure; callers tell them apart by kind, the user reads the text.
TEST_F(PlatformStoreTest, ReadsAndReplacementsAreRefusedByKind) {
  const fs::path large = write("large.sol", {});
  fs::resize_file(large, base::kMaxSaveSize + 1);
  const fs::path locked = write("locked.sol", {1});
  const fs::path small = write("small.sol", {2});
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
  fs::create_directories(folder_ / "folder.sol");
  struct Case {
    const char* name;
    base::Result<void> outcome;
    base::ErrorKind kind;
  };
  const auto outcome = [](const auto& result) -> base::Result<void> {
    if (result) return {};
    return std::unexpected(result.error());
  };
  const Case cases[] = {
      {"a missing save", outcome(store.read_save(folder_ / "none.sol")), base::ErrorKind::ReadFailed},
      {"a save over 32 MB", outcome(store.read_save(large)), base::ErrorKind::SaveTooLarge},
      {"a folder as output", outcome(resolve_output(folder_ / "folder.sol", false)), base::ErrorKind::NotRegularFile},
      {"a folder as a name to replace", check_replaceable_name(folder_ / "folder.sol", false),
       base::ErrorKind::NotRegularFile},
      {"a read-only output", outcome(resolve_output(locked, false)), base::ErrorKind::ReadOnly},
      {"a read-only name to replace", check_replaceable_name(locked, false), base::ErrorKind::ReadOnly},
      {"a copy from nothing", store.copy_to_new_file(folder_ / "none.sol", folder_ / "copy.sol"),
       base::ErrorKind::FileMissing},
      {"a copy over a file", store.copy_to_new_file(small, locked), base::ErrorKind::FileExists},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome.has_value()) << c.name;
    EXPECT_EQ(c.outcome.error().kind, c.kind) << c.name << ": " << c.outcome.error().message;
  }
  EXPECT_EQ(store.read_save(large).error().message, "存档超过 32 MB 上限");
  EXPECT_TRUE(store.read_save(folder_ / "none.sol").error().message.starts_with("无法读取存档："));
  EXPECT_TRUE(resolve_output(locked, true).has_value());
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(PlatformStoreTest, StampsHashesAndTellsOneFileFromAnother) {
  const base::Bytes bytes = {1, 2, 3, 4, 5};
  const fs::path a = write("a.sol", bytes);
  const fs::path b = write("b.sol", bytes);
  const base::Result<FileStamp> stamp = store.stamp(a);
  ASSERT_TRUE(stamp.has_value()) << stamp.error().message;
  EXPECT_EQ(stamp->size, 5u);
  EXPECT_NE(stamp->write_time, 0u);
  EXPECT_EQ(store.hash_file(a), content_hash(bytes));

  EXPECT_TRUE(store.same_file(a, folder_ / "." / "a.sol"));
  EXPECT_FALSE(store.same_file(a, b));
#ifdef _WIN32
  // Names compare without regard to case, as the system finds files.
  EXPECT_TRUE(store.same_file(a, folder_ / "A.SOL"));
  EXPECT_TRUE(store.same_file(a, fs::path(folder_.native() + L"/a.sol")));
#endif

  const base::Result<FileStamp> missing = store.stamp(folder_ / "missing.sol");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, base::ErrorKind::FileMissing);
  EXPECT_FALSE(store.stamp(folder_).has_value());  // a folder has no stamp
}

TEST_F(PlatformStoreTest, ACopyNeverReplacesAndLeavesNothingBehind) {
  const fs::path a = write("a.sol", {1, 2, 3});
  ASSERT_TRUE(store.copy_to_new_file(a, folder_ / "copy.sol").has_value());
  EXPECT_EQ(read(folder_ / "copy.sol"), (base::Bytes{1, 2, 3}));

  write("a.sol", {9});
  const base::Result<void> again = store.copy_to_new_file(a, folder_ / "copy.sol");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, base::ErrorKind::FileExists);
  EXPECT_EQ(read(folder_ / "copy.sol"), (base::Bytes{1, 2, 3}));

  const base::Result<void> missing = store.copy_to_new_file(folder_ / "none.sol", folder_ / "other.sol");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, base::ErrorKind::FileMissing);
  EXPECT_EQ(entries(folder_), (std::vector<fs::path>{"a.sol", "copy.sol"}));
}

TEST_F(PlatformStoreTest, AReplaceKeepsWhatItReplacesBesideTheDestination) {
  const fs::path save = write("game.sol", {1, 1});
  const auto staged = store.stage(save, base::Bytes{2, 2, 2});
  ASSERT_TRUE(staged.has_value()) << staged.error().message;
  EXPECT_EQ(staged->parent_path(), folder_);
  // Another program writes the save after the new bytes were staged.
  write("game.sol", {3});
  const auto replaced = store.replace_keeping(*staged, save, folder_ / "kept.tmp");
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
  EXPECT_EQ(read(save), (base::Bytes{2, 2, 2}));
  EXPECT_EQ(read(folder_ / "kept.tmp"), base::Bytes{3});
  EXPECT_EQ(entries(folder_), (std::vector<fs::path>{"game.sol", "kept.tmp"}));

  // Nothing to replace: Missing, and the staged file is still there to put in place.
  const auto again = store.stage(folder_ / "new.sol", base::Bytes{4});
  ASSERT_TRUE(again.has_value());
  const auto missing = store.replace_keeping(*again, folder_ / "new.sol", folder_ / "kept2.tmp");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, base::ErrorKind::FileMissing);
  ASSERT_TRUE(store.move_to_new_name(*again, folder_ / "new.sol").has_value());
  EXPECT_EQ(read(folder_ / "new.sol"), base::Bytes{4});

  // A move never replaces.
  const auto taken = store.move_to_new_name(folder_ / "kept.tmp", save);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().kind, base::ErrorKind::FileExists);
  EXPECT_EQ(read(save), (base::Bytes{2, 2, 2}));
  ASSERT_TRUE(store.move_to_new_name(folder_ / "kept.tmp", folder_ / "sub-kept.sol").has_value());
  EXPECT_EQ(entries(folder_), (std::vector<fs::path>{"game.sol", "new.sol", "sub-kept.sol"}));

  // A folder is never replaced.
  fs::create_directory(folder_ / "dir.sol");
  const auto third = store.stage(folder_ / "dir.sol", base::Bytes{5});
  ASSERT_TRUE(third.has_value());
  EXPECT_FALSE(store.replace_keeping(*third, folder_ / "dir.sol", folder_ / "kept3.tmp").has_value());
  EXPECT_TRUE(fs::is_directory(folder_ / "dir.sol"));
  EXPECT_TRUE(store.remove_file(*third));
}

TEST_F(PlatformStoreTest, FoldersNestedPast300UnitsWork) {
  fs::path deep = folder_;
  while (deep.native().size() < 320) deep /= "a folder with a long name";
  // The runtime's own removal stops at 260 units on Windows: the chain of
  // folders goes first, innermost first.
  struct RemoveChain {
    const fs::path& top;
    const fs::path& deep;
    ~RemoveChain() {
#ifdef _WIN32
      for (fs::path p = deep; p != top; p = p.parent_path()) RemoveDirectoryW(api_path(p.native()).c_str());
#endif
    }
  } const remove_chain{folder_, deep};
  ASSERT_TRUE(store.create_directories(deep).has_value());
  ASSERT_TRUE(store.create_directories(deep).has_value());  // already there
  EXPECT_TRUE(store.is_directory_following_links(deep.native()));

  const fs::path save = deep / "game.sol";
  const base::Bytes bytes = {0x00, 0xBF, 1, 2};
  ASSERT_TRUE(store.write_atomically(save, bytes).has_value());
  EXPECT_TRUE(store.exists(save));
  const auto read_back = store.read_save(save);
  ASSERT_TRUE(read_back.has_value()) << read_back.error().message;
  EXPECT_EQ(*read_back, bytes);
  const auto stamp = store.stamp(save);
  ASSERT_TRUE(stamp.has_value()) << stamp.error().message;
  EXPECT_EQ(stamp->size, 4u);
  EXPECT_EQ(store.hash_file(save), content_hash(bytes));
  ASSERT_TRUE(store.copy_to_new_file(save, deep / "copy.sol").has_value());

  const auto listing = store.list_directory(deep.native());
  ASSERT_TRUE(listing.has_value());
  std::vector<NativeString> names;
  for (const auto& entry : *listing) names.push_back(entry.value());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<NativeString>{ascii_native("copy.sol"), ascii_native("game.sol")}));

  EXPECT_TRUE(store.remove_file(deep / "copy.sol"));
  EXPECT_FALSE(store.remove_file(deep / "copy.sol"));
  EXPECT_FALSE(store.exists(deep / "copy.sol"));
  EXPECT_TRUE(store.remove_file(save));
}

#ifdef _WIN32
// A replace the system refuses leaves everything as it was: the save held
// open by the game without sharing its deletion, and a read-only save.
TEST_F(PlatformStoreTest, AReplaceTheSystemRefusesChangesNothing) {
  struct Case {
    const char* name;
    bool held_open;
    bool read_only;
  };
  for (const Case& c : {Case{"held open by the game", true, false}, Case{"read-only", false, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path save = write("game.sol", {1, 1});
    HANDLE game = INVALID_HANDLE_VALUE;
    if (c.held_open) {
      game = CreateFileW(save.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(game, INVALID_HANDLE_VALUE);
    }
    if (c.read_only) {
      ASSERT_NE(SetFileAttributesW(save.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    }
    const auto staged = store.stage(save, base::Bytes{2, 2, 2});
    ASSERT_TRUE(staged.has_value()) << staged.error().message;
    const auto replaced = store.replace_keeping(*staged, save, folder_ / "kept.tmp");
    if (game != INVALID_HANDLE_VALUE) CloseHandle(game);
    SetFileAttributesW(save.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().kind, base::ErrorKind::SystemError) << replaced.error().message;
    EXPECT_EQ(read(save), (base::Bytes{1, 1}));
    EXPECT_EQ(read(*staged), (base::Bytes{2, 2, 2}));
    EXPECT_FALSE(fs::exists(folder_ / "kept.tmp"));
    EXPECT_TRUE(store.remove_file(*staged));
    EXPECT_EQ(entries(folder_), (std::vector<fs::path>{"game.sol"}));
  }
}
#endif

}  // namespace
}  // namespace tb::fileio
