// apply plans its rows together (value changes, AMF3 strings, conversions and
// additions spliced at once, one replay of the AMF3 tables, one decode):
// every result must be the one of applying the rows one at a time, each as
// an apply of its own, on generated AMF0 and AMF3 saves whose U29s are often
// written longer than needed, and on rows that meet each other.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli_support.h"
#include "sol/decode.h"
#include "sol/field_path.h"
#include "support/edit_harness.h"

namespace tb::cli {
namespace {

using harness::Output;
using harness::read_file;
using harness::run_cli;

std::string json(std::string_view text) {
  std::string out;
  sol::append_json_string(text, out);
  return out;
}

// The row apply reads for a request on doc, or nothing when the request
// cannot be written as a row that names one field.
std::optional<std::string> row_of(const sol::SolDocument& doc, const test::edit::EditRequest& r, bool force) {
  using Type = test::edit::EditRequest::Type;
  const std::string kind = json(sol::kind_name(r.kind));
  if (r.type == Type::Add) {
    std::string path = r.path;
    if (r.start) {
      if (!doc.nodes()[*r.start].has_children) return std::nullopt;
      const std::string parent = sol::format_field_path(doc, *r.start);
      if (sol::find_node_by_path(doc, parent) != r.start) return std::nullopt;
      path = parent + r.path;
    }
    if (!parse_kind(sol::kind_name(r.kind))) return std::nullopt;
    return "{\"op\":\"add\",\"path\":" + json(path) + ",\"type\":" + kind + ",\"value\":" + json(r.text) + "}";
  }
  // A path that several fields share stands for its fields only all together.
  const std::string path = sol::format_field_path(doc, r.node);
  if (sol::find_node_by_path(doc, path) != r.node) return std::nullopt;
  if (r.type == Type::Delete) return "{\"op\":\"delete\",\"path\":" + json(path) + "}";
  if (!parse_kind(sol::kind_name(r.kind))) return std::nullopt;
  return "{\"op\":\"set\",\"path\":" + json(path) + ",\"type\":" + kind + ",\"value\":" + json(r.text) +
         (force ? ",\"force\":true}" : "}");
}

struct Counts {
  std::uint64_t applied = 0;
  std::uint64_t unchanged = 0;
};

Counts counts_of(const std::string& report) {
  static const std::regex kReport("已应用 (\\d+) 处修改(，(\\d+) 行没有变化)?\n");
  std::smatch m;
  Counts c;
  if (!std::regex_match(report, m, kReport)) {
    ADD_FAILURE() << "report: " << report;
    return c;
  }
  c.applied = std::stoull(m[1].str());
  if (m[3].matched) c.unchanged = std::stoull(m[3].str());
  return c;
}

// The message after "第 N 行：", and N.
std::pair<std::size_t, std::string> row_error(const std::string& err) {
  static const std::regex kRow("第 (\\d+) 行：(.*)\n");
  std::smatch m;
  if (!std::regex_search(err, m, kRow)) return {0, err};
  return {std::stoull(m[1].str()), m[2].str()};
}

class CliApplyPlan : public harness::CliFolderTest {};

TEST_F(CliApplyPlan, RowsTogetherGiveTheBytesAndMessagesOfRowsOneByOne) {
  int compared = 0;
  int failed = 0;
  int structural = 0;
  int appends = 0;
  for (std::uint64_t seed = 1; seed <= 220; ++seed) {
    const sol::Bytes data = test::edit::random_bytes(seed * 7919, 4000);
    test::edit::Choices c(data);
    test::edit::SaveGenerator generator(c);
    const sol::Bytes save = generator.generate();
    auto doc = sol::decode_sol(save);
    if (!doc) continue;
    const std::string label = "seed " + std::to_string(seed);
    std::string current = write("s" + std::to_string(seed) + ".sol", save);
    const std::string start = current;

    // The rows, each run at once on the result of those before it.
    std::string rows;
    std::size_t lines = 0;
    Counts expected;
    std::optional<std::pair<std::size_t, std::string>> refusal;
    const std::uint32_t wanted = 1 + c.below(40);
    std::optional<std::string> follow;  // the next element of an array just appended to
    for (std::uint32_t k = 0; k < wanted && !refusal; ++k) {
      test::edit::EditRequest request = test::edit::random_request(*doc, c);
      auto row = row_of(*doc, request, c.chance(70));
      if (follow && c.chance(70)) {
        row = follow;
        request.type = test::edit::EditRequest::Type::Add;
      }
      follow.reset();
      if (!row) continue;
      const std::string one = write("row.jsonl", sol::Bytes(row->begin(), row->end()));
      const std::string next = path("step" + std::to_string(seed) + "-" + std::to_string(k) + ".sol");
      const Output o = run_cli({"apply", current, one, "-o", next});
      // Most refused rows are left out, so that most batches run long.
      if (o.code != 0 && !c.chance(12)) continue;
      rows += *row + "\n";
      ++lines;
      if (o.code != 0) {
        ASSERT_EQ(o.code, 1) << label << " " << *row << "\n" << o.err;
        refusal.emplace(lines, row_error(o.err).second);
        break;
      }
      if (request.type != test::edit::EditRequest::Type::Value || request.kind != doc->nodes()[request.node].kind) {
        ++structural;
      }
      // Elements appended one after another to one array.
      static const std::regex kAppend(R"(^(\{"op":"add","path":".*\[)(\d+)(\]".*)$)");
      if (std::smatch m; std::regex_match(*row, m, kAppend)) {
        follow = m[1].str() + std::to_string(std::stoull(m[2].str()) + 1) + m[3].str();
        ++appends;
      }
      const Counts step = counts_of(o.out);
      expected.applied += step.applied;
      expected.unchanged += step.unchanged;
      current = next;
      doc = sol::decode_sol(read_file(current));
      ASSERT_TRUE(doc.has_value()) << label;
    }
    if (lines == 0) continue;

    const std::string edits = write("rows.jsonl", sol::Bytes(rows.begin(), rows.end()));
    const std::string out = path("together" + std::to_string(seed) + ".sol");
    const Output o = run_cli({"apply", start, edits, "-o", out});
    ++compared;
    if (refusal) {
      ++failed;
      ASSERT_EQ(o.code, 1) << label << "\n" << rows << o.out;
      EXPECT_EQ(row_error(o.err), *refusal) << label << "\n" << rows;
      EXPECT_FALSE(std::filesystem::exists(out)) << label;
      continue;
    }
    ASSERT_EQ(o.code, 0) << label << "\n" << rows << o.err;
    EXPECT_TRUE(read_file(out) == read_file(current)) << label << "\n" << rows;
    const Counts together = counts_of(o.out);
    EXPECT_EQ(together.applied, expected.applied) << label << "\n" << rows;
    EXPECT_EQ(together.unchanged, expected.unchanged) << label << "\n" << rows;
  }
  // The generated rows reach every path of the plan: successes, refusals
  // and changes of structure.
  EXPECT_GT(compared, 150);
  EXPECT_GT(failed, 20);
  EXPECT_GT(compared - failed, 50);
  EXPECT_GT(structural, 500);
  EXPECT_GT(appends, 100);
}

}  // namespace
}  // namespace tb::cli
