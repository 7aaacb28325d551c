#include "sol/error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sol/decode.h"
#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/value_text.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

// Decodes the edits of these tests.
Decoder decoder;

TEST(ErrorKinds, EveryKindHasItsOwnTextAndTheDetailGoesInIt) {
  std::set<std::string_view> texts;
  for (std::size_t k = 0; k < kErrorTexts.size(); ++k) {
    const auto kind = static_cast<ErrorKind>(k);
    EXPECT_FALSE(error_text(kind).empty()) << k;
    // "{}" stands alone for kinds whose whole text is the detail.
    if (error_text(kind) != "{}") {
      EXPECT_TRUE(texts.insert(error_text(kind)).second) << error_text(kind);
    }
  }
  struct Case {
    SolError error;
    std::string message;
  };
  const Case cases[] = {
      {SolError(ErrorKind::SaveTooLarge), "存档超过 32 MB 上限"},
      {SolError(ErrorKind::ReadFailed, "No such file or directory (os error 2)"),
       "无法读取存档：No such file or directory (os error 2)"},
      {SolError(ErrorKind::UnsupportedKind, "0"), "AMF0 不支持这种类型"},
      {SolError(ErrorKind::NextIndex, "3"), "下一项的数组索引是 3"},
      {SolError(ErrorKind::IntegerRange, "0 到 4294967295"), "请输入 0 到 4294967295 之间的整数"},
      {SolError(ErrorKind::FileMissing, "No such file or directory (os error 2)"),
       "No such file or directory (os error 2)"},
      {SolError::at(ErrorKind::BadSave, 0x1A2B, "存档数据不完整"), "存档数据不完整（位置 0x1A2B）"},
      {SolError("任意的文字"), "任意的文字"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message, c.message);
  const SolError at = SolError::at(ErrorKind::TooDeep, 255);
  EXPECT_EQ(at.kind, ErrorKind::TooDeep);
  EXPECT_EQ(at.position, 255u);
  EXPECT_EQ(at.message, "存档嵌套超过 64 层（位置 0xFF）");
}

// The texts users read, kind by kind: a kind's text changes only here and in
// its table together.
TEST(ErrorKinds, EachKindShowsItsOwnText) {
  struct Case {
    ErrorKind kind;
    std::string_view text;
  };
  const Case cases[] = {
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
  };
  ASSERT_EQ(std::size(cases), kErrorTexts.size());
  for (const Case& c : cases) {
    EXPECT_EQ(error_text(c.kind), c.text) << static_cast<int>(c.kind);
    EXPECT_EQ(kErrorTexts[static_cast<std::size_t>(c.kind)].kind, c.kind);
  }
}

// A table that leaves a kind out, lists one twice or out of order, or has an
// empty text is refused (the refusal is what the static_assert beside each
// table relies on).
enum class Sample : std::uint8_t { A, B, C, Count };
static_assert(base::names_every_kind(std::to_array<base::KindText<Sample>>({{Sample::A, "a"}, {Sample::B, "b"}, {Sample::C, "c"}})));
// The last kind left out.
static_assert(!base::names_every_kind(std::to_array<base::KindText<Sample>>({{Sample::A, "a"}, {Sample::B, "b"}})));
// A kind in the middle left out.
static_assert(!base::names_every_kind(std::to_array<base::KindText<Sample>>({{Sample::A, "a"}, {Sample::C, "c"}})));
static_assert(!base::names_every_kind(std::to_array<base::KindText<Sample>>({{Sample::A, "a"}, {Sample::C, "c"}, {Sample::B, "b"}})));
static_assert(!base::names_every_kind(std::to_array<base::KindText<Sample>>({{Sample::A, "a"}, {Sample::A, "a"}, {Sample::C, "c"}})));
static_assert(!base::names_every_kind(std::to_array<base::KindText<Sample>>({{Sample::A, "a"}, {Sample::B, ""}, {Sample::C, "c"}})));

// Callers tell failures apart by kind: the operations give the kind with
// the text the user reads.
TEST(ErrorKinds, OperationsReportTheirKinds) {
  test::ByteWriter w;
  w.name0("n").u8(0x00).f64(1).u8(0x00);
  w.name0("o").u8(0x03).name0("x").u8(0x05).name0("x").u8(0x05).u8s({0x00, 0x00, 0x09}).u8(0x00);
  Result<SolDocument> doc = decode_sol(test::sol_file(0, w.bytes()));
  ASSERT_TRUE(doc.has_value());
  const NodeIndex n = *find_node_by_path(*doc, "n");
  struct Case {
    Result<EditOutcome> outcome;
    ErrorKind kind;
  };
  const Case cases[] = {
      {edit_value(*doc, n, ValueKind::Number, "abc", decoder), ErrorKind::BadNumber},
      {edit_value(*doc, n, ValueKind::Boolean, "maybe", decoder), ErrorKind::BadBoolean},
      {edit_value(*doc, n, ValueKind::Integer, "1", decoder), ErrorKind::CannotConvert},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome.has_value());
    EXPECT_EQ(c.outcome.error().kind, c.kind) << c.outcome.error().message;
    EXPECT_EQ(c.outcome.error().message, error_text(c.kind));
  }
  EXPECT_EQ(parse_field_path("a.").error().kind, ErrorKind::EmptySegment);
  EXPECT_EQ(parse_field_path("a[x]").error().kind, ErrorKind::PathFormat);
  EXPECT_EQ(add_field(*doc, std::nullopt, "n", ValueKind::Number, "1", decoder).error().kind, ErrorKind::PathExists);
  EXPECT_EQ(add_field(*doc, std::nullopt, "o.x.y", ValueKind::Number, "1", decoder).error().kind, ErrorKind::AmbiguousPath);
  EXPECT_EQ(add_field(*doc, std::nullopt, "z", ValueKind::Integer, "1", decoder).error().kind, ErrorKind::UnsupportedKind);
  EXPECT_EQ(add_field(*doc, std::nullopt, "z", ValueKind::Integer, "1", decoder).error().detail, "0");
  EXPECT_EQ(parse_value_text(ValueKind::Integer, "4294967296", ScalarEncoding::UInt32).error().kind,
            ErrorKind::IntegerRange);
}

}  // namespace
}  // namespace tb::sol
