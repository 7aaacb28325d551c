// AMF3 references in dump, get, find, diff and apply: shown and compared by
// the field path of the object they point to, not by their number.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/sol_bytes.h"

namespace tb::cli {
namespace {

using harness::Output;
using harness::read_file;
using harness::run_cli;
using test::ByteWriter;
using test::sol_file;

constexpr int kTargets = 40;

// t0 … t39 = {} (objects 0 to 39), then refs = [a reference to every target,
// the last first], then r = a reference to t{r_target}.
sol::Bytes referring_save(std::uint32_t r_target = 3) {
  ByteWriter w;
  for (int i = 0; i < kTargets; ++i) w.str3("t" + std::to_string(i)).u8(0x0A).u29(0x0B).str3("").u8(0x01).u8(0x00);
  w.str3("refs").u8(0x09).u29(kTargets * 2 + 1).u8(0x01);
  for (int i = kTargets; i-- > 0;) w.u8(0x0A).u29(static_cast<std::uint32_t>(i) << 1);
  w.u8(0x00);
  w.str3("r").u8(0x0A).u29(r_target << 1).u8(0x00);
  return sol_file(3, w.bytes());
}

class CliReferences : public harness::CliFolderTest {
 protected:
  void SetUp() override {
    CliFolderTest::SetUp();
    file_ = write("refs.sol", referring_save());
  }
  std::string file_;
};

TEST_F(CliReferences, RowsShowTheTarget) {
  const std::string dumped = run_cli({"dump", file_}).out;
  EXPECT_NE(dumped.find("refs[0]\t引用\t引用 #39 → t39\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("r\t引用\t引用 #3 → t3\n"), std::string::npos);
  EXPECT_EQ(run_cli({"get", file_, "r"}).out, "字段路径：r\n类型：引用\n值：引用 #3 → t3\n");
  EXPECT_EQ(run_cli({"get", file_, "r", "--json"}).out,
            "{\"path\":\"r\",\"type\":\"引用\",\"kind\":\"Reference\",\"value\":\"引用 #3\",\"target\":\"t3\"}\n");
  EXPECT_EQ(run_cli({"find", file_, "#36"}).out, "refs[3]\t引用\t引用 #36 → t36\n");
}

// One object added near the start renumbers every reference after it; the
// diff shows the addition alone.
TEST_F(CliReferences, DiffComparesReferencesByTarget) {
  const std::string added = path("added.sol");
  ASSERT_EQ(run_cli({"add", file_, "t0.inner", "", "--type", "Object", "-o", added}).code, 0);
  ASSERT_NE(run_cli({"get", added, "r"}).out.find("引用 #4 → t3"), std::string::npos);
  Output o = run_cli({"diff", file_, added});
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.out, "~\tt0\t对象\t0 项\t对象\t1 项\n+\tt0.inner\t对象\t0 项\n");

  // Another target is a change; the JSON rows carry both targets.
  const std::string moved = write("moved.sol", referring_save(4));
  o = run_cli({"diff", file_, moved});
  EXPECT_EQ(o.out, "~\tr\t引用\t引用 #3 → t3\t引用\t引用 #4 → t4\n");
  o = run_cli({"diff", file_, moved, "--json"});
  EXPECT_EQ(o.out,
            "{\"op\":\"~\",\"path\":\"r\",\"old\":{\"type\":\"引用\",\"kind\":\"Reference\",\"value\":\"引用 #3\","
            "\"target\":\"t3\"},\"new\":{\"type\":\"引用\",\"kind\":\"Reference\",\"value\":\"引用 #4\","
            "\"target\":\"t4\"}}\n");
}

// dump --json with one add row put first: every reference row after it is
// renumbered by the add, and stands for the same target.
TEST_F(CliReferences, ApplySkipsAReferenceRowWhoseTargetIsUnchanged) {
  const std::string dumped = run_cli({"dump", file_, "--json"}).out;
  const std::string add_row = "{\"op\":\"add\",\"path\":\"t0.inner\",\"type\":\"Object\",\"value\":\"\"}\n";
  const std::string out = path("out.sol");
  Output o = run_cli({"apply", file_, "-", "-o", out}, add_row + dumped);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out, "已应用 1 处修改，" + std::to_string(kTargets * 2 + 2) + " 行没有变化\n");
  const std::string alone = path("alone.sol");
  ASSERT_EQ(run_cli({"add", file_, "t0.inner", "", "--type", "Object", "-o", alone}).code, 0);
  EXPECT_EQ(read_file(out), read_file(alone));

  // A row that names another target cannot be applied: a reference cannot be repointed.
  std::string edited = dumped;
  const std::string row = "\"value\":\"引用 #3\",\"target\":\"t3\"";
  const std::size_t at = edited.rfind(row);
  ASSERT_NE(at, std::string::npos);
  edited.replace(at, row.size(), "\"value\":\"引用 #3\",\"target\":\"t5\"");
  o = run_cli({"apply", file_, "-", "-o", out}, edited);
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(o.err, file_ + "：标准输入 第 " + std::to_string(kTargets * 2 + 2) + " 行：这个引用现在指向 t3，不是这一行的 \"target\"；引用无法修改\n");
  // "target" belongs to set rows.
  o = run_cli({"apply", file_, "-", "-o", out}, "{\"op\":\"delete\",\"path\":\"r\",\"target\":\"t3\"}\n");
  EXPECT_EQ(o.err, file_ + "：标准输入 第 1 行：只有 set 行可以带 \"target\"\n");
}

}  // namespace
}  // namespace tb::cli
