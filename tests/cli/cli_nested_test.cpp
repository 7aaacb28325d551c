// dump --json says what a byte array holds ("layers"), and apply takes such
// rows back unchanged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "cli/json_lines.h"
#include "cli_support.h"
#include "sol/decode.h"
#include "sol/nested_path.h"
#include "support/sol_bytes.h"

namespace tb::cli {
namespace {

using harness::CliFolderTest;
using harness::Output;
using harness::read_file;
using harness::run_cli;
using test::ByteWriter;

sol::Bytes zlib_of(const sol::Bytes& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  sol::Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

ByteWriter& byte_array(ByteWriter& w, const char* name, const sol::Bytes& bytes) {
  return w.str3(name).u8(0x0C).u29(static_cast<std::uint32_t>(bytes.size() * 2 + 1)).raw(bytes).u8(0x00);
}

class CliNestedTest : public CliFolderTest {};

TEST_F(CliNestedTest, DumpJsonNamesTheLayersOfByteArraysAndApplyTakesThemBack) {
  const sol::Bytes hello = ByteWriter().u16(5).raw("Hello").take();
  ByteWriter w;
  byte_array(w, "packed", zlib_of(hello));
  byte_array(w, "text", hello);
  byte_array(w, "values", ByteWriter().u8(0x04).u8(0x07).take());
  byte_array(w, "plain", {0x00, 0x03, 0xFF, 0xFE, 0xFD});
  w.str3("x").u8(0x0B).u29(2 * 4 + 1).raw("<a/>").u8(0x00);
  const std::string file = write("nested.sol", test::sol_file(3, w.bytes()));

  const Output dumped = run_cli({"dump", file, "--json"});
  ASSERT_EQ(dumped.code, 0) << dumped.err;
  struct RowCase {
    const char* path;
    const char* ending;  // how the row ends
  };
  const RowCase rows[] = {
      {"packed", ",\"layers\":[\"zlib\",\"utf\"]}"},
      {"text", "\"value\":\"00 05 48 65 6c 6c 6f\",\"layers\":[\"utf\"]}"},
      {"values", "\"value\":\"04 07\",\"layers\":[\"amf3\"]}"},
      {"plain", "\"value\":\"00 03 ff fe fd\"}"},
      {"x", "\"value\":\"<a/>\"}"},
  };
  for (const RowCase& r : rows) {
    const std::string start = "{\"path\":\"" + std::string(r.path) + "\"";
    const std::size_t at = dumped.out.find(start);
    ASSERT_NE(at, std::string::npos) << r.path;
    const std::string row = dumped.out.substr(at, dumped.out.find('\n', at) - at);
    EXPECT_TRUE(row.ends_with(r.ending)) << row;
  }
  // The text rows are as before: no layers.
  const Output text = run_cli({"dump", file});
  EXPECT_EQ(text.out.find("zlib"), std::string::npos) << text.out;

  const std::string out = path("out.sol");
  Output applied = run_cli({"apply", file, "-", "-o", out}, dumped.out);
  ASSERT_EQ(applied.code, 0) << applied.err;
  EXPECT_EQ(read_file(out), read_file(file));

  // A row's layers are what dump found, not an edit; they must be strings.
  applied = run_cli({"apply", file, "-", "-o", out}, "{\"path\":\"plain\",\"layers\":\"zlib\"}\n");
  EXPECT_EQ(applied.code, 1);
  EXPECT_NE(applied.err.find("\"layers\" 应是字符串数组"), std::string::npos) << applied.err;
}

// ------------------------------------------------------------ nested paths

// A save whose byte array `state` is a zlib stream of one AMF3 XML value, as
// the fort game writes its whole state, beside a number `n`.
constexpr std::string_view kState =
    "<data><fort><food>63</food><score colinId=\"41\" score=\"-1\"/><score colinId=\"7\"/></fort></data>";

sol::Bytes state_save(std::string_view xml = kState) {
  const sol::Bytes value =
      ByteWriter().u8(0x0B).u29(static_cast<std::uint32_t>(xml.size() * 2 + 1)).raw(xml).take();
  ByteWriter w;
  byte_array(w, "state", zlib_of(value));
  w.str3("n").u8(0x04).u8(0x07).u8(0x00);
  return test::sol_file(3, w.bytes());
}

std::string xml_after(const sol::Bytes& save) {
  auto doc = sol::decode_sol(save);
  EXPECT_TRUE(doc.has_value());
  if (!doc) return {};
  auto row = sol::nested_row(*doc, "state[>][0]", 0);
  EXPECT_TRUE(row.has_value());
  return row ? row->value : std::string();
}

TEST_F(CliNestedTest, GetSetAndFindTakeAndGiveNestedPaths) {
  const std::string file = write("state.sol", state_save());
  struct GetCase {
    const char* path;
    const char* shown;
  };
  const GetCase gets[] = {
      {"state[>][0][>]data.fort.food", "字段路径：state[>][0][>]data.fort.food\n类型：XML 元素\n值：63\n"},
      {"state[>][0][>]data.fort.score[#2].@colinId",
       "字段路径：state[>][0][>]data.fort.score[#2].@colinId\n类型：XML 属性\n值：7\n"},
      {"state[>][0][>]data.fort", "字段路径：state[>][0][>]data.fort\n类型：XML 元素\n值：3 项\n"},
  };
  for (const GetCase& g : gets) {
    const Output o = run_cli({"get", file, g.path});
    EXPECT_EQ(o.code, 0) << g.path << o.err;
    EXPECT_EQ(o.out, g.shown);
  }
  const Output json = run_cli({"get", file, "state[>][0][>]data.fort.food", "--json"});
  EXPECT_EQ(json.out, "{\"path\":\"state[>][0][>]data.fort.food\",\"type\":\"XML 元素\",\"kind\":\"String\",\"value\":\"63\"}\n");

  // Names that are not there, or shared without a position, are refused.
  for (const char* missing : {"state[>][0][>]data.fort.drink", "state[>][0][>]data.fort.score", "n[>]", "state[>][3]"}) {
    const Output o = run_cli({"get", file, missing});
    EXPECT_EQ(o.code, 1) << missing;
    EXPECT_TRUE(o.out.empty()) << missing;
    EXPECT_TRUE(o.err.starts_with(file + "：")) << o.err;
  }

  // set: the food and an attribute, each one edit of the save.
  struct SetCase {
    const char* path;
    const char* value;
    const char* xml;
  };
  const SetCase sets[] = {
      {"state[>][0][>]data.fort.food", "1200",
       "<data><fort><food>1200</food><score colinId=\"41\" score=\"-1\"/><score colinId=\"7\"/></fort></data>"},
      {"state[>][0][>]data.fort.score[#1].@score", "a\"<b",
       "<data><fort><food>63</food><score colinId=\"41\" score=\"a&quot;&lt;b\"/><score colinId=\"7\"/></fort></data>"},
  };
  for (const SetCase& c : sets) {
    const std::string out = path("out.sol");
    const Output o = run_cli({"set", file, c.path, c.value, "-o", out, "--overwrite"});
    ASSERT_EQ(o.code, 0) << c.path << o.err;
    EXPECT_EQ(xml_after(read(out)), c.xml) << c.path;
    const Output back = run_cli({"get", out, c.path, "--json"});
    EXPECT_NE(back.out.find(std::string("\"value\":") + (c.value == std::string("1200") ? "\"1200\"" : "\"a\\\"<b\"")),
              std::string::npos)
        << back.out;
    EXPECT_EQ(run_cli({"get", out, "n"}).out, run_cli({"get", file, "n"}).out);
  }
  // An element that holds elements takes no text; nothing is written.
  const std::string refused = path("refused.sol");
  const Output bad = run_cli({"set", file, "state[>][0][>]data.fort", "x", "-o", refused});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("子元素"), std::string::npos) << bad.err;
  EXPECT_FALSE(std::filesystem::exists(refused));

  // find's nested rows are narrowed too, each found again by its nested path.
  const std::string results = write_text("r.json", run_cli({"find", file, "7", "--json"}).out);
  const Output narrowed = run_cli({"find", file, "--among", results, "--unchanged"});
  EXPECT_EQ(narrowed.code, 0) << narrowed.err;
  EXPECT_NE(narrowed.out.find("state[>][0][>]data.fort.score[#2].@colinId\tXML 属性\t7\n"), std::string::npos)
      << narrowed.out;
  EXPECT_TRUE(narrowed.out.ends_with("\nn\t整数\t7\n")) << narrowed.out;

  // find matches nested rows by path and value, right after their byte array.
  const Output found = run_cli({"find", file, "colinid"});
  EXPECT_EQ(found.code, 0);
  EXPECT_EQ(found.out,
            "state[>][0]\tXML\t" + std::string(kState) +
                "\nstate[>][0][>]data.fort.score[#1].@colinId\tXML 属性\t41\n"
                "state[>][0][>]data.fort.score[#2].@colinId\tXML 属性\t7\n");
}

// find --equals and --between look at the values inside too, and --among
// narrows them by their nested paths in the save as it is now.
TEST_F(CliNestedTest, FindByValueLooksInsideAndNarrowsByNestedPaths) {
  const std::string file = write("state.sol", state_save());
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const std::string food = "state[>][0][>]data.fort.food\tXML 元素\t63\n";
  const std::string first = "state[>][0][>]data.fort.score[#1].@colinId\tXML 属性\t41\n";
  const std::string second = "state[>][0][>]data.fort.score[#2].@colinId\tXML 属性\t7\n";
  const Case cases[] = {
      {{"--equals", "63"}, 0, food},
      {{"--equals", "63.0"}, 0, food},
      {{"--equals", "-1"}, 0, "state[>][0][>]data.fort.score[#1].@score\tXML 属性\t-1\n"},
      {{"--equals", "7"}, 0, second + "n\t整数\t7\n"},
      {{"--between", "40", "70"}, 0, food + first},
      {{"--between", "630", "640"}, 1, ""},
      {{"--equals", "6"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output o = run_cli(args);
    EXPECT_EQ(o.code, c.code) << c.args[0] << " " << c.args[1] << o.err;
    EXPECT_EQ(o.out, c.out) << c.args[0] << " " << c.args[1];
  }

  // The food goes from 63 to 70; the score element is gone.
  const std::string later = write(
      "later.sol", state_save("<data><fort><food>70</food><score colinId=\"41\" score=\"-1\"/></fort></data>"));
  const std::string results = write_text("r.json", run_cli({"find", file, "--between", "0", "100", "--json"}).out);
  ASSERT_NE(results, "");
  struct Narrowing {
    const char* flag;
    std::string out;
  };
  const Narrowing narrowings[] = {
      {"--increased", "state[>][0][>]data.fort.food\tXML 元素\t70\n"},
      // Found by its recorded path, written with its path now: the score is
      // the only one left.
      {"--unchanged", "state[>][0][>]data.fort.score.@colinId\tXML 属性\t41\nn\t整数\t7\n"},
      {"--changed", "state[>][0][>]data.fort.food\tXML 元素\t70\n"},
      {"--decreased", ""},
  };
  for (const Narrowing& n : narrowings) {
    const Output o = run_cli({"find", later, "--among", results, n.flag});
    EXPECT_EQ(o.out, n.out) << n.flag;
    EXPECT_EQ(o.code, n.out.empty() ? 1 : 0) << n.flag;
    // The second score's attribute is no longer there: counted, not an error.
    EXPECT_NE(o.err.find("r.json：1 个字段已不在存档中"), std::string::npos) << n.flag << o.err;
  }
  const Output equals = run_cli({"find", later, "--among", results, "--equals", "70", "--json"});
  EXPECT_EQ(equals.out,
            "{\"path\":\"state[>][0][>]data.fort.food\",\"type\":\"XML 元素\",\"kind\":\"String\",\"value\":\"70\"}\n");
  // A nested path that is no path is refused with its line.
  const std::string bad = write_text("bad.json", "{\"path\":\"state[>][0\",\"kind\":\"String\",\"value\":\"1\"}\n");
  const Output refused = run_cli({"find", later, "--among", bad, "--unchanged"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("第 1 行"), std::string::npos) << refused.err;
}

TEST_F(CliNestedTest, DumpListsNestedRowsAndApplyTakesThemBackOrEditsThem) {
  const std::string file = write("state.sol", state_save());
  const Output text = run_cli({"dump", file});
  ASSERT_EQ(text.code, 0);
  const std::string rows = text.out.substr(text.out.find("\nstate[>][0]\t") + 1);
  EXPECT_EQ(rows,
            "state[>][0]\tXML\t" + std::string(kState) +
                "\n"
                "state[>][0][>]data\tXML 元素\t1 项\n"
                "state[>][0][>]data.fort\tXML 元素\t3 项\n"
                "state[>][0][>]data.fort.food\tXML 元素\t63\n"
                "state[>][0][>]data.fort.score[#1]\tXML 元素\t\n"
                "state[>][0][>]data.fort.score[#1].@colinId\tXML 属性\t41\n"
                "state[>][0][>]data.fort.score[#1].@score\tXML 属性\t-1\n"
                "state[>][0][>]data.fort.score[#2]\tXML 元素\t\n"
                "state[>][0][>]data.fort.score[#2].@colinId\tXML 属性\t7\n"
                "n\t整数\t7\n");

  const Output dumped = run_cli({"dump", file, "--json"});
  const std::string out = path("out.sol");
  Output applied = run_cli({"apply", file, "-", "-o", out}, dumped.out);
  ASSERT_EQ(applied.code, 0) << applied.err;
  EXPECT_EQ(read(out), read(file)) << "an unchanged dump writes the input bytes";

  // One nested row changed: the same bytes as set writes.
  std::string edited = dumped.out;
  const std::string food = "\"path\":\"state[>][0][>]data.fort.food\",\"type\":\"XML 元素\",\"kind\":\"String\",\"value\":\"63\"";
  const std::size_t at = edited.find(food);
  ASSERT_NE(at, std::string::npos) << edited;
  edited.replace(at + food.size() - 3, 2, "99");
  applied = run_cli({"apply", file, "-", "-o", out, "--overwrite"}, edited);
  ASSERT_EQ(applied.code, 0) << applied.err;
  const std::string by_set = path("set.sol");
  ASSERT_EQ(run_cli({"set", file, "state[>][0][>]data.fort.food", "99", "-o", by_set}).code, 0);
  EXPECT_EQ(read(out), read(by_set));
  EXPECT_NE(xml_after(read(out)).find("<food>99</food>"), std::string::npos);

  // A changed byte array row stands: the rows of what it held before are skipped.
  const std::string value = "\"value\":\"";
  std::string replaced = dumped.out;
  const std::size_t row = replaced.find("{\"path\":\"state\"");
  const std::size_t from = replaced.find(value, row) + value.size();
  replaced.replace(from, replaced.find('"', from) - from, "01 02");
  applied = run_cli({"apply", file, "-", "-o", out, "--overwrite"}, replaced);
  ASSERT_EQ(applied.code, 0) << applied.err;
  EXPECT_EQ(run_cli({"get", out, "state"}).out, "字段路径：state\n类型：字节数组\n值：01 02\n");

  // A nested row whose path names nothing is refused with its line.
  applied = run_cli({"apply", file, "-", "-o", out, "--overwrite"},
                    "{\"path\":\"state[>][0][>]data.fort.drink\",\"value\":\"1\"}\n");
  EXPECT_EQ(applied.code, 1);
  EXPECT_NE(applied.err.find("第 1 行"), std::string::npos) << applied.err;
}

TEST_F(CliNestedTest, NestedRowsAmongPlannedRowsGiveTheBytesOfTheRowsOneByOne) {
  const std::string file = write("state.sol", state_save());
  const std::string food = "{\"path\":\"state[>][0][>]data.fort.food\",\"value\":\"1200\"}\n";
  const std::string n8 = "{\"path\":\"n\",\"value\":\"8\"}\n";
  const std::string n9 = "{\"path\":\"n\",\"value\":\"9\"}\n";
  const std::string bytes = "{\"path\":\"state\",\"value\":\"01 02\"}\n";
  const std::string added = "{\"op\":\"add\",\"path\":\"m\",\"type\":\"String\",\"value\":\"x\"}\n";
  // What the rows give one at a time, by set.
  const std::string fed = path("fed.sol");
  ASSERT_EQ(run_cli({"set", file, "state[>][0][>]data.fort.food", "1200", "-o", fed}).code, 0);
  const std::string fed8 = path("fed8.sol");
  ASSERT_EQ(run_cli({"set", fed, "n", "8", "-o", fed8}).code, 0);
  const std::string fed9 = path("fed9.sol");
  ASSERT_EQ(run_cli({"set", fed, "n", "9", "-o", fed9}).code, 0);
  const std::string fed_m = path("fedm.sol");
  ASSERT_EQ(run_cli({"add", fed, "m", "x", "--type", "String", "-o", fed_m}).code, 0);
  const std::string cleared = path("cleared.sol");
  ASSERT_EQ(run_cli({"set", file, "state", "01 02", "-o", cleared}).code, 0);
  const std::string cleared8 = path("cleared8.sol");
  ASSERT_EQ(run_cli({"set", cleared, "n", "8", "-o", cleared8}).code, 0);
  struct BatchCase {
    const char* name;
    std::string rows;
    std::string expected;  // file with the bytes
    const char* report;
  };
  const BatchCase cases[] = {
      {"a queued row, then a nested one", n8 + food, fed8, "已应用 2 处修改\n"},
      {"a nested row, then a queued one", food + n8, fed8, "已应用 2 处修改\n"},
      {"queued rows round a nested one", n8 + food + n9, fed9, "已应用 3 处修改\n"},
      {"an addition queued before a nested row", added + food, fed_m, "已应用 2 处修改\n"},
      {"the byte array replaced in the group", bytes + food + n8, cleared8, "已应用 2 处修改，1 行没有变化\n"},
  };
  for (const BatchCase& c : cases) {
    const std::string out = path("out.sol");
    const Output o = run_cli({"apply", file, "-", "-o", out, "--overwrite"}, c.rows);
    ASSERT_EQ(o.code, 0) << c.name << o.err;
    EXPECT_EQ(o.out, c.report) << c.name;
    EXPECT_EQ(read(out), read(c.expected)) << c.name;
  }
  // A refused row of the group before a nested row is named by its own line.
  const Output bad = run_cli({"apply", file, "-", "-o", path("bad.sol")},
                             n8 + "{\"path\":\"n\",\"value\":\"x\"}\n" + food);
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("第 2 行"), std::string::npos) << bad.err;
}

TEST_F(CliNestedTest, DiffNamesTheNestedFieldThatChanged) {
  const std::string file = write("state.sol", state_save());
  const std::string out = path("out.sol");
  ASSERT_EQ(run_cli({"set", file, "state[>][0][>]data.fort.food", "64", "-o", out}).code, 0);
  const Output d = run_cli({"diff", file, out});
  EXPECT_EQ(d.code, 1);
  EXPECT_EQ(d.out, "~\tstate[>][0][>]data.fort.food\tXML 元素\t63\tXML 元素\t64\n");
  const Output j = run_cli({"diff", file, out, "--json"});
  EXPECT_EQ(j.out,
            "{\"op\":\"~\",\"path\":\"state[>][0][>]data.fort.food\",\"old\":{\"type\":\"XML 元素\",\"kind\":\"String\","
            "\"value\":\"63\"},\"new\":{\"type\":\"XML 元素\",\"kind\":\"String\",\"value\":\"64\"}}\n");
  // An attribute added: a row only in the new save (its element holds no
  // text either way: an element's value is its text).
  const std::string more = write("more.sol", state_save(
      "<data><fort><food>63</food><score colinId=\"41\" score=\"-1\"/><score colinId=\"7\" x=\"1\"/></fort></data>"));
  const Output added = run_cli({"diff", file, more});
  EXPECT_EQ(added.out,
            "+\tstate[>][0][>]data.fort.score[#2].@x\tXML 属性\t1\n");
}

TEST_F(CliNestedTest, AValueOfASerializedObjectIsSetAsTheSaveSetsItsOwn) {
  // [0]: an anonymous object {gold: 5}, written with writeObject and zlib.
  const sol::Bytes values = ByteWriter().u8(0x0A).u8(0x0B).u8(0x01).str3("gold").u8(0x04).u8(0x05).u8(0x01).take();
  ByteWriter w;
  byte_array(w, "bag", zlib_of(values));
  const std::string file = write("bag.sol", test::sol_file(3, w.bytes()));
  EXPECT_EQ(run_cli({"get", file, "bag[>][0].gold"}).out, "字段路径：bag[>][0].gold\n类型：整数\n值：5\n");
  const std::string out = path("out.sol");
  Output o = run_cli({"set", file, "bag[>][0].gold", "900", "-o", out});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(run_cli({"get", out, "bag[>][0].gold"}).out, "字段路径：bag[>][0].gold\n类型：整数\n值：900\n");
  EXPECT_EQ(run_cli({"diff", file, out}).out, "~\tbag[>][0].gold\t整数\t5\t整数\t900\n");
  // Turning the object into a number would drop its member: only with --force.
  const std::string forced = path("forced.sol");
  o = run_cli({"set", file, "bag[>][0]", "3", "--type", "Integer", "-o", forced});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("--force"), std::string::npos) << o.err;
  EXPECT_FALSE(std::filesystem::exists(forced));
  o = run_cli({"apply", file, "-", "-o", forced}, "{\"path\":\"bag[>][0]\",\"value\":\"3\",\"type\":\"Integer\"}\n");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("\"force\":true"), std::string::npos) << o.err;
  o = run_cli({"set", file, "bag[>][0]", "3", "--type", "Integer", "--force", "-o", forced});
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(run_cli({"get", forced, "bag[>][0]"}).out, "字段路径：bag[>][0]\n类型：整数\n值：3\n");
}

TEST_F(CliNestedTest, TheFortsFoodIsFoundChangedAndNamedByDiff) {
  const std::filesystem::path fort = std::filesystem::path(TB_CORPUS_DIR) / "minerva" / "Rebuild2_Fort_0.sol";
  ASSERT_TRUE(std::filesystem::is_regular_file(fort)) << "no corpus at " << TB_CORPUS_DIR;
  const std::string file = fort.string();
  const Output found = run_cli({"find", file, "fort.food"});
  EXPECT_EQ(found.out, "xml[>][0][>]data.fort.food\tXML 元素\t63\n");
  const std::string out = path("fort.sol");
  ASSERT_EQ(run_cli({"set", file, "xml[>][0][>]data.fort.food", "500", "-o", out}).code, 0);
  EXPECT_EQ(run_cli({"get", out, "xml[>][0][>]data.fort.food"}).out,
            "字段路径：xml[>][0][>]data.fort.food\n类型：XML 元素\n值：500\n");
  EXPECT_EQ(run_cli({"diff", file, out}).out, "~\txml[>][0][>]data.fort.food\tXML 元素\t63\tXML 元素\t500\n");
  const Output dumped = run_cli({"dump", file, "--json"});
  const std::string again = path("again.sol");
  ASSERT_EQ(run_cli({"apply", file, "-", "-o", again}, dumped.out).code, 0);
  EXPECT_EQ(read(again), read(file));
}

TEST(JsonRecordStrings, ArraysOfStringsAreReadAndOtherArraysRefused) {
  auto r = parse_json_record(R"({"layers":["zlib", "amf3"],"e":[ ]})", 8);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].second.type, JsonScalar::Type::Strings);
  EXPECT_EQ((*r)[0].second.items, (std::vector<std::string>{"zlib", "amf3"}));
  EXPECT_TRUE((*r)[1].second.items.empty());
  const std::pair<const char*, const char*> refused[] = {
      {R"({"a":["x",1]})", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":[["x"]]})", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":["x" "y"]})", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":["x",]})", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":["x")", "JSON 格式不正确（第 6 个字节）：值不能是对象或数组"},
      {R"({"a":["\x"]})", "JSON 格式不正确（第 7 个字节）：字符串中有无效的转义或控制字符"},
  };
  for (const auto& [line, error] : refused) {
    auto bad = parse_json_record(line, 8);
    ASSERT_FALSE(bad.has_value()) << line;
    EXPECT_EQ(bad.error().message, error) << line;
  }
}

}  // namespace
}  // namespace tb::cli
