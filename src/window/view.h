// The narrow interface between the window's logic and its controls.
//
// The editor state, the dispatcher, the variable browser and (later) the detail
// panel and the scan pane only ever talk to a View.  The Win32 implementation
// wraps the real HWNDs; the unit tests use an in-memory fake that records the
// state of every control.  Texts are UTF-8; paths are native.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tb::window {

// Every control of the main window, in creation order.
enum class ControlId : std::uint8_t {
  title_label,
  info_label,
  status_label,
  open_button,
  export_button,
  undo_button,
  scan_title_label,
  scan_hint_label,
  scan_common_button,
  scan_folder_button,
  scan_filter_box,
  scan_dir_box,
  edit_selected_button,
  open_folder_button,
  scan_prev_button,
  scan_next_button,
  scan_page_label,
  vars_title_label,
  list_mode_button,
  dir_mode_button,
  add_button,
  search_box,
  dir_label,
  root_button,
  up_button,
  prev_button,
  next_button,
  page_box,
  jump_button,
  page_label,
  detail_title_label,
  path_box,
  apply_button,
  delete_button,
  enter_button,
  cancel_add_button,
  value_box,
  type_box,
  page_size_box,
  scan_list,
  var_list,
  main_window,  // the top-level window itself (events only)
  scan_notice,  // the scan worker's cross-thread notice (events only)
  disk_notice,  // the disk check's cross-thread notice (events only)
  // The comparison window, its filter box and its list (events only: the
  // window is drawn through its own view, comparison.h).
  compare_window,
  compare_filter,
  compare_list,
  // The find window and its controls (events only: value_find.h).
  find_window,
  find_value,
  find_mode,
  find_button,
  find_narrow,
  find_list,
};
inline constexpr int kControlCount = static_cast<int>(ControlId::var_list) + 1;

// A rectangle in logical pixels (96 DPI).
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class FileDialogKind : std::uint8_t { OpenFile, SaveFile, PickFolder };
struct DialogCancelled {};
struct DialogFailed {
  std::string description;
};
using FileDialogResult = std::variant<DialogCancelled, std::filesystem::path, DialogFailed>;

// A point on the screen, in physical pixels.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// One item of a context menu, or a separator line.  "&X" in a text makes X
// the item's access key.  An item with children opens them as a submenu.
struct MenuEntry {
  std::string text;
  bool enabled = false;
  bool separator = false;
  bool checked = false;
  std::vector<MenuEntry> children;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// Where a context menu opens: at the mouse, else at a row of the list, else
// at the list's top left corner.
struct MenuPlace {
  std::optional<ScreenPoint> point;
  std::optional<int> item;
  friend bool operator==(const MenuPlace&, const MenuPlace&) = default;
};

// Window events as the dispatcher sees them.
enum class EventType : std::uint8_t {
  Clicked,        // BN_CLICKED
  TextChanged,    // EN_CHANGE
  SelChange,      // CBN_SELCHANGE
  ItemChanged,    // LVN_ITEMCHANGED (item, selected)
  ItemActivate,   // LVN_ITEMACTIVATE
  ColumnClick,    // LVN_COLUMNCLICK (column)
  EnterKey,       // WM_KEYDOWN with VK_RETURN
  Size,           // WM_SIZE (minimized)
  GetMinMaxInfo,  // WM_GETMINMAXINFO
  DropFiles,      // WM_DROPFILES (paths)
  Close,          // WM_CLOSE
  Notice,         // a worker's cross-thread notice (scan_notice, disk_notice)
  Activated,      // WM_ACTIVATEAPP: the program became the active one again
  TextLimited,    // EN_MAXTEXT: an edit box refused text beyond its limit
  Shortcut,       // a key of the shortcut table (item: its row; control: the focused control)
  ContextMenu,    // WM_CONTEXTMENU of a list view (item: the row under the mouse; point: none from the keyboard)
  RowTip,         // the tip of row `item` of var_list is wanted (tip receives it)
  ToolKey,        // a key of a tool window's table (item: its ToolKeyAction, keys.h)
};

struct Event {
  ControlId control = ControlId::main_window;
  EventType type = EventType::Clicked;
  int item = -1;               // ItemChanged / ItemActivate: the list view item
  bool selected = false;       // ItemChanged: the new state includes LVIS_SELECTED
  int column = -1;             // ColumnClick
  bool minimized = false;      // Size: SIZE_MINIMIZED
  std::vector<std::filesystem::path> paths;  // DropFiles
  std::optional<ScreenPoint> point;          // ContextMenu: where the mouse was
  std::string* tip = nullptr;                // RowTip: receives the text; left empty for no tip
};

class View {
 public:
  virtual ~View() = default;

  // Texts of labels, buttons and edit boxes.
  [[nodiscard]] virtual std::string text(ControlId id) const = 0;
  virtual void set_text(ControlId id, std::string_view text) = 0;

  virtual void set_enabled(ControlId id, bool enabled) = 0;
  [[nodiscard]] virtual bool enabled(ControlId id) const = 0;
  virtual void set_visible(ControlId id, bool visible) = 0;
  // A view that hides nothing has every control shown.
  [[nodiscard]] virtual bool visible(ControlId) const { return true; }
  virtual void set_read_only(ControlId id, bool read_only) = 0;

  // List views (var_list, scan_list).
  virtual void list_clear(ControlId id) = 0;
  // Appends one item with its column texts; `selected` sets LVIS_SELECTED.
  virtual void list_append(ControlId id, std::span<const std::string> cells, bool selected) = 0;
  virtual void list_set_column_title(ControlId id, int column, std::string_view title) = 0;
  virtual void list_set_column_width(ControlId id, int column, int width) = 0;

  // Drop-down list combo boxes (type_box, page_size_box).
  virtual void combo_set_items(ControlId id, std::span<const std::string> items) = 0;
  [[nodiscard]] virtual std::optional<std::size_t> combo_selection(ControlId id) const = 0;
  virtual void combo_select(ControlId id, std::optional<std::size_t> index) = 0;

  // Layout: the client size in logical pixels and the placement of a control.
  [[nodiscard]] virtual Rect client_size() const = 0;  // x = y = 0
  virtual void move_control(ControlId id, Rect logical) = 0;
  // The smallest client size (logical) the layout keeps before it clips:
  // width and height; lower than the layout's own minimum only where the
  // screen's work area has no room for that.
  [[nodiscard]] virtual Rect layout_floor() const;

  // Platform services.
  // A Yes/No box with the question icon owned by the main window; true for Yes.
  virtual bool ask_yes_no(std::string_view caption, std::string_view text) = 0;
  virtual FileDialogResult show_file_dialog(FileDialogKind kind, std::string_view title) = 0;
  // Ends the message loop (PostMessageW(nullptr, WM_QUIT)).
  virtual void quit() = 0;

  // A function that raises the Notice event of `notice` (scan_notice or
  // disk_notice) on the window thread; it may be called from any thread, any
  // number of times, even after the window is gone (it then does nothing).
  // The Win32 view sends a notify message to the main window; a view without
  // a message loop returns a function that does nothing, and its tests
  // deliver the Notice event to the dispatcher directly.
  [[nodiscard]] virtual std::function<void()> notice_sender(ControlId /*notice*/) const {
    return [] {};
  }

  // Detail panel.
  // Gives the keyboard focus to a control.
  virtual void set_focus(ControlId id) = 0;
  // Makes the main window the active one, the keyboard where it was in it
  // (F6 from a tool window).  A view without windows has nothing to raise.
  virtual void bring_to_front() {}

  // ---- Keys, menus and the clipboard ----
  // A view without edit boxes, lists, menus or a clipboard (a layout
  // recorder) has nothing to select, undo, show or copy.
  // Selects the whole text of an edit box.
  virtual void select_all(ControlId) {}
  // The edit box's own undo of what was typed into it (EM_UNDO), when it
  // has something to undo (EM_CANUNDO); false when it has not.
  virtual bool undo_typing(ControlId) { return false; }
  // Makes item the selected and focused row of a list view, as a click does.
  virtual void list_select(ControlId, int) {}
  // Scrolls a list view so that item is in view (LVM_ENSUREVISIBLE).
  virtual void list_show_item(ControlId, int) {}
  // Shows a context menu for a list and waits for the user: the number of
  // the chosen entry, or none when the menu was dismissed.  Entries are
  // numbered in order from 0, each entry before its children.
  virtual std::optional<std::size_t> show_menu(ControlId, const MenuPlace&, std::span<const MenuEntry>) {
    return std::nullopt;
  }
  // Puts text on the clipboard as Unicode text (CF_UNICODETEXT), replacing
  // what was there; the failure's description when it could not.  The text
  // holds no U+0000: a reader of the clipboard would stop there.
  virtual std::optional<std::string> copy_to_clipboard(std::string_view) {
    return std::string("此环境没有剪贴板");
  }

  // ---- Scan pane ----
  // The first selected item of a list view (LVM_GETNEXTITEMINDEX with
  // LVNI_SELECTED); none when no item is selected.  A view without lists
  // has none.
  [[nodiscard]] virtual std::optional<int> first_selected_item(ControlId) const { return std::nullopt; }
  // Starts program with this whole command line, inheriting the environment
  // and the current directory; neither waits for it nor keeps its handles.
  // The failure's description, or none when it started.  A view without a
  // platform starts nothing.
  virtual std::optional<std::string> start_process(const std::filesystem::path&,
                                                   const std::filesystem::path::string_type&) {
    return std::string("此环境不能启动程序");
  }
};

}  // namespace tb::window
