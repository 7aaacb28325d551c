/*
 * Pins down the exact texts and the kinds of the errors that the command-line tool reports. Usage,
 * JSON line, folder and output errors each have a table with one sample per kind in enum order,
 * whose length must match the tool's own table of texts. The other tests provoke errors through
 * the real functions, such as folder_root, load_document and write_output, and compare the kind as
 * well as the message, so that neither can drift without the other. Tests that touch the disk work
 * under the temporary folder with a random suffix in the name, which keeps separate runs apart.
 */
#include "cli/cli_errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "sol/decode.h"
#include "support/sol_bytes.h"

namespace tb::cli {
namespace {

// The texts a user reads after a command used the wrong way, kind by kind.
TEST(UsageErrors, EachKindShowsItsOwnText) {
  struct Case {
    UsageError error;
    std::string message;
  };
  // Rows must stand in the order of UsageKind, because the loop below compares each row's index
  // with its kind. A kind with one hole in its text takes the part directly, while several parts
  // go through UsageError::of, in the order in which the text uses them. ValueNeedsEquals needs
  // three parts since its text shows the option twice: "--backup", "--backup" and "numbered" give
  // "--backup=numbered" at the end.
  const Case cases[] = {
      {UsageError(UsageKind::UnknownCommand, "sett"), "未知命令：sett"},
      {UsageError(UsageKind::UnknownOption, "--fast"), "未知选项 --fast"},
      {UsageError::of(UsageKind::JoinedValue, {"-o", "-o out.sol"}), "选项 -o 和它的参数要分开写：-o out.sol"},
      {UsageError(UsageKind::RepeatedOption, "--force"), "选项 --force 重复"},
      {UsageError(UsageKind::UnwantedValue, "--force"), "选项 --force 不带参数"},
      {UsageError(UsageKind::MissingValue, "-o"), "选项 -o 缺少参数"},
      {UsageError::of(UsageKind::ValueNeedsEquals, {"--backup", "--backup", "numbered"}),
       "选项 --backup 的参数要用 = 连着写：--backup=numbered"},
      {UsageError(UsageKind::BadUtf8Argument), "参数不是有效的 UTF-8 文本"},
      {UsageError(UsageKind::WrongArguments, "get 需要存档文件和字段路径"), "get 需要存档文件和字段路径"},
      {UsageError(UsageKind::NeedsOutput), "需要用 -o OUT 指定输出文件"},
      {UsageError(UsageKind::BadBackup), "--backup 只能是 simple 或 numbered"},
      {UsageError(UsageKind::BackupToStandardOutput), "写到标准输出（-o -）时不能用 --backup"},
      {UsageError(UsageKind::StandardInputTwice), "标准输入只能读取一次"},
      {UsageError(UsageKind::NeedsType, "add"), "add 需要用 --type KIND 指定类型"},
      {UsageError::of(UsageKind::UnknownKind, {"num", "number、string"}), "未知类型：num（可用：number、string）"},
      {UsageError(UsageKind::BadLimit), "--limit 需要一个非负整数"},
      {UsageError::of(UsageKind::ExclusiveOptions, {"--equals", "--between"}), "选项 --equals 和 --between 只能用一个"},
      {UsageError(UsageKind::TextWithOption, "--among"), "TEXT 不能与 --among 一起使用"},
      {UsageError(UsageKind::OptionNeedsAmong, "--increased"), "选项 --increased 需要 --among RESULTS"},
      {UsageError(UsageKind::AmongNeedsChange),
       "--among 需要 --equals、--increased、--decreased、--changed 或 --unchanged"},
      {UsageError(UsageKind::BetweenNeedsTwo), "--between 需要两个数：--between A B"},
      {UsageError(UsageKind::FindArguments), "find 需要存档文件和要找的文本"},
      {UsageError(UsageKind::BadTestValue, "请输入有效的数字"), "请输入有效的数字"},
  };
  // A text added to kUsageTexts without a row here stops the test at once. With equal lengths and
  // row i holding kind i, no kind can be skipped or listed twice.
  ASSERT_EQ(std::size(cases), kUsageTexts.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The cast turns the enum into its position, so moving an enumerator without moving its row
    // fails here even when the message still matches.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind), i);
    EXPECT_EQ(cases[i].error.message, cases[i].message);
  }
  // The parts of a text with several holes are kept as the detail, one a line.
  EXPECT_EQ(UsageError::of(UsageKind::ExclusiveOptions, {"--equals", "--between"}).detail, "--equals\n--between");
}

// The texts of a line of JSON that is no record, or no row of apply.
TEST(JsonLineErrors, EachKindShowsItsOwnText) {
  struct Case {
    JsonLineError error;
    std::string message;
  };
  // The same order rule holds here: row i must carry the JsonLineKind with value i. Quotation
  // marks around a member name belong to the text and not to the argument, so passing a bare "a"
  // shows as \"a\" in the message.
  const Case cases[] = {
      {JsonLineError(JsonLineKind::NotObject), "每行应是一个 JSON 对象"},
      {JsonLineError(JsonLineKind::TooManyMembers, "8"), "成员太多（一行最多 8 个）"},
      {JsonLineError(JsonLineKind::RepeatedMember, "a"), "成员 \"a\" 重复"},
      {JsonLineError(JsonLineKind::NoColon), "成员名后应是冒号"},
      {JsonLineError(JsonLineKind::NoComma), "成员之间应是逗号，对象应以 } 结束"},
      {JsonLineError(JsonLineKind::TrailingContent), "对象之后还有多余的内容"},
      {JsonLineError(JsonLineKind::NotString), "应是带双引号的字符串"},
      {JsonLineError(JsonLineKind::UnendedString), "字符串没有结束的双引号"},
      {JsonLineError(JsonLineKind::BadEscape), "字符串中有无效的转义或控制字符"},
      {JsonLineError(JsonLineKind::NoValue), "缺少值"},
      {JsonLineError(JsonLineKind::NestedValue), "值不能是对象或数组"},
      {JsonLineError(JsonLineKind::LeadingZero), "数字不能以 0 开头"},
      {JsonLineError(JsonLineKind::NoFraction), "小数点后应有数字"},
      {JsonLineError(JsonLineKind::NoExponent), "指数应有数字"},
      {JsonLineError(JsonLineKind::UnknownValue), "无法识别的值"},
      {JsonLineError(JsonLineKind::BadOp), "\"op\" 只能是 \"set\"、\"add\" 或 \"delete\""},
      {JsonLineError(JsonLineKind::PathNotString), "\"path\" 应是字符串"},
      {JsonLineError(JsonLineKind::BadValue), "\"value\" 应是字符串、数字或布尔值"},
      {JsonLineError::of(JsonLineKind::UnknownKind, {"num", "number"}), "未知类型：num（可用：number）"},
      {JsonLineError(JsonLineKind::KindsDiffer), "\"type\" 和 \"kind\" 指的不是同一种类型"},
      {JsonLineError(JsonLineKind::TargetNotString), "\"target\" 应是字符串"},
      {JsonLineError(JsonLineKind::LayersNotStrings), "\"layers\" 应是字符串数组"},
      {JsonLineError(JsonLineKind::NotBoolean, "force"), "\"force\" 应是 true 或 false"},
      {JsonLineError(JsonLineKind::UnknownMember, "colour"), "未知的成员 \"colour\""},
      {JsonLineError(JsonLineKind::NoPath), "缺少 \"path\""},
      {JsonLineError(JsonLineKind::AddNeedsType), "add 需要 \"type\""},
      {JsonLineError(JsonLineKind::CutOnlyOnSet), "只有 set 行可以带 \"cut\""},
      {JsonLineError(JsonLineKind::TargetOnlyOnSet), "只有 set 行可以带 \"target\""},
      {JsonLineError(JsonLineKind::NotFoundRow), "不是 find --json 输出的行（需要 path、kind 和 value）"},
      {JsonLineError(JsonLineKind::BadFoundPath), "路径格式不正确，例如 progress.gold、items[0] 或 [\"带点.的名称\"]"},
      {JsonLineError(JsonLineKind::UnknownFoundKind, "num"), "未知的类型 num"},
      {JsonLineError(JsonLineKind::FoundValueNotNumber), "value 不是数"},
      {JsonLineError(JsonLineKind::BadOccurrence), "occurrence 不是 0 或正整数"},
  };
  // Checked before the loop, so that a new kind lacking a sample is reported as a wrong count
  // rather than passing unnoticed.
  ASSERT_EQ(std::size(cases), kJsonLineTexts.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind), i);
    EXPECT_EQ(cases[i].error.message, cases[i].message);
  }
  // The position is an offset from 0, but the message counts bytes from 1: offset 4 reads as byte
  // 5. The prefix with the byte number goes before the plain text of the kind.
  const JsonLineError at = json_syntax_error(JsonLineKind::NoColon, 4);
  EXPECT_EQ(at.message, "JSON 格式不正确（第 5 个字节）：成员名后应是冒号");
  EXPECT_EQ(at.position, 4u);
  // A line of a file of lines keeps its kind and its position; its number goes first.
  const JsonLineError third = on_line(at, 3);
  EXPECT_EQ(third.kind, JsonLineKind::NoColon);
  // The position stays relative to its own line. Adding the line number changes only the message,
  // so code that reads the kind or the offset sees the same values before and after.
  EXPECT_EQ(third.position, 4u);
  EXPECT_EQ(third.message, "第 3 行：JSON 格式不正确（第 5 个字节）：成员名后应是冒号");
}

// The texts of a FOLDER that scan cannot walk.
TEST(FolderErrors, EachKindShowsItsOwnText) {
  struct Case {
    FolderError error;
    std::string message;
  };
  // Each row uses the same folder name, so the messages differ only in the reason after the colon.
  // Order follows FolderKind, as the loop requires.
  const Case cases[] = {
      {FolderError(FolderKind::Missing, "saves"), "无法读取文件夹 saves：文件夹不存在"},
      {FolderError(FolderKind::Unreadable, "saves"), "无法读取文件夹 saves：无法读取"},
      {FolderError(FolderKind::LinkLoop, "saves"), "无法读取文件夹 saves：链接形成循环"},
      {FolderError(FolderKind::NotFolder, "saves"), "无法读取文件夹 saves：不是文件夹"},
      {FolderError(FolderKind::CannotList, "saves"), "无法读取文件夹 saves：无法列出其中的内容"},
  };
  ASSERT_EQ(std::size(cases), kFolderTexts.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind), i);
    EXPECT_EQ(cases[i].error.message, cases[i].message);
  }
}

// A folder that is not there, or a file given as FOLDER, is refused by kind.
TEST(FolderErrors, FoldersThatCannotBeWalkedAreRefusedByKind) {
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("tb-folder-kind-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(base);
  // An existing regular file is needed here: if it were not created, the second case would be a
  // missing folder instead of NotFolder.
  const std::filesystem::path file = base / "save.sol";
  { std::ofstream(file) << "x"; }
  struct Case {
    std::filesystem::path folder;
    FolderKind kind;
  };
  const Case cases[] = {{base / "gone", FolderKind::Missing}, {file, FolderKind::NotFolder}};
  const fileio::FileSystem& fs = fileio::platform_file_system();
  for (const Case& c : cases) {
    const auto root = folder_root(fs, c.folder.string());
    ASSERT_FALSE(root.has_value()) << c.folder;
    EXPECT_EQ(root.error().kind, c.kind) << root.error().message;
    // The expected text is built from the kind and the displayed form of the path, since the
    // temporary path differs from run to run.
    EXPECT_EQ(root.error().message, FolderError(c.kind, shown_name(c.folder.string())).message);
  }
  // The counterpart that must succeed: an existing folder is accepted. It has to run before the
  // clean-up, which deletes that folder.
  EXPECT_TRUE(folder_root(fs, base.string()).has_value());
  std::filesystem::remove_all(base);
}

// A save that cannot be loaded keeps the kind of what went wrong; its message names the file.
TEST(LoadErrors, ASaveThatCannotBeLoadedKeepsItsKind) {
  // Only the name is made up and nothing is created under it, so reading it has to fail.
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / ("tb-load-kind-" + std::to_string(std::random_device{}()) + ".sol");
  struct Case {
    std::string file;
    std::string input;  // standard input
    sol::ErrorKind kind;
  };
  // The two rows fail at different stages: the first file cannot be read at all, while the second
  // delivers its bytes through "-" and they turn out not to be a save.
  const Case cases[] = {
      {missing.string(), "", sol::ErrorKind::ReadFailed},
      {"-", "not a save", sol::ErrorKind::NotSol},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    const auto doc = load_document(c.file, in);
    ASSERT_FALSE(doc.has_value()) << c.file;
    EXPECT_EQ(doc.error().kind, c.kind) << doc.error().message;
    // Reading uses up a stream, so the second loader gets a fresh one with the same text. Sharing
    // the first would give load_session whatever load_document had left, and the two errors could
    // no longer be compared.
    std::istringstream again(c.input);
    const auto session = load_session(c.file, again);
    ASSERT_FALSE(session.has_value()) << c.file;
    EXPECT_EQ(session.error().kind, c.kind) << session.error().message;
    // Both loaders must word the same failure identically, whichever of them a command goes
    // through.
    EXPECT_EQ(session.error().message, doc.error().message);
    EXPECT_TRUE(doc.error().message.starts_with(shown_name(c.file) + "：")) << doc.error().message;
  }
}

// The texts of a new save that did not reach OUT.
TEST(OutputErrors, EachKindShowsItsOwnText) {
  struct Case {
    OutputError error;
    std::string message;
  };
  // StandardOutput takes its whole message ready-made, whereas CannotWrite and CannotBackUp are
  // given the file name first and the reason second. Swapping those parts would still compile but
  // garble the text.
  const Case cases[] = {
      {OutputError(OutputKind::StandardOutput, "无法写入标准输出：管道已结束。"), "无法写入标准输出：管道已结束。"},
      {OutputError::of(OutputKind::CannotWrite, {"out.sol", "拒绝访问。 (os error 13)"}),
       "无法写入 out.sol：拒绝访问。 (os error 13)"},
      {OutputError::of(OutputKind::CannotBackUp, {"out.sol.bak", "不是普通文件"}), "无法写入备份文件 out.sol.bak：不是普通文件"},
      {OutputError(OutputKind::ChangedSinceRead, "out.sol"), "out.sol 在读取后已被其他程序修改，未写入"},
      {OutputError(OutputKind::BackupTooLarge, "out.sol"), "要备份的文件超过 256 MB 上限：out.sol"},
      {OutputError(OutputKind::BackupUnreadable, "out.sol"), "无法读取要备份的文件：out.sol"},
  };
  ASSERT_EQ(std::size(cases), kOutputTexts.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind), i);
    EXPECT_EQ(cases[i].error.message, cases[i].message);
  }
}

// A folder where the save should go is refused as a write that failed, for
// the reason the file layer gives.
TEST(OutputErrors, AWriteIntoAFolderIsRefusedByKind) {
  // The name ends in .sol like a save, yet a folder is created under it, so only the file type can
  // be the cause of the refusal.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tb-output-kind-" + std::to_string(std::random_device{}()) + ".sol");
  std::filesystem::create_directories(folder);
  // The snapshot is taken after the folder exists and nothing touches it before the write, so the
  // expected refusal is CannotWrite and not ChangedSinceRead.
  const OutputRequest request{folder.string(), false, BackupMode::None, fileio::snapshot_file(folder)};
  std::ostringstream out;
  const auto written = write_output(request, std::vector<std::uint8_t>{1, 2}, out);
  // Removed before the assertions, because a failing ASSERT leaves the test at once and would
  // leave the folder behind. This call deletes a folder only when it is empty.
  std::filesystem::remove(folder);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, OutputKind::CannotWrite);
  EXPECT_EQ(written.error().message, "无法写入 " + shown_name(folder.string()) + "：不是普通文件");
}

// Where an output goes is refused with the kind of the mistake.
TEST(UsageErrors, OutputRequestsAreRefusedByKind) {
  const OptionSpec options[] = {{"-o", OptionSpec::Value::Required, ArgRole::File},
                                {"--backup", OptionSpec::Value::Optional}};
  // The options reach output_request already parsed, as a map in the Invocation; no command line
  // is read in this test.
  const Command command{.name = "set", .options = options};
  struct Case {
    std::map<std::string, std::string, std::less<>> options;
    UsageKind kind;
  };
  // In turn: no -o at all; a backup mode that is neither simple nor numbered; and a backup asked
  // for while the save goes to standard output, where each option would be acceptable without the
  // other.
  const Case cases[] = {
      {{}, UsageKind::NeedsOutput},
      {{{"-o", "out.sol"}, {"--backup", "weekly"}}, UsageKind::BadBackup},
      {{{"-o", "-"}, {"--backup", ""}}, UsageKind::BackupToStandardOutput},
  };
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  for (const Case& c : cases) {
    const Invocation call{command, {}, c.options, in, out, err};
    const auto request = output_request(call);
    ASSERT_FALSE(request.has_value()) << error_text(c.kind);
    EXPECT_EQ(request.error().kind, c.kind) << request.error().message;
    // These three texts have no holes, so the bare text of the kind is already the full message.
    EXPECT_EQ(request.error().message, error_text(c.kind));
  }
  // A valid pair of the same options must pass, which shows that the refusals above come from the
  // values and not from the way the call is set up.
  const Invocation fine{command, {}, {{"-o", "out.sol"}, {"--backup", "numbered"}}, in, out, err};
  EXPECT_TRUE(output_request(fine).has_value());
}

// A path that finds no field is refused with the kind of why: no such field,
// the parser's or the lookup's own, or a name that several fields share.
TEST(LookupErrors, APathThatFindsNoFieldIsRefusedByKind) {
  // Builds a save with two fields named "a", holding 1 and 2, and one named "gold" holding 5. The
  // repeated name is what makes the path "a" ambiguous.
  test::ByteWriter body;
  body.str3("a").u8(0x05).f64(1).u8(0x00);
  body.str3("a").u8(0x05).f64(2).u8(0x00);
  body.str3("gold").u8(0x05).f64(5).u8(0x00);
  auto doc = sol::decode_sol(test::sol_file(3, body.bytes()));
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  struct Case {
    std::string_view path;
    sol::ErrorKind kind;
    std::string message;
  };
  // "silver" is well formed but absent. "gold..x" is refused for its empty part between the dots,
  // although gold exists. "a" fits two fields, so it is refused rather than resolved to the first
  // one.
  const Case cases[] = {
      {"silver", sol::ErrorKind::NoSuchField, "存档中没有这个字段路径：silver"},
      {"gold..x", sol::ErrorKind::PathFormat, std::string(sol::kPathFormatMessage)},
      {"a", sol::ErrorKind::AmbiguousPath, std::string(kAmbiguousPathMessage)},
  };
  for (const Case& c : cases) {
    const sol::SolError why = explain_missing(*doc, c.path);
    EXPECT_EQ(why.kind, c.kind) << c.path << ": " << why.message;
    EXPECT_EQ(why.message, c.message) << c.path;
  }
}

}  // namespace
}  // namespace tb::cli
