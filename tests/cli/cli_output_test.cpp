// Where the edit commands write: links, hard links, read-only and foreign
// files, devices, FIFOs, folders and standard output; and backups that never
// lose the original.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/sol_bytes.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace tb::cli {
namespace {

namespace fs = std::filesystem;
using harness::Output;
using harness::read_file;
using harness::run_cli;
using test::ByteWriter;
using test::sol_file;

// gold = 1 (AMF0).
sol::Bytes gold_save(double gold) {
  ByteWriter w;
  w.name0("gold").u8(0x00).f64(gold).u8(0x00);
  return sol_file(0, w.bytes(), "game");
}

class CliOutputTest : public harness::CliFolderTest {
 protected:
  void SetUp() override {
    CliFolderTest::SetUp();
    input_ = write("in.sol", gold_save(1));
  }
  // The bytes `set in.sol gold 2` writes.
  sol::Bytes changed() {
    const Output o = run_cli({"set", input_, "gold", "2", "-o", "-"});
    return sol::Bytes(o.out.begin(), o.out.end());
  }
  void expect_no_leftovers(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
      EXPECT_EQ(e.path().filename().string().find(".tallowbrook-sol-"), std::string::npos) << e.path();
    }
  }
  std::string input_;
};

TEST_F(CliOutputTest, StandardOutputGetsTheSaveAndNothingElse) {
  const Output o = run_cli({"set", input_, "gold", "2", "-o", "-"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "已应用修改\n");
  const sol::Bytes bytes(o.out.begin(), o.out.end());
  EXPECT_EQ(bytes, gold_save(2));
  // apply reports on standard error too.
  const Output a = run_cli({"apply", input_, "-", "-o", "-"}, "{\"path\":\"gold\",\"value\":\"3\"}\n");
  EXPECT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(sol::Bytes(a.out.begin(), a.out.end()), gold_save(3));
  EXPECT_EQ(a.err, "已应用 1 处修改\n");
  // A backup of standard output makes no sense.
  EXPECT_EQ(run_cli({"set", input_, "gold", "2", "-o", "-", "--backup"}).code, 2);
}

#ifndef _WIN32

struct TargetCase {
  std::string name;
  // Makes OUT (in the folder) and returns the argument to give as OUT.
  std::function<std::string(const fs::path& dir)> make;
  bool force = false;  // --overwrite
  std::string error;  // empty: the write succeeds
  // After the command: what must hold.
  std::function<void(const fs::path& dir, const sol::Bytes& written)> check;
};

TEST_F(CliOutputTest, OutputTargetsAreWrittenThroughOrRefused) {
  const sol::Bytes before = gold_save(9);
  const bool root = ::geteuid() == 0;
  auto file_at = [&](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(before.data()),
                                              static_cast<std::streamsize>(before.size()));
    return p;
  };
  std::vector<TargetCase> cases = {
      {"a symbolic link: its target changes, the link stays",
       [&](const fs::path& d) {
         file_at(d / "real" / "save.sol");
         fs::create_symlink("real/save.sol", d / "link.sol");
         return (d / "link.sol").string();
       },
       false, "",
       [&](const fs::path& d, const sol::Bytes& written) {
         EXPECT_TRUE(fs::is_symlink(d / "link.sol"));
         EXPECT_EQ(read_file(d / "real" / "save.sol"), written);
         expect_no_leftovers(d);
         expect_no_leftovers(d / "real");
       }},
      {"a chain of links to another folder",
       [&](const fs::path& d) {
         file_at(d / "far" / "save.sol");
         fs::create_symlink(d / "far" / "save.sol", d / "hop.sol");
         fs::create_symlink("hop.sol", d / "link.sol");
         return (d / "link.sol").string();
       },
       false, "",
       [&](const fs::path& d, const sol::Bytes& written) {
         EXPECT_TRUE(fs::is_symlink(d / "link.sol"));
         EXPECT_TRUE(fs::is_symlink(d / "hop.sol"));
         EXPECT_EQ(read_file(d / "far" / "save.sol"), written);
       }},
      {"a link to nothing",
       [&](const fs::path& d) {
         fs::create_symlink("gone.sol", d / "link.sol");
         return (d / "link.sol").string();
       },
       false, "链接指向的文件不存在",
       [&](const fs::path& d, const sol::Bytes&) {
         EXPECT_TRUE(fs::is_symlink(d / "link.sol"));
         EXPECT_FALSE(fs::exists(d / "gone.sol"));
       }},
      // The rename gives OUT a new identity: the other name keeps the old bytes.
      {"a hard link",
       [&](const fs::path& d) {
         file_at(d / "save.sol");
         fs::create_hard_link(d / "save.sol", d / "other.sol");
         return (d / "save.sol").string();
       },
       false, "",
       [&](const fs::path& d, const sol::Bytes& written) {
         EXPECT_EQ(read_file(d / "save.sol"), written);
         EXPECT_EQ(read_file(d / "other.sol"), before);
       }},
      {"a read-only file",
       [&](const fs::path& d) {
         fs::permissions(file_at(d / "save.sol"), fs::perms::owner_read | fs::perms::group_read);
         return (d / "save.sol").string();
       },
       false, "文件是只读的",
       [&](const fs::path& d, const sol::Bytes&) { EXPECT_EQ(read_file(d / "save.sol"), before); }},
      {"a read-only file with --overwrite keeps its permissions",
       [&](const fs::path& d) {
         fs::permissions(file_at(d / "save.sol"), fs::perms::owner_read | fs::perms::group_read);
         return (d / "save.sol").string();
       },
       true, "",
       [&](const fs::path& d, const sol::Bytes& written) {
         EXPECT_EQ(read_file(d / "save.sol"), written);
         EXPECT_EQ(fs::status(d / "save.sol").permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::group_read);
       }},
      {"a FIFO", [&](const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "pipe.sol").c_str(), 0644), 0);
         return (d / "pipe.sol").string();
       },
       false, "不是普通文件",
       [&](const fs::path& d, const sol::Bytes&) { EXPECT_TRUE(fs::is_fifo(d / "pipe.sol")); }},
      {"a folder", [&](const fs::path& d) {
         fs::create_directories(d / "folder.sol");
         return (d / "folder.sol").string();
       },
       true, "不是普通文件",
       [&](const fs::path& d, const sol::Bytes&) { EXPECT_TRUE(fs::is_directory(d / "folder.sol")); }},
      {"a link to a folder", [&](const fs::path& d) {
         fs::create_directories(d / "folder");
         fs::create_directory_symlink("folder", d / "link.sol");
         return (d / "link.sol").string();
       },
       false, "不是普通文件",
       [&](const fs::path& d, const sol::Bytes&) { EXPECT_TRUE(fs::is_symlink(d / "link.sol")); }},
      // Replacing a device node by a file is what a rename would do, as root.
      {"a device", [&](const fs::path&) { return std::string("/dev/null"); }, true, "不是普通文件",
       [&](const fs::path&, const sol::Bytes&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
      {"a device through a link", [&](const fs::path& d) {
         fs::create_symlink("/dev/full", d / "full.sol");
         return (d / "full.sol").string();
       },
       false, "不是普通文件",
       [&](const fs::path&, const sol::Bytes&) { EXPECT_TRUE(fs::is_character_file("/dev/full")); }},
  };
  if (root) {
    // Another user's file would change owner by a rename.
    cases.push_back({"a file another user owns", [&](const fs::path& d) {
                       EXPECT_EQ(::chown(file_at(d / "save.sol").c_str(), 65534, 65534), 0);
                       return (d / "save.sol").string();
                     },
                     false, "文件是只读的",
                     [&](const fs::path& d, const sol::Bytes&) { EXPECT_EQ(read_file(d / "save.sol"), before); }});
    cases.push_back({"another user's file with --overwrite keeps its owner", [&](const fs::path& d) {
                       EXPECT_EQ(::chown(file_at(d / "save.sol").c_str(), 65534, 65534), 0);
                       return (d / "save.sol").string();
                     },
                     true, "",
                     [&](const fs::path& d, const sol::Bytes& written) {
                       EXPECT_EQ(read_file(d / "save.sol"), written);
                       struct stat st {};
                       ASSERT_EQ(::stat((d / "save.sol").c_str(), &st), 0);
                       EXPECT_EQ(st.st_uid, 65534u);
                       EXPECT_EQ(st.st_gid, 65534u);
                     }});
  }
  const sol::Bytes written = changed();
  int n = 0;
  for (const TargetCase& c : cases) {
    const fs::path d = dir_ / ("case" + std::to_string(n++));
    fs::create_directories(d);
    const std::string out = c.make(d);
    std::vector<std::string> args = {"set", input_, "gold", "2", "-o", out};
    if (c.force) args.push_back("--overwrite");
    const Output o = run_cli(args);
    if (c.error.empty()) {
      EXPECT_EQ(o.code, 0) << c.name << ": " << o.err;
      EXPECT_EQ(o.out, "已应用修改\n") << c.name;
    } else {
      EXPECT_EQ(o.code, 1) << c.name;
      EXPECT_EQ(o.err, "无法写入 " + out + "：" + c.error + "\n") << c.name;
    }
    c.check(d, written);
    EXPECT_EQ(read_file(input_), gold_save(1)) << c.name;
  }
}

TEST_F(CliOutputTest, NumberedBackupsAreNeverReplaced) {
  const std::string save = write("save.sol", gold_save(0));
  write("save.sol.bak.7", {1, 2, 3});
  write("save.sol.bak.x", {});
  write("save.sol.bak.09", {});  // not a number a backup is given
  for (int gold = 1; gold <= 3; ++gold) {
    const Output o = run_cli({"set", save, "gold", std::to_string(gold), "-o", save, "--backup=numbered"});
    ASSERT_EQ(o.code, 0) << o.err;
  }
  EXPECT_EQ(read_file(save), gold_save(3));
  EXPECT_EQ(read_file(save + ".bak.7"), (sol::Bytes{1, 2, 3}));
  EXPECT_EQ(read_file(save + ".bak.8"), gold_save(0));
  EXPECT_EQ(read_file(save + ".bak.9"), gold_save(1));
  EXPECT_EQ(read_file(save + ".bak.10"), gold_save(2));
  EXPECT_FALSE(fs::exists(save + ".bak"));
  // The same value again: no new backup.
  ASSERT_EQ(run_cli({"set", save, "gold", "3", "-o", save, "--backup=numbered"}).code, 0);
  EXPECT_FALSE(fs::exists(save + ".bak.11"));
  expect_no_leftovers(dir_);
  EXPECT_EQ(run_cli({"set", save, "gold", "3", "-o", save, "--backup=sometimes"}).code, 2);
}

// With --backup, OUT.bak changes only together with a new OUT: a refusal, a
// failed write or a change that changes nothing leaves it as it was.
TEST_F(CliOutputTest, BackupsChangeOnlyWithANewOutput) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after "-o save.sol --backup"
    std::function<void()> before;
    std::function<void()> after;
    int code;
  };
  const std::string save = path("save.sol");
  const std::string bak = save + ".bak";
  const sol::Bytes original = gold_save(0);
  const sol::Bytes kept = gold_save(-1);
  rlimit saved_limit{};
  ::getrlimit(RLIMIT_FSIZE, &saved_limit);
  const Case cases[] = {
      {"a value that changes nothing", {"set", save, "gold", "0"}, [] {}, [] {}, 0},
      {"an edit refused", {"set", save, "gold", "x"}, [] {}, [] {}, 1},
      {"a read-only OUT", {"set", save, "gold", "5"}, [&] { fs::permissions(save, fs::perms::owner_read); },
       [&] { fs::permissions(save, fs::perms::owner_read | fs::perms::owner_write); }, 1},
      {"a read-only backup", {"set", save, "gold", "5"}, [&] { fs::permissions(bak, fs::perms::owner_read); },
       [&] { fs::permissions(bak, fs::perms::owner_read | fs::perms::owner_write); }, 1},
      // A file-size limit stands in for a full disk: writing the new OUT fails.
      {"a write that fails for want of space", {"set", save, "gold", "5"},
       [&] {
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit small = saved_limit;
         small.rlim_cur = 16;
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         ::setrlimit(RLIMIT_FSIZE, &saved_limit);
         std::signal(SIGXFSZ, SIG_DFL);
       },
       1},
  };
  for (const Case& c : cases) {
    write("save.sol", original);
    write("save.sol.bak", kept);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", save, "--backup"});
    c.before();
    const Output o = run_cli(args);
    c.after();
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.err;
    EXPECT_EQ(read_file(save), original) << c.name;
    EXPECT_EQ(read_file(bak), kept) << c.name;
    expect_no_leftovers(dir_);
  }
  // The backup's folder entry is a folder: refused before anything is written.
  fs::remove(bak);
  fs::create_directories(bak);
  const Output o = run_cli({"set", save, "gold", "5", "-o", save, "--backup"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "无法写入备份文件 " + bak + "：不是普通文件\n");
  EXPECT_EQ(read_file(save), original);
}

#else

// Windows: a read-only file, a folder and a device are refused as well.
TEST_F(CliOutputTest, ReadOnlyFilesFoldersAndDevicesAreRefused) {
  const std::string read_only = write("ro.sol", gold_save(9));
  fs::permissions(read_only, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Output o = run_cli({"set", input_, "gold", "2", "-o", read_only});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "无法写入 " + read_only + "：文件是只读的\n");
  EXPECT_EQ(read_file(read_only), gold_save(9));
  fs::create_directories(path("folder.sol"));
  o = run_cli({"set", input_, "gold", "2", "-o", path("folder.sol"), "--force"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "无法写入 " + path("folder.sol") + "：不是普通文件\n");
  o = run_cli({"set", input_, "gold", "2", "-o", "NUL"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "无法写入 NUL：不是普通文件\n");
  // The folder can be emptied afterwards.
  fs::permissions(read_only, fs::perms::owner_write, fs::perm_options::add);
  expect_no_leftovers(dir_);
}

#endif

}  // namespace
}  // namespace tb::cli
