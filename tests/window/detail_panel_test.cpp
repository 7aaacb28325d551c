#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "window/detail_test_support.h"

namespace tb::window::testing {
namespace {

using sol::ValueKind;

// Everything the panel shows, as one comparable record.
struct Appearance {
  std::string title;
  std::string path;
  bool path_read_only;
  Strings types;
  std::string type;  // the selected item, "(none)" without one
  bool type_enabled;
  std::string value;
  bool value_read_only;
  std::string apply_text;
  bool apply_enabled;
  bool delete_enabled;
  std::string enter_text;
  bool enter_enabled;
  bool cancel_visible;
  friend bool operator==(const Appearance&, const Appearance&) = default;
};

void PrintTo(const Appearance& a, std::ostream* out) {
  *out << "\n  title " << a.title << "\n  path '" << a.path << "' ro " << a.path_read_only << "\n  types "
       << a.types.size() << " sel " << a.type << " enabled " << a.type_enabled << "\n  value '"
       << a.value.substr(0, 40) << "' (" << a.value.size() << " bytes) ro " << a.value_read_only << "\n  apply "
       << a.apply_text << " " << a.apply_enabled << "  delete " << a.delete_enabled << "  enter " << a.enter_text
       << " " << a.enter_enabled << "  cancel " << a.cancel_visible;
}

const std::string kLongShown = std::string(65'536, 'a') + "…";

class AppearanceTest : public PanelTest {
 public:
  void TestBody() override {}
  using PanelTest::click;
  using PanelTest::editor;
  using PanelTest::open;
  using PanelTest::select_path;
  using PanelTest::view;

  // The enter button's text as the window creates it.
  AppearanceTest() { view.type_text(ControlId::enter_button, "进入目录"); }

  [[nodiscard]] Appearance appearance() const {
    const auto c = [this](ControlId id) { return view.text(id); };
    return Appearance{c(ControlId::detail_title_label),
                      c(ControlId::path_box),
                      view.read_only(ControlId::path_box),
                      type_items(),
                      selected_type(),
                      view.enabled(ControlId::type_box),
                      value(),
                      view.read_only(ControlId::value_box),
                      c(ControlId::apply_button),
                      view.enabled(ControlId::apply_button),
                      view.enabled(ControlId::delete_button),
                      c(ControlId::enter_button),
                      view.enabled(ControlId::enter_button),
                      view.visible(ControlId::cancel_add_button)};
  }
};

struct AppearanceCase {
  const char* name;
  std::function<void(AppearanceTest&)> act;
  Appearance expected;
};

void start_empty(AppearanceTest& t) { start_editor(t.editor, std::nullopt); }
void open3(AppearanceTest& t) { t.open(amf3_panel_save()); }
void select3(AppearanceTest& t, std::string_view path) {
  open3(t);
  t.select_path(path);
}

// The four appearances: no save, a save with nothing selected, each kind of
// node selected, and add mode.
TEST(DetailPanelAppearance, FollowsTheEditorState) {
  const std::vector<AppearanceCase> cases = {
      {"no save, at start-up", start_empty,
       {"变量详情", "", true, {}, "(none)", false, "", true, "应用修改", false, false, "进入目录", false, false}},
      {"no save, add mode", [](AppearanceTest& t) {
         start_empty(t);
         auto& a = t;
         a.editor.state.adding = true;
         a.view.type_text(ControlId::path_box, "kept");
         refresh_detail(a.editor);
       },
       {"变量详情", "kept", false, {}, "(none)", false, "", true, "新增变量", false, false, "进入目录", false, true}},
      {"a save, nothing selected", open3,
       {"变量详情", "", true, {}, "(none)", false, "", true, "应用修改", false, false, "进入目录", false, false}},
      {"number", [](AppearanceTest& t) { select3(t, "gold"); },
       {"变量详情", "gold", true, kAmf3Kinds, "数字", true, "5.5", false, "应用修改", true, true, "进入目录", false,
        false}},
      {"object with a class name", [](AppearanceTest& t) { select3(t, "hero"); },
       {"变量详情 · Hero", "hero", true, kAmf3Kinds, "对象", true, "1 项", true, "应用修改", true, true, "进入目录",
        true, false}},
      {"member of an object", [](AppearanceTest& t) { select3(t, "hero.name"); },
       {"变量详情", "hero.name", true, kAmf3Kinds, "字符串", true, "勇者", false, "应用修改", true, true, "进入目录",
        false, false}},
      {"object without a class name or members", [](AppearanceTest& t) { select3(t, "empty"); },
       {"变量详情", "empty", true, kAmf3Kinds, "对象", true, "0 项", true, "应用修改", true, true, "进入目录", true,
        false}},
      {"AMF3 reference", [](AppearanceTest& t) { select3(t, "again"); },
       {"变量详情", "again", true, {}, "(none)", false, "引用 #0", true, "应用修改", false, true, "引用目标", true,
        false}},
      {"vector", [](AppearanceTest& t) { select3(t, "vec"); },
       {"变量详情 · Vector.<int>", "vec", true, {}, "(none)", false, "2 项", true, "应用修改", false, true, "进入目录",
        true, false}},
      {"vector item", [](AppearanceTest& t) { select3(t, "vec[1]"); },
       {"变量详情", "vec[\"1\"]", true, {"整数"}, "整数", false, "8", false, "应用修改", true, false, "进入目录", false,
        false}},
      // 01 02 03 reads as three AMF3 values (null, false, true): the byte
      // array holds them and is entered as a container is.
      {"byte array", [](AppearanceTest& t) { select3(t, "raw"); },
       {"变量详情", "raw", true, kAmf3Kinds, "字节数组", true, "01 02 03", false, "应用修改", true, true, "进入目录",
        true, false}},
      {"string longer than the box shows", [](AppearanceTest& t) { select3(t, "long"); },
       {"变量详情", "long", true, kAmf3Kinds, "字符串", true, kLongShown, true, "应用修改", false, true, "进入目录",
        false, false}},
      {"string holding U+0000", [](AppearanceTest& t) {
         t.open(amf3_nul_save());
         t.select_path("nul");
       },
       {"变量详情", "nul", true, kAmf3Kinds, "字符串", true, std::string("a\0b", 3), true, "应用修改", false, true,
        "进入目录", false, false}},
      {"XML document holding U+0000", [](AppearanceTest& t) {
         t.open(amf3_nul_save());
         t.select_path("doc");
       },
       {"变量详情", "doc", true, kAmf3Kinds, "XML", true, std::string("<a>\0</a>", 8), true, "应用修改", false, true,
        "进入目录", false, false}},
      {"multi-line string, shown with CR LF", [](AppearanceTest& t) { select3(t, "story"); },
       {"变量详情", "story", true, kAmf3Kinds, "字符串", true, "one\r\ntwo", false, "应用修改", true, true,
        "进入目录", false, false}},
      {"AMF0 number", [](AppearanceTest& t) {
         auto& a = t;
         a.open(amf0_panel_save());
         a.select_path("score");
       },
       {"变量详情", "score", true, kAmf0Kinds, "数字", true, "7", false, "应用修改", true, true, "进入目录", false,
        false}},
      {"add mode in list mode", [](AppearanceTest& t) {
         select3(t, "hero");
         t.click(ControlId::add_button);
       },
       {std::string(kAddModeTitle), "", false, kAmf3Kinds, "数字", true, "0", false, "新增变量", true, false,
        "进入目录", false, true}},
      {"reference selected, then add mode: the enter button keeps its text", [](AppearanceTest& t) {
         select3(t, "again");
         t.click(ControlId::add_button);
       },
       {std::string(kAddModeTitle), "", false, kAmf3Kinds, "数字", true, "0", false, "新增变量", true, false,
        "引用目标", false, true}},
      {"cancelling add mode shows the selection again", [](AppearanceTest& t) {
         select3(t, "gold");
         auto& a = t;
         a.click(ControlId::add_button);
         a.view.type_text(ControlId::path_box, "typed");
         a.click(ControlId::cancel_add_button);
       },
       {"变量详情", "gold", true, kAmf3Kinds, "数字", true, "5.5", false, "应用修改", true, true, "进入目录", false,
        false}},
  };
  for (const AppearanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppearanceTest t;
    c.act(t);
    EXPECT_EQ(t.appearance(), c.expected);
  }
}

// ---- Picking types and typing paths ----

TEST_F(PanelTest, PickingATypeShowsItsDefaultAndTheOwnTypeBringsTheValueBack) {
  open(amf3_panel_save());
  select_path("gold");
  type_value("123");
  const std::vector<std::tuple<const char*, const char*, bool>> steps = {
      {"布尔值", "false", false}, {"整数", "0", false},  {"日期", "0", false},  {"字符串", "", false},
      {"对象", "", true},         {"null", "", true},   {"数组", "", true},   {"数字", "5.5", false},
  };
  for (const auto& [type, shown, read_only] : steps) {
    SCOPED_TRACE(type);
    choose_type(type);
    EXPECT_EQ(value(), shown);
    EXPECT_EQ(view.read_only(ControlId::value_box), read_only);
    EXPECT_TRUE(view.enabled(ControlId::apply_button));
  }
}

TEST_F(PanelTest, PickingTheOwnTypeOfAnUnshowableTextKeepsItUnappliable) {
  const std::vector<std::tuple<std::function<sol::Bytes()>, const char*, std::string>> cases = {
      {amf3_panel_save, "long", kLongShown},
      {amf3_nul_save, "nul", std::string("a\0b", 3)},
  };
  for (const auto& [save, path, shown] : cases) {
    SCOPED_TRACE(path);
    open(save());  // nothing applied: the next save opens without a question
    select_path(path);
    choose_type("数字");
    EXPECT_EQ(value(), "0");
    EXPECT_FALSE(view.read_only(ControlId::value_box));
    EXPECT_TRUE(view.enabled(ControlId::apply_button));
    choose_type("字符串");
    EXPECT_EQ(value(), shown);
    EXPECT_TRUE(view.read_only(ControlId::value_box));
    EXPECT_FALSE(view.enabled(ControlId::apply_button));
  }
}

TEST_F(PanelTest, BeginningToAddClearsThePathAndPutsTheCaretThere) {
  open(amf3_panel_save());
  click(ControlId::add_button);
  EXPECT_EQ(view.focus, ControlId::path_box);
  EXPECT_TRUE(editor.state.adding);
}

TEST_F(PanelTest, TypingAPathIntoAnAmf3ValueOfAnAmf0SaveOffersElevenKindsAndKeepsTheChoice) {
  open(amf0_panel_save());
  click(ControlId::add_button);
  EXPECT_EQ(type_items(), kAmf0Kinds);
  choose_type("字符串");
  type_value("typed text");

  type_path("avm.y");
  EXPECT_EQ(type_items(), kAmf3Kinds);
  EXPECT_EQ(selected_type(), "字符串");
  EXPECT_EQ(value(), "typed text");

  // The same choices again: nothing changes, not even the items.
  choose_type("整数");
  type_value("42");
  type_path("avm.z");
  EXPECT_EQ(selected_type(), "整数");
  EXPECT_EQ(value(), "42");

  // Back to AMF0: 整数 is gone, so the first kind and its default take over.
  type_path("top");
  EXPECT_EQ(type_items(), kAmf0Kinds);
  EXPECT_EQ(selected_type(), "数字");
  EXPECT_EQ(value(), "0");
}

TEST_F(PanelTest, PathChangesOutsideAddModeAreNotTheirBusiness) {
  open(amf0_panel_save());
  select_path("score");
  type_path("avm.y");  // a read-only box; the dispatcher does not even call
  EXPECT_EQ(type_items(), kAmf0Kinds);
  EXPECT_EQ(value(), "7");
}

// ---- Helpers ----

TEST(DetailPanelText, LineFeedsBecomeCrLfOnce) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},           {"a", "a"},           {"\n", "\r\n"},         {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}, {"a\rb", "a\rb"},       {"\r\n\n\r", "\r\n\r\n\r"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_box_line_breaks(in), out) << in;
}

TEST(DetailPanelText, DefaultTextsByKind) {
  EXPECT_EQ(default_value_text(ValueKind::Number), "0");
  EXPECT_EQ(default_value_text(ValueKind::Integer), "0");
  EXPECT_EQ(default_value_text(ValueKind::Date), "0");
  EXPECT_EQ(default_value_text(ValueKind::Boolean), "false");
  for (ValueKind k : {ValueKind::String, ValueKind::Xml, ValueKind::ByteArray, ValueKind::Null, ValueKind::Object,
                      ValueKind::Array}) {
    EXPECT_EQ(default_value_text(k), "") << static_cast<int>(k);
  }
}

TEST(DetailPanelText, CutAfter65536CodePointsOrBytesOrAtUPlus0000) {
  // Two-byte code points: 65,536 of them are 131,072 bytes and still fit.
  std::string two_byte;
  for (int i = 0; i < 65'536; ++i) two_byte += "é";
  std::string nul_last = std::string(65'536, 'a');
  nul_last.back() = '\0';
  const std::vector<std::tuple<std::string, bool>> texts = {
      {std::string(65'536, 'a'), false},
      {std::string(65'537, 'a'), true},
      {two_byte, false},
      {two_byte + "é", true},
      {std::string(1, '\0'), true},
      {std::string("a\0b", 3), true},
      {nul_last, true},
      {two_byte.substr(0, two_byte.size() - 2) + std::string(1, '\0'), true},
      {two_byte + std::string(1, '\0'), true},
  };
  for (const auto& [text, too_long] : texts) {
    SolBuilder b(sol::AmfVersion::Amf3);
    b.name("s").amf3_string(text).end_variable();
    auto doc = sol::decode_sol(b.file("t"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(cannot_show_whole(*doc, 0), too_long) << text.size();
  }
  for (const auto& [size, too_long] : {std::pair{65'536u, false}, std::pair{65'537u, true}}) {
    SolBuilder b(sol::AmfVersion::Amf3);
    b.name("b").byte(0x0C).u29(size << 1 | 1).raw(std::string(size, 'x')).end_variable();
    auto doc = sol::decode_sol(b.file("t"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(cannot_show_whole(*doc, 0), too_long) << size;
  }
}

}  // namespace
}  // namespace tb::window::testing
