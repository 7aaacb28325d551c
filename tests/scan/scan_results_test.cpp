/*
 * Fixes the order in which found saves are presented and the texts derived from each path. Paths
 * go through make_scan_results in the order found and are read back sorted. File names are
 * compared first, ignoring case and taking digit runs as numbers; on a tie the paths are compared
 * component by component, and entries that are still equal keep their found order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/scan_results.h"

namespace tb::scan {
namespace {

std::vector<std::string> sorted_paths(const std::vector<std::string>& found) {
  std::vector<SaveEntry> entries;
  for (const std::string& p : found) entries.push_back(SaveEntry{p});
  std::vector<std::string> out;
  for (const ScanResult& r : make_scan_results(std::move(entries))) out.push_back(r.entry.path);
  return out;
}

TEST(ScanEntryOrder, NamesNaturallyThenPathsByComponent) {
  struct Case {
    const char* what;
    std::vector<std::string> found;  // in the order the walk found them
    std::vector<std::string> sorted;
  };
  // Compared as text, the run starting with 1 would come first; by value 99999999999999999999 is
  // the smaller and leads.
  const std::string digits20 = "100000000000000000000";  // 10^20, past 64 bits
  const std::string digits21 = "99999999999999999999";   // 10^20 - 1
  // Apart from the separator case, which must keep its order, the paths are listed in reverse of
  // the expected result, so a sort that did nothing would fail. In the component case, plain
  // characters would put a-b first, because '-' is below '\\'; as a component, a is a prefix of
  // a-b and leads.
  const Case cases[] = {
      {"numbers by value", {"C:\\s\\save10.sol", "C:\\s\\save2.sol"}, {"C:\\s\\save2.sol", "C:\\s\\save10.sol"}},
      {"case-blind names, then the path decides",
       {"C:\\b\\save10.sol", "C:\\a\\Save10.sol"},
       {"C:\\a\\Save10.sol", "C:\\b\\save10.sol"}},
      {"A10 and a9 compare as a10 and a9", {"C:\\A10.sol", "C:\\a9.sol"}, {"C:\\a9.sol", "C:\\A10.sol"}},
      {"equal numbers: the path puts save02 first",
       {"C:\\s\\save2.sol", "C:\\s\\save02.sol"},
       {"C:\\s\\save02.sol", "C:\\s\\save2.sol"}},
      {"a digit byte before a letter", {"C:\\ab.sol", "C:\\a1.sol"}, {"C:\\a1.sol", "C:\\ab.sol"}},
      {"digit runs past 64 bits",
       {"C:\\v" + digits20 + ".sol", "C:\\v" + digits21 + ".sol"},
       {"C:\\v" + digits21 + ".sol", "C:\\v" + digits20 + ".sol"}},
      {"components, not characters: a\\x before a-b\\x",
       {"C:\\a-b\\x.sol", "C:\\a\\x.sol"},
       {"C:\\a\\x.sol", "C:\\a-b\\x.sol"}},
      {"a prefix of components first",
       {"C:\\a\\x.sol\\x.sol", "C:\\a\\x.sol"},
       {"C:\\a\\x.sol", "C:\\a\\x.sol\\x.sol"}},
      {"the first unequal component decides", {"C:\\a\\z\\x.sol", "C:\\a\\b\\c\\x.sol"}, {"C:\\a\\b\\c\\x.sol", "C:\\a\\z\\x.sol"}},
      {"components exactly: upper case first", {"C:\\b\\x.sol", "C:\\B\\x.sol"}, {"C:\\B\\x.sol", "C:\\b\\x.sol"}},
      {"separators are equivalent: the found order stays",
       {"C:/a/x.sol", "C:\\a\\x.sol", "C:\\a\\.\\x.sol"},
       {"C:/a/x.sol", "C:\\a\\x.sol", "C:\\a\\.\\x.sol"}},
      {"lowercasing beyond ASCII", {"C:\\ÄB.sol", "C:\\äa.sol"}, {"C:\\äa.sol", "C:\\ÄB.sol"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted_paths(c.found), c.sorted) << c.what;
}

TEST(ScanResults, TextFormsOfAnEntry) {
  const std::vector<ScanResult> results =
      make_scan_results({SaveEntry{"C:\\Users\\U\\#SharedObjects\\Game.SOL"}, SaveEntry{"D:\\top.sol"},
                         SaveEntry{"bare.sol"}});
  // The indexes below follow the sorted names, bare, Game, top, and not the order given; a wrong
  // count must stop the test before they are used.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].name_text(), "bare.sol");
  EXPECT_FALSE(results[0].has_directory());
  EXPECT_EQ(results[0].directory_text(), "");
  EXPECT_EQ(results[1].name_text(), "Game.SOL");
  EXPECT_EQ(results[1].directory_text(), "C:\\Users\\U\\#SharedObjects");
  EXPECT_EQ(results[1].lowered_path, "c:\\users\\u\\#sharedobjects\\game.sol");
  EXPECT_EQ(results[2].directory_text(), "D:\\");  // the drive's root keeps its separator
}

}  // namespace
}  // namespace tb::scan
