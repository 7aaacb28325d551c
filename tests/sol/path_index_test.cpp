#include "sol/path_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/field_path.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

using test::ByteWriter;
using test::sol_file;

// The index's answer and the lookup's answer, as one comparable text.
std::string answer(const ChildLookup& lookup) {
  if (const auto* node = std::get_if<NodeIndex>(&lookup)) return "node " + std::to_string(*node);
  if (const auto* error = std::get_if<SolError>(&lookup)) return "error " + error->message;
  return "not found";
}

std::string lookup_answer(const SolDocument& doc, std::string_view text) {
  Result<FieldPath> path = parse_field_path(text);
  if (!path) return "error " + path.error().message;
  std::optional<NodeIndex> current;
  for (const PathSegment& segment : *path) {
    ChildLookup step = find_child(doc, current, segment);
    if (!std::holds_alternative<NodeIndex>(step)) return answer(step);
    current = std::get<NodeIndex>(step);
  }
  return answer(*current);
}

void expect_same_answers(const SolDocument& doc, const std::vector<std::string>& texts, const std::string& what) {
  const PathIndex index(doc);
  for (const std::string& text : texts) EXPECT_EQ(answer(index.find(text)), lookup_answer(doc, text)) << what << ": " << text;
}

// Every way a segment can meet its siblings: an AMF3 array with an element
// and a member both named 0, repeated member names, a repeated name above a
// unique one, digits that are not an index, a vector's items.
TEST(PathIndex, AnswersAsTheLookupDoes) {
  ByteWriter w;
  w.str3("items").u8(0x09).u29(3).str3("0").u8(0x03).u8(0x01).u8(0x04).u29(5).u8(0x00);
  w.str3("o").u8(0x0A).u29(0x0B).str3("");
  w.str3("x").u8(0x0A).u29(0x0B).str3("").str3("y").u8(0x02).u8(0x01);  // o.x = {y: false}
  w.ref3(3).u8(0x04).u29(1);                                               // o.x = 1 again
  w.str3("00").u8(0x01).u8(0x01).u8(0x00);
  w.str3("v").u8(0x0D).u29(5).u8(0x00).u32(7).u32(8).u8(0x00);
  w.ref3(0).u8(0x01).u8(0x00);  // a second top-level "items"
  Result<SolDocument> doc = decode_sol(sol_file(3, w.bytes()));
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  const std::vector<std::string> texts = {
      "items",      "items[0]", "items[\"0\"]", "items.0",  "items[1]", "o",         "o.x",    "o.x.y", "o[\"00\"]",
      "o.00",       "o[00]",    "o[0]",        "v",        "v[0]",     "v[1]",      "v[2]",   "v.0",   "nothing",
      "o.nothing",  "a..b",     "$",           "",         "v[01]",    "[\"o\"].x", "\"o\"",  "o.x[0]",
  };
  expect_same_answers(*doc, texts, "fixture");
  // The cases the fixture is for.
  const PathIndex index(*doc);
  EXPECT_TRUE(std::holds_alternative<SolError>(index.find("items")));
  EXPECT_TRUE(std::holds_alternative<SolError>(index.find("o.x.y")));
  EXPECT_TRUE(std::holds_alternative<NodeIndex>(index.find("o[\"00\"]")));
}

TEST(PathIndex, FindsEveryNodeOfTheCorpusByItsPath) {
  const std::filesystem::path root(TB_CORPUS_DIR);
  ASSERT_TRUE(std::filesystem::is_directory(root));
  int saves = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".sol") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Result<SolDocument> doc = decode_sol(Bytes(std::istreambuf_iterator<char>(in), {}));
    if (!doc) continue;
    std::vector<std::string> texts;
    for (NodeIndex i = 0; i < doc->nodes().size(); ++i) {
      texts.push_back(format_field_path(*doc, i));
      texts.push_back(texts.back() + ".x");
    }
    expect_same_answers(*doc, texts, entry.path().filename().string());
    ++saves;
  }
  EXPECT_GT(saves, 40);
}

}  // namespace
}  // namespace tb::sol
