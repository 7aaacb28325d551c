// The scan results pane's filter and pages of thirty.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "window/scan_state.h"

namespace tb::window {
namespace {

using scan::make_scan_results;
using scan::SaveEntry;
using scan::ScanResult;

TEST(ScanResults, FilterOverTheWholeLoweredPath) {
  const std::vector<ScanResult> results = make_scan_results(
      {SaveEntry{"C:\\R\\Macromedia/Flash Player/#SharedObjects\\X\\game.sol"}, SaveEntry{"D:\\Saves\\Other.sol"},
       SaveEntry{"D:\\saves\\ΣΑΓΑ.sol"}});
  // Sorted: game, other, σαγα.
  struct Case {
    const char* box;
    std::vector<std::size_t> matching;
  };
  const Case cases[] = {
      {"", {0, 1, 2}},
      {" \t\u3000 ", {0, 1, 2}},           // blanks only: everything
      {"sharedobjects", {0}},              // whatever the case in the path
      {"  OTHER ", {1}},                    // trimmed and lowercased
      {"saves\\o", {1}},                    // across the separator
      {"σαγα", {2}},                        // lowercased beyond ASCII
      {"x\\game", {0}},
      {"nothing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(matching_results(results, filter_text(c.box)), c.matching) << c.box;
}

TEST(ScanResults, PagesOfThirty) {
  struct Case {
    std::uint64_t matching, page;
    PageWindow expected;
    const char* label;
  };
  const Case cases[] = {
      {0, 0, {0, 1, 0, 0}, "1/1 页 · 0 个"},
      {0, 5, {0, 1, 0, 0}, "1/1 页 · 0 个"},
      {30, 0, {0, 1, 0, 30}, "1/1 页 · 30 个"},
      {30, 1, {0, 1, 0, 30}, "1/1 页 · 30 个"},
      {31, 0, {0, 2, 0, 30}, "1/2 页 · 31 个"},
      {31, 1, {1, 2, 30, 31}, "2/2 页 · 31 个"},
      {31, 7, {1, 2, 30, 31}, "2/2 页 · 31 个"},
      {5000, 166, {166, 167, 4980, 5000}, "167/167 页 · 5000 个"},
  };
  for (const Case& c : cases) {
    const PageWindow w = page_window(c.matching, c.page);
    EXPECT_EQ(w.page, c.expected.page) << c.matching << " " << c.page;
    EXPECT_EQ(w.pages, c.expected.pages) << c.matching << " " << c.page;
    EXPECT_EQ(w.first, c.expected.first) << c.matching << " " << c.page;
    EXPECT_EQ(w.end, c.expected.end) << c.matching << " " << c.page;
    EXPECT_EQ(scan_page_label(w, c.matching), c.label);
  }
}

}  // namespace
}  // namespace tb::window
