// The texts the window derives from one row of the variable list beyond its
// cells: what its context menu copies, and the tip shown while the mouse
// rests on it.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "sol/document.h"
#include "sol/referrers.h"
#include "window/editor_state.h"

namespace tb::window {

// A display limit that cuts nothing.  The limit 0 of value_text leaves text
// whole but describes every non-empty byte array by its length.
inline constexpr std::uint64_t kWholeValue = std::numeric_limits<std::uint64_t>::max();

// The text of a copy: the save's own bytes when they need no change, else a
// text made for the copy.  A copy can be a 32 MB string, and a second copy
// of it costs its size again.
class CopyText {
 public:
  explicit CopyText(std::string made) : made_(std::move(made)), borrowed_(false) {}
  explicit CopyText(std::string_view borrowed) : borrowed_text_(borrowed), borrowed_(true) {}
  [[nodiscard]] std::string_view text() const { return borrowed_ ? borrowed_text_ : std::string_view(made_); }

 private:
  std::string made_;
  std::string_view borrowed_text_;
  bool borrowed_;
};

// "复制字段路径": the whole field path, the text that the path box shows and
// that `tallowbrook-cli get` accepts.
[[nodiscard]] std::string field_path_copy(const sol::SolDocument& doc, NodeIndex node);
// "复制值": the value text as the value box shows it (line breaks as CR LF,
// a byte array as its hex text, a container as its summary), but whole.
[[nodiscard]] CopyText value_copy(const sol::SolDocument& doc, NodeIndex node);
// "复制为 JSON 行": the row that `tallowbrook-cli dump --json` writes for the
// field, uncut and without its line break.
[[nodiscard]] std::string json_row_copy(const sol::SolDocument& doc, NodeIndex node);

// The same copies of a row of a value inside: "复制字段路径" is its nested
// path (row.text.path); "复制值" its whole value (an element with child
// elements: "{n} 项", as a container's); "复制为 JSON 行" its row as
// `dump --json` writes it, which `apply` takes.
[[nodiscard]] CopyText nested_value_copy(EditorState& state, const NestedRow& row);
[[nodiscard]] std::string nested_json_row_copy(EditorState& state, const NestedRow& row);

inline constexpr std::size_t kTipReferrers = 5;          // referring paths named in a tip
inline constexpr std::uint64_t kTipTextLimit = 1'000;    // code points of a value in a tip
inline constexpr std::uint64_t kTipBytesLimit = 333;     // bytes of a byte array in a tip (999 characters)

// The tip of a node's row: its referrers when references denote it, the
// target's path for an AMF3 reference, the value text when the value cell
// is cut, and first for a byte array that holds more than bytes what it
// holds ("内含：zlib → amf3"); otherwise empty (no tip).
[[nodiscard]] std::string row_tip(const sol::SolDocument& doc, const sol::ReferrerIndex& referrers, NodeIndex node);

// The tip of row `item` of the variable list.  The open save's referrer
// index is built here, on the first tip after an open or an edit, so that
// opening a save never pays for it; a byte array's layers come from the
// document's nested rows, read once per document.  A value inside shows
// where its reference leads, or its value when its cell cuts it.
[[nodiscard]] std::string row_tip(Editor& editor, int item);

}  // namespace tb::window
