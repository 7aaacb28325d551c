// The two actions that change the open save: "应用修改" (which adds a
// variable in add mode) and "删除变量".  Each commits a whole new document
// or leaves the save exactly as it was; outcomes go to the status line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sol/document.h"
#include "sol/edit_session.h"
#include "window/editor_state.h"

namespace tb::window {

inline constexpr std::uint64_t kDeleteQuestionPathLimit = 240;  // code points

// The refusals while the value box or, for an add, the path box holds a
// text it cut at its limit.
inline constexpr std::string_view kValueBoxCut = "值太长，输入框已截断粘贴的内容，未应用修改";
inline constexpr std::string_view kPathBoxCut = "路径太长，输入框已截断粘贴的内容，未新增变量";

// The text to write for the node from what the value box holds.  A box
// that still shows the node's current value (the box turned its line
// breaks into CR LF) gives the current text back, so it compares as
// unchanged.  A text whose line breaks are all LF keeps LF: the box's CR LF
// would otherwise rewrite every untouched line.
[[nodiscard]] std::string text_to_write(const sol::SolDocument& doc, NodeIndex node, sol::ValueKind kind,
                                        std::string box_text);

void apply_changes(Editor& editor);
void delete_variable(Editor& editor);

// Commits a plan of the open save's session, after the question a
// conversion that drops members asks; a refusal or no change goes to the
// status line.  On success the browser follows into the new document and the
// window is redrawn with the change's message.
void commit_plan(Editor& editor, sol::EditPlan plan);

// "撤销": the newest undo step of the session, and the window redrawn.
void undo(Editor& editor);

// Brings the window up to date after the session replaced the open save's
// document: the indexes built over the previous one go, the window is
// redrawn with `message`, and the comparison and the find results follow.
void show_change(Editor& editor, const sol::SessionChange& change, std::string_view message);

}  // namespace tb::window
