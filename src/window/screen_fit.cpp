#include "window/screen_fit.h"

#include <algorithm>

#include "window/layout.h"

namespace tb::window {

Rect fit_into(Rect window, Rect work) {
  window.width = std::clamp(window.width, 0, std::max(work.width, 0));
  window.height = std::clamp(window.height, 0, std::max(work.height, 0));
  window.x = std::clamp(window.x, work.x, work.x + std::max(work.width, 0) - window.width);
  window.y = std::clamp(window.y, work.y, work.y + std::max(work.height, 0) - window.height);
  return window;
}

Rect min_track_size(Rect work, int dpi) {
  return Rect{0, 0, std::min(to_physical(kMinTrackWidth, dpi), std::max(work.width, 0)),
              std::min(to_physical(kMinTrackHeight, dpi), std::max(work.height, 0))};
}

Rect layout_floor_for(Rect work, FrameInsets frame, int dpi) {
  const int client_width = to_logical(work.width - frame.left - frame.right, dpi);
  const int client_height = to_logical(work.height - frame.top - frame.bottom, dpi);
  return Rect{0, 0, std::clamp(client_width, kFitMinWidth, kLayoutMinWidth),
              std::clamp(client_height, kFitMinHeight, kLayoutMinHeight)};
}

Rect initial_window_rect(Rect monitor, Rect work, FrameInsets frame, int dpi) {
  const int frame_width = frame.left + frame.right;
  const int frame_height = frame.top + frame.bottom;
  const int width = std::min(to_physical(kInitialClientWidth, dpi) + frame_width, work.width);
  const int height = std::min(to_physical(kInitialClientHeight, dpi) + frame_height, work.height);
  // Centred by the client size: the window's corner goes where the client
  // area's would for a centred client area.
  const Rect centred{monitor.x + (monitor.width - (width - frame_width)) / 2,
                     monitor.y + (monitor.height - (height - frame_height)) / 2, width, height};
  return fit_into(centred, work);
}

Rect maximized_rect(Rect monitor, Rect work, FrameInsets frame) {
  // The sizing border is as thick at the top as at the bottom; the caption
  // is the rest of the top inset.
  const int border = frame.bottom;
  return Rect{work.x - monitor.x - frame.left, work.y - monitor.y - border, work.width + frame.left + frame.right,
              work.height + 2 * border};
}

}  // namespace tb::window
