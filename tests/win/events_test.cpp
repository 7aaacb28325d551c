// Win32 messages of the window and its controls become window events for the
// one handler.
#include "win_fixture.h"

#include <shlobj.h>

#include <cstring>
#include <thread>

#include "window/win32/controls.h"

namespace tb::win32::testing {
namespace {

using window::ControlId;
using window::Event;
using window::EventType;

// The tests drive the window with Win32 messages and then read events_. Most clear it right before
// the action under test, so that exact counts such as "one click" are not disturbed by what the
// preparation raised.
class EventTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Buttons take clicks only inside their area, so they need their places.
    window::apply_layout(view());
    // Messages still queued from the layout are handled here, before the clear. Otherwise they
    // would turn into events in the middle of a test.
    pump();
    events_.clear();
  }

  // The events of the given type, in order.
  [[nodiscard]] std::vector<Event> of_type(EventType type) const {
    // The matches are copied, so a result stays usable after events_ is cleared or grows.
    std::vector<Event> out;
    for (const Event& e : events_) {
      if (e.type == type) out.push_back(e);
    }
    return out;
  }
};

TEST_F(EventTest, EveryButtonReportsItsClicks) {
  for (const ControlSpec& entry : kControls) {
    if (entry.kind != ControlKind::Button) continue;
    events_.clear();
    // BM_CLICK makes the button go through a press and a release, so the notification comes from
    // the button itself and is not forged by the test.
    SendMessageW(control(entry.id), BM_CLICK, 0, 0);
    pump();
    const std::vector<Event> clicks = of_type(EventType::Clicked);
    // A fatal check, because clicks[0] below must not be read from an empty vector. The number
    // printed tells which button of the loop failed.
    ASSERT_EQ(clicks.size(), 1u) << static_cast<int>(entry.id);
    EXPECT_EQ(clicks[0].control, entry.id);
  }
}

TEST_F(EventTest, LabelNotificationsAreNoClicks) {
  // Labels notify with STN_CLICKED, which has the code of BN_CLICKED.
  HWND label = control(ControlId::status_label);
  SendMessageW(main(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(label), STN_CLICKED), reinterpret_cast<LPARAM>(label));
  // IDOK without a control handle is what dialog key handling sends for Enter when the window has
  // no such button. It belongs to no control, so it must raise nothing.
  SendMessageW(main(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(events_.empty());
}

TEST_F(EventTest, EditBoxesReportTextChanges) {
  // A multi-line box sends EN_CHANGE for typing only, never for WM_SETTEXT.
  for (const ControlSpec& entry : kControls) {
    if (entry.kind != ControlKind::Edit) continue;
    events_.clear();
    // A single-line box sends EN_CHANGE from within this call, so the event is there without a
    // pump.
    SetWindowTextW(control(entry.id), L"12");
    const std::vector<Event> changes = of_type(EventType::TextChanged);
    ASSERT_EQ(changes.size(), 1u) << static_cast<int>(entry.id);
    EXPECT_EQ(changes[0].control, entry.id);
    // Emptying the box raises a further TextChanged. The clear at the top of the next pass, or the
    // one after the loop, drops it.
    SetWindowTextW(control(entry.id), L"");
  }
  HWND value = control(ControlId::value_box);
  // A read-only box ignores typed characters, so the flag is lifted for the WM_CHAR below and set
  // again at the end.
  SendMessageW(value, EM_SETREADONLY, FALSE, 0);
  events_.clear();
  SendMessageW(value, WM_CHAR, L'x', 1);
  ASSERT_EQ(of_type(EventType::TextChanged).size(), 1u);
  EXPECT_EQ(of_type(EventType::TextChanged)[0].control, ControlId::value_box);
  SetWindowTextW(value, L"");
  SendMessageW(value, EM_SETREADONLY, TRUE, 0);
}

TEST_F(EventTest, BoxesReportTextTheyRefusedAtTheirLimit) {
  EXPECT_EQ(SendMessageW(control(ControlId::path_box), EM_GETLIMITTEXT, 0, 0), 0x30000);
  for (ControlId id : {ControlId::path_box, ControlId::value_box}) {
    HWND box = control(id);
    const LRESULT limit = SendMessageW(box, EM_GETLIMITTEXT, 0, 0);
    SendMessageW(box, EM_SETREADONLY, FALSE, 0);
    // With room for two characters, '1' and '2' fit and '3' is refused, so the three characters
    // typed below give exactly one TextLimited. This counts on the box being empty at the start.
    SendMessageW(box, EM_SETLIMITTEXT, 2, 0);
    events_.clear();
    for (wchar_t c : {L'1', L'2', L'3'}) SendMessageW(box, WM_CHAR, c, 1);
    const std::vector<Event> cut = of_type(EventType::TextLimited);
    ASSERT_EQ(cut.size(), 1u) << static_cast<int>(id);
    EXPECT_EQ(cut[0].control, id);
    // The limit read above is put back, since the 2 would cut off whatever is put into the box by
    // typing later.
    SendMessageW(box, EM_SETLIMITTEXT, static_cast<WPARAM>(limit), 0);
    SetWindowTextW(box, L"");
  }
  SendMessageW(control(ControlId::value_box), EM_SETREADONLY, TRUE, 0);
}

TEST_F(EventTest, BecomingTheActiveProgramIsReported) {
  // FALSE means that the program is losing activation, which must stay silent. The TRUE below must
  // then give exactly one event.
  SendMessageW(main(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_TRUE(of_type(EventType::Activated).empty());
  SendMessageW(main(), WM_ACTIVATEAPP, TRUE, 0);
  ASSERT_EQ(of_type(EventType::Activated).size(), 1u);
  EXPECT_EQ(of_type(EventType::Activated)[0].control, ControlId::main_window);
}

TEST_F(EventTest, ComboBoxesReportSelectionChanges) {
  for (ControlId id : {ControlId::type_box, ControlId::page_size_box}) {
    events_.clear();
    HWND combo = control(id);
    // The message is built as a combo box sends it to its parent: identifier in the low word, code
    // in the high word, handle in lParam. The selection itself does not change here.
    SendMessageW(main(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    // Other combo notifications are not selection changes.
    SendMessageW(main(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_DROPDOWN), reinterpret_cast<LPARAM>(combo));
    // Counts events of every type, so it also proves that CBN_DROPDOWN raised nothing.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].control, id);
    EXPECT_EQ(events_[0].type, EventType::SelChange);
  }
  // Choosing an item with the keyboard goes the same way.
  HWND sizes = control(ControlId::page_size_box);
  SetFocus(sizes);
  events_.clear();
  SendMessageW(sizes, WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_EQ(of_type(EventType::SelChange).size(), 1u);
  // One step down ends at index 2, so the test relies on index 1 being selected beforehand. The
  // next line restores that, and CB_SETCURSEL sends no CBN_SELCHANGE.
  EXPECT_EQ(SendMessageW(sizes, CB_GETCURSEL, 0, 0), 2);
  SendMessageW(sizes, CB_SETCURSEL, 1, 0);
}

TEST_F(EventTest, ListViewsReportSelectionsWithTheNewState) {
  for (ControlId id : {ControlId::scan_list, ControlId::var_list}) {
    const std::string cells[] = {"a", "b", "c"};
    view().list_append(id, cells, false);
    view().list_append(id, cells, false);
    events_.clear();

    LVITEMW state{};
    // The mask names the bits to change. With state 0 further down, the same mask deselects the
    // row and leaves its focus alone.
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(control(id), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    std::vector<Event> changes = of_type(EventType::ItemChanged);
    ASSERT_FALSE(changes.empty());
    // One state change may raise several events, so the last one is judged. Row 1 is used because
    // an item left at 0 would then be noticed.
    EXPECT_EQ(changes.back().control, id);
    EXPECT_EQ(changes.back().item, 1);
    EXPECT_TRUE(changes.back().selected);

    events_.clear();
    state.state = 0;
    SendMessageW(control(id), LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    changes = of_type(EventType::ItemChanged);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().item, 1);
    EXPECT_FALSE(changes.back().selected);
    view().list_clear(id);
  }
}

TEST_F(EventTest, ListViewsReportActivationsAndColumnClicks) {
  HWND list = control(ControlId::var_list);
  const std::vector<std::string> cells = {"a", "b", "c"};
  for (int i = 0; i < 4; ++i) view().list_append(ControlId::var_list, cells, false);
  LVITEMW state{};
  state.stateMask = LVIS_FOCUSED;
  state.state = LVIS_FOCUSED;
  // Row 3 gets the focus while iItem below says 0, so an expected item of 3 can come from the
  // focused row alone.
  SendMessageW(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&state));
  events_.clear();
  // The activated row is the focused one, whatever iItem holds: Wine's
  // notification for Enter leaves it unset.
  NMITEMACTIVATE activate{};
  activate.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(LVN_ITEMACTIVATE)};
  activate.iItem = 0;
  SendMessageW(main(), WM_NOTIFY, activate.hdr.idFrom, reinterpret_cast<LPARAM>(&activate));
  NMLISTVIEW click{};
  click.hdr = {list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), static_cast<UINT>(LVN_COLUMNCLICK)};
  click.iItem = -1;
  click.iSubItem = 2;
  SendMessageW(main(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  // Notifications from anything but the two lists are ignored.
  HWND other = control(ControlId::search_box);
  // Just the sender's handle changes. The header still carries the list's identifier and the
  // column click code, so silence shows that the handle decides.
  click.hdr.hwndFrom = other;
  SendMessageW(main(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));

  // Copied before the list is cleared, because removing rows may raise events of its own and upset
  // the count of two.
  const std::vector<Event> seen = events_;
  view().list_clear(ControlId::var_list);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].control, ControlId::var_list);
  EXPECT_EQ(seen[0].type, EventType::ItemActivate);
  EXPECT_EQ(seen[0].item, 3);
  EXPECT_EQ(seen[1].type, EventType::ColumnClick);
  EXPECT_EQ(seen[1].column, 2);
}

// A drop of these paths, as the shell hands it to the window.
HGLOBAL make_drop(const std::vector<std::wstring>& paths) {
  // Starts at 1 for the null that ends the whole list; a path adds its length and its own null.
  // For C:\a.sol that is 1 + 8 + 1 = 10 characters.
  std::size_t chars = 1;
  for (const std::wstring& p : paths) chars += p.size() + 1;
  // GHND gives movable, zeroed memory, so the fields of DROPFILES not set below are zero.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // The offset from the start of the structure to the path list, which follows it directly.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES));
  for (const std::wstring& p : paths) {
    std::memcpy(out, p.c_str(), (p.size() + 1) * sizeof(wchar_t));
    out += p.size() + 1;
  }
  *out = L'\0';
  GlobalUnlock(memory);
  // The caller gets the handle and passes it on with WM_DROPFILES. From then on the receiving
  // window has to free it.
  return memory;
}

// GlobalFlags reports an invalid handle by its return value, which lets a test ask about memory
// that is already gone.
bool released(HGLOBAL memory) { return GlobalFlags(memory) == GMEM_INVALID_HANDLE; }

TEST_F(EventTest, DroppedFilesArriveTogetherAndTheDropIsAlwaysReleased) {
  const std::vector<std::wstring> paths = {L"C:\\存档\\game.sol", L"C:\\other file.txt"};
  HGLOBAL drop = make_drop(paths);
  SendMessageW(main(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].control, ControlId::main_window);
  EXPECT_EQ(events_[0].type, EventType::DropFiles);
  ASSERT_EQ(events_[0].paths.size(), 2u);
  EXPECT_EQ(events_[0].paths[0].native(), paths[0]);
  EXPECT_EQ(events_[0].paths[1].native(), paths[1]);
  EXPECT_TRUE(released(drop));

  // Released also when the handler gives up on the event, and with no handler.
  window_->set_handler([](const Event&) { throw std::runtime_error("busy"); });
  drop = make_drop({L"C:\\a.sol"});
  // The test gets past this line only if the handler's exception is stopped before it leaves
  // SendMessageW.
  SendMessageW(main(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_TRUE(released(drop));
  window_->set_handler({});
  drop = make_drop({L"C:\\a.sol"});
  SendMessageW(main(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_TRUE(released(drop));
}

TEST_F(EventTest, SizeEventsTellMinimizing) {
  ShowWindow(main(), SW_MINIMIZE);
  pump();
  ShowWindow(main(), SW_RESTORE);
  pump();
  const std::vector<Event> sizes = of_type(EventType::Size);
  // The system may send more size messages than these two calls suggest, so the count is a
  // minimum. What matters is that one event was minimized and the last one is not.
  ASSERT_GE(sizes.size(), 2u);
  bool saw_minimized = false;
  for (const Event& e : sizes) {
    EXPECT_EQ(e.control, ControlId::main_window);
    saw_minimized = saw_minimized || e.minimized;
  }
  EXPECT_TRUE(saw_minimized);
  EXPECT_FALSE(sizes.back().minimized);
}

TEST_F(EventTest, EachNoticeCrossesFromAnotherThread) {
  for (const ControlId notice : {ControlId::scan_notice, ControlId::disk_notice}) {
    events_.clear();
    const std::function<void()> raise = view().notice_sender(notice);
    std::thread worker([&raise] { raise(); });
    worker.join();
    EXPECT_TRUE(events_.empty()) << "delivered on the window thread, not the worker's";
    pump();
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].control, notice);
    EXPECT_EQ(events_[0].type, EventType::Notice);
  }
}

// Presses a key on the focused control through the program's message loop.
void press(HWND target, WPARAM key) {
  SetFocus(target);
  // Posted, not sent: a sent message goes straight to the control's window procedure and would
  // bypass the dialog key handling in the message loop.
  PostMessageW(target, WM_KEYDOWN, key, 1);
  // Repeat count 1 with the two top bits set: the key was down before and is now being released.
  PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  pump();
}

TEST_F(EventTest, EnterInThePageBoxJumpsAlthoughDialogKeysAreOn) {
  press(control(ControlId::page_box), VK_RETURN);
  ASSERT_EQ(of_type(EventType::EnterKey).size(), 1u);
  EXPECT_EQ(of_type(EventType::EnterKey)[0].control, ControlId::page_box);
  EXPECT_TRUE(of_type(EventType::Clicked).empty());

  events_.clear();
  press(control(ControlId::search_box), VK_RETURN);
  EXPECT_TRUE(of_type(EventType::EnterKey).empty());
}

TEST_F(EventTest, EnterOnAListRowActivatesItAlthoughDialogKeysAreOn) {
  for (ControlId id : {ControlId::var_list, ControlId::scan_list}) {
    const std::vector<std::string> cells = {"a", "b", "c"};
    view().list_append(id, cells, false);
    view().list_append(id, cells, false);
    HWND list = control(id);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    // Selecting and focusing row 1 raised events already; they are dropped before the key is
    // pressed.
    events_.clear();
    press(list, VK_RETURN);
    const auto activations = of_type(EventType::ItemActivate);
    ASSERT_EQ(activations.size(), 1u) << static_cast<int>(id);
    EXPECT_EQ(activations[0].control, id);
    EXPECT_EQ(activations[0].item, 1);  // the focused row
    view().list_clear(id);
  }
}

TEST_F(EventTest, TabMovesTheFocusInCreationOrder) {
  SetFocus(control(ControlId::open_button));
  press(GetFocus(), VK_TAB);
  // Creating another control that takes Tab between these two changes the expected neighbour. The
  // same holds for the second pair below.
  EXPECT_EQ(GetFocus(), control(ControlId::export_button));
  SetFocus(control(ControlId::scan_folder_button));
  press(GetFocus(), VK_TAB);
  EXPECT_EQ(GetFocus(), control(ControlId::scan_filter_box));
}

// Closing destroys the window, so these tests have windows of their own.
class CloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prepare_platform(GetModuleHandleW(nullptr), &MainWindow::window_proc).has_value());
    auto created = MainWindow::create(GetModuleHandleW(nullptr));
    ASSERT_TRUE(created.has_value());
    window = std::move(*created);
    pump();
    // Takes away a quit that may still be pending on this thread, so that the tests see only their
    // own.
    take_quit();
  }
  std::unique_ptr<MainWindow> window;
};

TEST_F(CloseTest, TheHandlerDecidesWhetherTheWindowCloses) {
  int asked = 0;
  bool agree = false;
  window->set_handler([&](const Event& e) {
    if (e.type != EventType::Close) return;
    ++asked;
    // Closing happens through this call alone. When the handler returns without it, the window
    // stays and no quit is posted.
    if (agree) window->view().quit();
  });
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_NE(window->hwnd(), nullptr);
  EXPECT_FALSE(take_quit());

  agree = true;
  // Kept because hwnd() is null once the window is destroyed, and IsWindow needs the old handle.
  HWND hwnd = window->hwnd();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window->hwnd(), nullptr);
  EXPECT_TRUE(take_quit());
}

TEST_F(CloseTest, WithoutAHandlerCloseEndsTheLoop) {
  HWND hwnd = window->hwnd();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(take_quit());
}

}  // namespace
}  // namespace tb::win32::testing
