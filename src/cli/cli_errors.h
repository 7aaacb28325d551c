// The command line's own errors, with kinds and texts keyed by kind: a
// command used the wrong way (printed with the command's usage, exit 2), a
// new save that could not be written, and a line of JSON that is not a
// record of `apply` or of find --json output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/kinds.h"
#include "sol/field_path.h"

namespace tb::cli {

enum class UsageKind : std::uint8_t {
  UnknownCommand,     // detail: the name as given
  UnknownOption,      // detail: the name as given
  JoinedValue,        // parts: the option, the option and its value apart
  RepeatedOption,     // detail: the option
  UnwantedValue,      // detail: the option
  MissingValue,       // detail: the option
  ValueNeedsEquals,   // parts: the option, the option, the value
  BadUtf8Argument,
  WrongArguments,     // detail: the command's own description of its arguments
  NeedsOutput,
  BadBackup,
  BackupToStandardOutput,
  StandardInputTwice,
  NeedsType,          // detail: the command
  UnknownKind,        // parts: the kind as given, the kinds there are
  BadLimit,
  ExclusiveOptions,   // parts: the two options
  TextWithOption,     // detail: the option
  OptionNeedsAmong,   // detail: the option
  AmongNeedsChange,
  BetweenNeedsTwo,
  FindArguments,
  BadTestValue,       // detail: why the value of --equals or --between was refused
  Count,  // not a kind: the number of kinds, for the text tables' check
};

inline constexpr auto kUsageTexts = std::to_array<base::KindText<UsageKind>>({
    {UsageKind::UnknownCommand, "未知命令：{}"},
    {UsageKind::UnknownOption, "未知选项 {}"},
    {UsageKind::JoinedValue, "选项 {} 和它的参数要分开写：{}"},
    {UsageKind::RepeatedOption, "选项 {} 重复"},
    {UsageKind::UnwantedValue, "选项 {} 不带参数"},
    {UsageKind::MissingValue, "选项 {} 缺少参数"},
    {UsageKind::ValueNeedsEquals, "选项 {} 的参数要用 = 连着写：{}={}"},
    {UsageKind::BadUtf8Argument, "参数不是有效的 UTF-8 文本"},
    {UsageKind::WrongArguments, "{}"},
    {UsageKind::NeedsOutput, "需要用 -o OUT 指定输出文件"},
    {UsageKind::BadBackup, "--backup 只能是 simple 或 numbered"},
    {UsageKind::BackupToStandardOutput, "写到标准输出（-o -）时不能用 --backup"},
    {UsageKind::StandardInputTwice, "标准输入只能读取一次"},
    {UsageKind::NeedsType, "{} 需要用 --type KIND 指定类型"},
    {UsageKind::UnknownKind, "未知类型：{}（可用：{}）"},
    {UsageKind::BadLimit, "--limit 需要一个非负整数"},
    {UsageKind::ExclusiveOptions, "选项 {} 和 {} 只能用一个"},
    {UsageKind::TextWithOption, "TEXT 不能与 {} 一起使用"},
    {UsageKind::OptionNeedsAmong, "选项 {} 需要 --among RESULTS"},
    {UsageKind::AmongNeedsChange, "--among 需要 --equals、--increased、--decreased、--changed 或 --unchanged"},
    {UsageKind::BetweenNeedsTwo, "--between 需要两个数：--between A B"},
    {UsageKind::FindArguments, "find 需要存档文件和要找的文本"},
    {UsageKind::BadTestValue, "{}"},
});
static_assert(base::names_every_kind(kUsageTexts), "every UsageKind has its text, in order");

[[nodiscard]] constexpr std::string_view error_text(UsageKind kind) { return base::text_of(kUsageTexts, kind); }

using UsageError = base::KindedError<UsageKind>;

// What stopped the new save from reaching OUT; nothing was written.
enum class OutputKind : std::uint8_t {
  StandardOutput,    // detail: why standard output took not every byte
  CannotWrite,       // parts: OUT as shown, the system's description
  CannotBackUp,      // parts: the backup's name as shown, the system's description
  ChangedSinceRead,  // detail: OUT as shown
  BackupTooLarge,    // detail: OUT as shown
  BackupUnreadable,  // detail: OUT as shown
  Count,  // not a kind: the number of kinds, for the text tables' check
};

inline constexpr auto kOutputTexts = std::to_array<base::KindText<OutputKind>>({
    {OutputKind::StandardOutput, "{}"},
    {OutputKind::CannotWrite, "无法写入 {}：{}"},
    {OutputKind::CannotBackUp, "无法写入备份文件 {}：{}"},
    {OutputKind::ChangedSinceRead, "{} 在读取后已被其他程序修改，未写入"},
    {OutputKind::BackupTooLarge, "要备份的文件超过 256 MB 上限：{}"},
    {OutputKind::BackupUnreadable, "无法读取要备份的文件：{}"},
});
static_assert(base::names_every_kind(kOutputTexts),
              "every OutputKind has its text, in order");

[[nodiscard]] constexpr std::string_view error_text(OutputKind kind) { return base::text_of(kOutputTexts, kind); }

using OutputError = base::KindedError<OutputKind>;

enum class JsonLineKind : std::uint8_t {
  // The line is no flat JSON object (at a byte of the line).
  NotObject,
  TooManyMembers,  // detail: the most a line may have
  RepeatedMember,  // detail: the name
  NoColon,
  NoComma,
  TrailingContent,
  NotString,
  UnendedString,
  BadEscape,
  NoValue,
  NestedValue,
  LeadingZero,
  NoFraction,
  NoExponent,
  UnknownValue,
  // The object is no row of `apply`.
  BadOp,
  PathNotString,
  BadValue,
  UnknownKind,  // parts: the kind as given, the kinds there are
  KindsDiffer,
  TargetNotString,
  LayersNotStrings,
  NotBoolean,     // detail: the member
  UnknownMember,  // detail: the member
  NoPath,
  AddNeedsType,
  CutOnlyOnSet,
  TargetOnlyOnSet,
  // The object is no row of find --json output.
  NotFoundRow,
  BadFoundPath,
  UnknownFoundKind,  // detail: the kind as given
  FoundValueNotNumber,
  BadOccurrence,
  Count,  // not a kind: the number of kinds, for the text tables' check
};

inline constexpr auto kJsonLineTexts = std::to_array<base::KindText<JsonLineKind>>({
    {JsonLineKind::NotObject, "每行应是一个 JSON 对象"},
    {JsonLineKind::TooManyMembers, "成员太多（一行最多 {} 个）"},
    {JsonLineKind::RepeatedMember, "成员 \"{}\" 重复"},
    {JsonLineKind::NoColon, "成员名后应是冒号"},
    {JsonLineKind::NoComma, "成员之间应是逗号，对象应以 } 结束"},
    {JsonLineKind::TrailingContent, "对象之后还有多余的内容"},
    {JsonLineKind::NotString, "应是带双引号的字符串"},
    {JsonLineKind::UnendedString, "字符串没有结束的双引号"},
    {JsonLineKind::BadEscape, "字符串中有无效的转义或控制字符"},
    {JsonLineKind::NoValue, "缺少值"},
    {JsonLineKind::NestedValue, "值不能是对象或数组"},
    {JsonLineKind::LeadingZero, "数字不能以 0 开头"},
    {JsonLineKind::NoFraction, "小数点后应有数字"},
    {JsonLineKind::NoExponent, "指数应有数字"},
    {JsonLineKind::UnknownValue, "无法识别的值"},
    {JsonLineKind::BadOp, "\"op\" 只能是 \"set\"、\"add\" 或 \"delete\""},
    {JsonLineKind::PathNotString, "\"path\" 应是字符串"},
    {JsonLineKind::BadValue, "\"value\" 应是字符串、数字或布尔值"},
    {JsonLineKind::UnknownKind, "未知类型：{}（可用：{}）"},
    {JsonLineKind::KindsDiffer, "\"type\" 和 \"kind\" 指的不是同一种类型"},
    {JsonLineKind::TargetNotString, "\"target\" 应是字符串"},
    {JsonLineKind::LayersNotStrings, "\"layers\" 应是字符串数组"},
    {JsonLineKind::NotBoolean, "\"{}\" 应是 true 或 false"},
    {JsonLineKind::UnknownMember, "未知的成员 \"{}\""},
    {JsonLineKind::NoPath, "缺少 \"path\""},
    {JsonLineKind::AddNeedsType, "add 需要 \"type\""},
    {JsonLineKind::CutOnlyOnSet, "只有 set 行可以带 \"cut\""},
    {JsonLineKind::TargetOnlyOnSet, "只有 set 行可以带 \"target\""},
    {JsonLineKind::NotFoundRow, "不是 find --json 输出的行（需要 path、kind 和 value）"},
    {JsonLineKind::BadFoundPath, sol::kPathFormatMessage},
    {JsonLineKind::UnknownFoundKind, "未知的类型 {}"},
    {JsonLineKind::FoundValueNotNumber, "value 不是数"},
    {JsonLineKind::BadOccurrence, "occurrence 不是 0 或正整数"},
});
static_assert(base::names_every_kind(kJsonLineTexts),
              "every JsonLineKind has its text, in order");

[[nodiscard]] constexpr std::string_view error_text(JsonLineKind kind) { return base::text_of(kJsonLineTexts, kind); }

using JsonLineError = base::KindedError<JsonLineKind>;

// A line that is no flat JSON object, found at byte `at` (from 0) of the
// line: "JSON 格式不正确（第 {at + 1} 个字节）：" + the kind's text.
[[nodiscard]] inline JsonLineError json_syntax_error(JsonLineKind kind, std::size_t at, std::string detail = {}) {
  JsonLineError error(kind, std::move(detail));
  error.message.insert(0, "JSON 格式不正确（第 " + std::to_string(at + 1) + " 个字节）：");
  error.position = at;
  return error;
}

// The error of line `line` (from 1) of a file of lines: "第 {line} 行：" before its message.
[[nodiscard]] inline JsonLineError on_line(JsonLineError error, std::uint64_t line) {
  error.message.insert(0, "第 " + std::to_string(line) + " 行：");
  return error;
}

// A FOLDER that scan cannot walk; nothing was read.  detail: the folder as shown.
enum class FolderKind : std::uint8_t {
  Missing,
  Unreadable,
  LinkLoop,
  NotFolder,
  CannotList,
  Count,  // not a kind: the number of kinds, for the text tables' check
};

inline constexpr auto kFolderTexts = std::to_array<base::KindText<FolderKind>>({
    {FolderKind::Missing, "无法读取文件夹 {}：文件夹不存在"},
    {FolderKind::Unreadable, "无法读取文件夹 {}：无法读取"},
    {FolderKind::LinkLoop, "无法读取文件夹 {}：链接形成循环"},
    {FolderKind::NotFolder, "无法读取文件夹 {}：不是文件夹"},
    {FolderKind::CannotList, "无法读取文件夹 {}：无法列出其中的内容"},
});
static_assert(base::names_every_kind(kFolderTexts), "every FolderKind has its text, in order");

[[nodiscard]] constexpr std::string_view error_text(FolderKind kind) { return base::text_of(kFolderTexts, kind); }

using FolderError = base::KindedError<FolderKind>;

}  // namespace tb::cli
