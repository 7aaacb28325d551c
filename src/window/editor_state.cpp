#include "window/editor_state.h"

#include <utility>

#include "fileio/file_io.h"
#include "sol/field_path.h"

namespace tb::window {

namespace {

// The file name without its last "." and what follows; names whose only "."
// is the first character (".sol") and ".." are their own stems.
std::string_view stem_of(std::string_view file) {
  if (file == "..") return file;
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return file;
  return file.substr(0, dot);
}

std::optional<BrowsePlace::Node> node_place(const sol::SolDocument& doc, std::optional<NodeIndex> node) {
  if (!node || *node >= doc.nodes().size()) return std::nullopt;
  return BrowsePlace::Node{*node, std::string(doc.nodes()[*node].name), sol::format_field_path(doc, *node)};
}

// The node at the same field path in `doc` as the place had before.
std::optional<NodeIndex> same_path(const std::optional<BrowsePlace::Node>& place, const sol::SolDocument& doc) {
  if (!place) return std::nullopt;
  return sol::find_node_by_path(doc, place->path);
}

bool same_name(const BrowsePlace::Node& place, const sol::SolDocument& doc) {
  return place.index < doc.nodes().size() && doc.nodes()[place.index].name == place.name;
}

}  // namespace

bool is_dirty(const EditorState& state) {
  return state.loaded && state.session.revision() != state.loaded->exported_revision;
}

void set_status(Editor& editor, std::string_view text) { editor.view.set_text(ControlId::status_label, text); }

std::string file_info_line(const std::filesystem::path& path, const sol::SolDocument& doc) {
  const std::string file = fileio::path_to_text(path.filename());
  std::string line = file;
  line.append(" · AMF");
  line.append(std::to_string(static_cast<int>(doc.amf_version())));
  if (!doc.root_name().empty() && doc.root_name() != stem_of(file)) {
    line.append(" · ");
    line.append(doc.root_name());
  }
  line.append(" · ");
  line.append(std::to_string(doc.nodes().size()));
  line.append(" 个变量");
  return line;
}

void forget_document_indexes(LoadedSave& loaded) {
  loaded.referrers.reset();
  loaded.nested_rows.reset();
  loaded.nested_values.reset();
}

BrowsePlace browse_place(const EditorState& state) {
  if (!state.session.has_document()) return {};
  const sol::SolDocument& doc = state.session.document();
  return BrowsePlace{node_place(doc, state.current_dir), node_place(doc, state.selected)};
}

void follow_edit(EditorState& state, const BrowsePlace& before) {
  const sol::SolDocument& doc = state.session.document();
  // Node indices belong to one document.
  if (state.current_dir) {
    const bool kept = before.dir && same_name(*before.dir, doc) && doc.nodes()[before.dir->index].has_children;
    if (!kept) state.current_dir = same_path(before.dir, doc);
  }
  if (state.selected && !(before.selected && same_name(*before.selected, doc))) state.selected.reset();
  state.adding = false;
}

void follow_undo(EditorState& state, const BrowsePlace& before) {
  const sol::SolDocument& doc = state.session.document();
  if (state.current_dir) state.current_dir = same_path(before.dir, doc);
  // The field the user was on, found again by its path, so that the undone
  // value is in sight and the keyboard can go on from its row.
  if (state.selected) state.selected = same_path(before.selected, doc);
  state.adding = false;
}

}  // namespace tb::window
