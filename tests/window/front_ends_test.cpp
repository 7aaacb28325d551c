// The same requests through both front ends, the window (its logic on the
// fake view) and tallowbrook-cli (in-process): the same conversion question
// (asked by the window, a refusal until --force in the CLI), the same
// refusals and result texts, the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "sol/edit_session.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"
#include "window/detail_test_support.h"

namespace tb::window::testing {
namespace {

using cli::harness::read_file;
using cli::harness::run_cli;
using sol::ValueKind;

enum class Op { Set, Add, Delete };

// Who asks the conversion question: the window asks before it reads the
// value, the CLI holds back only a conversion that would go through and
// tells a refusal first.
enum class Ask { none, both, window };

// pack: a byte array that holds one AMF3 object {a: 1, b: 2}; state: an XML
// value; gold.
sol::Bytes nested_save() {
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("pack").byte(0x0C).u29(12 << 1 | 1).byte(0x0A).byte(0x0B).byte(0x01);
  b.byte(0x03).raw("a").byte(0x04).byte(0x01).byte(0x03).raw("b").byte(0x04).byte(0x02).byte(0x01).end_variable();
  b.name("state").byte(0x0B).name("<fort><food>63</food></fort>").end_variable();
  b.name("gold").amf3_int(1).end_variable();
  return b.file("nested");
}

struct Request {
  const char* name;
  sol::Bytes (*save)();
  Op op;
  std::string path;
  std::optional<ValueKind> kind;  // Set: none keeps the field's kind
  std::string value;
  // What both front ends must come to.
  Ask asks;             // the conversion question
  std::string message;  // the result text or the refusal
  bool changes;         // the save is changed
};

// What one front end made of a request.
struct Outcome {
  bool asked = false;
  std::string message;
  sol::Bytes bytes;
};

class FrontEndsTest : public PanelTest {
 protected:
  Outcome through_window(const Request& r) {
    if (is_dirty(editor.state)) view.answers.push_back(true);
    open(r.save());
    view.questions.clear();
    view.answers.clear();
    if (r.op == Op::Add) {
      click(ControlId::add_button);
      type_path(r.path);
    } else if (sol::is_nested_path(r.path)) {
      // A value inside: its row, as a click on it selects it.
      const Strings cells = first_cells();
      const auto it = std::find(cells.begin(), cells.end(), r.path);
      EXPECT_NE(it, cells.end()) << r.path;
      if (it != cells.end()) select_item(static_cast<int>(it - cells.begin()));
    } else {
      select_path(r.path);
    }
    if (r.kind) choose_type(sol::display_name(*r.kind));
    if (r.op == Op::Delete) {
      view.answers.push_back(true);  // "删除变量？"
      click(ControlId::delete_button);
    } else {
      type_value(r.value);
      view.answers.push_back(true);  // yes to a question, if one comes
      click(ControlId::apply_button);
    }
    Outcome o;
    for (const auto& q : view.questions) {
      if (q.caption == sol::kConversionTitle) {
        EXPECT_EQ(q.text, sol::kConversionQuestion);
        o.asked = true;
      }
    }
    o.message = status();
    o.bytes = doc().bytes();
    return o;
  }

  // The command's message: its line on standard output, or the refusal
  // after the file's name on standard error.
  static std::string message_of(const cli::harness::Output& run, const std::string& file) {
    std::string text = run.code == 0 ? run.out : run.err;
    if (run.code != 0 && text.starts_with(file + "：")) text.erase(0, file.size() + std::string("：").size());
    if (text.ends_with('\n')) text.pop_back();
    return text;
  }

  Outcome through_cli(const Request& r) {
    const sol::Bytes input = r.save();
    const std::string in = write_file("in.sol", input).string();
    const std::string out = (folder() / "out.sol").string();
    std::filesystem::remove(out);
    std::vector<std::string> args;
    switch (r.op) {
      case Op::Set:
        args = {"set", in, r.path, r.value, "-o", out};
        break;
      case Op::Add:
        args = {"add", in, r.path, r.value, "-o", out};
        break;
      case Op::Delete:
        args = {"delete", in, r.path, "-o", out};
        break;
    }
    if (r.kind) {
      args.push_back("--type");
      args.push_back(std::string(sol::kind_name(*r.kind)));
    }
    Outcome o;
    cli::harness::Output run = run_cli(args);
    if (run.code != 0 && run.err.find("确认要转换请加 --force") != std::string::npos) {
      o.asked = true;
      EXPECT_FALSE(std::filesystem::exists(out)) << "a question writes nothing";
      args.push_back("--force");
      run = run_cli(args);
    }
    o.message = message_of(run, in);
    o.bytes = run.code == 0 ? read_file(out) : input;
    if (run.code != 0) {
      EXPECT_FALSE(std::filesystem::exists(out)) << "a refusal writes nothing";
    }
    return o;
  }
};

TEST_F(FrontEndsTest, TheSameRequestsComeToTheSameQuestionsMessagesAndBytes) {
  using K = ValueKind;
  const std::vector<Request> requests = {
      {"a number", amf0_panel_save, Op::Set, "score", K::Number, "8", Ask::none, "已应用修改", true},
      {"the same number", amf0_panel_save, Op::Set, "score", K::Number, "7", Ask::none, "变量值没有变化", false},
      {"not a number", amf0_panel_save, Op::Set, "score", K::Number, "abc", Ask::none, "请输入有效的数字", false},
      {"a conversion that drops a member", amf0_panel_save, Op::Set, "progress", K::Number, "1", Ask::both, "已应用修改",
       true},
      // The window asks before it reads the value and tells the refusal after
      // Yes; the CLI tells the refusal: there is nothing to force.
      {"a conversion whose value does not parse", amf0_panel_save, Op::Set, "progress", K::Number, "x", Ask::window,
       "请输入有效的数字", false},
      {"a conversion of an empty object", amf0_panel_save, Op::Set, "blank", K::Number, "0", Ask::none, "已应用修改",
       true},
      {"an object as itself", amf0_panel_save, Op::Set, "progress", K::Object, "", Ask::none, "变量值没有变化", false},
      {"an addition", amf0_panel_save, Op::Add, "progress.silver", K::Number, "2", Ask::none, "已新增变量", true},
      {"an addition of a taken path", amf0_panel_save, Op::Add, "score", K::Number, "1", Ask::none,
       "这个路径已经有变量", false},
      {"a deletion", amf0_panel_save, Op::Delete, "progress.gold", std::nullopt, "", Ask::none, "已删除变量", true},
      {"an AMF3 number", amf3_panel_save, Op::Set, "gold", K::Number, "6", Ask::none, "已应用修改", true},
      {"an AMF3 text", amf3_panel_save, Op::Set, "story", K::String, "three", Ask::none, "已应用修改", true},
      // Asked, and then refused by the commit: "again" refers to the object.
      {"an AMF3 object another field refers to", amf3_panel_save, Op::Set, "hero", K::String, "x", Ask::both,
       "其他字段仍引用此对象，无法删除或替换", false},
      {"an AMF3 addition", amf3_panel_save, Op::Add, "fresh", K::Integer, "4", Ask::none, "已新增变量", true},
      {"an AMF3 deletion", amf3_panel_save, Op::Delete, "n", std::nullopt, "", Ask::none, "已删除变量", true},
      {"a member inside a byte array", nested_save, Op::Set, "pack[>][0].a", K::Integer, "5", Ask::none, "已应用修改",
       true},
      {"an object inside a byte array made a number", nested_save, Op::Set, "pack[>][0]", K::Integer, "3", Ask::both,
       "已应用修改", true},
      {"an object inside refused its value", nested_save, Op::Set, "pack[>][0]", K::Integer, "x", Ask::window,
       "请输入有效的数字", false},
      {"an element's text", nested_save, Op::Set, "state[>]fort.food", K::String, "99", Ask::none, "已应用修改", true},
      {"an element's same text", nested_save, Op::Set, "state[>]fort.food", K::String, "63", Ask::none,
       "变量值没有变化", false},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.name);
    const Outcome window = through_window(r);
    const Outcome cli = through_cli(r);
    EXPECT_EQ(window.asked, r.asks != Ask::none);
    EXPECT_EQ(cli.asked, r.asks == Ask::both);
    EXPECT_EQ(window.message, r.message);
    EXPECT_EQ(cli.message, r.message);
    EXPECT_EQ(window.bytes, cli.bytes);
    EXPECT_EQ(window.bytes != r.save(), r.changes);
  }
}

}  // namespace
}  // namespace tb::window::testing
