// Error: what went wrong, as a kind that code compares, an optional byte
// position, a detail (the part of the message that varies: a number, a
// name, the system's description), and the final Chinese message text made
// from them.  KindedError gives every floor that shape for kinds of its own
// (the command line's, the window's); Error is the one of files, saves,
// field paths, edits and typed values, whose texts are in kErrorTexts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/kinds.h"

namespace tb::base {

// The text with its first "{}" replaced by detail.
[[nodiscard]] std::string compose_message(std::string_view text, std::string_view detail);
// The text with its "{}" replaced by the parts in order (a hole without a
// part stays empty).
[[nodiscard]] std::string compose_message(std::string_view text, std::initializer_list<std::string_view> parts);
// "（位置 0x" + the position in upper-case hexadecimal without leading zeros + "）".
void append_position(std::string& out, std::uint64_t position);

// An error of an enumeration Kind whose texts error_text(Kind) gives (found
// beside the enumeration).  Where the enumeration has a kind for a message
// given as text, text_kind(Kind) names it and the constructors from text
// exist.
template <typename Kind>
struct KindedError {
  Kind kind{};
  std::optional<std::uint64_t> position;  // where reading failed
  std::string detail;
  std::string message;  // the text shown

  KindedError() = default;
  KindedError(Kind error_kind, std::string error_detail = {})
      : kind(error_kind), detail(std::move(error_detail)), message(compose_message(error_text(kind), detail)) {}
  // A kind whose text has several holes, filled in order; the detail is the
  // parts, one per line.
  [[nodiscard]] static KindedError of(Kind kind, std::initializer_list<std::string_view> parts) {
    KindedError error;
    error.kind = kind;
    for (const std::string_view& part : parts) {
      if (&part != parts.begin()) error.detail.push_back('\n');
      error.detail.append(part);
    }
    error.message = compose_message(error_text(kind), parts);
    return error;
  }
  // A message that has no kind of its own: text_kind.
  explicit KindedError(std::string text)
    requires requires(Kind k) { text_kind(k); }
      : kind(text_kind(Kind{})), detail(text), message(std::move(text)) {}

  // A reading error: the kind's text followed by "（位置 0x" + the position
  // in upper-case hexadecimal without leading zeros + "）".
  [[nodiscard]] static KindedError at(Kind kind, std::uint64_t position, std::string detail = {}) {
    KindedError error(kind, std::move(detail));
    append_position(error.message, position);
    error.position = position;
    return error;
  }
  // The same for a message given as text.
  [[nodiscard]] static KindedError at(std::string_view text, std::uint64_t position)
    requires requires(Kind k) { text_kind(k); }
  {
    std::string message;
    message.reserve(text.size() + 32);
    message.append(text);
    append_position(message, position);
    KindedError error(std::move(message));
    error.position = position;
    return error;
  }

  friend bool operator==(const KindedError&, const KindedError&) = default;
};

enum class ErrorKind : std::uint16_t {
  // A message given as text, without a kind of its own.
  BadSave,

  // Files.
  SaveTooLarge,    // 存档超过 32 MB 上限
  ReadFailed,      // 无法读取存档：{the system's description}
  SystemError,     // {the system's description}
  ReadOnly,        // 文件是只读的
  NotRegularFile,  // 不是普通文件
  DanglingLink,    // 链接指向的文件不存在
  FileMissing,     // nothing is there: {the system's description}
  FileExists,      // something already is: {the system's description}

  // Reading a save: what the decoder met in its bytes, at a position.
  NotSol,
  NoSignature,
  BadEncodingMarker,
  UnsupportedAmf,  // detail: the AMF version byte (no position)
  MissingSeparator,
  Truncated,
  BadUtf8,
  TooManyNodes,
  CountTooLarge,
  UnknownAmf0Type,  // detail: the marker in hexadecimal
  UnknownAmf3Type,  // detail: the marker in hexadecimal
  BadStringReference,
  BadObjectReference,
  BadTraitReference,
  Externalizable,  // detail: the class name
  // TooDeep and SaveTooLarge come from the decoder too.

  // Field paths.
  PathFormat,
  InvalidPath,
  EmptySegment,
  BadQuote,
  AmbiguousPath,
  PathExists,
  NoChildren,
  NoPath,
  NoSuchField,  // detail: the path as given

  // Edits.
  CannotConvert,
  Amf0References,
  NextIndex,  // detail: the next index
  EmptyName,
  NoNamedMembers,
  ArrayStartsAtZero,
  EmptyNestedName,
  FixedStructure,
  CannotWrite,
  BadRange,
  UnsupportedKind,  // detail: the AMF version
  Amf0UnsupportedKind,
  NameTooLong,
  TooDeep,
  ObjectStillReferenced,
  TraitStillReferenced,
  EditedTooLarge,

  // Typed values.
  BadNumber,
  BadBoolean,
  BadTimestamp,
  BadHex,
  IntegerRange,  // detail: "{min} 到 {max}"
  Count,  // not a kind: the number of kinds, for the text tables' check
};

// Every text an Error shows, keyed by kind; "{}" is where the detail goes.
inline constexpr auto kErrorTexts = std::to_array<KindText<ErrorKind>>({
    {ErrorKind::BadSave, "{}"},
    {ErrorKind::SaveTooLarge, "存档超过 32 MB 上限"},
    {ErrorKind::ReadFailed, "无法读取存档：{}"},
    {ErrorKind::SystemError, "{}"},
    {ErrorKind::ReadOnly, "文件是只读的"},
    {ErrorKind::NotRegularFile, "不是普通文件"},
    {ErrorKind::DanglingLink, "链接指向的文件不存在"},
    {ErrorKind::FileMissing, "{}"},
    {ErrorKind::FileExists, "{}"},
    {ErrorKind::NotSol, "这不是 Flash SOL 存档"},
    {ErrorKind::NoSignature, "找不到 SOL 的 TCSO 文件签名"},
    {ErrorKind::BadEncodingMarker, "SOL 编码标记不正确"},
    {ErrorKind::UnsupportedAmf, "不支持 AMF{} 编码"},
    {ErrorKind::MissingSeparator, "SOL 字段之间缺少分隔字节"},
    {ErrorKind::Truncated, "存档数据不完整"},
    {ErrorKind::BadUtf8, "存档包含无效的 UTF-8 字符"},
    {ErrorKind::TooManyNodes, "存档字段超过 200,000 个"},
    {ErrorKind::CountTooLarge, "容器字段数超过上限或文件范围"},
    {ErrorKind::UnknownAmf0Type, "无法识别的 AMF0 类型 0x{}"},
    {ErrorKind::UnknownAmf3Type, "无法识别的 AMF3 类型 0x{}"},
    {ErrorKind::BadStringReference, "无效的 AMF3 字符串引用"},
    {ErrorKind::BadObjectReference, "无效的 AMF3 对象引用"},
    {ErrorKind::BadTraitReference, "无效的 AMF3 类定义引用"},
    {ErrorKind::Externalizable, "不支持由游戏自定义序列化的类 {}"},
    {ErrorKind::PathFormat, "路径格式不正确，例如 progress.gold、items[0] 或 [\"带点.的名称\"]"},
    {ErrorKind::InvalidPath, "请输入有效的字段路径"},
    {ErrorKind::EmptySegment, "字段路径中有空段"},
    {ErrorKind::BadQuote, "路径中的引号或转义无效"},
    {ErrorKind::AmbiguousPath, "路径匹配多个同名字段，请在目录中选择"},
    {ErrorKind::PathExists, "这个路径已经有变量"},
    {ErrorKind::NoChildren, "路径经过一个无法容纳子字段的变量"},
    {ErrorKind::NoPath, "请输入字段路径"},
    {ErrorKind::NoSuchField, "存档中没有这个字段路径：{}"},
    {ErrorKind::CannotConvert, "此字段无法转换为选中的类型"},
    {ErrorKind::Amf0References, "此 AMF0 存档含对象引用，不能安全地改变其对象结构"},
    {ErrorKind::NextIndex, "下一项的数组索引是 {}"},
    {ErrorKind::EmptyName, "字段名不能为空"},
    {ErrorKind::NoNamedMembers, "这个目录不能添加命名字段；密集数组请用下一个数字索引"},
    {ErrorKind::ArrayStartsAtZero, "新数组从索引 0 开始"},
    {ErrorKind::EmptyNestedName, "新增嵌套对象的字段名不能为空"},
    {ErrorKind::FixedStructure, "此字段的结构由类或容器定义，无法删除"},
    {ErrorKind::CannotWrite, "无法写入此字段类型"},
    {ErrorKind::BadRange, "编辑范围无效"},
    {ErrorKind::UnsupportedKind, "AMF{} 不支持这种类型"},
    {ErrorKind::Amf0UnsupportedKind, "AMF0 不支持这种字段类型"},
    {ErrorKind::NameTooLong, "字段名的 UTF-8 编码超过 65,535 字节"},
    {ErrorKind::TooDeep, "存档嵌套超过 64 层"},
    {ErrorKind::ObjectStillReferenced, "其他字段仍引用此对象，无法删除或替换"},
    {ErrorKind::TraitStillReferenced, "其他字段仍引用此类定义，无法删除或替换"},
    {ErrorKind::EditedTooLarge, "编辑后的存档超过 32 MB 上限"},
    {ErrorKind::BadNumber, "请输入有效的数字"},
    {ErrorKind::BadBoolean, "布尔值只能是 true 或 false"},
    {ErrorKind::BadTimestamp, "请输入有效的毫秒时间戳"},
    {ErrorKind::BadHex, "请输入成对的十六进制字符，例如 0A FF"},
    {ErrorKind::IntegerRange, "请输入 {} 之间的整数"},
});
static_assert(names_every_kind(kErrorTexts), "every ErrorKind has its text, in order");

// The text of a kind; "{}" marks where the detail goes.
[[nodiscard]] constexpr std::string_view error_text(ErrorKind kind) { return text_of(kErrorTexts, kind); }
// BadSave is a message given as text, without a kind of its own.
[[nodiscard]] constexpr ErrorKind text_kind(ErrorKind) { return ErrorKind::BadSave; }

using Error = KindedError<ErrorKind>;

template <typename T>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(ErrorKind kind, std::string detail = {}) {
  return std::unexpected(Error(kind, std::move(detail)));
}
// A message given as text (BadSave).
[[nodiscard]] inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

}  // namespace tb::base

// Returns the error of a failed Result held in a variable.
#define TB_RETURN_IF_ERROR(result) \
  if (!(result)) return std::unexpected(std::move((result).error()))
