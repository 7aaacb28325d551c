// The editor state of the main window: the open save, its revision
// bookkeeping, the undo history and the view state of the variable browser,
// together with the operations that replace the open save as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/file_identity.h"
#include "fileio/file_store.h"
#include "window/scan_state.h"
#include "sol/document.h"
#include "sol/edit_session.h"
#include "sol/field_text.h"
#include "sol/nested.h"
#include "sol/referrers.h"
#include "window/comparison_state.h"
#include "window/value_find_state.h"
#include "window/view.h"

namespace tb::window {

using sol::NodeIndex;

// A value inside a byte array or an XML value of the save: the node that
// holds it and its row (nested path, type, value text).
// Where a row of the list is a node of the save itself.
inline constexpr std::uint32_t kNotNested = UINT32_MAX;
struct NestedRow {
  NodeIndex holder = 0;
  sol::FieldText text;
  // The index of the row that holds this one (an element's element, an AMF3
  // value's container), kNotNested when the holder node itself holds it.
  std::uint32_t parent = kNotNested;
  // How many rows this one holds: in directory mode it is a directory then.
  std::uint32_t children = 0;
  // Where its name starts in text.path: after its parent's path and the
  // "." or "[>]" that follows it.
  std::uint32_t name_start = 0;
};

// What the window knows about the open save beside its document and its
// revisions, which the edit session holds (EditorState::session).
struct LoadedSave {
  std::filesystem::path path;  // where the save was opened from; export keeps it
  std::uint64_t exported_revision = 0;
  // The file at `path` as the editor last read or wrote it, to notice
  // another program (the game) writing it; none when it could not be examined.
  std::optional<fileio::FileIdentity> disk;
  // The change on disk that the status line already told of.
  std::optional<fileio::DiskState> told_change;
  // Which references denote each node: built on the first row tip after the
  // document was opened or replaced, and dropped with it (forget_document_indexes).
  std::optional<sol::ReferrerIndex> referrers;
  // The rows of what the byte arrays and XML values hold: built when list
  // mode first lists the document, and dropped with it.
  std::optional<std::vector<NestedRow>> nested_rows;
  // What those rows were read from; it views the document.
  std::optional<sol::InnerValues> nested_values;
};

// What the session built over the previous document: stale once a commit,
// an undo or an open replaced it.
void forget_document_indexes(LoadedSave& loaded);

using sol::kMaxUndoBytes;
using sol::kMaxUndoSnapshots;
using sol::trim_undo_history;
using sol::UndoSnapshot;

enum class BrowseMode : std::uint8_t { List = 0, Directory = 1 };

using HashChannel = scan::OneShotChannel<base::Result<std::uint64_t>>;

// The look at the open save's file that an activation started: size and
// time were read on the window thread, and a worker hashes the bytes (a save
// of 32 MB on a share takes seconds) and raises disk_notice.
struct DiskCheck {
  // From the start of the worker until its notice is handled.
  bool running = false;
  // The program became active again while the worker ran: look once more.
  bool again = false;
  std::optional<HashChannel::Receiver> receiver;
  // What the worker's hash is compared with: the file, the identity it had
  // and the stamp seen before the worker began.
  std::filesystem::path path;
  fileio::FileIdentity known;
  fileio::FileStamp stamp;
  // The tests put a recording thread starter here.
  bool (*start_worker)(std::function<void()> work) = &scan::start_detached_thread;
};

struct SortState {
  std::uint64_t column = 0;  // 0 name or path, 1 type, 2 value
  bool ascending = true;
  friend bool operator==(const SortState&, const SortState&) = default;
};

struct EditorState {
  // The open save's document, its revisions (a counter for the whole run,
  // never reset, so a revision that was undone is never handed out again and
  // cannot look "exported"), its undo snapshots and the decoder of its edits.
  // It holds a document exactly while `loaded` is set.
  sol::EditSession session;
  std::optional<LoadedSave> loaded;
  BrowseMode browse_mode = BrowseMode::List;
  std::optional<NodeIndex> current_dir;  // none in list mode, and for the top level
  // In directory mode inside a byte array or an XML value (current_dir is
  // that node): the nested path of the row whose values are listed; none
  // where the node's own content is listed.
  std::optional<std::string> nested_dir;
  std::optional<NodeIndex> selected;
  // The path of the selected row of a value inside a byte array or an XML
  // value; it counts only while no node is selected.
  std::optional<std::string> selected_nested;
  bool adding = false;
  std::array<std::optional<SortState>, 2> sort_states;  // indexed by browse_mode
  std::uint64_t page = 0;
  std::vector<NodeIndex> visible_rows;
  std::vector<NodeIndex> page_rows;  // item i of var_list shows page_rows[i]
  // Alongside visible_rows and page_rows: kNotNested for a node's own row,
  // else the index in loaded->nested_rows of the value inside page_rows[i]
  // that the row shows.
  std::vector<std::uint32_t> visible_nested;
  std::vector<std::uint32_t> page_nested;
  std::vector<sol::ValueKind> type_choices;

  // Scan pane: the scan in progress and the found saves.
  ScanState scan;
  // The hash of the open save's file being read on a worker.
  DiskCheck disk_check;

  // The disk as opening, exporting and the backups reach it.
  fileio::FileStore* files = &fileio::platform_file_store();
  // Whether value_box or path_box refused part of a text (EN_MAXTEXT) since
  // the program last set its text: what it holds then is not what the user
  // meant to enter.
  bool value_box_cut = false;
  bool path_box_cut = false;

  // The comparison window's content while it is open.
  std::optional<Comparison> comparison;
  // The find window's results while it is open.
  std::optional<ValueFind> find;

  [[nodiscard]] std::optional<SortState>& sort_state() {
    return sort_states[static_cast<std::size_t>(browse_mode)];
  }
  [[nodiscard]] const std::optional<SortState>& sort_state() const {
    return sort_states[static_cast<std::size_t>(browse_mode)];
  }
};

class ComparisonView;
class FindView;

// The window's logic as one object: the state plus the view it draws on.
// The Win32 program creates one after its controls exist and passes every
// window event to dispatch (dispatcher.h).
struct Editor {
  explicit Editor(View& v) : view(v) {}
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  View& view;
  EditorState state;
  // The comparison window; none where there is no such window (a comparison
  // then never starts).
  ComparisonView* comparison_view = nullptr;
  // The find window; none where there is no such window.
  FindView* find_view = nullptr;

  // Dispatcher bookkeeping (dispatcher.cpp): whether an event is being
  // handled, and notices that arrived meanwhile and must not be lost.
  bool held = false;
  std::uint32_t queued_notices = 0;
  bool queued_disk_notice = false;
};

[[nodiscard]] bool is_dirty(const EditorState& state);

void set_status(Editor& editor, std::string_view text);

// "{file} · AMF{version}{ · root} · {count} 个变量" of the save opened from `path`.
[[nodiscard]] std::string file_info_line(const std::filesystem::path& path, const sol::SolDocument& doc);

// Where the browser stands (the directory shown, the selected field), by
// name and path, to be found again in the document that replaces this one.
struct BrowsePlace {
  struct Node {
    NodeIndex index = 0;
    std::string name;
    std::string path;
  };
  std::optional<Node> dir;
  std::optional<Node> selected;
};
[[nodiscard]] BrowsePlace browse_place(const EditorState& state);
// After an edit: a directory that still sits at the same index under the
// same name (and still has children) is kept, otherwise it is found again by
// its field path (none: the top level); the selection stays where its name
// does.  After an undo both are found again by their paths, so that the
// undone value is in sight.
void follow_edit(EditorState& state, const BrowsePlace& before);
void follow_undo(EditorState& state, const BrowsePlace& before);

}  // namespace tb::window
