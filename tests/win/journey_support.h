// Helpers of the journey tests: a save built byte by byte, temporary folders
// on the Wine drive, reading the list view, user input as the controls see
// it, dropped files, and answering modal windows from another thread.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sol/document.h"
#include "support/sol_bytes.h"
#include "window/view.h"
#include "win_fixture.h"
#include "window/dispatcher.h"
#include "window/editor_state.h"

namespace tb::win32::testing::journey {

// ---------------------------------------------------------------------------
// A small AMF3 save, written with the one writer of test saves
// (support/sol_bytes.h).  The put_ helpers append its output to a body held
// as bytes, for the tests' own lambdas.

inline void append(sol::Bytes& out, const test::ByteWriter& written) {
  out.insert(out.end(), written.bytes().begin(), written.bytes().end());
}

inline void put_u29(sol::Bytes& out, std::uint32_t v) { append(out, test::ByteWriter().u29(v)); }

// An inline string: its byte length shifted left with the low bit set.
inline void put_text(sol::Bytes& out, std::string_view text) { append(out, test::ByteWriter().str3(text)); }

inline void put_integer(sol::Bytes& out, std::uint32_t v) { append(out, test::ByteWriter().amf3_int(v)); }

// An anonymous dynamic object (inline traits 0x0B, empty class name) with the
// given members, closed by the empty name.
inline void put_object(sol::Bytes& out, const std::function<void(sol::Bytes&)>& members) {
  append(out, test::ByteWriter().amf3_object());
  members(out);
  append(out, test::ByteWriter().amf3_object_end());
}

// A top-level variable: its name, its value, and the zero byte that ends
// every top-level variable.
inline void put_variable(sol::Bytes& body, std::string_view name, const std::function<void(sol::Bytes&)>& value) {
  put_text(body, name);
  value(body);
  append(body, test::ByteWriter().end_variable());
}

// A whole AMF3 save: header, root name, version 3 and the body.
inline sol::Bytes amf3_file(std::string_view root, const sol::Bytes& body) { return test::sol_file(3, body, root); }

// The save the journeys browse, AMF3 with the root name "journey":
//
//   Item2 = "abc", item10 = 10, item9 = 2.5, flag = true, nothing = null,
//   list = [0, 1, …, 27, {x: 1}, 29], hero = {name: "勇者", level: 3},
//   again = a reference to the object list[28]
//
// 41 nodes.  The names sort naturally as again, flag, hero, Item2, item9,
// item10, list, nothing; the values, one of each key kind, as again (#1),
// hero (2 members), item9, item10, list (30 elements), flag, Item2, nothing.
// item10 can be given another value to make an edited copy.
inline sol::Bytes journey_save(std::uint32_t item10 = 10) {
  test::ByteWriter w(sol::AmfVersion::Amf3);
  w.name("Item2").amf3_string("abc").end_variable();
  w.name("item10").amf3_int(item10).end_variable();
  w.name("item9").amf3_double(2.5).end_variable();
  w.name("flag").amf3_bool(true).end_variable();
  w.name("nothing").amf3_null().end_variable();
  // Object table: list is entry 0, list[28] entry 1, hero entry 2.
  w.name("list").amf3_array(30);
  for (std::uint32_t i = 0; i < 30; ++i) {
    if (i == 28) {
      w.amf3_object().name("x").amf3_int(1).amf3_object_end();
    } else {
      w.amf3_int(i);
    }
  }
  w.end_variable();
  w.name("hero").amf3_object().name("name").amf3_string("勇者").name("level").amf3_int(3).amf3_object_end();
  w.end_variable();
  w.name("again").amf3_object_reference(1).end_variable();  // object table entry 1
  return w.file("journey");
}

// A fresh editor bound to the window as the program binds it, with the
// page size back at 25 (it lives in its control, not in the editor).
inline std::unique_ptr<window::Editor> bind_editor(MainWindow& main_window, window::View* view = nullptr) {
  SendMessageW(main_window.control(window::ControlId::page_size_box), CB_SETCURSEL, 1, 0);
  auto editor = std::make_unique<window::Editor>(view != nullptr ? *view : main_window.view());
  main_window.set_handler([bound = editor.get()](const window::Event& e) { window::dispatch(*bound, e); });
  return editor;
}

// ---------------------------------------------------------------------------
// Files.

inline sol::Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return sol::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const sol::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own in the Wine user's temporary folder, named with the
// process id so that test runs side by side do not meet; removed with its
// content at the end.
class TempFolder {
 public:
  explicit TempFolder(std::wstring_view name) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::filesystem::path(temp) / (std::wstring(name) + L" " + std::to_wstring(GetCurrentProcessId()));
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(std::wstring_view name, const sol::Bytes& bytes) const {
    const std::filesystem::path file = path_ / name;
    write_bytes(file, bytes);
    return file;
  }

  // The names of everything in the folder, sorted.
  [[nodiscard]] std::vector<std::wstring> names() const {
    std::vector<std::wstring> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

// ---------------------------------------------------------------------------
// The list view, read in this process.

inline std::wstring item_text(HWND list, int item, int column) {
  wchar_t text[512] = {};
  LVITEMW request{};
  request.iSubItem = column;
  request.pszText = text;
  request.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&request));
  return text;
}

// One column of every item, top to bottom.
inline std::vector<std::wstring> column_cells(HWND list, int column) {
  std::vector<std::wstring> cells;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) cells.push_back(item_text(list, i, column));
  return cells;
}

inline std::wstring column_title(HWND list, int column) {
  wchar_t title[128] = {};
  LVCOLUMNW request{};
  request.mask = LVCF_TEXT;
  request.pszText = title;
  request.cchTextMax = 128;
  SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&request));
  return title;
}

inline int selected_item(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// "first" … "last" in decimal, counting down when last < first.
inline std::vector<std::wstring> numbers(int first, int last) {
  std::vector<std::wstring> out;
  const int step = last < first ? -1 : 1;
  for (int i = first;; i += step) {
    out.push_back(std::to_wstring(i));
    if (i == last) break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// User input as the controls receive it.

// Handles what waits, then what arrives within the next moments: input
// from SendInput and timers reach the queue a little later.
inline void settle(int ms = 150) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  do {
    pump();
    Sleep(10);
  } while (static_cast<int>(end - GetTickCount()) > 0);
  pump();
}

// Presses a key with modifiers held, as the keyboard sends it.
inline void chord(std::initializer_list<WORD> held, WORD key) {
  std::vector<INPUT> input;
  const auto add = [&input](WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    input.push_back(i);
  };
  for (WORD m : held) add(m, false);
  add(key, false);
  add(key, true);
  for (auto it = std::rbegin(held); it != std::rend(held); ++it) add(*it, true);
  SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
  settle();
}

// A click on a column header: button down and up over the header item.  The
// header reports HDN_ITEMCLICK to the list view, which tells its parent with
// LVN_COLUMNCLICK.
inline void click_header(HWND list, int column) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  RECT item{};
  SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
  pump();
}

// A double click on a row, as the mouse sends it: the first press selects
// the row (LVN_ITEMCHANGED), the second one activates it (LVN_ITEMACTIVATE).
inline void double_click_row(HWND list, int item) {
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
  RECT row{};
  row.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
  const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  pump();
}

// Replaces the text of an edit box by typing it, then presses Enter, all
// through the program's message loop with its dialog keys.
inline void type_and_enter(HWND edit, std::wstring_view text) {
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
  pump();
}

// A drop of these files as the shell hands it over: DROPFILES with wide
// names, each ending in NUL, and one more NUL after the last.
inline HGLOBAL make_drop(const std::vector<std::filesystem::path>& paths) {
  std::size_t chars = 1;
  for (const auto& p : paths) chars += p.native().size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
  for (const auto& p : paths) {
    std::memcpy(out, p.c_str(), (p.native().size() + 1) * sizeof(wchar_t));
    out += p.native().size() + 1;
  }
  *out = L'\0';
  GlobalUnlock(memory);
  return memory;
}

// ---------------------------------------------------------------------------
// The real view with every call passed on, for tests that stand in for one
// platform service (a process start, a file dialog) and keep the rest real.

class ForwardingView : public window::View {
 public:
  explicit ForwardingView(window::View& real) : real_(real) {}

  std::string text(window::ControlId id) const override { return real_.text(id); }
  void set_text(window::ControlId id, std::string_view t) override { real_.set_text(id, t); }
  void set_enabled(window::ControlId id, bool e) override { real_.set_enabled(id, e); }
  bool enabled(window::ControlId id) const override { return real_.enabled(id); }
  void set_visible(window::ControlId id, bool v) override { real_.set_visible(id, v); }
  void set_read_only(window::ControlId id, bool r) override { real_.set_read_only(id, r); }
  void list_clear(window::ControlId id) override { real_.list_clear(id); }
  void list_append(window::ControlId id, std::span<const std::string> cells, bool s) override {
    real_.list_append(id, cells, s);
  }
  void list_set_column_title(window::ControlId id, int c, std::string_view t) override {
    real_.list_set_column_title(id, c, t);
  }
  void list_set_column_width(window::ControlId id, int c, int w) override { real_.list_set_column_width(id, c, w); }
  void combo_set_items(window::ControlId id, std::span<const std::string> items) override {
    real_.combo_set_items(id, items);
  }
  std::optional<std::size_t> combo_selection(window::ControlId id) const override { return real_.combo_selection(id); }
  void combo_select(window::ControlId id, std::optional<std::size_t> i) override { real_.combo_select(id, i); }
  window::Rect client_size() const override { return real_.client_size(); }
  void move_control(window::ControlId id, window::Rect r) override { real_.move_control(id, r); }
  bool ask_yes_no(std::string_view c, std::string_view t) override { return real_.ask_yes_no(c, t); }
  window::FileDialogResult show_file_dialog(window::FileDialogKind k, std::string_view t) override {
    return real_.show_file_dialog(k, t);
  }
  void quit() override { real_.quit(); }
  void set_focus(window::ControlId id) override { real_.set_focus(id); }
  void bring_to_front() override { real_.bring_to_front(); }
  bool visible(window::ControlId id) const override { return real_.visible(id); }
  void select_all(window::ControlId id) override { real_.select_all(id); }
  bool undo_typing(window::ControlId id) override { return real_.undo_typing(id); }
  void list_select(window::ControlId id, int item) override { real_.list_select(id, item); }
  std::optional<std::size_t> show_menu(window::ControlId id, const window::MenuPlace& place,
                                       std::span<const window::MenuEntry> entries) override {
    return real_.show_menu(id, place, entries);
  }
  std::optional<std::string> copy_to_clipboard(std::string_view text) override {
    return real_.copy_to_clipboard(text);
  }
  std::function<void()> notice_sender(window::ControlId notice) const override {
    return real_.notice_sender(notice);
  }
  std::optional<int> first_selected_item(window::ControlId id) const override { return real_.first_selected_item(id); }
  std::optional<std::string> start_process(const std::filesystem::path& program,
                                           const std::wstring& command_line) override {
    return real_.start_process(program, command_line);
  }

 private:
  window::View& real_;
};

// The real view with process starts recorded instead of run.
class ProcessRecordingView final : public ForwardingView {
 public:
  using ForwardingView::ForwardingView;
  struct Start {
    std::wstring program;
    std::wstring command_line;
  };
  std::vector<Start> starts;

  std::optional<std::string> start_process(const std::filesystem::path& program,
                                           const std::wstring& command_line) override {
    starts.push_back(Start{program.native(), command_line});
    return std::nullopt;
  }
};

// ---------------------------------------------------------------------------
// Other programs: one that writes a file, one that takes the activation.

// The Unix path of a file, as a Unix program must be given it.
inline std::string unix_path(const std::filesystem::path& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  // Through void*: a FARPROC is cast to the function's own type.
  const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return {};
  char* name = to_unix(path.c_str());
  if (name == nullptr) return {};
  std::string out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

inline std::string hex(const sol::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Another program writes the file: Python, started as a Unix process, puts
// these bytes there.  True once the file holds them.  (Wine's handle of a
// Unix process does not tell when it ends, so the file is watched instead.)
inline bool python_writes(const std::filesystem::path& file, const sol::Bytes& bytes) {
  const std::string target = unix_path(file);
  if (target.empty()) return false;
  std::wstring line = L"python3 -c \"import sys;open(sys.argv[1],'wb').write(bytes.fromhex(sys.argv[2]))\" \"" +
                      widen(target) + L"\" " + widen(hex(bytes));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(L"Z:\\usr\\bin\\python3", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process) == 0) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited = 0; waited < 30000; waited += 20) {
    if (read_bytes(file) == bytes) return true;
    Sleep(20);
  }
  return false;
}

// A top-level window of another thread, standing for another program.
// Activating it and then the main window again sends the main window
// WM_ACTIVATEAPP, as switching programs does.  Made once and kept to the
// end of the process (destroying a top-level window costs seconds here).
class OtherProgram {
 public:
  static void switch_to_it_and_back(HWND main) {
    static OtherProgram other;
    SetForegroundWindow(other.hwnd_);
    pump();
    SetForegroundWindow(main);
    pump();
  }

 private:
  OtherProgram() {
    std::atomic<bool> ready{false};
    std::thread([this, &ready] {
      hwnd_ = CreateWindowExW(0, L"STATIC", L"另一个程序", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
      ready = true;  // `ready` is not touched after this
      MSG message{};
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }).detach();
    while (!ready) Sleep(1);
  }
  HWND hwnd_ = nullptr;
};

// ---------------------------------------------------------------------------
// Top-level windows as another process sees them: their order from the top
// (EnumWindows lists them in z-order) and their rectangles, read by a child
// process of the test program.  Only rectangles and the order are read, no
// message is sent, so this process need not answer while the child reads.

struct SeenWindow {
  int z = -1;  // place from the top among the top-level windows; -1: not found
  RECT rect{};
};

inline constexpr wchar_t kWindowProbeVariable[] = L"TB_WINDOW_PROBE";

// In the child: writes "z left top right bottom" of each window named by
// TB_WINDOW_PROBE ("{out file}|{hwnd}|{hwnd}…") to the out file.  Registered
// only in a process started with that variable.
class WindowProbe : public ::testing::Test {
 public:
  void TestBody() override {
    wchar_t value[1024] = {};
    ASSERT_NE(GetEnvironmentVariableW(kWindowProbeVariable, value, 1024), 0u);
    std::wstring rest = value;
    const std::size_t bar = rest.find(L'|');
    ASSERT_NE(bar, std::wstring::npos);
    const std::filesystem::path out = rest.substr(0, bar);
    rest.erase(0, bar + 1);
    std::vector<HWND> order;
    EnumWindows(
        [](HWND hwnd, LPARAM list) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&order));
    std::ofstream file(out);
    while (!rest.empty()) {
      const std::size_t end = rest.find(L'|');
      const auto handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(rest.substr(0, end))));
      rest.erase(0, end == std::wstring::npos ? rest.size() : end + 1);
      const auto it = std::find(order.begin(), order.end(), handle);
      RECT rect{};
      GetWindowRect(handle, &rect);
      file << (it == order.end() ? -1 : static_cast<int>(it - order.begin())) << ' ' << rect.left << ' ' << rect.top
           << ' ' << rect.right << ' ' << rect.bottom << '\n';
    }
  }
};

inline const bool kWindowProbeRegistered = [] {
  if (GetEnvironmentVariableW(kWindowProbeVariable, nullptr, 0) == 0) return false;
  ::testing::RegisterTest("WindowProbe", "ReadsTheWindows", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new WindowProbe; });
  return true;
}();

// The windows as a child process sees them, in the order given; empty when
// the child could not tell.
inline std::vector<SeenWindow> seen_from_another_process(std::initializer_list<HWND> windows) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring out =
      std::wstring(temp) + L"tallowbrook-windows-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  DeleteFileW(out.c_str());
  std::wstring value = out;
  for (HWND hwnd : windows) value += L"|" + std::to_wstring(reinterpret_cast<std::uintptr_t>(hwnd));
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=WindowProbe.*";
  SetEnvironmentVariableW(kWindowProbeVariable, value.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(kWindowProbeVariable, nullptr);
  if (started == 0) return {};
  WaitForSingleObject(process.hProcess, 60000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::vector<SeenWindow> seen;
  {
    std::ifstream in{std::filesystem::path(out)};
    SeenWindow w;
    while (in >> w.z >> w.rect.left >> w.rect.top >> w.rect.right >> w.rect.bottom) seen.push_back(w);
  }
  DeleteFileW(out.c_str());
  if (seen.size() != windows.size()) return {};
  return seen;
}

// ---------------------------------------------------------------------------
// Modal windows.

// Watches from another thread for a dialog window (#32770) of the window
// thread with the given caption, while the window thread sits in that
// window's modal loop, and acts on it once.  `accept` tells apart windows
// that share a caption (a file dialog and its own prompts).  Whether it came
// is known after finish().  If the window thread stays in a modal window for
// too long, every dialog window of that thread is dismissed, so that the test
// fails instead of hanging.
class ModalWatcher {
 public:
  ModalWatcher(std::wstring caption, std::function<void(HWND)> act, std::function<bool(HWND)> accept = {})
      : caption_(std::move(caption)),
        act_(std::move(act)),
        accept_(std::move(accept)),
        window_thread_(GetCurrentThreadId()) {
    thread_ = std::thread([this] { watch(); });
  }
  ModalWatcher(const ModalWatcher&) = delete;
  ModalWatcher& operator=(const ModalWatcher&) = delete;
  ~ModalWatcher() { finish(); }

  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] bool seen() const { return seen_; }
  [[nodiscard]] HWND owner() const { return owner_; }
  // The texts of the window's children (the message of a message box among
  // them), read before acting.
  [[nodiscard]] const std::vector<std::wstring>& texts() const { return texts_; }

 private:
  static constexpr int kPatienceMs = 15000;

  // The visible dialog windows of the window thread.
  [[nodiscard]] std::vector<HWND> dialogs() const {
    std::vector<HWND> found;
    EnumThreadWindows(
        window_thread_,
        [](HWND hwnd, LPARAM out) {
          if (IsWindowVisible(hwnd) && class_name(hwnd) == L"#32770") {
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }

  void watch() {
    for (int waited = 0; !stop_; waited += 10) {
      for (HWND hwnd : dialogs()) {
        if (window_text(hwnd) != caption_ || (accept_ && !accept_(hwnd))) continue;
        owner_ = GetWindow(hwnd, GW_OWNER);
        EnumChildWindows(
            hwnd,
            [](HWND child, LPARAM out) {
              reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(window_text(child));
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts_));
        act_(hwnd);
        seen_ = true;
        return;
      }
      if (waited >= kPatienceMs) {
        for (HWND hwnd : dialogs()) {
          PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
          PostMessageW(hwnd, WM_COMMAND, IDNO, 0);  // a Yes/No box has no Cancel
        }
        return;
      }
      Sleep(10);
    }
  }

  std::wstring caption_;
  std::function<void(HWND)> act_;
  std::function<bool(HWND)> accept_;
  DWORD window_thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> seen_{false};
  HWND owner_ = nullptr;
  std::vector<std::wstring> texts_;
  std::thread thread_;
};

// Waits on another thread for the popup menu of the window thread, notes
// where it opened and presses keys in it: Down (or move_key) `downs` times,
// then Enter, or Esc with downs < 0.  A menu that stays open all the same is dismissed, so
// that the test fails instead of hanging.
class MenuWatcher {
 public:
  explicit MenuWatcher(int downs, WORD move_key = VK_DOWN)
      : downs_(downs), move_key_(move_key), window_thread_(GetCurrentThreadId()) {
    thread_ = std::thread([this] { watch(); });
  }
  // Presses these keys in the menu (access keys, arrows, Enter).
  explicit MenuWatcher(std::vector<WORD> keys)
      : downs_(0), move_key_(VK_DOWN), keys_(std::move(keys)), window_thread_(GetCurrentThreadId()) {
    thread_ = std::thread([this] { watch(); });
  }
  MenuWatcher(const MenuWatcher&) = delete;
  MenuWatcher& operator=(const MenuWatcher&) = delete;
  ~MenuWatcher() { finish(); }
  // Input from SendInput and posted clicks may still be on their way on a
  // busy machine: the window thread goes on handling messages until the
  // watcher is done, so that a menu opening late is still answered instead
  // of waiting for input in a later test.
  void finish() {
    for (int waited = 0; !done_ && waited < 2 * kPatienceMs; waited += 10) {
      pump();
      Sleep(10);
    }
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] bool seen() const { return seen_; }
  [[nodiscard]] RECT rect() const { return rect_; }

 private:
  static constexpr int kPatienceMs = 15000;

  [[nodiscard]] HWND open_menu() const {
    HWND menu = nullptr;
    EnumThreadWindows(
        window_thread_,
        [](HWND hwnd, LPARAM out) {
          if (!IsWindowVisible(hwnd) || class_name(hwnd) != L"#32768") return TRUE;
          *reinterpret_cast<HWND*>(out) = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&menu));
    return menu;
  }

  void watch() {
    watch_menu();
    done_ = true;
  }
  void watch_menu() {
    HWND menu = nullptr;
    for (int waited = 0; menu == nullptr; waited += 10) {
      if (stop_ || waited >= kPatienceMs) return;
      Sleep(10);
      menu = open_menu();
    }
    GetWindowRect(menu, &rect_);
    seen_ = true;
    // Through the keyboard's queue, behind the release of the keys that
    // opened the menu: a posted key would overtake that release, and a key
    // released after the menu closed would reach the window on its own.
    if (!keys_.empty()) {
      type_keys(keys_);
    } else if (downs_ < 0) {
      type_keys({VK_ESCAPE});
    } else {
      std::vector<WORD> keys(static_cast<std::size_t>(downs_), move_key_);
      keys.push_back(VK_RETURN);
      type_keys(keys);
    }
    for (int waited = 0; (menu = open_menu()) != nullptr; waited += 10) {
      if (waited >= kPatienceMs) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
      Sleep(10);
    }
  }

  static void type_keys(const std::vector<WORD>& keys) {
    std::vector<INPUT> input;
    for (WORD key : keys) {
      for (DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = key;
        i.ki.dwFlags = flags;
        input.push_back(i);
      }
    }
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
  }

  int downs_;
  WORD move_key_;
  std::vector<WORD> keys_;
  DWORD window_thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> seen_{false};
  std::atomic<bool> done_{false};
  RECT rect_{};
  std::thread thread_;
};

// Accepts the windows owned by this one.
inline std::function<bool(HWND)> owned_by(HWND owner) {
  return [owner](HWND hwnd) { return GetWindow(hwnd, GW_OWNER) == owner; };
}

// Accepts the windows owned by a dialog window: the prompts of a file dialog.
inline bool owned_by_a_dialog(HWND hwnd) {
  HWND owner = GetWindow(hwnd, GW_OWNER);
  return owner != nullptr && class_name(owner) == L"#32770";
}

// Presses one button of a message box.
inline std::function<void(HWND)> press_button(int id) {
  return [id](HWND box) { PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(id), 0); };
}

// Types a full path into the file name box of a file dialog and confirms it.
inline std::function<void(HWND)> choose_file(std::filesystem::path path) {
  return [path = std::move(path)](HWND dialog) {
    constexpr int kFileNameBox = 1152;
    SendMessageW(GetDlgItem(dialog, kFileNameBox), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  };
}

}  // namespace tb::win32::testing::journey
