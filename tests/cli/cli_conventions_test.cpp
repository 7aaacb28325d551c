// The conventions of a command-line tool: diagnostics on standard error
// naming their file, output write errors as errors, one table of exit codes,
// options, "-" as standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/sol_bytes.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#endif

namespace tb::cli {
namespace {

namespace fs = std::filesystem;
using harness::Output;
using harness::read_file;
using harness::run_cli;
using test::ByteWriter;
using test::sol_file;

// gold = 7; name = a string of n letters.
sol::Bytes save_with_text(std::size_t n) {
  ByteWriter w;
  w.name0("gold").u8(0x00).f64(7).u8(0x00);
  w.name0("name").u8(0x0C).u32(static_cast<std::uint32_t>(n)).raw(std::string(n, 'x')).u8(0x00);
  return sol_file(0, w.bytes(), "game");
}

using CliConventions = harness::CliFolderTest;

// One table: every failure has its exit code, says what failed on standard
// error naming the file, and writes nothing on standard output.
TEST_F(CliConventions, EveryFailureHasItsExitCodeAndADiagnosticNamingItsFile) {
  const std::string good = write("good.sol", save_with_text(3));
  const std::string missing = path("missing.sol");
  sol::Bytes broken = save_with_text(3);
  broken.resize(broken.size() - 3);
  const std::string bad = write("bad.sol", broken);
  const std::string out = path("out.sol");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string names;  // the file the diagnostic names ("" when it names none)
  };
  const Case cases[] = {
      {{"check", missing}, 1, missing},
      {{"check", bad}, 1, bad},
      {{"dump", missing, "--json"}, 1, missing},
      {{"dump", bad, "--json"}, 1, bad},
      {{"get", missing, "gold", "--json"}, 1, missing},
      {{"get", good, "silver", "--json"}, 1, good},
      {{"set", missing, "gold", "1", "-o", out}, 1, missing},
      {{"set", bad, "gold", "1", "-o", out}, 1, bad},
      {{"set", good, "gold", "x", "-o", out}, 1, good},
      {{"set", good, "silver", "1", "-o", out}, 1, good},
      {{"set", good, "gold", "1", "--type", "Boolean", "-o", out}, 1, good},
      {{"add", good, "gold", "1", "--type", "Number", "-o", out}, 1, good},
      {{"delete", good, "silver", "-o", out}, 1, good},
      {{"add", missing, "x", "1", "--type", "Number", "-o", out}, 1, missing},
      {{"delete", missing, "gold", "-o", out}, 1, missing},
      {{"apply", missing, "-", "-o", out}, 1, missing},
      {{"apply", good, path("none.jsonl"), "-o", out}, 1, path("none.jsonl")},
      {{"scan", path("no-folder")}, 1, path("no-folder")},
      // diff and find answer 1 for a result, so their failures are 2.
      {{"find", missing, "x", "--json"}, 2, missing},
      {{"find", bad, "x"}, 2, bad},
      {{"diff", good, missing, "--json"}, 2, missing},
      {{"diff", missing, good}, 2, missing},
      {{"diff", bad, good}, 2, bad},
      // Usage errors are 2 everywhere.
      {{"check"}, 2, ""},
      {{"dump", good, "--limit", "x"}, 2, ""},
      {{"set", good, "gold", "1"}, 2, ""},
      {{"scan", "a", "b"}, 2, ""},
      {{"frobnicate"}, 2, ""},
  };
  for (const Case& c : cases) {
    const Output o = run_cli(c.args);
    const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(o.code, c.code) << what << "\n" << o.err;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_FALSE(o.err.empty()) << what;
    if (!c.names.empty()) {
      EXPECT_NE(o.err.find(c.names), std::string::npos) << what << "\n" << o.err;
    }
    EXPECT_FALSE(fs::exists(out)) << what;
  }
  // check --json keeps its one result object on standard output.
  const Output o = run_cli({"check", missing, "--json"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out.rfind("{\"ok\":false,\"error\":\"无法读取存档：", 0), 0u) << o.out;
  EXPECT_EQ(o.err.rfind(missing + "：无法读取存档：", 0), 0u) << o.err;
}

// A stream whose every write fails, like a full disk.
class FailingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(CliConventions, OutputThatCannotBeWrittenIsAFailure) {
  const std::string good = write("good.sol", save_with_text(3));
  const std::string other = write("other.sol", save_with_text(4));
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"dump", good, "--json"}, 1}, {{"check", good}, 1},     {{"get", good, "gold"}, 1},
      {{"find", good, "gold"}, 2},   {{"diff", good, other}, 2}, {{"set", good, "gold", "1", "-o", "-"}, 1},
      {{"apply", good, "-", "-o", "-"}, 1}, {{"--version"}, 1},
  };
  for (const Case& c : cases) {
    FailingBuffer failing;
    std::ostream out(&failing);
    std::ostringstream err;
    std::istringstream in;
    EXPECT_EQ(run(c.args, in, out, err), c.code) << c.args[0];
    EXPECT_NE(err.str().find("无法写入标准输出"), std::string::npos) << c.args[0] << ": " << err.str();
    // Success is said only of output that went out, and the failure once.
    EXPECT_EQ(err.str().find("已应用"), std::string::npos) << c.args[0] << ": " << err.str();
    EXPECT_EQ(err.str().find("无法写入标准输出", err.str().find("无法写入标准输出") + 1), std::string::npos)
        << c.args[0] << ": " << err.str();
  }
}

#ifndef _WIN32
// The program itself, with its standard output on a full device or a pipe
// whose reader is gone.
struct ProcessResult {
  int status = -1;
  std::string err;
};

ProcessResult run_program(const std::vector<std::string>& args, const char* stdout_path, bool close_pipe,
                          bool ignore_sigpipe) {
  int err_pipe[2];
  int out_pipe[2];
  if (::pipe(err_pipe) != 0 || ::pipe(out_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ignore_sigpipe) std::signal(SIGPIPE, SIG_IGN);
    if (stdout_path != nullptr) {
      std::freopen(stdout_path, "w", stdout);
    } else {
      ::dup2(out_pipe[1], STDOUT_FILENO);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(err_pipe[0]);
    ::close(out_pipe[0]);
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
  ::close(out_pipe[1]);
  if (close_pipe) ::close(out_pipe[0]);
  ProcessResult result;
  char chunk[4096];
  for (ssize_t n; (n = ::read(err_pipe[0], chunk, sizeof chunk)) > 0;) result.err.append(chunk, static_cast<std::size_t>(n));
  if (!close_pipe) {
    while (::read(out_pipe[0], chunk, sizeof chunk) > 0) {
    }
    ::close(out_pipe[0]);
  }
  ::close(err_pipe[0]);
  ::waitpid(pid, &result.status, 0);
  return result;
}

TEST_F(CliConventions, TheProgramReportsAFullDiskAndAClosedPipe) {
  // Large enough that the output outlives the pipe's buffer.
  const std::string big = write("big.sol", save_with_text(4 << 20));
  ProcessResult r = run_program({"dump", big, "--json", "--limit", "0"}, "/dev/full", false, false);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_NE(r.err.find("无法写入标准输出：No space left on device"), std::string::npos) << r.err;

  // A reader that has gone: with SIGPIPE ignored the write fails and says so;
  // by default the signal ends the program, which is never a success either.
  r = run_program({"dump", big, "--json", "--limit", "0"}, nullptr, true, true);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  EXPECT_NE(r.err.find("无法写入标准输出：Broken pipe"), std::string::npos) << r.err;
  r = run_program({"dump", big, "--json", "--limit", "0"}, nullptr, true, false);
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGPIPE);

  // The whole output arrives when it can be written.
  r = run_program({"check", big}, nullptr, false, false);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
}

// A file name that is not UTF-8 is a file name all the same.
TEST_F(CliConventions, FileNamesNeedNotBeUtf8) {
  const std::string name = path("caf\xe9.sol");
  write("caf\xe9.sol", save_with_text(3));
  Output o = run_cli({"check", name});
  EXPECT_EQ(o.code, 0) << o.err;
  const std::string out = path("\xff.sol");
  o = run_cli({"set", name, "gold", "8", "-o", out});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(run_cli({"get", out, "gold"}).out, "字段路径：gold\n类型：数字\n值：8\n");
  // Diagnostics show such a name lossily.
  o = run_cli({"check", path("\xfe.sol")});
  EXPECT_EQ(o.err.rfind(path("\xEF\xBF\xBD.sol") + "：", 0), 0u) << o.err;
  // Text arguments still have to be UTF-8.
  o = run_cli({"get", name, "\xff"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err.rfind("参数不是有效的 UTF-8 文本\n", 0), 0u);
}
#endif

TEST_F(CliConventions, OptionsAreParsedFromTheCommandTable) {
  const std::string good = write("good.sol", save_with_text(3));
  const std::string out = path("out.sol");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // the first line of standard error
  };
  const Case cases[] = {
      {{"dump", good, "--output", "x"}, 2, "未知选项 --output"},
      {{"dump", good, "--output=x"}, 2, "未知选项 --output"},
      {{"dump", good, "--json=yes"}, 2, "选项 --json 不带参数"},
      {{"set", good, "gold", "1", "-o", out, "-o", out}, 2, "选项 -o 重复"},
      {{"dump", good, "--json", "--json"}, 2, "选项 --json 重复"},
      {{"set", good, "gold", "1", "-o", out, "--backup", "--backup=numbered"}, 2, "选项 --backup 重复"},
      {{"set", good, "gold", "1", "-o"}, 2, "选项 -o 缺少参数"},
      {{"set", good, "gold", "1", "--type", "Bogus", "-o", out}, 2, "未知类型：Bogus（可用：Number、Integer、Boolean、String、Date、Xml、ByteArray、Null、Undefined、Object、Array）"},
      {{"add", good, "x", "1", "-o", out}, 2, "add 需要用 --type KIND 指定类型"},
      {{"set", good, "gold"}, 2, "set 需要存档文件、字段路径和新值"},
      {{"dump", good, "--limit=2"}, 0, ""},
      // A single-dash option's value is its own argument; an optional one joins with "=".
      {{"set", good, "gold", "-3", "--type=number", "-o=x"}, 2, "选项 -o 和它的参数要分开写：-o x"},
      {{"set", good, "gold", "-3", "-o" + out}, 2, "选项 -o 和它的参数要分开写：-o " + out},
      {{"set", good, "gold", "3", "-o", out, "--backup", "numbered"}, 2, "选项 --backup 的参数要用 = 连着写：--backup=numbered"},
      // --force confirms a conversion; writing over a read-only OUT is --overwrite.
      {{"add", good, "x", "1", "--type", "Number", "-o", out, "--force"}, 2, "未知选项 --force"},
      {{"delete", good, "gold", "-o", out, "--force"}, 2, "未知选项 --force"},
      {{"apply", good, "-", "-o", out, "--force"}, 2, "未知选项 --force"},
      {{"delete", good, "name", "-o", out, "--overwrite"}, 0, ""},
      // "-h" between the positionals is text, after "--" always.
      {{"find", good, "-h"}, 1, "没有匹配的字段"},
      {{"get", good, "-h"}, 1, good + "：存档中没有这个字段路径：-h"},
      {{"set", good, "name", "-h", "-o", out}, 0, ""},
      {{"set", good, "gold", "-3", "--type=number", "-o", out}, 0, ""},
      {{"set", good, "gold", "3", "--type", "NUMBER", "-o", out}, 0, ""},
      {{"set", good, "gold", "3", "--type", "数字", "-o", out}, 0, ""},
      {{"set", good, "-o", out, "--", "name", "--json"}, 0, ""},
  };
  for (const Case& c : cases) {
    const Output o = run_cli(c.args);
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    EXPECT_EQ(o.code, c.code) << what << "\n" << o.err;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.err) << what;
    if (c.code == 2) {
      // A usage error shows the command's usage, not the whole help.
      EXPECT_NE(o.err.find("用法：tallowbrook-cli " + c.args[0] + " "), std::string::npos) << what;
      EXPECT_EQ(o.err.find("tallowbrook-cli scan"), std::string::npos) << what;
    }
  }
  EXPECT_EQ(run_cli({"get", out, "name"}).out, "字段路径：name\n类型：字符串\n值：--json\n");
  ASSERT_EQ(run_cli({"set", good, "-o", out, "--", "name", "-h"}).code, 0);
  EXPECT_EQ(run_cli({"get", out, "name"}).out, "字段路径：name\n类型：字符串\n值：-h\n");
  // A misspelt command asks for no help on it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"help", "sett"},
                                               std::vector<std::string>{"sett", "--help"}}) {
    const Output o = run_cli(args);
    EXPECT_EQ(o.code, 2) << args[0];
    EXPECT_EQ(o.err.rfind("未知命令：sett\n", 0), 0u) << o.err;
    EXPECT_EQ(o.out, "");
  }
  // A command's help speaks only of what it has.
  EXPECT_EQ(run_cli({"check", "--help"}).out.find("上文"), std::string::npos);
  EXPECT_EQ(run_cli({"delete", "--help"}).out.find("VALUE"), std::string::npos);
  EXPECT_NE(run_cli({"diff", "--help"}).out.find("退出码 0 表示相同"), std::string::npos);

  // Every command has its own --help, on standard output.
  for (const std::string command : {"check", "dump", "get", "find", "diff", "set", "add", "delete", "apply", "scan"}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{command, "--help"},
                                                 std::vector<std::string>{"help", command},
                                                 std::vector<std::string>{command, "-h"}}) {
      const Output o = run_cli(args);
      EXPECT_EQ(o.code, 0) << command;
      EXPECT_EQ(o.out.rfind("用法：tallowbrook-cli " + command + " ", 0), 0u) << o.out;
      EXPECT_EQ(o.err, "");
    }
  }
  const Output all = run_cli({"--help"});
  EXPECT_NE(all.out.find("tallowbrook-cli scan [FOLDER] [--json]"), std::string::npos);
  EXPECT_NE(all.out.find("tallowbrook-cli apply FILE EDITS"), std::string::npos);
}

TEST_F(CliConventions, StandardInputServesAsOneSave) {
  const sol::Bytes bytes = save_with_text(3);
  const std::string saved(bytes.begin(), bytes.end());
  const std::string good = write("good.sol", bytes);
  const std::string other = write("other.sol", save_with_text(5));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> same_as;  // the same command on the file
  };
  const Case cases[] = {
      {{"check", "-", "--json"}, {"check", good, "--json"}},
      {{"dump", "-"}, {"dump", good}},
      {{"get", "-", "name"}, {"get", good, "name"}},
      {{"find", "-", "x"}, {"find", good, "x"}},
      {{"diff", "-", other}, {"diff", good, other}},
      {{"diff", other, "-"}, {"diff", other, good}},
      {{"set", "-", "gold", "1", "-o", "-"}, {"set", good, "gold", "1", "-o", "-"}},
  };
  for (const Case& c : cases) {
    const Output from_stdin = run_cli(c.args, saved);
    const Output from_file = run_cli(c.same_as);
    EXPECT_EQ(from_stdin.code, from_file.code) << c.args[0];
    EXPECT_EQ(from_stdin.out, from_file.out) << c.args[0];
  }
  EXPECT_EQ(run_cli({"diff", "-", "-"}, saved).code, 2);
  EXPECT_EQ(run_cli({"apply", "-", "-", "-o", path("x.sol")}, saved).code, 2);
  // Too large, or not a save: the diagnostic names standard input.
  Output o = run_cli({"check", "-"}, std::string(sol::kMaxSaveSize + 1, 'x'));
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, "标准输入：存档超过 32 MB 上限\n");
  o = run_cli({"dump", "-"}, "not a save");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err.rfind("标准输入：", 0), 0u) << o.err;
}

TEST_F(CliConventions, GetPrintsTheWholeValueAndFindAnswersLikeGrep) {
  const std::string file = write("long.sol", save_with_text(70'000));
  Output o = run_cli({"get", file, "name", "--json"});
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find(std::string(70'000, 'x')), std::string::npos);
  EXPECT_EQ(o.out.find("\"cut\""), std::string::npos);
  o = run_cli({"get", file, "name", "--limit", "3"});
  EXPECT_EQ(o.out, "字段路径：name\n类型：字符串\n值：xxx…\n");
  // 0 is no limit, for dump too (dump cuts at 65,536 by default).
  EXPECT_EQ(run_cli({"get", file, "name", "--limit", "0"}).out, run_cli({"get", file, "name"}).out);
  EXPECT_NE(run_cli({"dump", file, "--limit", "0"}).out.find(std::string(70'000, 'x')), std::string::npos);
  EXPECT_EQ(run_cli({"dump", file}).out.find(std::string(70'000, 'x')), std::string::npos);

  o = run_cli({"find", file, "gold"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "gold\t数字\t7\n");
  o = run_cli({"find", file, "silver", "--json"});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "没有匹配的字段\n");
}

}  // namespace
}  // namespace tb::cli
