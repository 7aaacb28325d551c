// What a row of the variable list gives beyond its cells: the three copies
// of its context menu and the tip shown while the mouse rests on it.
#include "window/row_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "sol/decode.h"
#include "sol/field_path.h"
#include "window/editor_fixture.h"

namespace tb::window::testing {
namespace {

using sol::AmfVersion;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

// A JSON row whose value is long: its head up to the value's opening quote,
// then the value and the end.
std::string row_with_value(std::string_view head, const std::string& value) {
  std::string row(head);
  row.append(value);
  row.append("\"}");
  return row;
}

std::string hex_run(std::size_t bytes) {
  std::string out = "ab";
  for (std::size_t i = 1; i < bytes; ++i) out.append(" ab");
  return out;
}

// AMF3: num = 2.5, text = "line one\nline two", long = 70,000 × "中",
// bytes = 0a ff 01 (object 0), mid = 40 × ab (object 1), big = 100,000 × ab
// (object 2), bag = {"a.b": 1, n: null} (object 3), nul = "a\0b",
// again = bag, blank = "", dos = "x\r\ny", mixed = "\nx\r\ny\n".
sol::Bytes copy_save() {
  SolBuilder b(AmfVersion::Amf3);
  const auto byte_array = [&b](std::size_t n, std::uint8_t value) {
    b.byte(0x0C).u29(static_cast<std::uint32_t>(n << 1 | 1));
    for (std::size_t i = 0; i < n; ++i) b.byte(value);
  };
  b.name("num").amf3_double(2.5).end_variable();
  b.name("text").amf3_string("line one\nline two").end_variable();
  b.name("long").amf3_string(repeat("中", 70'000)).end_variable();
  b.name("bytes").byte(0x0C).u29(3 << 1 | 1).byte(0x0A).byte(0xFF).byte(0x01).end_variable();
  b.name("mid");
  byte_array(40, 0xAB);
  b.end_variable();
  b.name("big");
  byte_array(100'000, 0xAB);
  b.end_variable();
  b.name("bag").amf3_object().name("a.b").amf3_int(1).name("n").amf3_null().amf3_object_end().end_variable();
  b.name("nul").amf3_string(std::string_view("a\0b", 3)).end_variable();
  b.name("again").amf3_object_reference(3).end_variable();
  b.name("blank").amf3_string("").end_variable();
  b.name("dos").amf3_string("x\r\ny").end_variable();
  b.name("mixed").amf3_string("\nx\r\ny\n").end_variable();
  return b.file("copy");
}

class RowTextsTest : public ::testing::Test {
 protected:
  RowTextsTest() {
    auto decoded = sol::decode_sol(copy_save());
    EXPECT_TRUE(decoded.has_value()) << decoded.error().message;
    doc = std::move(*decoded);
    referrers = sol::ReferrerIndex::build(doc);
  }
  NodeIndex node(std::string_view path) const {
    const auto found = sol::find_node_by_path(doc, path);
    EXPECT_TRUE(found.has_value()) << path;
    return found.value_or(0);
  }
  sol::SolDocument doc;
  sol::ReferrerIndex referrers;
};

TEST_F(RowTextsTest, TheThreeCopiesOfEveryKindOfNode) {
  struct Case {
    std::string_view path;
    std::string path_copy;
    std::string value;
    std::string json;
  };
  const std::string long_text = repeat("中", 70'000);
  const Case cases[] = {
      {"num", "num", "2.5", R"({"path":"num","type":"数字","kind":"Number","value":"2.5"})"},
      // Line breaks as the value box shows them; the JSON row keeps the value's own.
      {"text", "text", "line one\r\nline two",
       R"({"path":"text","type":"字符串","kind":"String","value":"line one\nline two"})"},
      // Whole, beyond the value box's 65,536 code points, and so no "cut".
      {"long", "long", long_text, row_with_value(R"({"path":"long","type":"字符串","kind":"String","value":")", long_text)},
      {"bytes", "bytes", "0a ff 01", R"({"path":"bytes","type":"字节数组","kind":"ByteArray","value":"0a ff 01"})"},
      // A byte array beyond the box's 65,536 bytes is still its hex text.
      {"big", "big", hex_run(100'000),
       row_with_value(R"({"path":"big","type":"字节数组","kind":"ByteArray","value":")", hex_run(100'000))},
      {"bag", "bag", "2 项", R"({"path":"bag","type":"对象","kind":"Object","value":"2 项"})"},
      {"bag[\"a.b\"]", "bag[\"a.b\"]", "1", R"({"path":"bag[\"a.b\"]","type":"整数","kind":"Integer","value":"1"})"},
      {"bag.n", "bag.n", "", R"({"path":"bag.n","type":"null","kind":"Null","value":""})"},
      // The value keeps its U+0000 (the menu refuses to put it on the
      // clipboard); the JSON row escapes it.
      {"nul", "nul", std::string("a\0b", 3), R"({"path":"nul","type":"字符串","kind":"String","value":"a\u0000b"})"},
      {"blank", "blank", "", R"({"path":"blank","type":"字符串","kind":"String","value":""})"},
      // Breaks that are CR LF already stay; only a lone LF gains its CR.
      {"dos", "dos", "x\r\ny", R"({"path":"dos","type":"字符串","kind":"String","value":"x\r\ny"})"},
      {"mixed", "mixed", "\r\nx\r\ny\r\n", R"({"path":"mixed","type":"字符串","kind":"String","value":"\nx\r\ny\n"})"},
  };
  for (const Case& c : cases) {
    const NodeIndex n = node(c.path);
    EXPECT_EQ(field_path_copy(doc, n), c.path_copy) << c.path;
    EXPECT_EQ(value_copy(doc, n).text(), c.value) << c.path;
    EXPECT_EQ(json_row_copy(doc, n), c.json) << c.path;
  }
  // A reference copies its number; its JSON row is the dump's row of it.
  EXPECT_EQ(value_copy(doc, node("again")).text(), "引用 #3");
  EXPECT_TRUE(json_row_copy(doc, node("again")).starts_with(R"({"path":"again","type":"引用","kind":"Reference")"));
}

TEST_F(RowTextsTest, TipsNameReferrersTargetsAndCutValues) {
  struct Case {
    std::string_view path;
    std::string tip;
  };
  const Case cases[] = {
      {"bag", "此对象共有 1 处引用：\nagain"},
      {"again", "引用 → bag"},
      // Cut cells show their value, as far as a tip shows it.
      {"long", repeat("中", kTipTextLimit) + "…"},
      {"mid", hex_run(40)},
      // Shown whole in their cells: no tip.
      {"num", ""},
      {"text", ""},
      {"bytes", ""},
      {"bag.n", ""},
      {"blank", ""},
      // The tip could only say what the cell says ("100000 字节").
      {"big", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(row_tip(doc, referrers, node(c.path)), c.tip) << c.path;
  EXPECT_EQ(row_tip(doc, referrers, doc.nodes().size()), "");
}

// n references to one object; the tip names at most five.
std::string referrers_tip_of(int n) {
  SolBuilder b(AmfVersion::Amf3);
  b.name("target").amf3_object().name("x").amf3_int(1).amf3_object_end().end_variable();
  for (int i = 1; i <= n; ++i) {
    std::string name = "r";
    name += std::to_string(i);
    b.name(name).amf3_object_reference(0).end_variable();
  }
  auto doc = sol::decode_sol(b.file("refs"));
  EXPECT_TRUE(doc.has_value());
  const sol::ReferrerIndex index = sol::ReferrerIndex::build(*doc);
  return row_tip(*doc, index, sol::find_node_by_path(*doc, "target").value());
}

TEST(RowTips, AtMostFiveReferrersAreNamed) {
  EXPECT_EQ(referrers_tip_of(0), "");
  EXPECT_EQ(referrers_tip_of(5), "此对象共有 5 处引用：\nr1\nr2\nr3\nr4\nr5");
  EXPECT_EQ(referrers_tip_of(6), "此对象共有 6 处引用：\nr1\nr2\nr3\nr4\nr5\n…");
}

// A byte array that holds more than bytes says what, from the outside in.
TEST(RowTips, AByteArraySaysWhatItHolds) {
  // "Hello" as writeUTF writes it, inside a zlib stream (compress2 of it).
  const sol::Bytes utf = {0x00, 0x05, 'H', 'e', 'l', 'l', 'o'};
  const sol::Bytes zlib = {0x78, 0x9c, 0x63, 0x60, 0xf5, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x05, 0xac, 0x01, 0xfa};
  SolBuilder b(AmfVersion::Amf3);
  const auto byte_array = [&](const char* name, const sol::Bytes& bytes) {
    b.name(name).byte(0x0C).u29(static_cast<std::uint32_t>(bytes.size() << 1 | 1));
    for (const std::uint8_t x : bytes) b.byte(x);
    b.end_variable();
  };
  byte_array("packed", zlib);
  byte_array("utf", utf);
  byte_array("plain", {0xFF, 0xFE});
  auto doc = sol::decode_sol(b.file("tips"));
  ASSERT_TRUE(doc.has_value());
  const sol::ReferrerIndex index = sol::ReferrerIndex::build(*doc);
  const auto tip = [&](const char* path) { return row_tip(*doc, index, sol::find_node_by_path(*doc, path).value()); };
  EXPECT_EQ(tip("packed"), "内含：zlib → utf");
  EXPECT_EQ(tip("utf"), "内含：utf");
  EXPECT_EQ(tip("plain"), "");
}

// ---- Through the window ----

class RowTipTest : public EditorTest {
 protected:
  std::string tip(int item) {
    std::string text = "(untouched)";
    send(Event{.control = ControlId::var_list, .type = EventType::RowTip, .item = item, .tip = &text});
    return text;
  }
};

TEST_F(RowTipTest, TheIndexIsBuiltOnTheFirstTipAndDroppedWithTheDocument) {
  open(copy_save());
  EXPECT_FALSE(editor.state.loaded->referrers.has_value());  // opening never pays for it
  const auto row_of = [&](std::string_view path) {
    const auto& rows = editor.state.page_rows;
    return static_cast<int>(std::find(rows.begin(), rows.end(), sol::find_node_by_path(doc(), path).value()) -
                            rows.begin());
  };
  EXPECT_EQ(tip(row_of("bag")), "此对象共有 1 处引用：\nagain");
  EXPECT_TRUE(editor.state.loaded->referrers.has_value());
  EXPECT_EQ(tip(row_of("num")), "");
  EXPECT_EQ(tip(99), "");
  EXPECT_EQ(tip(-1), "");

  // An edit that drops the reference: the next tip sees the new document.
  SolBuilder b(AmfVersion::Amf3);
  b.name("bag").amf3_object().name("n").amf3_null().amf3_object_end().end_variable();
  commit_bytes(b.file("copy"));
  EXPECT_FALSE(editor.state.loaded->referrers.has_value());
  EXPECT_EQ(tip(0), "");
  run_held(editor, [&] { undo(editor); });
  EXPECT_FALSE(editor.state.loaded->referrers.has_value());
  EXPECT_EQ(tip(row_of("bag")), "此对象共有 1 处引用：\nagain");
}

// A byte array's layers are read with the document's nested rows, once per
// document; a value inside has a tip of its own when its cell cuts it.
TEST_F(RowTipTest, LayersComeFromTheDocumentsNestedRowsAndValuesInsideHaveTips) {
  const std::string note(150, 'n');
  SolBuilder b(AmfVersion::Amf3);
  b.name("bag").byte(0x0C).u29(2 << 1 | 1).byte(0x04).byte(0x08).end_variable();
  b.name("state").byte(0x0B).name("<data><food>63</food><note>" + note + "</note></data>").end_variable();
  open(b.file("tips"));
  click(ControlId::dir_mode_button);
  EXPECT_EQ(tip(0), "内含：amf3");

  // Edited (here: the byte array made plain), the tip reads the new document;
  // directory mode lists no nested rows, the tip reads them.
  SolBuilder plain(AmfVersion::Amf3);
  plain.name("bag").byte(0x0C).u29(2 << 1 | 1).byte(0xFF).byte(0xFE).end_variable();
  commit_bytes(plain.file("tips"));
  EXPECT_FALSE(editor.state.loaded->nested_values.has_value());
  EXPECT_EQ(tip(0), "");
  EXPECT_TRUE(editor.state.loaded->nested_values.has_value());
  run_held(editor, [&] { undo(editor); });
  EXPECT_FALSE(editor.state.loaded->nested_values.has_value());
  EXPECT_EQ(tip(0), "内含：amf3");

  click(ControlId::list_mode_button);
  const std::vector<std::string> cells = first_cells();
  const auto item_of = [&](std::string_view path) {
    return static_cast<int>(std::find(cells.begin(), cells.end(), path) - cells.begin());
  };
  ASSERT_EQ(cells, (std::vector<std::string>{"bag", "bag[>][0]", "state", "state[>]data", "state[>]data.food",
                                             "state[>]data.note"}));
  EXPECT_EQ(tip(item_of("state[>]data.food")), "");
  EXPECT_EQ(tip(item_of("state[>]data.note")), note);
  EXPECT_EQ(tip(item_of("bag[>][0]")), "");
}

// A second hover reads the layers the first one left with the document, not
// the byte array again: what the cache says is what the tip says.
TEST_F(RowTipTest, ASecondTipReadsTheCachedLayers) {
  SolBuilder b(AmfVersion::Amf3);
  b.name("bag").byte(0x0C).u29(2 << 1 | 1).byte(0x04).byte(0x08).end_variable();
  open(b.file("tips"));
  click(ControlId::dir_mode_button);
  EXPECT_EQ(tip(0), "内含：amf3");
  ASSERT_TRUE(editor.state.loaded->nested_values.has_value());
  sol::InnerValues& cached = *editor.state.loaded->nested_values;
  ASSERT_EQ(cached.size(), 1u);
  cached[0].second->layers = {sol::Layer::Deflate, sol::Layer::Amf3};
  EXPECT_EQ(tip(0), "内含：deflate → amf3");
}

}  // namespace
}  // namespace tb::window::testing
