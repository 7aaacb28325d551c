// Where the main window goes on its monitor and how far it may shrink there:
// the arithmetic behind its first placement, WM_GETMINMAXINFO and a change of
// DPI.  Rectangles are in screen pixels (physical) unless said otherwise;
// portable, so every screen is tested natively.
#pragma once

#include "window/view.h"

namespace tb::window {

// What the window's frame (border and caption) adds around the client area
// on each side, in physical pixels.
struct FrameInsets {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// `window` moved (and shrunk where it is larger) so that it lies within `work`.
[[nodiscard]] Rect fit_into(Rect window, Rect work);

// The smallest outer size the frame can be dragged to (width and height):
// kMinTrackWidth × kMinTrackHeight at this DPI, no larger than the work area.
[[nodiscard]] Rect min_track_size(Rect work, int dpi);

// The floor of the layout (logical width and height): the layout's minimum,
// lowered to the client area that a window the size of the work area has
// where that is smaller.
[[nodiscard]] Rect layout_floor_for(Rect work, FrameInsets frame, int dpi);

// The window as first shown: the initial client size at this DPI, centred on
// the monitor by its client size, and kept within the work area (shrunk to
// it where the screen is too small).
[[nodiscard]] Rect initial_window_rect(Rect monitor, Rect work, FrameInsets frame, int dpi);

// Where the system puts a maximised window (the position relative to the
// monitor's origin, and the size): the work area with the sizing border
// beyond its edges, so the caption and the whole client area are inside it.
// The suggested rectangle of a DPI change for a maximised window.
[[nodiscard]] Rect maximized_rect(Rect monitor, Rect work, FrameInsets frame);

}  // namespace tb::window
