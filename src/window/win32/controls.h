// The child controls of the main window as data: kind, text or placeholder,
// in creation order (the order of ControlId).
#pragma once

#include <array>
#include <string_view>

#include "window/view.h"

namespace tb::win32 {

enum class ControlKind { Label, Button, Edit, MultiLineEdit, Combo, ListView };

struct ControlSpec {
  window::ControlId id;
  ControlKind kind;
  // The text of labels and buttons, the cue banner of single-line edits.
  std::string_view text;
  bool read_only = false;
};

using window::ControlId;

inline constexpr std::array<ControlSpec, window::kControlCount> kControls = {{
    {ControlId::title_label, ControlKind::Label, "Flash 存档编辑器"},
    {ControlId::info_label, ControlKind::Label, "打开 .sol 文件，或从左侧扫描结果选择存档。也可直接拖入单个文件。"},
    {ControlId::status_label, ControlKind::Label, "单个存档上限 32 MB · AMF0 / AMF3"},
    {ControlId::open_button, ControlKind::Button, "打开存档…"},
    {ControlId::export_button, ControlKind::Button, "另存为 .sol…"},
    {ControlId::undo_button, ControlKind::Button, "撤销上一步"},
    {ControlId::scan_title_label, ControlKind::Label, "存档扫描"},
    {ControlId::scan_hint_label, ControlKind::Label, "Flash Player、Ruffle 和旧版浏览器"},
    {ControlId::scan_common_button, ControlKind::Button, "扫描常见目录"},
    {ControlId::scan_folder_button, ControlKind::Button, "自选文件夹…"},
    {ControlId::scan_filter_box, ControlKind::Edit, "筛选文件名或所在目录"},
    {ControlId::scan_dir_box, ControlKind::Edit, "选中文件的完整目录", true},
    {ControlId::edit_selected_button, ControlKind::Button, "编辑选中文件"},
    {ControlId::open_folder_button, ControlKind::Button, "打开所在文件夹"},
    {ControlId::scan_prev_button, ControlKind::Button, "上一页"},
    {ControlId::scan_next_button, ControlKind::Button, "下一页"},
    {ControlId::scan_page_label, ControlKind::Label, "尚未扫描"},
    {ControlId::vars_title_label, ControlKind::Label, "存档变量"},
    {ControlId::list_mode_button, ControlKind::Button, "列表模式"},
    {ControlId::dir_mode_button, ControlKind::Button, "目录模式"},
    {ControlId::add_button, ControlKind::Button, "＋ 新增变量"},
    {ControlId::search_box, ControlKind::Edit, "搜索名称或路径"},
    {ControlId::dir_label, ControlKind::Label, "根目录"},
    {ControlId::root_button, ControlKind::Button, "根目录"},
    {ControlId::up_button, ControlKind::Button, "上一级"},
    {ControlId::prev_button, ControlKind::Button, "上一页"},
    {ControlId::next_button, ControlKind::Button, "下一页"},
    {ControlId::page_box, ControlKind::Edit, "页码"},
    {ControlId::jump_button, ControlKind::Button, "跳转"},
    {ControlId::page_label, ControlKind::Label, ""},
    {ControlId::detail_title_label, ControlKind::Label, "变量详情"},
    {ControlId::path_box, ControlKind::Edit, "字段路径"},
    {ControlId::apply_button, ControlKind::Button, "应用修改"},
    {ControlId::delete_button, ControlKind::Button, "删除变量"},
    {ControlId::enter_button, ControlKind::Button, "进入目录"},
    {ControlId::cancel_add_button, ControlKind::Button, "取消新增"},
    {ControlId::value_box, ControlKind::MultiLineEdit, "", true},
    {ControlId::type_box, ControlKind::Combo, ""},
    {ControlId::page_size_box, ControlKind::Combo, ""},
    {ControlId::scan_list, ControlKind::ListView, ""},
    {ControlId::var_list, ControlKind::ListView, ""},
}};

// The table lists every control once, at the index of its id.
consteval bool controls_in_creation_order() {
  for (int i = 0; i < window::kControlCount; ++i) {
    if (static_cast<int>(kControls[i].id) != i) return false;
  }
  return true;
}
static_assert(controls_in_creation_order());

inline constexpr std::array<std::string_view, 5> kPageSizeItems = {
    "10 项 / 页", "25 项 / 页", "50 项 / 页", "100 项 / 页", "200 项 / 页"};
inline constexpr int kInitialPageSizeItem = 1;

inline constexpr std::array<std::string_view, 2> kScanColumns = {"文件名", "所在目录"};
inline constexpr std::array<std::string_view, 3> kVarColumns = {"字段路径", "类型", "当前值"};

// Text limits of the edit boxes that take long texts (EM_LIMITTEXT): the
// value box holds any value it shows whole (65,536 code points, or the hex
// of 65,536 bytes with its CR LF line breaks); the path box as much.
inline constexpr int kValueBoxTextLimit = 0x30000;
inline constexpr int kPathBoxTextLimit = 0x30000;

// Child window identifiers: far from IDOK and IDCANCEL, which the dialog
// manager sends on its own when Enter or Esc reaches the main window.
inline constexpr int kFirstControlIdentifier = 1000;

}  // namespace tb::win32
