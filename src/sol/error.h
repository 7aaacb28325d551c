// SolError: what went wrong, as a kind that code compares, an optional byte
// position, a detail (the part of the message that varies: a number, a
// name, the system's description), and the final Chinese message text made
// from them.  The texts are in one table (error.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tb::sol {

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

  // Starting the window.
  DpiAwareness,  // detail: the system's description
  CommonControls,
  WindowClass,  // detail: the system's description
  Com,          // detail: the system's description
  MainWindow,   // detail: the system's description
  TitleFont,
  Control,  // detail: the control, or the system's description
  ListColumns,
  PageSizes,
};

// Every text a SolError shows, by kind; "{}" is where the detail goes.
inline constexpr std::array<std::string_view, static_cast<std::size_t>(ErrorKind::PageSizes) + 1> kErrorTexts = {
    "{}",  // BadSave: the decoder's own message
    "存档超过 32 MB 上限",
    "无法读取存档：{}",
    "{}",  // SystemError
    "文件是只读的",
    "不是普通文件",
    "链接指向的文件不存在",
    "这不是 Flash SOL 存档",
    "找不到 SOL 的 TCSO 文件签名",
    "SOL 编码标记不正确",
    "不支持 AMF{} 编码",
    "SOL 字段之间缺少分隔字节",
    "存档数据不完整",
    "存档包含无效的 UTF-8 字符",
    "存档字段超过 200,000 个",
    "容器字段数超过上限或文件范围",
    "无法识别的 AMF0 类型 0x{}",
    "无法识别的 AMF3 类型 0x{}",
    "无效的 AMF3 字符串引用",
    "无效的 AMF3 对象引用",
    "无效的 AMF3 类定义引用",
    "不支持由游戏自定义序列化的类 {}",
    "路径格式不正确，例如 progress.gold、items[0] 或 [\"带点.的名称\"]",
    "请输入有效的字段路径",
    "字段路径中有空段",
    "路径中的引号或转义无效",
    "路径匹配多个同名字段，请在目录中选择",
    "这个路径已经有变量",
    "路径经过一个无法容纳子字段的变量",
    "请输入字段路径",
    "此字段无法转换为选中的类型",
    "此 AMF0 存档含对象引用，不能安全地改变其对象结构",
    "下一项的数组索引是 {}",
    "字段名不能为空",
    "这个目录不能添加命名字段；密集数组请用下一个数字索引",
    "新数组从索引 0 开始",
    "新增嵌套对象的字段名不能为空",
    "此字段的结构由类或容器定义，无法删除",
    "无法写入此字段类型",
    "编辑范围无效",
    "AMF{} 不支持这种类型",
    "AMF0 不支持这种字段类型",
    "字段名的 UTF-8 编码超过 65,535 字节",
    "存档嵌套超过 64 层",
    "其他字段仍引用此对象，无法删除或替换",
    "其他字段仍引用此类定义，无法删除或替换",
    "编辑后的存档超过 32 MB 上限",
    "请输入有效的数字",
    "布尔值只能是 true 或 false",
    "请输入有效的毫秒时间戳",
    "请输入成对的十六进制字符，例如 0A FF",
    "请输入 {} 之间的整数",
    "无法声明 DPI 感知：{}",
    "无法初始化通用控件",
    "无法注册窗口类：{}",
    "无法初始化 COM：{}",
    "无法创建主窗口：{}",
    "无法创建标题字体",
    "无法创建控件：{}",
    "无法创建列表列",
    "无法填充每页项数",
};

// The text of a kind; "{}" marks where the detail goes.
[[nodiscard]] constexpr std::string_view error_text(ErrorKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kErrorTexts.size() ? kErrorTexts[i] : kErrorTexts[0];
}

struct SolError {
  ErrorKind kind = ErrorKind::BadSave;
  std::optional<std::uint64_t> position;  // where reading the save failed
  std::string detail;
  std::string message;  // the text shown

  SolError() = default;
  SolError(ErrorKind error_kind, std::string error_detail = {});
  // A message that has no kind of its own: BadSave.
  explicit SolError(std::string text) : detail(text), message(std::move(text)) {}

  // A reading error: the kind's text followed by "（位置 0x" + the position
  // in upper-case hexadecimal without leading zeros + "）".
  [[nodiscard]] static SolError at(ErrorKind kind, std::uint64_t position, std::string detail = {});
  // The same for a message given as text (BadSave).
  [[nodiscard]] static SolError at(std::string_view text, std::uint64_t position);

  friend bool operator==(const SolError&, const SolError&) = default;
};

template <typename T>
using Result = std::expected<T, SolError>;

[[nodiscard]] inline std::unexpected<SolError> fail(ErrorKind kind, std::string detail = {}) {
  return std::unexpected(SolError(kind, std::move(detail)));
}
// A message given as text (BadSave).
[[nodiscard]] inline std::unexpected<SolError> fail(std::string text) {
  return std::unexpected(SolError(std::move(text)));
}

}  // namespace tb::sol

// Returns the error of a failed Result held in a variable.
#define TB_RETURN_IF_ERROR(result) \
  if (!(result)) return std::unexpected(std::move((result).error()))
