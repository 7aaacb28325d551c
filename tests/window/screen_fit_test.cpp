// The main window on real screens: its first placement, its maximised and
// minimum sizes and the layout below its own minimum, for the work areas of
// common laptops and desktops at their usual scales, on monitors whose origin
// is not the primary's.
#include <gtest/gtest.h>

#include <string>

#include "window/fake_view.h"
#include "window/layout.h"
#include "window/screen_fit.h"

namespace tb::window {
namespace {

using C = ControlId;

// The frame of a sizable window with a caption: 8 px borders and a 31 px top
// at 96 DPI, scaled.
FrameInsets frame_at(int dpi) {
  return FrameInsets{8 * dpi / 96, 31 * dpi / 96, 8 * dpi / 96, 8 * dpi / 96};
}

struct Screen {
  const char* name;
  Rect monitor;
  Rect work;
  int dpi;
};

// Taskbars of 40 px at 100 % scaled (60 at 150 %, 96 at 200 % for a high one).
const Screen kScreens[] = {
    {"1366x768 at 144", {0, 0, 1366, 768}, {0, 0, 1366, 708}, 144},
    {"1920x1080 at 192", {0, 0, 1920, 1080}, {0, 0, 1920, 984}, 192},
    {"1920x1080 at 96", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96},
    {"1600x1000 at 96, no taskbar", {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, 96},
    {"1024x600 at 96", {0, 0, 1024, 600}, {0, 0, 1024, 560}, 96},
    {"800x600 at 96", {0, 0, 800, 600}, {0, 0, 800, 560}, 96},
    {"1366x768 at 144 left of the primary, above it", {-1366, -200, 1366, 768}, {-1366, -200, 1366, 708}, 144},
    {"1920x1080 at 192 right of the primary, taskbar left", {1920, 300, 1920, 1080}, {2016, 300, 1824, 1080}, 192},
};

bool inside(Rect inner, Rect outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

std::string show(Rect r) {
  return "{" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + "}";
}

// The client area of an outer window rectangle, in screen pixels.
Rect client_of(Rect outer, FrameInsets f) {
  return Rect{outer.x + f.left, outer.y + f.top, outer.width - f.left - f.right, outer.height - f.top - f.bottom};
}

// Every control of the layout that the window's view applies to this client
// area lies inside `work`, in screen pixels; the layout is the one the
// window uses: its client size in logical pixels down to the screen's floor.
void expect_every_control_inside(Rect client, Rect work, const Rect& floor, int dpi, const std::string& where) {
  const Layout l =
      compute_layout(to_logical(client.width, dpi), to_logical(client.height, dpi), floor.width, floor.height);
  for (int i = 0; i < kControlCount; ++i) {
    const Rect& r = l.rects[i];
    const Rect on_screen{client.x + to_physical(r.x, dpi), client.y + to_physical(r.y, dpi), to_physical(r.width, dpi),
                         to_physical(r.height, dpi)};
    EXPECT_TRUE(inside(on_screen, work)) << where << ": control " << i << " at " << show(on_screen);
    EXPECT_TRUE(inside(on_screen, client)) << where << ": control " << i << " outside the client area";
  }
}

TEST(ScreenFit, TheFirstWindowLiesWithinTheWorkArea) {
  for (const Screen& s : kScreens) {
    const FrameInsets f = frame_at(s.dpi);
    const Rect r = initial_window_rect(s.monitor, s.work, f, s.dpi);
    EXPECT_TRUE(inside(r, s.work)) << s.name << ": " << show(r);
    const int wanted_width = to_physical(kInitialClientWidth, s.dpi) + f.left + f.right;
    const int wanted_height = to_physical(kInitialClientHeight, s.dpi) + f.top + f.bottom;
    // As large as wanted where that fits, else as large as the work area.
    EXPECT_EQ(r.width, std::min(wanted_width, s.work.width)) << s.name;
    EXPECT_EQ(r.height, std::min(wanted_height, s.work.height)) << s.name;
    expect_every_control_inside(client_of(r, f), s.work, layout_floor_for(s.work, f, s.dpi), s.dpi, s.name);
  }
}

TEST(ScreenFit, WhereItFitsTheFirstWindowIsCentredByItsClientSizeAsBefore) {
  // 1600×1000 at 96 DPI: the client area 1216×800 at (192 + 8, 100 + 31).
  EXPECT_EQ(initial_window_rect({0, 0, 1600, 1000}, {0, 0, 1600, 1000}, frame_at(96), 96),
            (Rect{192, 100, 1232, 839}));
  EXPECT_EQ(initial_window_rect({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, frame_at(96), 96),
            (Rect{352, 140, 1232, 839}));
  // A monitor left of the primary and higher: centred on that monitor.
  EXPECT_EQ(initial_window_rect({-1920, -400, 1920, 1080}, {-1920, -400, 1920, 1040}, frame_at(96), 96),
            (Rect{-1568, -260, 1232, 839}));
  // Centred by the client size, the bottom would be 6 px under a high
  // taskbar: moved up onto the work area.
  EXPECT_EQ(initial_window_rect({0, 0, 1920, 900}, {0, 0, 1920, 840}, frame_at(96), 96), (Rect{352, 1, 1232, 839}));
}

TEST(ScreenFit, TooLargeForTheScreenTheFirstWindowIsTheWorkArea) {
  // 192 DPI on 1080p: 2432×1600 wanted; the work area is 1920×984.
  EXPECT_EQ(initial_window_rect({0, 0, 1920, 1080}, {0, 0, 1920, 984}, frame_at(192), 192), (Rect{0, 0, 1920, 984}));
  EXPECT_EQ(initial_window_rect({1920, 300, 1920, 1080}, {2016, 300, 1824, 1080}, frame_at(192), 192),
            (Rect{2016, 300, 1824, 1080}));
  // 144 DPI on 1366×768: as wide as the screen, and as high as its work area.
  EXPECT_EQ(initial_window_rect({0, 0, 1366, 768}, {0, 0, 1366, 708}, frame_at(144), 144), (Rect{0, 0, 1366, 708}));
  // Only too high: centred horizontally by the client size as ever.
  EXPECT_EQ(initial_window_rect({0, 0, 1440, 800}, {0, 0, 1440, 760}, frame_at(96), 96), (Rect{112, 0, 1232, 760}));
}

TEST(ScreenFit, TheMinimumTrackingSizeIsNoLargerThanTheWorkArea) {
  struct Case {
    Rect work;
    int dpi;
    Rect expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 96, {0, 0, 850, 660}},       // as before
      {{0, 0, 1920, 1040}, 120, {0, 0, 1063, 825}},     // as before
      {{0, 0, 1366, 708}, 144, {0, 0, 1275, 708}},      // 990 high would not fit
      {{0, 0, 1920, 984}, 192, {0, 0, 1700, 984}},      // 1320 high would not fit
      {{2016, 300, 1824, 1080}, 192, {0, 0, 1700, 1080}},
      {{0, 0, 800, 560}, 96, {0, 0, 800, 560}},
      {{0, 0, 1280, 640}, 192, {0, 0, 1280, 640}},
  };
  for (const Case& c : cases) EXPECT_EQ(min_track_size(c.work, c.dpi), c.expected) << show(c.work) << " at " << c.dpi;
}

TEST(ScreenFit, MaximisedTheCaptionAndClientAreaFillTheWorkArea) {
  for (const Screen& s : kScreens) {
    const FrameInsets f = frame_at(s.dpi);
    const Rect m = maximized_rect(s.monitor, s.work, f);
    // ptMaxPosition is relative to the monitor.
    const Rect on_screen{m.x + s.monitor.x, m.y + s.monitor.y, m.width, m.height};
    const Rect client = client_of(on_screen, f);
    // The visible part of the frame (the caption) and the client area: the work area exactly.
    EXPECT_EQ((Rect{on_screen.x + f.left, on_screen.y + f.bottom, client.width, client.y + client.height -
                                                                                    (on_screen.y + f.bottom)}),
              s.work)
        << s.name;
    // Never smaller than the minimum tracking size, which would win.
    EXPECT_GE(m.width, min_track_size(s.work, s.dpi).width) << s.name;
    EXPECT_GE(m.height, min_track_size(s.work, s.dpi).height) << s.name;
    expect_every_control_inside(client, s.work, layout_floor_for(s.work, f, s.dpi), s.dpi,
                                std::string(s.name) + " maximised");
  }
}

TEST(ScreenFit, AtTheMinimumTrackingSizeEveryControlIsInsideTheWorkArea) {
  for (const Screen& s : kScreens) {
    const FrameInsets f = frame_at(s.dpi);
    const Rect min = min_track_size(s.work, s.dpi);
    if (min.width < to_physical(kMinTrackWidth, s.dpi) || min.height < to_physical(kMinTrackHeight, s.dpi)) {
      // Where the minimum is the work area, the smallest window shows every control.
      const Rect smallest = fit_into(Rect{s.work.x, s.work.y, min.width, min.height}, s.work);
      expect_every_control_inside(client_of(smallest, f), s.work, layout_floor_for(s.work, f, s.dpi), s.dpi,
                                  std::string(s.name) + " at its minimum");
    }
  }
}

TEST(ScreenFit, TheLayoutFloorIsTheLayoutsMinimumWhereTheWorkAreaHasRoom) {
  struct Case {
    Rect work;
    int dpi;
    Rect expected;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, 96, {0, 0, 810, 630}},
      {{0, 0, 1600, 1000}, 96, {0, 0, 810, 630}},
      {{0, 0, 1920, 1040}, 144, {0, 0, 810, 630}},
      // 1342×650 of client area at 144 DPI: 895×433 logical.
      {{0, 0, 1366, 708}, 144, {0, 0, 810, 433}},
      {{0, 0, 1920, 984}, 192, {0, 0, 810, 453}},
      {{0, 0, 1024, 560}, 96, {0, 0, 810, 521}},
      {{0, 0, 800, 560}, 96, {0, 0, 784, 521}},
      {{-1366, -200, 1366, 708}, 144, {0, 0, 810, 433}},
      // 1280×720 at 200 %: narrower and lower than the layout can go; the
      // layout keeps its fitting minimum and the window clips.
      {{0, 0, 1280, 640}, 192, {0, 0, kFitMinWidth, kFitMinHeight}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_floor_for(c.work, frame_at(c.dpi), c.dpi), c.expected) << show(c.work) << " at " << c.dpi;
  }
}

TEST(ScreenFit, FitIntoMovesThenShrinks) {
  const Rect work{100, -50, 800, 600};
  EXPECT_EQ(fit_into({150, 0, 400, 300}, work), (Rect{150, 0, 400, 300}));     // inside: unchanged
  EXPECT_EQ(fit_into({-300, -400, 400, 300}, work), (Rect{100, -50, 400, 300}));  // above left
  EXPECT_EQ(fit_into({800, 400, 400, 300}, work), (Rect{500, 250, 400, 300}));    // below right
  EXPECT_EQ(fit_into({0, 0, 2000, 1000}, work), work);                             // too large
}

// Below its minimum the layout gives up the lists' room first: the buttons
// keep their sizes, the value box keeps its height until the variable list
// is down to a header and a row, and nothing overlaps or leaves the client.
TEST(LayoutBelowItsMinimum, GivesUpTheListsFirstAndKeepsEveryControlInside) {
  const Layout at_min = compute_layout(kLayoutMinWidth, kLayoutMinHeight);
  for (int w : {kFitMinWidth, 641, 686, 700, 760, 809, 810}) {
    for (int h : {kFitMinHeight, 429, 433, 453, 480, 521, 600, 629, 630}) {
      const Layout l = compute_layout(w, h, w, h);
      for (int i = 0; i < kControlCount; ++i) {
        const Rect& a = l.rects[i];
        EXPECT_GT(a.width, 0) << i;
        EXPECT_GT(a.height, 0) << i;
        EXPECT_GE(a.x, 16) << i;
        EXPECT_LE(a.x + a.width, w - 17) << "control " << i << " at " << w << "×" << h;
        EXPECT_LE(a.y + a.height, h - 6) << "control " << i << " at " << w << "×" << h;
        for (int j = i + 1; j < kControlCount; ++j) {
          const Rect& b = l.rects[j];
          const bool overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
          EXPECT_FALSE(overlap) << "controls " << i << " and " << j << " at " << w << "×" << h;
        }
        // Buttons keep the size they have at the minimum.
        if (a.height == 27 || a.height == 28 || a.height == 30 || a.height == 31 || a.height == 33) {
          EXPECT_EQ(a.height, at_min.rects[i].height) << i;
        }
      }
      EXPECT_LE(l.var_columns[0] + l.var_columns[1] + l.var_columns[2], l[C::var_list].width) << w << "×" << h;
      EXPECT_LE(l.scan_columns[0] + l.scan_columns[1], l[C::scan_list].width) << w << "×" << h;
      // The status line: its full height, at the bottom.
      EXPECT_EQ(l[C::status_label], (Rect{17, h - 28, w - 40, 22})) << w << "×" << h;
      EXPECT_EQ(l[C::apply_button].width, 91);
      if (h >= 190 + 40 + 178 + 81) {
        EXPECT_EQ(l[C::value_box].height, 81) << "the list gives up its room first, at " << h;
      }
      if (w >= 686) {
        EXPECT_EQ(l[C::scan_list].width, 260) << "the variable pane gives up its room first, at " << w;
      }
    }
  }
  // From 630 down to 489 only the variable list loses height, one for one.
  EXPECT_EQ(compute_layout(810, 600, 810, 600)[C::var_list].height, at_min[C::var_list].height - 30);
  EXPECT_EQ(compute_layout(810, 600, 810, 600)[C::scan_list].height, at_min[C::scan_list].height - 30);
  EXPECT_EQ(compute_layout(810, 489, 810, 489)[C::var_list].height, 40);
  EXPECT_EQ(compute_layout(810, 469, 810, 469)[C::value_box].height, 61);
  EXPECT_EQ(compute_layout(810, 469, 810, 469)[C::var_list].height, 40);
  // From 810 down to 686 the variable pane loses width; then the scan pane.
  EXPECT_EQ(compute_layout(700, 630, 700, 630)[C::var_list].width, at_min[C::var_list].width - 110);
  EXPECT_EQ(compute_layout(700, 630, 700, 630)[C::scan_list].width, 260);
  EXPECT_EQ(compute_layout(660, 630, 660, 630)[C::scan_list].width, 234);
  EXPECT_EQ(compute_layout(660, 630, 660, 630)[C::var_list].width, compute_layout(686, 630, 686, 630)[C::var_list].width);
}

TEST(LayoutBelowItsMinimum, StopsAtTheFloorAndAtTheFittingMinimum) {
  // A floor at the layout's minimum or above it: exactly the layout as before.
  for (auto [w, h] : {std::pair{1216, 800}, std::pair{810, 630}, std::pair{700, 500}, std::pair{1500, 1000}}) {
    EXPECT_EQ(compute_layout(w, h, 810, 630).rects, compute_layout(w, h).rects) << w << "×" << h;
    EXPECT_EQ(compute_layout(w, h, 2000, 2000).rects, compute_layout(w, h).rects) << w << "×" << h;
  }
  // Smaller than its floor the layout keeps the floor's layout.
  EXPECT_EQ(compute_layout(500, 400, 700, 500).rects, compute_layout(700, 500, 700, 500).rects);
  // No floor goes below the fitting minimum.
  EXPECT_EQ(compute_layout(300, 200, 0, 0).rects, compute_layout(kFitMinWidth, kFitMinHeight, 0, 0).rects);
  EXPECT_EQ(compute_layout(300, 200, 0, 0)[C::value_box].height, 20);
}

// A view on a small screen: its floor below the layout's minimum.
class SmallScreenView : public testing::FakeView {
 public:
  Rect floor{0, 0, kLayoutMinWidth, kLayoutMinHeight};
  [[nodiscard]] Rect layout_floor() const override { return floor; }
};

TEST(LayoutBelowItsMinimum, ApplyLayoutShrinksDownToTheViewsFloor) {
  // 1366×768 at 144 DPI: a client area of 895×433 logical pixels.
  SmallScreenView view;
  view.client = Rect{0, 0, 895, 433};
  view.floor = layout_floor_for({0, 0, 1366, 708}, frame_at(144), 144);
  apply_layout(view);
  const Layout expected = compute_layout(895, 433, 810, 433);
  ASSERT_EQ(view.placements.size(), static_cast<std::size_t>(kControlCount));
  for (int i = 0; i < kControlCount; ++i) EXPECT_EQ(view.placements[static_cast<ControlId>(i)], expected.rects[i]) << i;
  EXPECT_EQ(view.placements[C::status_label], (Rect{17, 405, 855, 22}));
  // A view that says nothing of its screen keeps the layout's own minimum,
  // as before: the status line below a client area that low.
  testing::FakeView plain;
  plain.client = Rect{0, 0, 895, 433};
  apply_layout(plain);
  EXPECT_EQ(plain.placements[C::status_label], (Rect{17, 602, 855, 22}));
}

}  // namespace
}  // namespace tb::window
