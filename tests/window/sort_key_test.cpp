// The one order of every sortable column: the rank of the key kinds, each
// kind's own order, and what a descending sort reverses.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "window/sort_key.h"

namespace tb::window {
namespace {

// A double in the unsigned total order the browser keys numbers by.
std::uint64_t bits(double v) {
  const auto b = std::bit_cast<std::uint64_t>(v);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  // Negative values have all bits inverted: the sign bit clears, and a larger magnitude gives a
  // smaller number, so -5 lands below -1. The rest only gain the sign bit, which puts them above
  // every negative. -0.0 becomes 0x7FFF… and +0.0 becomes 0x8000…, one step apart, which is why
  // the table below has -0 before +0 rather than equal.
  return (b & sign) != 0 ? ~b : b | sign;
}

SortKey number(double v) { return SortKey{.kind = ValueKeyKind::Number, .number = bits(v)}; }
SortKey flag(bool v) { return SortKey{.kind = ValueKeyKind::Flag, .flag = v}; }
SortKey text(std::string_view v) { return SortKey{.kind = ValueKeyKind::Text, .text = v}; }
// A default-constructed SortKey stands for a row without a key, so this test file relies on that
// being the default kind.
SortKey none() { return SortKey{}; }

struct PairCase {
  const char* what;
  SortKey a;
  SortKey b;
  int order;  // of a against b
};

TEST(SortKeyTest, ComparesKindsByRankAndEachKindByItsOwnOrder) {
  const PairCase cases[] = {
      {"a number before a flag", number(1e300), flag(false), -1},
      {"a flag before a text", flag(true), text("a"), -1},
      {"a text before no key", text("zzz"), none(), -1},
      {"a number before no key", number(-1), none(), -1},
      {"no key after a text", none(), text(""), 1},
      {"two rows without a key are equal", none(), none(), 0},
      {"numbers by value", number(2), number(10), -1},
      {"negative numbers below positive", number(-5), number(0.5), -1},
      {"-0 before +0", number(-0.0), number(0.0), -1},
      {"equal numbers", number(3.25), number(3.25), 0},
      {"false before true", flag(false), flag(true), -1},
      {"true after false", flag(true), flag(false), 1},
      {"equal flags", flag(true), flag(true), 0},
      {"texts in natural order: digits by value", text("item9"), text("item10"), -1},
      {"texts by their letters", text("b"), text("a"), 1},
      {"equal texts", text("level 2"), text("level 2"), 0},
      {"a shorter text first", text("ab"), text("abc"), -1},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(compare_sort_keys(c.a, c.b), c.order) << c.what;
    // Swapping the arguments must negate the result exactly. The expected values are -1, 0 and 1,
    // so a comparison that returned just any negative or positive number would not pass.
    EXPECT_EQ(compare_sort_keys(c.b, c.a), -c.order) << c.what << " (reversed)";
  }
}

// The keys of rows in their first order, sorted as a column is.
std::vector<std::size_t> sorted(const std::vector<SortKey>& keys, bool ascending) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // std::sort may reorder equal elements, so the row numbers go into the comparison along with the
  // keys; without them rows with equal keys could come out in any order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sorts_before(keys[a], a, keys[b], b, ascending);
  });
  return order;
}

TEST(SortKeyTest, ADescendingSortReversesAllButTheRowsWithoutAKeyAndKeepsTiesInPlace) {
  // Rows 2 and 4 tie on 7, rows 1 and 5 have no key. Reading the ascending result backwards would
  // give 5 1 0 6 3 7 4 2; the descending one expected is 0 6 3 7 2 4 1 5, with both ties still in
  // row order and the rows without a key still last.
  const std::vector<SortKey> keys = {text("b"), none(),    number(7), flag(true), number(7),
                                     none(),    text("a"), flag(false)};
  struct OrderCase {
    bool ascending;
    std::vector<std::size_t> rows;
  };
  const OrderCase cases[] = {
      // Numbers, flags, texts, then no key; equal keys (rows 2 and 4, 1 and 5) in their places.
      {true, {2, 4, 7, 3, 6, 0, 1, 5}},
      {false, {0, 6, 3, 7, 2, 4, 1, 5}},
  };
  for (const OrderCase& c : cases) EXPECT_EQ(sorted(keys, c.ascending), c.rows) << "ascending " << c.ascending;
}

TEST(SortKeyTest, OnlyTheSortedColumnsTitleCarriesTheArrowOfItsDirection) {
  // sort_direction takes an optional of this local type, so it depends on the members column and
  // ascending and not on one particular sort type.
  struct Sort {
    int column;
    bool ascending;
  };
  struct Case {
    std::optional<Sort> sort;
    int column;
    std::string title;
  };
  const Case cases[] = {
      {std::nullopt, 0, "值"},
      {Sort{0, true}, 0, "值 ↑"},
      {Sort{0, false}, 0, "值 ↓"},
      {Sort{1, true}, 0, "值"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with_sort_arrow("值", sort_direction(c.sort, c.column)), c.title) << c.column;
  }
}

}  // namespace
}  // namespace tb::window
