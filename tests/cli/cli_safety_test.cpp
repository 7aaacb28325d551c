// OUT and its backup against links planted by another user, another writer
// of OUT between reading and replacing, and signals that end a write.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "fileio/file_io.h"
#include "support/sol_bytes.h"

namespace tb::cli {
namespace {

namespace fs = std::filesystem;
using harness::Output;
using harness::read_file;
using harness::run_cli;
using test::ByteWriter;
using test::sol_file;

constexpr uid_t kNobody = 65534;

// gold = n (AMF0), and a string of `filler` letters.
sol::Bytes gold_save(double gold, std::size_t filler = 0) {
  ByteWriter w;
  w.name0("gold").u8(0x00).f64(gold).u8(0x00);
  if (filler > 0) {
    w.name0("name").u8(0x0C).u32(static_cast<std::uint32_t>(filler)).raw(std::string(filler, 'x')).u8(0x00);
  }
  return sol_file(0, w.bytes(), "game");
}

struct ProcessResult {
  int status = -1;
  std::string err;
};

// Runs the program as the user uid (its own group, no others).
ProcessResult run_as(uid_t uid, const std::vector<std::string>& args) {
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err_pipe[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(err_pipe[0]);
    if (::getuid() != uid && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    std::vector<char*> argv;
    std::string program = TB_CLI_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  ProcessResult result;
  char chunk[4096];
  for (ssize_t n; (n = ::read(err_pipe[0], chunk, sizeof chunk)) > 0;) result.err.append(chunk, static_cast<std::size_t>(n));
  ::close(err_pipe[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
}

int exit_code(const ProcessResult& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

class CliSafetyTest : public harness::CliFolderTest {
 protected:
  void SetUp() override {
    CliFolderTest::SetUp();
    // Every user may enter the folder (another user's folder lives inside it).
    fs::permissions(dir_, fs::perms::all);
    input_ = write("in.sol", gold_save(1));
  }
  void TearDown() override {
    fileio::set_before_replace_hook(nullptr);
    CliFolderTest::TearDown();
  }
  void put(const fs::path& p, const sol::Bytes& bytes, uid_t owner = 0, fs::perms mode = fs::perms::owner_read |
                                                                                         fs::perms::owner_write) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    fs::permissions(p, mode);
    if (owner != 0) {
      ASSERT_EQ(::lchown(p.c_str(), owner, owner), 0);
    }
  }
  static std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename().string().starts_with(".tallowbrook-sol-")) found.push_back(e.path().string());
    }
    return found;
  }
  std::string input_;
};

// --backup makes OUT.bak by name: a link there is refused and never written
// through, a hard link there is replaced and its other name keeps its bytes.
// The planted name belongs to another user's folder, and the command runs as
// root and as that user.
TEST_F(CliSafetyTest, BackupsAreMadeByNameNeverThroughALink) {
  ASSERT_EQ(::geteuid(), 0u) << "these cases need root to act as two users";
  struct Case {
    std::string name;
    uid_t runs_as;
    std::function<void(const fs::path& home, const fs::path& victim)> plant;
    std::string error;  // empty: written
    std::function<void(const fs::path& home, const fs::path& victim)> check;
  };
  const sol::Bytes victim_bytes = {'k', 'e', 'e', 'p'};
  const sol::Bytes old_save = gold_save(0);
  const Case cases[] = {
      {"root; OUT.bak a link to root's file", 0,
       [](const fs::path& home, const fs::path& victim) { fs::create_symlink(victim, home / "save.sol.bak"); },
       "无法写入备份文件 {bak}：不是普通文件", {}},
      {"nobody; OUT.bak a link to root's file", kNobody,
       [](const fs::path& home, const fs::path& victim) { fs::create_symlink(victim, home / "save.sol.bak"); },
       "无法写入备份文件 {bak}：不是普通文件", {}},
      {"root; OUT.bak a link back to OUT", 0,
       [](const fs::path& home, const fs::path&) { fs::create_symlink("save.sol", home / "save.sol.bak"); },
       "无法写入备份文件 {bak}：不是普通文件", {}},
      {"nobody; OUT.bak a link to nothing", kNobody,
       [](const fs::path& home, const fs::path& victim) {
         fs::create_symlink(victim.string() + ".new", home / "save.sol.bak");
       },
       "无法写入备份文件 {bak}：不是普通文件",
       [](const fs::path&, const fs::path& victim) { EXPECT_FALSE(fs::exists(victim.string() + ".new")); }},
      {"root; OUT.bak a hard link to root's file", 0,
       [](const fs::path& home, const fs::path& victim) { fs::create_hard_link(victim, home / "save.sol.bak"); },
       "",
       [&](const fs::path& home, const fs::path&) { EXPECT_EQ(read_file(home / "save.sol.bak"), old_save); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path base = dir_ / ("case" + std::to_string(n++));
    const fs::path home = base / "home";  // the other user's folder
    const fs::path root_only = base / "root";
    fs::create_directories(home);
    fs::create_directories(root_only);
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    const fs::path victim = root_only / "secret";
    put(victim, victim_bytes, 0, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const fs::path save = home / "save.sol";
    put(save, old_save, kNobody);
    c.plant(home, victim);
    std::vector<std::string> args = {"set", input_, "gold", "2", "-o", save.string(), "--backup"};
    if (c.runs_as == 0) args.push_back("--overwrite");  // the save is the other user's
    const ProcessResult r = run_as(c.runs_as, args);
    std::string error = c.error;
    if (const auto at = error.find("{bak}"); at != std::string::npos) error.replace(at, 5, save.string() + ".bak");
    if (error.empty()) {
      EXPECT_EQ(exit_code(r), 0) << c.name << ": " << r.err;
      EXPECT_EQ(read_file(save), gold_save(2)) << c.name;
    } else {
      EXPECT_EQ(exit_code(r), 1) << c.name;
      EXPECT_EQ(r.err, error + "\n") << c.name;
      EXPECT_EQ(read_file(save), old_save) << c.name;
    }
    EXPECT_EQ(read_file(victim), victim_bytes) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << c.name;
    EXPECT_TRUE(temporaries(home).empty()) << c.name;
    if (c.check) c.check(home, victim);
  }
}

// OUT as a link: the link's owner counts as the file's does.  A link another
// user owns is refused, and even with --overwrite it is followed only to a
// file that user could write.
TEST_F(CliSafetyTest, ALinkAnotherUserOwnsLeadsOnlyWhereThatUserMayWrite) {
  ASSERT_EQ(::geteuid(), 0u) << "these cases need root to act as two users";
  struct Case {
    std::string name;
    uid_t runs_as;
    uid_t link_owner;
    uid_t file_owner;
    bool overwrite;
    std::string error;  // empty: written
  };
  const Case cases[] = {
      {"root; nobody's link to root's file", 0, kNobody, 0, false, "文件是只读的"},
      {"root --overwrite; nobody's link to root's file", 0, kNobody, 0, true,
       "链接属于其他用户，而那个用户不能写它指向的文件"},
      {"root --overwrite; nobody's link to nobody's file", 0, kNobody, kNobody, true, ""},
      {"root; root's link to root's file", 0, 0, 0, false, ""},
      {"nobody; root's link to nobody's file", kNobody, 0, kNobody, false, "文件是只读的"},
      {"nobody --overwrite; root's link to nobody's file", kNobody, 0, kNobody, true, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path base = dir_ / ("case" + std::to_string(n++));
    fs::create_directories(base / "links");
    fs::create_directories(base / "files");
    // Both folders may be written by both users: only the owners decide.
    fs::permissions(base / "links", fs::perms::all);
    fs::permissions(base / "files", fs::perms::all);
    const fs::path file = base / "files" / "save.sol";
    put(file, gold_save(9), c.file_owner);
    const fs::path link = base / "links" / "save.sol";
    fs::create_symlink(file, link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    std::vector<std::string> args = {"set", input_, "gold", "2", "-o", link.string()};
    if (c.overwrite) args.push_back("--overwrite");
    const ProcessResult r = run_as(c.runs_as, args);
    if (c.error.empty()) {
      EXPECT_EQ(exit_code(r), 0) << c.name << ": " << r.err;
      EXPECT_EQ(read_file(file), gold_save(2)) << c.name;
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.file_owner) << c.name;
    } else {
      EXPECT_EQ(exit_code(r), 1) << c.name;
      EXPECT_EQ(r.err, "无法写入 " + link.string() + "：" + c.error + "\n") << c.name;
      EXPECT_EQ(read_file(file), gold_save(9)) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(link)) << c.name;
  }
}

// A second writer that replaces OUT after the command looked at it and
// before its rename: the command refuses and the other writer's edit stays.
std::vector<std::string> g_racing_args;
void write_as_another_program(const fs::path&) {
  fileio::set_before_replace_hook(nullptr);  // the other writer is not interrupted
  const Output other = run_cli(g_racing_args);
  EXPECT_EQ(other.code, 0) << other.err;
}

TEST_F(CliSafetyTest, AnotherWriterBetweenReadingAndReplacingIsNeverLost) {
  struct Case {
    std::string name;
    bool out_exists;
    bool out_is_input;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"OUT exists", true, false, {}},
      {"OUT made meanwhile", false, false, {}},
      {"OUT is the input", true, true, {}},
      {"OUT is the input, --backup", true, true, {"--backup"}},
      {"OUT is the input, --backup=numbered", true, true, {"--backup=numbered"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = dir_ / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    const std::string out = (folder / "out.sol").string();
    if (c.out_exists) put(out, gold_save(1));
    const std::string file = c.out_is_input ? out : input_;
    std::vector<std::string> mine = {"set", file, "gold", "2", "-o", out};
    mine.insert(mine.end(), c.options.begin(), c.options.end());
    g_racing_args = {"set", file, "gold", "3", "-o", out};
    g_racing_args.insert(g_racing_args.end(), c.options.begin(), c.options.end());
    fileio::set_before_replace_hook(write_as_another_program);
    const Output o = run_cli(mine);
    fileio::set_before_replace_hook(nullptr);
    EXPECT_EQ(o.code, 1) << c.name;
    EXPECT_EQ(o.err, out + " 在读取后已被其他程序修改，未写入\n") << c.name;
    EXPECT_EQ(read_file(out), gold_save(3)) << c.name;
    EXPECT_TRUE(temporaries(folder).empty()) << c.name;
    // Only the other writer's backup, of the file as both found it.
    if (c.options.empty()) {
      EXPECT_FALSE(fs::exists(out + ".bak")) << c.name;
    } else if (c.options[0] == "--backup") {
      EXPECT_EQ(read_file(out + ".bak"), gold_save(1)) << c.name;
    } else {
      EXPECT_EQ(read_file(out + ".bak.1"), gold_save(1)) << c.name;
      EXPECT_FALSE(fs::exists(out + ".bak.2")) << c.name;
    }
  }
  // With nobody in between, the same commands write.
  const std::string out = path("quiet.sol");
  EXPECT_EQ(run_cli({"set", input_, "gold", "2", "-o", out}).code, 0);
  EXPECT_EQ(run_cli({"set", out, "gold", "4", "-o", out, "--backup=numbered"}).code, 0);
  EXPECT_EQ(read_file(out), gold_save(4));
}

// The backup is the file the rename replaces, not a copy read before it:
// the same file (its number, owner and permissions), for the user who owns
// OUT and for root replacing another user's OUT.  A writer who changes OUT
// in place after the last look is not lost either: its bytes are in the
// file that becomes the backup, and the command refuses.
void write_in_place(const fs::path& destination) {
  fileio::set_before_replace_hook(nullptr);
  std::fstream f(destination, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(0, std::ios::end);
  f.put('!');  // one byte more: a change that keeps the file's number
}

TEST_F(CliSafetyTest, TheBackupIsTheReplacedFileItself) {
  struct Case {
    std::string name;
    uid_t runs_as;
    uid_t owner;
    std::vector<std::string> options;
    std::string backup;
  };
  const Case cases[] = {
      {"owner, --backup", kNobody, kNobody, {"--backup"}, "out.sol.bak"},
      {"owner, --backup=numbered", kNobody, kNobody, {"--backup=numbered"}, "out.sol.bak.1"},
      {"root --overwrite, nobody's OUT, --backup", 0, kNobody, {"--overwrite", "--backup"}, "out.sol.bak"},
      {"root --overwrite, nobody's OUT, --backup=numbered", 0, kNobody, {"--overwrite", "--backup=numbered"},
       "out.sol.bak.1"},
      {"root, root's OUT, --backup", 0, 0, {"--backup"}, "out.sol.bak"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = dir_ / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    const fs::path out = folder / "out.sol";
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    put(out, gold_save(1), c.owner, mode);
    struct stat before {};
    ASSERT_EQ(::stat(out.c_str(), &before), 0);
    std::vector<std::string> args = {"set", input_, "gold", "2", "-o", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = run_as(c.runs_as, args);
    ASSERT_EQ(exit_code(r), 0) << c.name << ": " << r.err;
    EXPECT_EQ(read_file(out), gold_save(2)) << c.name;
    struct stat kept {};
    ASSERT_EQ(::lstat((folder / c.backup).c_str(), &kept), 0) << c.name;
    EXPECT_EQ(kept.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(kept.st_nlink, 1u) << c.name;
    EXPECT_EQ(kept.st_uid, c.owner) << c.name;
    EXPECT_EQ(kept.st_mode & 07777, before.st_mode & 07777) << c.name;
    EXPECT_EQ(read_file(folder / c.backup), gold_save(1)) << c.name;
    EXPECT_TRUE(temporaries(folder).empty()) << c.name;
  }

  // Written in place after the last look: refused, OUT as the other writer
  // left it, and no backup taken of the bytes this command read.
  for (const std::string option : {"--backup", "--backup=numbered"}) {
    const fs::path folder = dir_ / ("in-place" + option);
    fs::create_directories(folder);
    const fs::path out = folder / "out.sol";
    put(out, gold_save(1));
    sol::Bytes theirs = gold_save(1);
    theirs.push_back('!');
    fileio::set_before_replace_hook(write_in_place);
    const Output o = run_cli({"set", input_, "gold", "2", "-o", out.string(), option});
    fileio::set_before_replace_hook(nullptr);
    EXPECT_EQ(o.code, 1) << option;
    EXPECT_EQ(o.err, out.string() + " 在读取后已被其他程序修改，未写入\n") << option;
    EXPECT_EQ(read_file(out), theirs) << option;
    EXPECT_FALSE(fs::exists(out.string() + ".bak")) << option;
    EXPECT_FALSE(fs::exists(out.string() + ".bak.1")) << option;
    EXPECT_TRUE(temporaries(folder).empty()) << option;
  }
}

// A signal that ends the command while its files are staged removes them
// and says that nothing was written; OUT and its backup stay whole.
int g_signal = 0;
void signal_self(const fs::path&) { ::raise(g_signal); }

TEST_F(CliSafetyTest, ASignalDuringTheWriteLeavesNoTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const fs::path folder = dir_ / ("signal" + std::to_string(sig));
    fs::create_directories(folder);
    const std::string out = (folder / "out.sol").string();
    put(out, gold_save(5));
    put(out + ".bak", gold_save(6));
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(err_pipe[1], STDERR_FILENO);
      g_signal = sig;
      fileio::set_before_replace_hook(signal_self);
      const Output o = run_cli({"set", input_, "gold", "2", "-o", out, "--backup"});
      ::_exit(o.code == 0 ? 100 : 101);  // only reached when the signal did not end it
    }
    ::close(err_pipe[1]);
    std::string err;
    char chunk[4096];
    for (ssize_t got; (got = ::read(err_pipe[0], chunk, sizeof chunk)) > 0;) err.append(chunk, static_cast<std::size_t>(got));
    ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
    EXPECT_NE(err.find("已中断：输出文件没有写入，临时文件已删除"), std::string::npos) << err;
    EXPECT_TRUE(temporaries(folder).empty()) << sig;
    EXPECT_EQ(read_file(out), gold_save(5));
    EXPECT_EQ(read_file(out + ".bak"), gold_save(6));
  }
}

// The program itself, stopped by a signal at some moment of writing a large
// save: whenever it lands, OUT is the old save or the new one, whole, and no
// temporary file is left beside it.
TEST_F(CliSafetyTest, TheProgramStoppedAtAnyMomentLeavesOutWhole) {
  constexpr std::size_t kFiller = 24u << 20;
  const std::string big = write("big.sol", gold_save(1, kFiller));
  const sol::Bytes old_out = gold_save(8, kFiller);
  const sol::Bytes new_out = gold_save(2, kFiller);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int round = 0; round < 9; ++round) {
    const int sig = signals[round % 3];
    const std::string out = path("out.sol");
    put(out, old_out);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      std::string program = TB_CLI_PROGRAM;
      std::vector<std::string> args = {program, "set", big, "gold", "2", "-o", out};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 60 * round));
    ::kill(pid, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const sol::Bytes now = read_file(out);
    EXPECT_TRUE(now == old_out || now == new_out) << "round " << round;
    EXPECT_TRUE(temporaries(dir_).empty()) << "round " << round;
  }
}

}  // namespace
}  // namespace tb::cli

#endif
