// Placement of every control of the main window for a given client size.
//
// Everything here is in logical pixels (96 DPI); the Win32 view converts to
// physical pixels at the boundary with `to_physical`.  Portable, so the whole
// table is tested natively.
#pragma once

#include <array>

#include "window/view.h"

namespace tb::window {

// Below these logical sizes the layout stops shrinking and the window clips.
inline constexpr int kLayoutMinWidth = 810;
inline constexpr int kLayoutMinHeight = 630;
// Where a screen's work area has no room for that size, the layout goes on
// shrinking down to this size: the lists give up their room first, then the
// value box; every button keeps its size.
inline constexpr int kFitMinWidth = 640;
inline constexpr int kFitMinHeight = 428;
// Smallest outer window size the frame can be dragged to (logical pixels).
inline constexpr int kMinTrackWidth = 850;
inline constexpr int kMinTrackHeight = 660;
// Client size of the window as created (logical pixels).
inline constexpr int kInitialClientWidth = 1216;
inline constexpr int kInitialClientHeight = 800;

// Logical to physical pixels: (v × dpi + 48) / 96, rounded down.
[[nodiscard]] constexpr int to_physical(int v, int dpi) {
  return static_cast<int>((static_cast<long long>(v) * dpi + 48) / 96);
}

// Physical to logical pixels: (v × 96 + dpi / 2) / dpi, rounded down.
[[nodiscard]] constexpr int to_logical(int v, int dpi) {
  if (dpi <= 0) return v;
  return static_cast<int>((static_cast<long long>(v) * 96 + dpi / 2) / dpi);
}

struct Layout {
  // Indexed by ControlId, for the kControlCount controls.
  std::array<Rect, kControlCount> rects{};
  // Widths of the columns "文件名", "所在目录".
  std::array<int, 2> scan_columns{};
  // Widths of the columns "字段路径", "类型", "当前值".
  std::array<int, 3> var_columns{};

  [[nodiscard]] const Rect& operator[](ControlId id) const {
    return rects[static_cast<int>(id)];
  }
};

// The layout for a client area of `width` × `height` logical pixels.
[[nodiscard]] Layout compute_layout(int width, int height);
// The same, shrinking down to `floor_width` × `floor_height` before it clips
// (each clamped to kFitMin… – kLayoutMin…).  At the layout's own minimum or
// above it is exactly compute_layout(width, height).
[[nodiscard]] Layout compute_layout(int width, int height, int floor_width, int floor_height);

// Moves every control to its place for the view's current client size (down
// to the view's layout floor) and sets the column widths of both list views.
void apply_layout(View& view);

// Where a window of `width` × `height` that works beside the main window
// goes (screen pixels): next to the main window, on the side of the work
// area with more room, when that room is at least `min_width` wide, so the
// field it shows in the main window stays in sight; otherwise centred on the
// main window.  Always within the work area, shrunk to fit it.
[[nodiscard]] Rect place_beside(Rect main, Rect work, int width, int height, int min_width);

}  // namespace tb::window
