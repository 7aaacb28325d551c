// The Win32 view: what the logic asks of a View happens to the real controls.
#include "win_fixture.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <variant>

namespace tb::win32::testing {
namespace {

using window::ControlId;

class ViewTest : public MainWindowTest {};

TEST_F(ViewTest, TextsCrossTheBoundaryAsUtf8) {
  const char* texts[] = {"", "plain", "存档已打开", "emoji \xF0\x9F\x98\x80 end", "a\r\nb"};
  for (ControlId id : {ControlId::status_label, ControlId::path_box, ControlId::value_box, ControlId::apply_button}) {
    const std::string before = view().text(id);
    for (const char* text : texts) {
      view().set_text(id, text);
      EXPECT_EQ(view().text(id), text) << static_cast<int>(id);
    }
    view().set_text(id, before);
  }
  view().set_text(ControlId::status_label, "已导出到 C:\\存档");
  EXPECT_EQ(window_text(control(ControlId::status_label)), L"已导出到 C:\\存档");
  view().set_text(ControlId::status_label, "单个存档上限 32 MB · AMF0 / AMF3");
}

TEST_F(ViewTest, EnabledVisibleAndReadOnlyStates) {
  const ControlId id = ControlId::cancel_add_button;
  view().set_enabled(id, false);
  EXPECT_FALSE(view().enabled(id));
  EXPECT_FALSE(IsWindowEnabled(control(id)));
  view().set_enabled(id, true);
  EXPECT_TRUE(view().enabled(id));

  view().set_visible(id, false);
  EXPECT_FALSE(IsWindowVisible(control(id)));
  view().set_visible(id, true);
  EXPECT_TRUE(IsWindowVisible(control(id)));

  HWND value = control(ControlId::value_box);
  view().set_read_only(ControlId::value_box, false);
  EXPECT_FALSE(GetWindowLongPtrW(value, GWL_STYLE) & ES_READONLY);
  view().set_read_only(ControlId::value_box, true);
  EXPECT_TRUE(GetWindowLongPtrW(value, GWL_STYLE) & ES_READONLY);
}

std::wstring item_text(HWND list, int item, int column) {
  wchar_t text[256] = {};
  LVITEMW request{};
  request.iSubItem = column;
  request.pszText = text;
  request.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&request));
  return text;
}

TEST_F(ViewTest, ListRowsColumnsAndSelection) {
  const ControlId id = ControlId::var_list;
  HWND list = control(id);
  const std::vector<std::string> rows[] = {
      {"progress.gold", "Number", "120"}, {"名字", "String", "小明"}, {"items[0]", "Object", ""}};
  for (std::size_t i = 0; i < 3; ++i) view().list_append(id, rows[i], i == 1);
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(item_text(list, 0, 0), L"progress.gold");
  EXPECT_EQ(item_text(list, 1, 0), L"名字");
  EXPECT_EQ(item_text(list, 1, 2), L"小明");
  EXPECT_EQ(item_text(list, 2, 1), L"Object");
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);

  view().list_set_column_title(id, 0, "字段路径 ▲");
  wchar_t title[64] = {};
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = title;
  column.cchTextMax = 64;
  SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  EXPECT_STREQ(title, L"字段路径 ▲");
  view().list_set_column_title(id, 0, "字段路径");

  view().list_set_column_width(id, 2, 123);
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0), px(123));

  view().list_clear(id);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  view().list_set_column_width(id, 2, 100);
}

TEST_F(ViewTest, ComboItemsAndSelection) {
  const ControlId id = ControlId::type_box;
  HWND combo = control(id);
  const std::vector<std::string> items = {"Number", "String", "数组"};
  view().combo_set_items(id, items);
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  wchar_t text[32] = {};
  SendMessageW(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"数组");
  EXPECT_EQ(view().combo_selection(id), std::nullopt);
  view().combo_select(id, 1);
  EXPECT_EQ(view().combo_selection(id), 1u);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  view().combo_select(id, std::nullopt);
  EXPECT_EQ(view().combo_selection(id), std::nullopt);
  view().combo_set_items(id, {});
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(ViewTest, SizesAreLogicalPixels) {
  EXPECT_EQ(view().client_size(), (window::Rect{0, 0, 1216, 800}));
  const ControlId id = ControlId::dir_label;
  const RECT before = client_rect_of(control(id));
  view().move_control(id, window::Rect{10, 20, 30, 40});
  const RECT after = client_rect_of(control(id));
  EXPECT_EQ(after.left, px(10));
  EXPECT_EQ(after.top, px(20));
  EXPECT_EQ(after.right - after.left, px(30));
  EXPECT_EQ(after.bottom - after.top, px(40));
  MoveWindow(control(id), before.left, before.top, before.right - before.left, before.bottom - before.top, FALSE);
}

TEST_F(ViewTest, QuitPostsWmQuit) {
  view().quit();
  EXPECT_TRUE(take_quit());
}

// Waits on another thread for a top-level window with this title, then acts on it.
class ModalAnswer {
 public:
  ModalAnswer(std::wstring title, std::function<void(HWND)> act)
      : thread_([this, title = std::move(title), act = std::move(act)] {
          // Bounded wait so a missing window fails the test instead of hanging it.
          for (int i = 0; i < 1000 && !found_; ++i) {
            HWND hwnd = FindWindowW(L"#32770", title.c_str());
            if (hwnd != nullptr && IsWindowVisible(hwnd)) {
              owner_ = GetWindow(hwnd, GW_OWNER);
              found_ = true;
              act(hwnd);
              return;
            }
            Sleep(10);
          }
        }) {}
  ~ModalAnswer() { thread_.join(); }
  void join() { thread_.join(); }
  [[nodiscard]] bool found() const { return found_; }
  [[nodiscard]] HWND owner() const { return owner_; }

 private:
  std::atomic<bool> found_{false};
  std::atomic<HWND> owner_{nullptr};
  std::jthread thread_;
};

TEST_F(ViewTest, YesNoQuestionsAreOwnedByTheMainWindow) {
  for (const auto& [button, answer] : {std::pair{IDYES, true}, std::pair{IDNO, false}}) {
    bool result = !answer;
    {
      ModalAnswer box(L"关闭编辑器？", [button](HWND hwnd) {
        PostMessageW(hwnd, WM_COMMAND, button, 0);
      });
      result = view().ask_yes_no("关闭编辑器？", "当前存档还有未导出的修改。要关闭编辑器吗？");
      EXPECT_TRUE(box.found());
      EXPECT_EQ(box.owner(), main());
    }
    EXPECT_EQ(result, answer);
  }
}

TEST_F(ViewTest, FileDialogsReturnTheChosenPathOrCancelled) {
  // A real file and folder on the Wine drive.
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder = std::filesystem::path(temp) / L"tallowbrook 对话框";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / L"game.sol";
  std::ofstream(file) << "x";

  struct Case {
    window::FileDialogKind kind;
    const char* title;
    std::filesystem::path typed;  // empty: cancel
  };
  const Case cases[] = {
      {window::FileDialogKind::OpenFile, "打开 Flash 存档", file},
      {window::FileDialogKind::PickFolder, "选择存档文件夹", folder},
      {window::FileDialogKind::SaveFile, "另存为 .sol 存档", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    window::FileDialogResult result;
    std::wstring file_type;
    {
      ModalAnswer dialog(widen(c.title), [&c, &file_type](HWND hwnd) {
        // The one file type, shown in the type box of the item dialog.
        file_type = window_text(GetDlgItem(hwnd, 1136));
        if (c.typed.empty()) {
          PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
          return;
        }
        // The file name box of the item dialog.
        SendMessageW(GetDlgItem(hwnd, 1152), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed.c_str()));
        PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
      });
      result = view().show_file_dialog(c.kind, c.title);
      EXPECT_TRUE(dialog.found());
      EXPECT_EQ(dialog.owner(), main());
    }
    // One file type for files, none for folders.
    EXPECT_EQ(file_type, c.kind == window::FileDialogKind::PickFolder ? L"" : L"Flash 存档 ");
    if (c.typed.empty()) {
      EXPECT_TRUE(std::holds_alternative<window::DialogCancelled>(result));
    } else {
      const auto* chosen = std::get_if<std::filesystem::path>(&result);
      ASSERT_NE(chosen, nullptr) << result.index();
      EXPECT_TRUE(std::filesystem::equivalent(chosen->parent_path(), c.typed.parent_path()));
      EXPECT_EQ(chosen->filename(), c.typed.filename());
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tb::win32::testing
