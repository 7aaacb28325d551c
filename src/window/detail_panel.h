// The detail panel: the selected variable's path, the kinds it may take and
// its value, and the add mode in which the path box takes the path of a new
// variable.  It decides what may be edited; the edits themselves are the
// actions of edit_actions.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sol/document.h"
#include "window/editor_state.h"

namespace tb::window {

inline constexpr std::uint64_t kPathBoxLimit = 260;  // code points of the path shown
inline constexpr std::uint64_t kNoteLimit = 64;      // code points of a note in the title

inline constexpr std::string_view kDetailTitle = "变量详情";
inline constexpr std::string_view kAddModeTitle = "新增变量 · 输入字段路径，例如 progress.gold 或 items[0]";

// A text or byte array the value box cannot show whole: one too long, or a
// text holding U+0000, where an edit control's text ends.  Its box text is cut
// and must never be written back.  Reads at most 65,537 code points, so a
// 32 MB string costs no more than a short one.
[[nodiscard]] bool cannot_show_whole(const sol::SolDocument& doc, NodeIndex node);

// The text a new value of this kind starts from.
[[nodiscard]] std::string_view default_value_text(sol::ValueKind kind);

// The multi-line box shows line breaks only as CR LF: every LF that is not
// already preceded by CR becomes CR LF.
[[nodiscard]] std::string to_box_line_breaks(std::string_view text);

void refresh_detail(Editor& editor);
// Replaces the items of type_box and state.type_choices; selects preferred
// when offered, else the first item.
void fill_type_box(Editor& editor, std::span<const sol::ValueKind> choices, std::optional<sol::ValueKind> preferred);
void begin_adding(Editor& editor);
// "取消新增": ends add mode, the focus on the variable list.
void cancel_adding(Editor& editor);
// EN_MAXTEXT of value_box or path_box: the box refused part of a text.
void note_text_cut(Editor& editor, ControlId box);
void type_choice_changed(Editor& editor);
void path_text_changed(Editor& editor);

}  // namespace tb::window
