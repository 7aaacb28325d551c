#include "window/layout.h"

#include <algorithm>

namespace tb::window {

namespace {

// Below the layout's minimum width: what the right-hand column needs from
// the scan pane's right edge on (its rows of buttons), and the narrowest
// scan pane.
constexpr int kRightColumnMin = 426;
constexpr int kScanPaneMin = kFitMinWidth - kRightColumnMin;
// Below the layout's minimum height: the lowest variable list (a header
// and a row); at kFitMinHeight the value box is 20 high.
constexpr int kVarListMin = 40;

}  // namespace

Rect View::layout_floor() const { return Rect{0, 0, kLayoutMinWidth, kLayoutMinHeight}; }

Layout compute_layout(int width, int height) { return compute_layout(width, height, kLayoutMinWidth, kLayoutMinHeight); }

Layout compute_layout(int width, int height, int floor_width, int floor_height) {
  const int W = std::max(width, std::clamp(floor_width, kFitMinWidth, kLayoutMinWidth));
  const int H = std::max(height, std::clamp(floor_height, kFitMinHeight, kLayoutMinHeight));
  // Scan pane width: 29 % of the window, kept between 260 and 375.  Below
  // the minimum width the variable pane gives up its room first, then the
  // scan pane.
  int L = std::min(std::max(29 * W / 100, 260), 375);
  if (W < kLayoutMinWidth) L = std::max(std::min(L, W - kRightColumnMin), kScanPaneMin);
  // Two buttons share a row of the scan pane with a 6 pixel gap.
  const int n = (L - 6) / 2;
  // Left edge and width of the right-hand column (variables above details).
  const int X = L + 35;
  const int R = W - X;
  const int B = std::max(R - 17, 1);
  // Bottom edge of the variable list.  Below the minimum height the list
  // gives up its room first (the value box keeps its height at the minimum),
  // then the value box.
  int E = std::max(59 * H / 100, 360);
  if (H < kLayoutMinHeight) E = std::max(H - 259, 190 + kVarListMin);

  Layout out;
  auto put = [&out](ControlId id, int x, int y, int w, int h) {
    out.rects[static_cast<int>(id)] = Rect{x, y, w, h};
  };
  using C = ControlId;

  // Header.
  put(C::title_label, 16, 13, std::min(290, W - 382), 37);
  put(C::open_button, W - 360, 15, 107, 33);
  put(C::export_button, W - 247, 15, 115, 33);
  put(C::undo_button, W - 126, 15, 106, 33);
  put(C::info_label, 17, 55, std::max(W - 44, 1), 23);
  put(C::status_label, 17, H - 28, std::max(W - 40, 1), 22);

  // Scan pane.
  put(C::scan_title_label, 17, 90, L, 23);
  put(C::scan_hint_label, 17, 116, L, 21);
  put(C::scan_common_button, 17, 144, n, 30);
  put(C::scan_folder_button, n + 23, 144, n, 30);
  put(C::scan_filter_box, 17, 182, L, 28);
  put(C::scan_list, 17, 218, L, std::max(H - 375, 1));
  put(C::scan_dir_box, 17, H - 150, L, 27);
  put(C::edit_selected_button, 17, H - 117, n, 28);
  put(C::open_folder_button, n + 23, H - 117, n, 28);
  put(C::scan_prev_button, 17, H - 79, 62, 28);
  put(C::scan_page_label, 85, H - 79, L - 136, 28);
  put(C::scan_next_button, L - 45, H - 79, 62, 28);

  // Variable pane.
  put(C::vars_title_label, X, 90, 88, 26);
  put(C::list_mode_button, L + 125, 85, 78, 31);
  put(C::dir_mode_button, L + 209, 85, 78, 31);
  put(C::add_button, L + 293, 85, 94, 31);
  put(C::search_box, X, 124, B, 28);
  put(C::root_button, X, 157, 62, 27);
  put(C::up_button, L + 103, 157, 62, 27);
  put(C::dir_label, L + 171, 157, std::max(R - 153, 1), 27);
  put(C::var_list, X, 190, B, E - 190);
  put(C::prev_button, X, E + 8, 62, 27);
  put(C::page_box, L + 103, E + 8, 46, 27);
  put(C::jump_button, L + 155, E + 8, 48, 27);
  put(C::next_button, L + 209, E + 8, 62, 27);
  put(C::page_size_box, L + 277, E + 8, 90, 27);
  put(C::page_label, L + 373, E + 8, std::max(R - 355, 1), 27);

  // Detail panel.
  put(C::detail_title_label, X, E + 45, B, 22);
  put(C::path_box, X, E + 71, std::max(R - 154, 1), 27);
  put(C::type_box, W - 148, E + 71, 131, 27);
  put(C::value_box, X, E + 105, B, std::max(H - E - 178, 1));
  put(C::apply_button, X, H - 64, 91, 27);
  put(C::delete_button, L + 132, H - 64, 89, 27);
  put(C::enter_button, L + 227, H - 64, 89, 27);
  put(C::cancel_add_button, L + 322, H - 64, 87, 27);

  out.scan_columns = {40 * L / 100, 60 * L / 100 - 20};
  const int c = 49 * (R - 17) / 100;
  out.var_columns = {c, 95, R - c - 130};
  return out;
}

void apply_layout(View& view) {
  const Rect client = view.client_size();
  const Rect floor = view.layout_floor();
  const Layout layout = compute_layout(client.width, client.height, floor.width, floor.height);
  for (int i = 0; i < kControlCount; ++i) {
    view.move_control(static_cast<ControlId>(i), layout.rects[i]);
  }
  for (int i = 0; i < 2; ++i) view.list_set_column_width(ControlId::scan_list, i, layout.scan_columns[i]);
  for (int i = 0; i < 3; ++i) view.list_set_column_width(ControlId::var_list, i, layout.var_columns[i]);
}

Rect place_beside(Rect main, Rect work, int width, int height, int min_width) {
  width = std::min(width, work.width);
  height = std::min(height, work.height);
  const int room_right = work.x + work.width - (main.x + main.width);
  const int room_left = main.x - work.x;
  Rect placed{main.x + (main.width - width) / 2, main.y + (main.height - height) / 2, width, height};
  // With 604 pixels free on the right and 100 on the left, a width of 700 and a minimum of 400
  // give a window 604 wide at the main window's right edge. Equal room goes to the right.
  if (std::max(room_right, room_left) >= min_width) {
    placed.width = std::min(width, std::max(room_right, room_left));
    placed.x = room_right >= room_left ? main.x + main.width : main.x - placed.width;
    placed.y = main.y;
  }
  // std::clamp needs its lower bound not above its upper one, which the shrinking to the work area
  // at the top guarantees.
  placed.x = std::clamp(placed.x, work.x, work.x + work.width - placed.width);
  placed.y = std::clamp(placed.y, work.y, work.y + work.height - placed.height);
  return placed;
}

}  // namespace tb::window
