/*
 * Searches decoded saves for values and follows the hits from one save to the next. The tests
 * write small AMF3 saves, run a first search, and compare the hits as path texts in document
 * order. A hit keeps its path key, its occurrence among equal paths and the value seen, which lets
 * narrowing find the same field in a later save although node numbers have moved. Results must
 * come from a first search before they can be narrowed or placed, and a node number is valid just
 * for the document it was last placed in.
 */
#include "sol/value_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/field_path.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

using test::ByteWriter;
using test::sol_file;

// Decodes a body built by a test. A failure is recorded and an empty document returned, since a
// function with a return value cannot use ASSERT.
SolDocument decode(std::uint8_t version, const ByteWriter& body) {
  Result<SolDocument> doc = decode_sol(sol_file(version, body.bytes()));
  EXPECT_TRUE(doc.has_value()) << doc.error().message;
  return doc ? std::move(*doc) : SolDocument{};
}

// Integers in the shortest U29 or in the four-byte form, which every reader
// accepts and some writers use.
void integer(ByteWriter& w, std::string_view name, std::uint32_t u29, bool long_form = false) {
  w.str3(name).u8(0x04);
  if (long_form) {
    // 150 is 0x81 0x16 in the shortest form and 0x80 0x80 0x80 0x96 in this one; both must be
    // found as the same number.
    w.u29(u29, 4);
  } else {
    w.u29(u29);
  }
  w.u8(0x00);
}
void number(ByteWriter& w, std::string_view name, double v) { w.str3(name).u8(0x05).f64(v).u8(0x00); }
void text(ByteWriter& w, std::string_view name, std::string_view v) { w.str3(name).u8(0x06).str3(v).u8(0x00); }
// AMF3 keeps a Boolean in its marker, so no value bytes follow.
void boolean(ByteWriter& w, std::string_view name, bool v) { w.str3(name).u8(v ? 0x03 : 0x02).u8(0x00); }

// One variable of every kind a search meets, and an object and an array
// holding a 150 each.
SolDocument values_save() {
  // Many fields are near misses of 150: a longer number, a fraction, text around the digits,
  // spaces around them. The names say what they hold, so a wrong hit can be read from the path
  // list.
  ByteWriter w;
  integer(w, "int_150", 150);
  number(w, "num_150", 150.0);
  text(w, "text_150", "150");
  text(w, "text_150_0", "150.0");
  integer(w, "int_1500", 1500);
  text(w, "text_x150y", "x150y");
  number(w, "num_150_5", 150.5);
  integer(w, "long_150", 150, true);
  integer(w, "neg", 0x1FFFFFFD);  // -3 in 29-bit two's complement
  boolean(w, "flag", true);
  boolean(w, "off", false);
  text(w, "name", "Gold Coin");
  text(w, "word_true", "true");
  text(w, "spaced", " 150 ");
  // obj = {inner: 150}; list = [7, 150]
  w.str3("obj").u8(0x0A).u29(0x0B).str3("").str3("inner").u8(0x04).u29(150).u8(0x01).u8(0x00);
  // The count 5 is 2 * 2 + 1, two inline elements, and the 0x01 after it ends the empty named
  // part. The elements are therefore list[0] and list[1].
  w.str3("list").u8(0x09).u29(5).u8(0x01).u8(0x04).u29(7).u8(0x04).u29(150).u8(0x00);
  return decode(3, w);
}

// Turns hits into path texts, keeping their order. The document must be the one the hits' nodes
// belong to; two fields with one path give the same text twice.
std::vector<std::string> paths(const SolDocument& doc, const SearchResults& results) {
  std::vector<std::string> out;
  for (const SearchResult& hit : results.hits) out.push_back(format_field_path(doc, hit.node));
  return out;
}

using Paths = std::vector<std::string>;

TEST(ValueSearch, FirstSearchesMatchByValue) {
  const SolDocument doc = values_save();
  // The text " 150 " is absent: the typed value is trimmed, but a stored text must be numeric as
  // it stands.
  const Paths all150 = {"int_150", "num_150", "text_150", "text_150_0", "long_150", "obj.inner", "list[1]"};
  // The same fields plus 150.5, in document order. It serves both the range 150 to 150.5 and the
  // range 100 to 200, as no other value lies between.
  const Paths between = {"int_150", "num_150", "text_150", "text_150_0", "num_150_5", "long_150", "obj.inner",
                         "list[1]"};
  struct Case {
    const char* what;
    Result<ValueTest> test;
    Paths found;
  };
  // Equality works on values and contains works on their text, which is why "150" as a part also
  // finds 1500 and 150.5. A typed "TRUE" means the Boolean and passes over the text "true", while
  // the part "tru" finds both.
  const Case cases[] = {
      {"150 finds Integer, Number and whole numeric texts, long U29 forms too", equals_test("150"), all150},
      {"150.0 is the same number", equals_test("150.0"), all150},
      {"the typed text is trimmed", equals_test("  150\t"), all150},
      {"1500 finds only 1500", equals_test("1500"), {"int_1500"}},
      {"1.5e3 is 1500", equals_test("1.5e3"), {"int_1500"}},
      {"a negative integer", equals_test("-3"), {"neg"}},
      {"true finds the true Boolean only", equals_test("TRUE"), {"flag"}},
      {"false", equals_test("false"), {"off"}},
      {"a text ignoring case, whole", equals_test("gold coin"), {"name"}},
      {"part of a text is not equal", equals_test("Gold"), {}},
      {"contains: every value text holding it", contains_test("150"),
       {"int_150", "num_150", "text_150", "text_150_0", "int_1500", "text_x150y", "num_150_5", "long_150", "spaced",
        "obj.inner", "list[1]"}},
      {"contains ignores case", contains_test("GOLD"), {"name"}},
      {"contains Booleans' text", contains_test("tru"), {"flag", "word_true"}},
      {"between, inclusive", between_test("150", "150.5"), between},
      {"between in either order", between_test("150.5 150"), between},
      {"between with a comma", between_test("100，200"), between},
      {"between negative numbers", between_test("-5 -1"), {"neg"}},
      {"between 1500 and 1500", between_test("1500", "1500"), {"int_1500"}},
      {"an unknown start takes every number",
       Result<ValueTest>(any_number_test()),
       {"int_150", "num_150", "text_150", "text_150_0", "int_1500", "num_150_5", "long_150", "neg", "obj.inner",
        "list[0]", "list[1]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Building a test from typed text can fail, and the search below dereferences it.
    ASSERT_TRUE(c.test.has_value()) << c.test.error().message;
    EXPECT_EQ(paths(doc, first_search(doc, *c.test)), c.found);
  }
}

TEST(ValueSearch, TypedTextsThatAreNotASearch) {
  EXPECT_EQ(equals_test("   ").error().message, "请输入要查找的值");
  EXPECT_EQ(contains_test("").error().message, "请输入要查找的值");
  // One number is too few and three are too many; both get the message that explains the form.
  EXPECT_EQ(between_test("100").error().message, "介于需要两个数，例如 100 200");
  EXPECT_EQ(between_test("1 2 3").error().message, "介于需要两个数，例如 100 200");
  EXPECT_EQ(between_test("a", "2").error().kind, ErrorKind::BadNumber);
  // NaN is refused as a bound because comparisons with it are false, so such a range could match
  // nothing.
  EXPECT_EQ(between_test("1", "NaN").error().kind, ErrorKind::BadNumber);
  for (std::string_view t : {"1.", ".5", "1e5", "-0", "+7"}) EXPECT_TRUE(parse_search_number(t)) << t;
  // Spaces are refused here because trimming happens in the callers that take typed text. 1e400
  // has the right form but exceeds the largest double, about 1.8e308.
  for (std::string_view t : {"", "-", "1e", "0x10", "1,5", "Infinity", "NaN", " 1", "1 ", "e5", "1e400", "-1e400"}) {
    EXPECT_FALSE(parse_search_number(t)) << t;
  }
  // A text too long to be a number is refused without reading it as one.
  EXPECT_FALSE(parse_search_number(std::string(500, '1')));
}

// Keys of every node agree with the keys of their path texts, and tell a
// dense element [0] from a member named "0".
TEST(ValueSearch, PathKeysAreTheKeysOfThePathTexts) {
  ByteWriter w;
  // a = {"0": 1, "带 点.x": 2}, b = [5]
  w.str3("a").u8(0x0A).u29(0x0B).str3("").str3("0").u8(0x04).u29(1).str3("带 点.x").u8(0x04).u29(2).u8(0x01).u8(0x00);
  w.str3("b").u8(0x09).u29(3).u8(0x01).u8(0x04).u29(5).u8(0x00);
  const SolDocument doc = decode(3, w);
  const PathKeys keys(doc);
  std::vector<std::uint64_t> seen;
  // Goes through the nested nodes as well as the variables, so keys built up from parents are
  // compared with keys computed from the full path text.
  for (NodeIndex i = 0; i < doc.nodes().size(); ++i) {
    const std::string path = format_field_path(doc, i);
    EXPECT_EQ(path_key_of_text(path), keys.key(i)) << path;
    // Occurrence 0 must be the node itself, which holds because no two fields in this save share a
    // path.
    EXPECT_EQ(keys.find(keys.key(i), 0), i) << path;
    seen.push_back(keys.key(i));
  }
  // Sorting brings equal keys together; adjacent_find then reaches the end exactly when no key
  // repeats.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_NE(path_key_of_text("a[\"0\"]"), path_key_of_text("b[0]"));
  // A text that is not a usable path gives no key, so it cannot be mistaken for another field.
  EXPECT_EQ(path_key_of_text("a.b[#2]"), std::nullopt);
  EXPECT_EQ(path_key_of_text("a..b"), std::nullopt);
}

// The save as a game writes it between two searches.
SolDocument game_save(double gold, std::uint32_t silver, bool copper_as_number, bool with_gone, bool extra_first,
                      std::uint32_t dup_second) {
  // The parameters change values, an encoding and the set of fields while the paths stay the same.
  // Adding or removing a field moves the nodes after it, so matching by node number would pair the
  // wrong fields.
  ByteWriter w;
  if (extra_first) integer(w, "arrived", 150);  // shifts every node after it
  number(w, "gold", gold);
  integer(w, "silver", silver);
  // Same value, different encoding: a narrowing must treat this as unchanged.
  if (copper_as_number) {
    number(w, "copper", 150);
  } else {
    integer(w, "copper", 150);
  }
  if (with_gone) integer(w, "gone", 150);
  text(w, "label", "150");
  // dup = {x: 150, x: dup_second}: two fields of one path, told apart by order
  w.str3("dup").u8(0x0A).u29(0x0B).str3("").str3("x").u8(0x04).u29(150).str3("x").u8(0x04).u29(dup_second);
  w.u8(0x01).u8(0x00);
  return decode(3, w);
}

TEST(ValueSearch, NarrowingComparesEachPathWithItsValueAtThePreviousSearch) {
  const SolDocument before = game_save(150, 150, false, true, false, 150);
  const Result<ValueTest> test = equals_test("150");
  ASSERT_TRUE(test.has_value());
  const SearchResults first = first_search(before, *test);
  ASSERT_EQ(paths(before, first), (Paths{"gold", "silver", "copper", "gone", "label", "dup.x", "dup.x"}));
  // Occurrences count from 0, so the second dup.x has 1. Its path text alone could not tell it
  // from the first.
  EXPECT_EQ(first.hits[6].occurrence, 1u);

  // The game: gold up, silver down, copper the same number as a Number,
  // gone removed, a new field first, the second dup.x up.
  const SolDocument after = game_save(160, 140, true, false, true, 151);
  // Kept in a variable because the table stores a pointer to the test inside it.
  const Result<ValueTest> equals160 = equals_test("160");
  // The test pointer is needed by Equals; the other ways compare with the recorded value and take
  // null.
  struct Case {
    Narrowing how;
    const ValueTest* test;
    Paths kept;
    std::vector<std::string> previous;
  };
  // Gold goes from 150 to 160, silver to 140, and the second dup.x to 151, while the first dup.x
  // stays at 150. So dup.x appears under both Changed and Unchanged, once for each occurrence. The
  // new field "arrived" also holds 150 but is in no row, because narrowing looks at earlier hits
  // and does not search again.
  const Case cases[] = {
      {Narrowing::Increased, nullptr, {"gold", "dup.x"}, {"150", "150"}},
      {Narrowing::Decreased, nullptr, {"silver"}, {"150"}},
      {Narrowing::Changed, nullptr, {"gold", "silver", "dup.x"}, {"150", "150", "150"}},
      {Narrowing::Unchanged, nullptr, {"copper", "label", "dup.x"}, {"150", "150", "150"}},
      {Narrowing::Equals, &*equals160, {"gold"}, {"150"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    // Starts from the first search in every row, so the rows do not depend on one another.
    const SearchResults kept = narrow(first, after, c.how, c.test);
    EXPECT_TRUE(kept.narrowed);
    EXPECT_EQ(kept.vanished, 1u);  // gone
    EXPECT_EQ(paths(after, kept), c.kept);
    std::vector<std::string> previous;
    for (const SearchResult& hit : kept.hits) {
      ASSERT_TRUE(hit.previous.has_value());
      previous.push_back(seen_value_text(*hit.previous));
      // What the next narrowing compares with is the value now.
      EXPECT_TRUE(same_seen_value(hit.value, seen_value(after, hit.node)));
    }
    EXPECT_EQ(previous, c.previous);
  }
  // The dup.x kept by Increased is the second one, at 151.
  const SearchResults up = narrow(first, after, Narrowing::Increased, nullptr);
  ASSERT_EQ(up.hits.size(), 2u);
  EXPECT_EQ(seen_value_text(up.hits[1].value), "151");
  EXPECT_EQ(up.hits[1].occurrence, 1u);

  // Narrowing again compares with the values of the narrowing before.
  const SolDocument later = game_save(170, 140, true, false, true, 151);
  const SearchResults again = narrow(up, later, Narrowing::Increased, nullptr);
  EXPECT_EQ(paths(later, again), (Paths{"gold"}));
  // Dropping dup.x does not count as vanishing, since its path still exists.
  EXPECT_EQ(again.vanished, 0u);
  EXPECT_EQ(seen_value_text(*again.hits[0].previous), "160");
}

TEST(ValueSearch, RecordedValuesCompareNumbersByValue) {
  const SolDocument doc = values_save();
  // The paths passed in must exist, as the lookup is dereferenced unchecked.
  auto at = [&](std::string_view path) { return seen_value(doc, *find_node_by_path(doc, path)); };
  EXPECT_TRUE(same_seen_value(at("int_150"), at("num_150")));
  EXPECT_TRUE(same_seen_value(at("int_150"), at("long_150")));
  EXPECT_FALSE(same_seen_value(at("int_150"), at("text_150")));  // a text is not a number field
  EXPECT_FALSE(same_seen_value(at("int_150"), at("int_1500")));
  EXPECT_FALSE(same_seen_value(at("flag"), at("off")));
  // Two texts compare as texts here, although a search for 150 finds both.
  EXPECT_FALSE(same_seen_value(at("text_150"), at("text_150_0")));
  EXPECT_EQ(seen_value_text(at("num_150_5")), "150.5");
  EXPECT_EQ(seen_value_text(at("neg")), "-3");
  EXPECT_EQ(seen_value_text(at("name")), "Gold Coin");
}

TEST(ValueSearch, PlacingResultsInANewDocumentDropsVanishedPaths) {
  const SolDocument before = game_save(150, 150, false, true, false, 150);
  SearchResults results = first_search(before, *equals_test("150"));
  const SolDocument after = game_save(150, 150, false, false, true, 150);
  // Updates the results in place: hits are found again by key and occurrence, and "gone", whose
  // path no longer exists, is removed and counted. "arrived" holds 150 but is not picked up.
  place_results(results, after);
  EXPECT_EQ(results.vanished, 1u);
  EXPECT_EQ(paths(after, results), (Paths{"gold", "silver", "copper", "label", "dup.x", "dup.x"}));
  // Recorded values stay: placing is not a search.
  EXPECT_FALSE(results.hits[0].previous.has_value());
  // With "gone" removed, index 5 is the second dup.x, so the lookup asks for occurrence 1.
  EXPECT_EQ(results.hits[5].node, *PathKeys(after).find(results.hits[5].key, 1));
}

}  // namespace
}  // namespace tb::sol
