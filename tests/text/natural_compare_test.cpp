#include "text/natural_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tb::text {
namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(NaturalCompare, OrdersDigitRunsByValue) {
  struct Case {
    std::string a;
    std::string b;
    int expected;  // sign of natural_compare(a, b)
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"a", "b", -1},
      {"A", "a", -1},                 // no case folding here
      {"item2", "item10", -1},
      {"file9.txt", "file10.txt", -1},
      {"v1.10", "v1.9", 1},
      {"10", "9", 1},
      {"007", "7", 0},                // leading zeros are skipped
      {"a007b", "a7b", 0},
      {"a7", "a007", 0},              // both used up after equal runs
      {"0", "00", 0},
      {"0", "", 1},
      {"a00", "a0", 0},
      {"a", "a0", -1},                // a prefix comes first
      {"a007", "a7b", -1},
      {"12a", "012", 1},              // equal runs, then the one with bytes left is greater
      {"a1b", "a01c", -1},
      {"x1", "x/", 1},                // a digit against a non-digit compares as bytes
      {"x1", "x:", -1},
      {"x10", "x:", -1},
      {"\xC3\xA9", "z", 1},           // bytes compare unsigned
      {"123456789012345678901234567890", "123456789012345678901234567891", -1},
      {"99999999999999999999", "100000000000000000000", -1},
      {"000000000000000000000000000001", "1", 0},
      {"18446744073709551616", "18446744073709551615", 1},  // 2^64 against 2^64 - 1
      {"a2b10", "a2b9", 1},
      {"a2b10", "a10b1", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(natural_compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(natural_compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(NaturalCompare, SortsAListAsAPersonWould) {
  std::vector<std::string> names = {"level10", "level2", "Level3", "level1", "level02b", "level",
                                    "level2a", "bonus", "level100"};
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return natural_compare(a, b) < 0; });
  const std::vector<std::string> expected = {"Level3", "bonus", "level", "level1", "level2",
                                             "level2a", "level02b", "level10", "level100"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace tb::text
