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
      {SolError(ErrorKind::Control, "列表"), "无法创建控件：列表"},
      {SolError::at(ErrorKind::BadSave, 0x1A2B, "存档数据不完整"), "存档数据不完整（位置 0x1A2B）"},
      {SolError("任意的文字"), "任意的文字"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message, c.message);
  const SolError at = SolError::at(ErrorKind::TooDeep, 255);
  EXPECT_EQ(at.kind, ErrorKind::TooDeep);
  EXPECT_EQ(at.position, 255u);
  EXPECT_EQ(at.message, "存档嵌套超过 64 层（位置 0xFF）");
}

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
