#include <gtest/gtest.h>

#include "fileio/file_identity.h"
#include "support/fake_file_store.h"

namespace tb::fileio {
namespace {

using tb::testing::FakeFileStore;

const std::filesystem::path kSave = "C:/saves/game.sol";

class FileIdentityTest : public ::testing::Test {
 protected:
  FileIdentityTest() {
    files.put(kSave, original, 5000);
    known = *identity_of(files, kSave, original);
    files.hashes = 0;
  }
  FakeFileStore files;
  const base::Bytes original{1, 2, 3, 4};
  FileIdentity known;
};

TEST_F(FileIdentityTest, RemembersStampAndHashOfTheBytesItWasGiven) {
  EXPECT_EQ(known.stamp, (FileStamp{4, 5000}));
  EXPECT_EQ(known.hash, content_hash(original));
  EXPECT_FALSE(identity_of(files, "C:/saves/missing.sol", original).has_value());
}

TEST_F(FileIdentityTest, TellsEveryKindOfChange) {
  struct Case {
    const char* what;
    base::Bytes bytes;
    std::uint64_t time;
    std::optional<DiskState> expected;
    int hashes;  // reading the bytes only when the size agrees
  };
  const Case cases[] = {
      {"unchanged", original, 5000, std::nullopt, 1},
      {"size changed", {1, 2, 3}, 5000, DiskState{.stamp = {3, 5000}}, 0},
      {"same size, new time", {9, 9, 9, 9}, 6000,
       DiskState{.stamp = {4, 6000}, .hash = content_hash(base::Bytes{9, 9, 9, 9})}, 1},
      // The game wrote the same progress again: nothing to tell.
      {"same bytes, new time", original, 6000, std::nullopt, 1},
      {"same size and time, other bytes", {1, 2, 3, 5}, 5000,
       DiskState{.stamp = {4, 5000}, .hash = content_hash(base::Bytes{1, 2, 3, 5})}, 1},
  };
  for (const Case& c : cases) {
    files.put(kSave, c.bytes, c.time);
    files.hashes = 0;
    EXPECT_EQ(disk_change(files, kSave, known), c.expected) << c.what;
    EXPECT_EQ(files.hashes, c.hashes) << c.what;
  }
}

TEST_F(FileIdentityTest, TheFirstLookReadsOnlySizeAndTime) {
  struct Case {
    const char* what;
    base::Bytes bytes;
    std::uint64_t time;
    std::optional<DiskState> change;
    std::optional<FileStamp> to_hash;
  };
  const Case cases[] = {
      {"unchanged", original, 5000, std::nullopt, FileStamp{4, 5000}},
      {"same bytes, new time", original, 6000, std::nullopt, FileStamp{4, 6000}},
      {"same size, other bytes", {7, 7, 7, 7}, 5000, std::nullopt, FileStamp{4, 5000}},
      {"size changed", {1, 2, 3, 4, 5}, 5000, DiskState{.stamp = {5, 5000}}, std::nullopt},
  };
  for (const Case& c : cases) {
    files.put(kSave, c.bytes, c.time);
    files.hashes = 0;
    const StampLook look = look_at_stamp(files, kSave, known);
    EXPECT_EQ(look.change, c.change) << c.what;
    EXPECT_EQ(look.to_hash, c.to_hash) << c.what;
    EXPECT_EQ(files.hashes, 0) << c.what;
  }
  files.erase(kSave);
  EXPECT_EQ(look_at_stamp(files, kSave, known).change, DiskState{.missing = true});
  EXPECT_FALSE(look_at_stamp(files, kSave, known).to_hash.has_value());
}

TEST_F(FileIdentityTest, TheSecondLookJudgesTheHashReadElsewhere) {
  const FileStamp later{4, 6000};
  EXPECT_EQ(judge_bytes(known, later, content_hash(original)), std::nullopt);
  EXPECT_EQ(judge_bytes(known, later, content_hash(base::Bytes{4, 3, 2, 1})),
            (DiskState{.stamp = later, .hash = content_hash(base::Bytes{4, 3, 2, 1})}));
  // Gone between the two looks; held by the game without read sharing.
  EXPECT_EQ(judge_bytes(known, later, std::unexpected(base::Error(base::ErrorKind::FileMissing, "gone"))),
            DiskState{.missing = true});
  EXPECT_EQ(judge_bytes(known, later, std::unexpected(base::Error(base::ErrorKind::SystemError, "held"))), std::nullopt);
}

TEST_F(FileIdentityTest, ARemovedFileCountsAsChanged) {
  files.erase(kSave);
  EXPECT_EQ(disk_change(files, kSave, known), DiskState{.missing = true});
}

TEST_F(FileIdentityTest, AFileThatCannotBeExaminedIsNotCalledChanged) {
  files.unstampable.insert(FakeFileStore::key(kSave));
  EXPECT_EQ(disk_change(files, kSave, known), std::nullopt);
  files.unstampable.clear();
  // A game that holds the file without read sharing: size and time agree, the bytes cannot be read.
  files.unreadable.insert(FakeFileStore::key(kSave));
  EXPECT_EQ(disk_change(files, kSave, known), std::nullopt);
}

}  // namespace
}  // namespace tb::fileio
