/*
 * Checks the window geometry as plain numbers: conversion between logical and physical pixels, a
 * rectangle for each control at a given client size, and the placing of a 980×560 rectangle next
 * to the main window. compute_layout is pinned by exact values at 1216×800, by its lower limit of
 * 810×630, and by a sweep of sizes that looks for overlaps and broken margins. apply_layout is run
 * on a recording View and compared with compute_layout for the same size, so it needs no expected
 * numbers of its own.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "window/layout.h"

namespace tb::window {
namespace {

using C = ControlId;

TEST(LayoutDpi, ConvertsWithTheRoundingRule) {
  struct Case {
    int logical;
    int dpi;
    int physical;
  };
  // Halves round up: 850 at 120 dpi is exactly 1062.5 and gives 1063.
  const Case cases[] = {
      {17, 96, 17},   {1216, 96, 1216}, {17, 144, 26},  // (17 × 144 + 48) / 96 = 2496 / 96
      {1, 120, 1},    {3, 120, 4},      {850, 120, 1063}, {660, 144, 990},
      {0, 192, 0},    {27, 192, 54},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_physical(c.logical, c.dpi), c.physical) << c.logical << " at " << c.dpi;
  }
}

TEST(LayoutDpi, ConvertsPhysicalBackToLogical) {
  struct Case {
    int physical;
    int dpi;
    int logical;
  };
  // Rounds to the nearest as well: 25 at 144 dpi is 16.67 and gives 17, and 1 is 0.67 and gives 1,
  // not 0.
  const Case cases[] = {
      {1216, 96, 1216}, {1824, 144, 1216}, {25, 144, 17}, {1, 144, 1}, {1520, 120, 1216}, {0, 120, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_logical(c.physical, c.dpi), c.logical) << c.physical << " at " << c.dpi;
  }
  // A logical size survives the round trip at the usual scale factors.
  for (int dpi : {96, 120, 144, 168, 192}) {
    // Holds because the scale is never below 1: rounding loses at most half a physical pixel,
    // which is less than half a logical one above 96 dpi. For example 17 at 144 dpi becomes 26,
    // which is 17.33 and returns to 17.
    for (int v : {0, 1, 17, 27, 810, 1216}) EXPECT_EQ(to_logical(to_physical(v, dpi), dpi), v) << dpi;
  }
}

TEST(Layout, InitialClientAreaMatchesTheWorkedExample) {
  const Layout l = compute_layout(1216, 800);
  // L = 352, n = 173, X = 387, R = 829, B = 812, E = 472.
  EXPECT_EQ(l[C::scan_title_label], (Rect{17, 90, 352, 23}));
  // The two buttons share the pane's 352 with a gap of 6: (352 − 6) / 2 = 173. The second starts
  // at 17 + 173 + 6 = 196 and ends at 369, level with the title.
  EXPECT_EQ(l[C::scan_common_button], (Rect{17, 144, 173, 30}));
  EXPECT_EQ(l[C::scan_folder_button], (Rect{196, 144, 173, 30}));
  // The list ends at 59 % of the height: 472 − 190 = 282.
  EXPECT_EQ(l[C::var_list], (Rect{387, 190, 812, 282}));
  EXPECT_EQ(l[C::search_box], (Rect{387, 124, 812, 28}));
  EXPECT_EQ(l[C::prev_button], (Rect{387, 480, 62, 27}));
  EXPECT_EQ(l[C::page_label], (Rect{725, 480, 474, 27}));
  EXPECT_EQ(l[C::dir_label], (Rect{523, 157, 676, 27}));
  EXPECT_EQ(l[C::detail_title_label], (Rect{387, 517, 812, 22}));
  EXPECT_EQ(l[C::path_box], (Rect{387, 543, 675, 27}));
  EXPECT_EQ(l[C::open_button], (Rect{856, 15, 107, 33}));
  EXPECT_EQ(l[C::export_button], (Rect{969, 15, 115, 33}));
  EXPECT_EQ(l[C::undo_button], (Rect{1090, 15, 106, 33}));
  EXPECT_EQ(l[C::type_box], (Rect{1068, 543, 131, 27}));
  EXPECT_EQ(l[C::value_box], (Rect{387, 577, 812, 150}));
  EXPECT_EQ(l[C::status_label], (Rect{17, 772, 1176, 22}));
  EXPECT_EQ(l[C::info_label], (Rect{17, 55, 1172, 23}));
  EXPECT_EQ(l[C::scan_list], (Rect{17, 218, 352, 425}));
  EXPECT_EQ(l[C::scan_dir_box], (Rect{17, 650, 352, 27}));
  EXPECT_EQ(l[C::scan_page_label], (Rect{85, 721, 216, 28}));
  EXPECT_EQ(l[C::scan_next_button], (Rect{307, 721, 62, 28}));
  EXPECT_EQ(l[C::apply_button], (Rect{387, 736, 91, 27}));
  EXPECT_EQ(l[C::cancel_add_button], (Rect{674, 736, 87, 27}));
  // The columns add up to 794 of 812 and 331 of 352, which leaves room for a vertical scroll bar.
  EXPECT_EQ(l.var_columns, (std::array<int, 3>{397, 95, 302}));
  EXPECT_EQ(l.scan_columns, (std::array<int, 2>{140, 191}));
}

TEST(Layout, StopsShrinkingAt810By630) {
  const Layout floor = compute_layout(810, 630);
  // Width and height are clamped separately, so the pairs include one side at its minimum with the
  // other below it, and negative sizes.
  for (auto [w, h] : {std::pair{0, 0}, std::pair{500, 630}, std::pair{810, 100}, std::pair{-5, -5}}) {
    const Layout l = compute_layout(w, h);
    EXPECT_EQ(l.rects, floor.rects) << w << "×" << h;
    EXPECT_EQ(l.scan_columns, floor.scan_columns);
    EXPECT_EQ(l.var_columns, floor.var_columns);
  }
  // 29 % of 810 is 234, so the scan pane takes its lower bound of 260.
  EXPECT_EQ(floor[C::scan_title_label].width, 260);
  EXPECT_EQ(floor[C::status_label].y, 602);
  // E = max(59 % of 630, 360) = 371.
  EXPECT_EQ(floor[C::var_list], (Rect{295, 190, 498, 181}));
  EXPECT_EQ(floor[C::value_box].height, 81);
}

TEST(Layout, ScanPaneWidthIsBounded) {
  struct Case {
    int width;
    int scan_width;
  };
  // 29 % of the width, cut down to a whole number and kept within 260 and 375. The pairs sit
  // around the limits: 896 gives 259 and is raised, 900 gives 261; 1293 gives 374, 1294 gives 375.
  const Case cases[] = {{810, 260}, {896, 260}, {900, 261}, {1216, 352}, {1293, 374}, {1294, 375}, {1500, 375},
                        {3840, 375}};
  for (const Case& c : cases) {
    const Layout l = compute_layout(c.width, 800);
    EXPECT_EQ(l[C::scan_title_label].width, c.scan_width) << c.width;
    EXPECT_EQ(l[C::var_list].x, c.scan_width + 35) << c.width;
  }
}

// The comparisons are strict, so rectangles that merely share an edge don't intersect.
bool intersects(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Every control keeps to its own place at every size: no two overlap, and all
// stay inside the (clamped) client area with their margins.
TEST(Layout, ControlsNeverOverlapAndStayInside) {
  // No size lies below the 810×630 minimum, because the margins are measured against w and h
  // themselves and would fail once the layout is clamped.
  for (int w : {810, 811, 900, 1024, 1216, 1293, 1294, 1500, 2560}) {
    for (int h : {630, 631, 700, 800, 1080, 1600}) {
      const Layout l = compute_layout(w, h);
      for (int i = 0; i < kControlCount; ++i) {
        const Rect& a = l.rects[i];
        EXPECT_GT(a.width, 0) << i;
        EXPECT_GT(a.height, 0) << i;
        EXPECT_GE(a.x, 16) << i;
        EXPECT_LE(a.x + a.width, w - 17) << "control " << i << " at " << w << "×" << h;
        EXPECT_LE(a.y + a.height, h - 6) << "control " << i << " at " << w << "×" << h;
        for (int j = i + 1; j < kControlCount; ++j) {
          EXPECT_FALSE(intersects(a, l.rects[j])) << "controls " << i << " and " << j << " at " << w << "×" << h;
        }
      }
      // The columns of both lists fit their list (the vertical scroll bar takes the rest).
      EXPECT_LE(l.scan_columns[0] + l.scan_columns[1], l[C::scan_list].width);
      EXPECT_LE(l.var_columns[0] + l.var_columns[1] + l.var_columns[2], l[C::var_list].width);
    }
  }
}

// Records what apply_layout does to a view.
class LayoutRecorder : public View {
 public:
  Rect client;
  std::map<ControlId, Rect> moved;
  std::map<std::pair<ControlId, int>, int> widths;

  std::string text(ControlId) const override { return {}; }
  void set_text(ControlId, std::string_view) override {}
  void set_enabled(ControlId, bool) override {}
  bool enabled(ControlId) const override { return true; }
  void set_visible(ControlId, bool) override {}
  void set_read_only(ControlId, bool) override {}
  void list_clear(ControlId) override {}
  void list_append(ControlId, std::span<const std::string>, bool) override {}
  void list_set_column_title(ControlId, int, std::string_view) override {}
  void list_set_column_width(ControlId id, int column, int width) override { widths[{id, column}] = width; }
  void combo_set_items(ControlId, std::span<const std::string>) override {}
  std::optional<std::size_t> combo_selection(ControlId) const override { return std::nullopt; }
  void combo_select(ControlId, std::optional<std::size_t>) override {}
  Rect client_size() const override { return client; }
  // Keyed by control, so a repeated move keeps the last rectangle and moved.size() counts distinct
  // controls.
  void move_control(ControlId id, Rect r) override { moved[id] = r; }
  bool ask_yes_no(std::string_view, std::string_view) override { return false; }
  FileDialogResult show_file_dialog(FileDialogKind, std::string_view) override { return DialogCancelled{}; }
  void quit() override {}
  // Detail panel.
  void set_focus(ControlId) override {}
};

TEST(Layout, ApplyMovesEveryControlForTheViewsClientSize) {
  LayoutRecorder view;
  view.client = Rect{0, 0, 1500, 900};
  apply_layout(view);
  const Layout expected = compute_layout(1500, 900);
  // Has to precede the loop: operator[] there would insert an empty entry for a control that was
  // never moved and so hide it from the count.
  ASSERT_EQ(view.moved.size(), static_cast<std::size_t>(kControlCount));
  for (int i = 0; i < kControlCount; ++i) EXPECT_EQ(view.moved[static_cast<ControlId>(i)], expected.rects[i]) << i;
  EXPECT_EQ(view.moved.count(ControlId::main_window), 0u);
  const std::map<std::pair<ControlId, int>, int> widths = {
      {{C::scan_list, 0}, expected.scan_columns[0]}, {{C::scan_list, 1}, expected.scan_columns[1]},
      {{C::var_list, 0}, expected.var_columns[0]},   {{C::var_list, 1}, 95},
      {{C::var_list, 2}, expected.var_columns[2]},
  };
  // Comparing whole maps also catches a width set on a column that isn't expected.
  EXPECT_EQ(view.widths, widths);
}

TEST(PlaceBeside, BesideTheMainWindowWhereThereIsRoomElseCentred) {
  const Rect work{0, 0, 2560, 1400};
  struct Case {
    Rect main;
    Rect work;
    Rect placed;
  };
  // Traces: in the second case only 44 is free on the right but 1300 on the left, so x = 1300 −
  // 980 = 320. In the fourth both sides have 352, under the minimum of 560, so x = 352 + (1216 −
  // 980) / 2 = 470 and y = 120 + (800 − 560) / 2 = 240. In the fifth the centred x is −82 and is
  // moved to 0. In the last, y is limited to 1400 − 560 = 840.
  const Case cases[] = {
      // Room on the right: beside it, top-aligned, at full size.
      {{100, 50, 1216, 800}, work, {1316, 50, 980, 560}},
      // More room on the left: there.
      {{1300, 50, 1216, 800}, work, {320, 50, 980, 560}},
      // 704 of 980 on the right: as wide as the room, still beside.
      {{0, 0, 1216, 800}, {0, 0, 1920, 1040}, {1216, 0, 704, 560}},
      // Less than 560 on either side: centred on the main window.
      {{352, 120, 1216, 800}, {0, 0, 1920, 1040}, {470, 240, 980, 560}},
      // Centred but pushed back into the work area; shrunk to a small one.
      {{-200, 0, 1216, 800}, {0, 0, 1400, 1000}, {0, 120, 980, 560}},
      {{0, 0, 1216, 800}, {0, 0, 900, 500}, {0, 0, 900, 500}},
      // Beside, with the main window low on the screen: kept inside.
      {{100, 1000, 1216, 800}, work, {1316, 840, 980, 560}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_beside(c.main, c.work, 980, 560, 560), c.placed)
        << c.main.x << "," << c.main.y << " in " << c.work.width << "x" << c.work.height;
  }
}

}  // namespace
}  // namespace tb::window
