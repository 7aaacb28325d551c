/*
 * Turns the loaded document into the rows of the variable list, and keeps the list, its page
 * controls and the selection in step with the editor state. rebuild_rows collects node indexes for
 * the current mode, filters and sorts them and adds nested rows; fill_page then cuts out one page
 * and writes its cells to the view. visible_rows and visible_nested run in parallel, as do
 * page_rows and page_nested: an entry other than kNotNested makes the row a nested one, and the
 * node beside it its holder. Navigation changes the state first and then calls refresh_all,
 * rebuild_rows or fill_page, depending on how much the change affects. Nested rows come from a
 * cache in the loaded save that nested_rows fills on first use.
 */
#include "window/browser.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <numeric>
#include <string>
#include <variant>

#include "sol/field_path.h"
#include "sol/nested.h"
#include "sol/nested_path.h"
#include "sol/value_text.h"
#include "text/lowercase.h"
#include "text/utf8.h"
#include "text/whitespace.h"
#include "window/detail_panel.h"

namespace tb::window {

namespace {

using sol::SolDocument;
using sol::SolValue;

constexpr std::uint64_t kPathCellLimit = 240;
constexpr std::uint64_t kValueCellLimit = 96;
constexpr std::uint64_t kDirLabelLimit = 170;
constexpr std::size_t kTextKeyLimit = 240;
constexpr std::string_view kEllipsis = "…";
// A name can be megabytes long and shared by every node of a crafted save
// (AMF3 string references), so names and paths are searched and sorted by a
// bounded prefix; real names and paths are far shorter.  A shown cell needs
// at most 240 code points, which always fit in 1,024 bytes.
constexpr std::size_t kSearchTextBytes = 4096;
// Names or paths that agree over this whole prefix get equal keys, so their order falls to the
// position in the candidate list.
constexpr std::size_t kSortTextBytes = 1024;
constexpr std::size_t kShownPathBytes = 1024;

// Cuts to at most max bytes without splitting a character: while the byte at the cut is a
// continuation byte (10xxxxxx), the cut moves back. For "a…" (61 E2 80 A6) and max 3 it steps from
// A6 over 80 to E2 and returns "a".
std::string_view utf8_prefix(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80) --max;
  return text.substr(0, max);
}

std::string bounded_path(const SolDocument& doc, NodeIndex node, std::size_t max) {
  std::string path;
  sol::append_field_path(doc, node, path, max);
  return path;
}
constexpr std::string_view kRootText = "根目录";

// One candidate row with its sort key, computed once before sorting.  Text
// keys live back to back in one shared buffer, so building 200,000 keys
// allocates a handful of times instead of once per row.
struct KeyedRow {
  std::uint64_t number = 0;  // Number: the double mapped to an unsigned total order
  // An offset rather than a pointer, because the shared buffer may move while later keys are
  // appended.
  std::uint32_t text_start = 0;
  std::uint32_t text_size = 0;
  std::uint32_t position = 0;  // place in the candidate order; breaks ties
  sol::NodeRef node = 0;
  // Tells which of number, flag or text carries the key; None marks a row without one.
  ValueKeyKind kind = ValueKeyKind::None;
  bool flag = false;
};

// IEEE total order as an unsigned integer: negatives reversed below positives,
// so −0 sorts before +0.
std::uint64_t total_order_bits(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return (bits & sign) != 0 ? ~bits : bits | sign;
}

bool is_loaded(const Editor& editor) { return editor.state.loaded.has_value(); }

// A top-level node gives nullopt, which as current_dir means the root listing, so callers can
// assign the result directly.
std::optional<NodeIndex> parent_of(const SolDocument& doc, NodeIndex node) {
  const sol::NodeRef parent = doc.nodes().parent(node);
  if (parent == sol::kNoNode) return std::nullopt;
  return NodeIndex{parent};
}

// Appends the lowercased first 240 code points of text, and "…" when cut.
void append_lowered_cut(std::string_view text, std::string& out) {
  // The cut is measured on the original text, so only the kept part is lowercased, and a change of
  // length in lowercasing does not move it.
  const std::size_t end = text::offset_after_code_points(text, kTextKeyLimit);
  text::append_lower(text.substr(0, end), out);
  if (end < text.size()) out.append(kEllipsis);
}

// Makes the KeyedRow of each candidate for one column: 0 is the name or path, 1 the type, anything
// else the value. It owns the text buffer the rows point into, so it must outlive the sort.
class KeyBuilder {
 public:
  KeyBuilder(const SolDocument& doc, std::uint64_t column, BrowseMode mode)
      : doc_(doc), column_(column), mode_(mode) {}

  void add(NodeIndex node, std::uint32_t position, std::vector<KeyedRow>& rows) {
    KeyedRow row;
    row.node = static_cast<sol::NodeRef>(node);
    row.position = position;
    switch (column_) {
      case 0:
        // The key follows what the first column shows: the full path in list mode, the bare name
        // in directory mode.
        if (mode_ == BrowseMode::List) {
          path_.clear();
          sol::append_field_path(doc_, node, path_, kSortTextBytes);
          set_text(row, path_, true);
        } else {
          set_text(row, utf8_prefix(doc_.nodes().name(node), kSortTextBytes), true);
        }
        break;
      case 1:
        // Type names are compared exactly as displayed, without lowercasing.
        set_text(row, sol::display_name(doc_.nodes().kind(node)), false);
        break;
      default:
        set_value_key(row, node);
        break;
    }
    rows.push_back(row);
  }

  [[nodiscard]] const std::string& texts() const { return texts_; }

 private:
  void set_text(KeyedRow& row, std::string_view text, bool lower) {
    row.kind = ValueKeyKind::Text;
    row.text_start = static_cast<std::uint32_t>(texts_.size());
    if (lower) {
      text::append_lower(text, texts_);
    } else {
      texts_.append(text);
    }
    // Measured after the append, since lowercasing can change the number of bytes.
    row.text_size = static_cast<std::uint32_t>(texts_.size() - row.text_start);
  }

  void set_value_key(KeyedRow& row, NodeIndex node) {
    const ValueKey key = value_sort_key(doc_, node);
    row.kind = key.kind;
    row.number = key.number;
    row.flag = key.flag;
    // value_sort_key only marks a text and leaves copying it to this step. It sets Text for a
    // string_view payload alone, so the std::get cannot throw.
    if (key.kind == ValueKeyKind::Text) {
      row.text_start = static_cast<std::uint32_t>(texts_.size());
      append_lowered_cut(std::get<std::string_view>(doc_.nodes()[node].payload), texts_);
      row.text_size = static_cast<std::uint32_t>(texts_.size() - row.text_start);
    }
  }

  const SolDocument& doc_;
  std::uint64_t column_;
  BrowseMode mode_;
  std::string texts_;
  // Scratch space for add, kept as a member so its capacity is reused from row to row.
  std::string path_;
};

// The returned key views the buffer without copying. Rows without text have start and size 0,
// which gives an empty view.
SortKey key_of(const KeyedRow& row, const char* texts) {
  return SortKey{row.kind, row.number, row.flag, std::string_view(texts + row.text_start, row.text_size)};
}

void sort_rows(const SolDocument& doc, SortState sort, BrowseMode mode, std::vector<NodeIndex>& rows) {
  if (rows.size() < 2) return;
  KeyBuilder builder(doc, sort.column, mode);
  std::vector<KeyedRow> keyed;
  keyed.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    builder.add(rows[i], static_cast<std::uint32_t>(i), keyed);
  }
  // Taken only after the last add, because any append may reallocate the buffer and leave an
  // earlier pointer dangling.
  const char* texts = builder.texts().data();
  const bool ascending = sort.ascending;
  // std::sort does not keep equal elements in order, so both positions go into the comparison to
  // settle ties.
  std::sort(keyed.begin(), keyed.end(), [texts, ascending](const KeyedRow& a, const KeyedRow& b) {
    return sorts_before(key_of(a, texts), a.position, key_of(b, texts), b.position, ascending);
  });
  // The keys were copies, so the sorted nodes can be written straight back over the input.
  for (std::size_t i = 0; i < keyed.size(); ++i) rows[i] = keyed[i].node;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Keeps the candidates whose lowercased name, or else lowercased full path,
// contains the needle.  The path is formatted only when the name fails.
void filter_rows(const SolDocument& doc, std::string_view needle, std::vector<NodeIndex>& rows) {
  // Both strings live outside the loop so their capacity is reused. The needle must already be
  // lowercased, as rebuild_rows does, because only the haystack is lowered here.
  std::string lowered;
  std::string path;
  std::size_t kept = 0;
  for (NodeIndex node : rows) {
    lowered.clear();
    text::append_lower(utf8_prefix(doc.nodes().name(node), kSearchTextBytes), lowered);
    bool match = contains(lowered, needle);
    if (!match) {
      path.clear();
      sol::append_field_path(doc, node, path, kSearchTextBytes);
      lowered.clear();
      text::append_lower(path, lowered);
      match = contains(lowered, needle);
    }
    // Compacts in place: kept never passes the entry being read, so no unread row is overwritten.
    // With rows 4, 7, 9 and no match for 7, row 9 moves to the second slot and the resize leaves
    // two.
    if (match) rows[kept++] = node;
  }
  rows.resize(kept);
}

// Works byte by byte, which is sound in UTF-8 because CR and LF never occur inside a longer
// character. A CR LF pair becomes two spaces, so the length stays the same.
std::string one_line(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

std::string column_title(std::string_view base, std::uint64_t column, const std::optional<SortState>& sort) {
  return with_sort_arrow(base, sort_direction(sort, column));
}

void clear_search_box(Editor& editor) { editor.view.set_text(ControlId::search_box, ""); }

// Looks at the row's path alone, not its value; the path ends in the row's own name, so a name
// matches too. The needle must already be lowercased.
bool nested_row_matches(const NestedRow& row, std::string_view needle) {
  if (needle.empty()) return true;
  std::string lowered;
  text::append_lower(utf8_prefix(row.text.path, kSearchTextBytes), lowered);
  return contains(lowered, needle);
}

// In list mode each holder's nested rows follow it.  With a search, the rows
// that match follow where their holder stands, or, when the holder itself
// does not match, stand where it would: in node order without a sort, after
// the listed nodes with one.
void add_nested_rows(const std::vector<NestedRow>& nested, std::string_view needle, bool sorted, EditorState& state) {
  // The plain list is moved out, and the state's two vectors are refilled side by side so that
  // they end up equally long. The clear is needed because a moved-from vector has no guaranteed
  // content.
  std::vector<NodeIndex> rows = std::move(state.visible_rows);
  state.visible_rows.clear();
  state.visible_nested.clear();
  struct Holder {
    NodeIndex node = 0;
    std::size_t first = 0;  // its rows in `nested`: [first, end)
    std::size_t end = 0;
    bool listed = false;  // whether the holder has a row of its own
  };
  std::vector<Holder> holders;
  // Groups consecutive rows of one holder, relying on nested being in holder order. Holders 5, 5,
  // 9 give the ranges [0, 2) for node 5 and [2, 3) for node 9, in ascending order for the binary
  // search below.
  for (std::size_t i = 0; i < nested.size(); ++i) {
    if (holders.empty() || holders.back().node != nested[i].holder) holders.push_back(Holder{nested[i].holder, i, i});
    holders.back().end = i + 1;
  }
  // The returned pointer stays good because holders no longer grows from here on.
  const auto find_holder = [&holders](NodeIndex node) -> Holder* {
    const auto it = std::lower_bound(holders.begin(), holders.end(), node,
                                     [](const Holder& h, NodeIndex n) { return h.node < n; });
    return it != holders.end() && it->node == node ? &*it : nullptr;
  };
  // Marks every listed holder before anything is placed, so the passes below can tell which
  // holders have no row of their own and place none twice.
  for (NodeIndex node : rows) {
    if (Holder* holder = find_holder(node)) holder->listed = true;
  }
  // Repeats the holder's node for each matching row and records the row's index beside it, which
  // keeps the two vectors parallel.
  const auto place = [&](const Holder& holder) {
    for (std::size_t i = holder.first; i < holder.end; ++i) {
      if (!nested_row_matches(nested[i], needle)) continue;
      state.visible_rows.push_back(holder.node);
      state.visible_nested.push_back(static_cast<std::uint32_t>(i));
    }
  };
  std::size_t h = 0;  // without a sort: the first holder at or after the rows so far
  for (NodeIndex node : rows) {
    // Without a sort the rows ascend by node, so this is a merge: unlisted holders with a lower
    // node go in first. With rows 2 and 8 and an unlisted holder 5, the result is 2, the rows
    // inside 5, then 8.
    for (; !sorted && h < holders.size() && holders[h].node < node; ++h) {
      if (!holders[h].listed) place(holders[h]);
    }
    state.visible_rows.push_back(node);
    state.visible_nested.push_back(kNotNested);
    if (const Holder* holder = find_holder(node)) place(*holder);
  }
  // With a sort the merge above never ran, so all unlisted holders are still due; without one,
  // only those from h on remain.
  for (std::size_t i = sorted ? 0 : h; i < holders.size(); ++i) {
    if (!holders[i].listed) place(holders[i]);
  }
}

// Where a row's own name starts in its path, the path of what holds it
// ending at `start`: after the "[>]" or "." between them.  A text or the
// bytes a stream holds has no name after "[>]": the marker is its name.
std::uint32_t name_start(std::string_view path, std::size_t start) {
  // The clamp matters because substr throws when the start lies past the end. For "a.b[>].c" and
  // start 3, the marker moves the start to 6 and the dot to 7, leaving "c"; for "a.b[>]" the start
  // stays at 3 and the name is "[>]".
  std::string_view rest = path.substr(std::min(start, path.size()));
  if (rest.starts_with(sol::kNestedMarker) && rest.size() > sol::kNestedMarker.size()) {
    start += sol::kNestedMarker.size();
    rest.remove_prefix(sol::kNestedMarker.size());
  }
  if (rest.starts_with('.')) ++start;
  return static_cast<std::uint32_t>(std::min(start, path.size()));
}

// The rows of what `holder` holds: nested rows are in holder order.
std::pair<std::size_t, std::size_t> holder_range(const std::vector<NestedRow>& rows, NodeIndex holder) {
  // Binary search finds the first row and a walk finds the end. A holder without rows gives an
  // empty range, first equal to end.
  const auto first = std::lower_bound(rows.begin(), rows.end(), holder,
                                      [](const NestedRow& r, NodeIndex n) { return r.holder < n; });
  auto end = first;
  while (end != rows.end() && end->holder == holder) ++end;
  return {static_cast<std::size_t>(first - rows.begin()), static_cast<std::size_t>(end - rows.begin())};
}

// Rows are looked up by path because the state remembers paths, which can still be found after the
// rows are built anew, while an index could then point at another row.
std::optional<std::uint32_t> find_nested_row(const std::vector<NestedRow>& rows, NodeIndex holder,
                                             std::string_view path) {
  const auto [first, end] = holder_range(rows, holder);
  for (std::size_t i = first; i < end; ++i) {
    if (rows[i].text.path == path) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// Directory mode inside a node: the rows held by the row of nested_dir, or
// by the node itself; in stored order unless the column sort orders them by
// their texts (names and values lowercased, all in natural order).
void list_nested_directory(EditorState& state, std::string_view needle) {
  const std::vector<NestedRow>& nested = nested_rows(state);
  // current_dir must be set; rebuild_rows calls this only after checking that it names an existing
  // node.
  const NodeIndex holder = *state.current_dir;
  // As a parent, kNotNested selects the rows the node holds directly.
  std::uint32_t parent = kNotNested;
  if (state.nested_dir) {
    const std::optional<std::uint32_t> found = find_nested_row(nested, holder, *state.nested_dir);
    // A row that is gone, or holds nothing now: the node's own content.
    if (found && nested[*found].children > 0) {
      parent = *found;
    } else {
      state.nested_dir.reset();
    }
  }
  std::vector<std::uint32_t> rows;
  const auto [first, end] = holder_range(nested, holder);
  for (std::size_t i = first; i < end; ++i) {
    if (nested[i].parent == parent && nested_row_matches(nested[i], needle)) rows.push_back(static_cast<std::uint32_t>(i));
  }
  if (const auto& sort = state.sort_state(); sort && rows.size() > 1) {
    std::vector<std::pair<std::string, std::uint32_t>> keyed;
    keyed.reserve(rows.size());
    for (const std::uint32_t i : rows) {
      const sol::FieldText& text = nested[i].text;
      std::string key;
      if (sort->column == 0) {
        // Sorts by the row's own name, the part directory mode shows, and not by the path in front
        // of it.
        append_lowered_cut(std::string_view(text.path).substr(nested[i].name_start), key);
      } else if (sort->column == 1) {
        key = sol::shown_type(text);
      } else {
        append_lowered_cut(text.value, key);
      }
      keyed.emplace_back(std::move(key), i);
    }
    // Ranked as every list ranks its keys; an empty text has no key.
    const auto key = [&keyed](std::size_t k) {
      // The key views strings in keyed, which must not change while the sort runs.
      return SortKey{keyed[k].first.empty() ? ValueKeyKind::None : ValueKeyKind::Text, 0, false, keyed[k].first};
    };
    // Sorts indexes instead of the pairs, so that each index doubles as the stored position that
    // breaks ties.
    std::vector<std::size_t> order(keyed.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const bool ascending = sort->ascending;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return sorts_before(key(a), a, key(b), b, ascending); });
    for (std::size_t k = 0; k < order.size(); ++k) rows[k] = keyed[order[k]].second;
  }
  // Every row here belongs to the same holder; only visible_nested tells them apart.
  state.visible_rows.assign(rows.size(), holder);
  state.visible_nested = std::move(rows);
}

// Common path into a directory: no dir means the root, and no nested_dir means the node's own
// content. The state is complete before refresh_all, which lists the rows from it, and the search
// is cleared so that the new directory appears unfiltered.
void enter_at(Editor& editor, std::optional<NodeIndex> dir, std::optional<std::string> nested_dir) {
  EditorState& state = editor.state;
  state.browse_mode = BrowseMode::Directory;
  state.adding = false;
  state.current_dir = dir;
  state.nested_dir = std::move(nested_dir);
  state.selected.reset();
  state.selected_nested.reset();
  state.page = 0;
  clear_search_box(editor);
  refresh_all(editor, "");
}

}  // namespace

// Requires a loaded save, since loaded is dereferenced unchecked. The first call reads the nested
// content of the whole document; later calls return the cached rows, and the reference lasts only
// as long as that cache.
const std::vector<NestedRow>& nested_rows(EditorState& state) {
  LoadedSave& loaded = *state.loaded;
  if (!loaded.nested_rows) {
    const SolDocument& doc = state.session.document();
    std::vector<NestedRow> rows;
    sol::InnerValues nested = sol::read_nested(doc);
    std::vector<sol::FieldText> texts;
    std::vector<std::uint32_t> parents;
    for (const auto& [node, inner] : nested) {
      texts.clear();
      parents.clear();
      sol::append_nested_rows(doc, node, *inner, sol::kDetailTextLimit, texts, &parents);
      // Parent indexes from append_nested_rows count within this holder, so base turns them into
      // indexes over all rows: with base 10, parent 2 becomes 12.
      const auto base = static_cast<std::uint32_t>(rows.size());
      const std::size_t holder_path = sol::format_field_path(doc, node).size();
      for (std::size_t i = 0; i < texts.size(); ++i) {
        NestedRow row{node, std::move(texts[i])};
        std::size_t start = holder_path;
        if (parents[i] != sol::kNoParentRow) {
          row.parent = base + parents[i];
          // Works only because a parent row comes before its children and is therefore already in
          // rows.
          ++rows[row.parent].children;
          // The name begins after the path of whatever directly holds the row: the parent row if
          // there is one, otherwise the holder node.
          start = rows[row.parent].text.path.size();
        }
        row.name_start = name_start(row.text.path, start);
        rows.push_back(std::move(row));
      }
    }
    // Moved only after the loop, which still walks the values. Values and rows are stored
    // together, so nested_target can count on the values once nested_rows has run.
    loaded.nested_values = std::move(nested);
    loaded.nested_rows = std::move(rows);
  }
  return *loaded.nested_rows;
}

bool holds_nested(EditorState& state, NodeIndex node) {
  if (!state.loaded) return false;
  const sol::SolDocument& doc = state.session.document();
  if (node >= doc.nodes().size()) return false;
  const sol::ValueKind kind = doc.nodes().kind(node);
  // Only these can hold anything: other nodes never read the content.
  if (kind != sol::ValueKind::ByteArray && kind != sol::ValueKind::Xml) return false;
  // This can trigger the first read of nested content, which is why the state is not const.
  const auto [first, end] = holder_range(nested_rows(state), node);
  return first != end;
}

// A selected node takes precedence, and the nested selection is found again by its path. The
// pointer leads into the cached rows, so it must not be kept once they are rebuilt.
const NestedRow* selected_nested_row(Editor& editor) {
  EditorState& state = editor.state;
  if (!state.loaded || state.selected || !state.selected_nested) return nullptr;
  for (const NestedRow& row : nested_rows(state)) {
    if (row.text.path == *state.selected_nested) return &row;
  }
  return nullptr;
}

sol::Result<sol::NestedTarget> nested_target(EditorState& state, const NestedRow& row) {
  // Called for its effect: it makes sure nested_values is filled before it is dereferenced below.
  static_cast<void>(nested_rows(state));
  const LoadedSave& loaded = *state.loaded;
  auto path = sol::parse_nested_path(row.text.path);
  if (!path) return std::unexpected(path.error());
  return sol::resolve_nested_path(state.session.document(), *loaded.nested_values, *path);
}

std::string path_cell(const SolDocument& doc, NodeIndex node) {
  return sol::cut_text(bounded_path(doc, node, kShownPathBytes), kPathCellLimit);
}

std::string value_cell(const SolDocument& doc, NodeIndex node) {
  return sol::cut_text(one_line(sol::value_text(doc, node, kValueCellLimit)), kValueCellLimit);
}

std::string path_text_cell(std::string_view path) { return sol::cut_text(path, kPathCellLimit); }

std::string value_text_cell(std::string_view value) {
  return sol::cut_text(one_line(std::string(value)), kValueCellLimit);
}

// For a text only the kind is set; KeyBuilder adds the characters itself.
ValueKey value_sort_key(const SolDocument& doc, NodeIndex node) {
  ValueKey key;
  const auto number = [&key](double v) {
    key.kind = ValueKeyKind::Number;
    key.number = total_order_bits(v);
  };
  const SolValue v = doc.nodes()[node];
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, double>) {
          if (p == p) number(p);  // a NaN has no key
        } else if constexpr (std::is_same_v<P, std::int64_t>) {
          // Integers share one scale with doubles. Beyond 2^53 neighbours can get the same key:
          // 9007199254740993 becomes 9007199254740992.
          number(static_cast<double>(p));
        } else if constexpr (std::is_same_v<P, bool>) {
          key.kind = ValueKeyKind::Flag;
          key.flag = p;
        } else if constexpr (std::is_same_v<P, std::string_view>) {
          key.kind = ValueKeyKind::Text;
        } else if constexpr (std::is_same_v<P, sol::ByteRange>) {
          // Byte arrays sort by length, so bytes 100 to 130 give 30. The test turns an empty or
          // reversed range into 0 before anything is subtracted.
          number(p.end > p.start ? static_cast<double>(p.end - p.start) : 0.0);
        } else if constexpr (std::is_same_v<P, sol::Amf0Reference> || std::is_same_v<P, sol::Amf3Reference>) {
          number(static_cast<double>(p.index));
        } else {
          // No payload: containers sort by their member count; null,
          // undefined and reserved values have no key.
          if (v.has_children) number(static_cast<double>(v.children_count));
        }
      },
      v.payload);
  return key;
}

// No selection or an unknown item falls back to the default. fill_page divides by the result, so
// kPageSizes must not contain 0.
std::uint64_t page_size(const View& view) {
  const std::optional<std::size_t> item = view.combo_selection(ControlId::page_size_box);
  if (!item || *item >= kPageSizes.size()) return kDefaultPageSize;
  return kPageSizes[*item];
}

// Accepts ASCII digits with at most one leading plus: "+12" gives 12, while "", "+", "-3" and " 5"
// give nullopt. A number too large for 64 bits also gives nullopt, through the error from
// from_chars.
std::optional<std::uint64_t> parse_page_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An empty message leaves the status line as it is. The rows are rebuilt before the detail panel
// is refreshed, so the panel sees the state that the rebuild has settled.
void refresh_all(Editor& editor, std::string_view message) {
  if (editor.state.loaded) {
    editor.view.set_text(ControlId::info_label,
                         file_info_line(editor.state.loaded->path, editor.state.session.document()));
  }
  if (!message.empty()) set_status(editor, message);
  rebuild_rows(editor);
  refresh_detail(editor);
}

void rebuild_rows(Editor& editor) {
  EditorState& state = editor.state;
  state.visible_rows.clear();
  // A nested directory has meaning only inside a node in directory mode, so a leftover one is
  // dropped here; show_list_mode relies on this.
  if (state.browse_mode == BrowseMode::List || !state.current_dir) state.nested_dir.reset();
  if (state.loaded) {
    const SolDocument& doc = state.session.document();
    // Kept in a named variable because the trimmed view points into it. A search of nothing but
    // white space leaves an empty needle, which filters nothing.
    const std::string search = editor.view.text(ControlId::search_box);
    const std::string needle = text::to_lower(text::trim_white_space(search));

    std::vector<NodeIndex>& rows = state.visible_rows;
    if (state.browse_mode == BrowseMode::List) {
      rows.resize(doc.nodes().size());
      // Every node in index order, the order add_nested_rows depends on when there is no sort.
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    } else if (!state.current_dir) {
      rows.assign(doc.variables().begin(), doc.variables().end());
    } else if (*state.current_dir < doc.nodes().size() && doc.nodes()[*state.current_dir].has_children) {
      const auto children = doc.children(*state.current_dir);
      rows.assign(children.begin(), children.end());
    } else if (*state.current_dir < doc.nodes().size()) {
      // A byte array or an XML value: the values it holds.
      list_nested_directory(state, needle);
      fill_page(editor);
      return;
    }

    // Filtering comes before sorting so that keys are built only for the rows that remain.
    if (!needle.empty()) filter_rows(doc, needle, rows);
    const auto& sort = state.sort_state();
    if (sort) sort_rows(doc, *sort, state.browse_mode, rows);
    if (state.browse_mode == BrowseMode::List) {
      // Added after the sort, so that nested rows stay behind their holder instead of being ranked
      // among the nodes.
      add_nested_rows(nested_rows(state), needle, sort.has_value(), state);
    } else {
      state.visible_nested.assign(rows.size(), kNotNested);
    }
  } else {
    state.visible_nested.clear();
  }
  fill_page(editor);
}

void fill_page(Editor& editor) {
  EditorState& state = editor.state;
  View& view = editor.view;
  const bool loaded = is_loaded(editor);
  const bool list_mode = state.browse_mode == BrowseMode::List;

  const std::uint64_t z = page_size(view);
  const std::uint64_t n = state.visible_rows.size();
  // Rounds up: 201 rows at 100 a page give 300 / 100 = 3 pages. An empty list still counts as one
  // page, which also keeps pages - 1 from wrapping around.
  const std::uint64_t pages = std::max<std::uint64_t>((n + z - 1) / z, 1);
  // next_page and jump_to_page may set a page past the end and rely on this clamp.
  if (state.page > pages - 1) state.page = pages - 1;
  const std::uint64_t first = state.page * z;
  const std::uint64_t last = std::min(first + z, n);
  state.page_rows.assign(state.visible_rows.begin() + static_cast<std::ptrdiff_t>(first),
                         state.visible_rows.begin() + static_cast<std::ptrdiff_t>(last));
  // If the two lists differ in length, every row is treated as a plain node, so the slice below
  // stays in range.
  if (state.visible_nested.size() != n) state.visible_nested.assign(n, kNotNested);
  state.page_nested.assign(state.visible_nested.begin() + static_cast<std::ptrdiff_t>(first),
                           state.visible_nested.begin() + static_cast<std::ptrdiff_t>(last));

  view.list_clear(ControlId::var_list);
  if (loaded) {
    const SolDocument& doc = state.session.document();
    std::array<std::string, 3> cells;
    for (std::size_t i = 0; i < state.page_rows.size(); ++i) {
      const NodeIndex node = state.page_rows[i];
      // Rows are listed again whenever the document changes; an index into
      // rows that are gone is drawn as its holder's row.
      const std::uint32_t n = state.page_nested[i];
      if (n != kNotNested && state.loaded->nested_rows && n < state.loaded->nested_rows->size()) {
        const NestedRow& row = (*state.loaded->nested_rows)[n];
        const sol::FieldText& text = row.text;
        cells[0] = path_text_cell(list_mode ? std::string_view(text.path)
                                            : std::string_view(text.path).substr(row.name_start));
        cells[1] = std::string(sol::shown_type(text));
        cells[2] = value_text_cell(text.value);
        // Selected only when no node is selected and the remembered path is this row's path.
        view.list_append(ControlId::var_list, cells, !state.selected && state.selected_nested == text.path);
        continue;
      }
      const SolValue& v = doc.nodes()[node];
      cells[0] = list_mode ? path_cell(doc, node) : sol::cut_text(v.name, kPathCellLimit);
      cells[1] = std::string(sol::display_name(v.kind));
      cells[2] = value_cell(doc, node);
      view.list_append(ControlId::var_list, cells, state.selected == node);
    }
    // The label prefers the nested path, then the path of the current node, and falls back to the
    // root text.
    const std::string dir = state.nested_dir ? *state.nested_dir
                            : state.current_dir && *state.current_dir < doc.nodes().size()
                                ? bounded_path(doc, *state.current_dir, kShownPathBytes)
                                : std::string(kRootText);
    view.set_text(ControlId::dir_label, sol::cut_text(dir, kDirLabelLimit));
  }

  const auto& sort = state.sort_state();
  view.list_set_column_title(ControlId::var_list, 0, column_title(list_mode ? "字段路径" : "字段名", 0, sort));
  view.list_set_column_title(ControlId::var_list, 1, column_title("类型", 1, sort));
  view.list_set_column_title(ControlId::var_list, 2, column_title("当前值", 2, sort));

  // Pages count from 0 in the state and from 1 in the box; jump_to_page converts back.
  view.set_text(ControlId::page_box, std::to_string(state.page + 1));
  view.set_text(ControlId::page_label,
                "/ " + std::to_string(pages) + " 页 · " + std::to_string(n) + " 项");

  const bool in_dir = !list_mode && state.current_dir.has_value();
  bool can_add = false;
  if (loaded) {
    if (!state.current_dir) {
      can_add = true;
    } else if (*state.current_dir < state.session.document().nodes().size()) {
      const SolValue& d = state.session.document().nodes()[*state.current_dir];
      // At the root adding is possible whenever a save is loaded; inside a node it takes one of
      // these two properties.
      can_add = d.has_members_end() || d.has_count_field;
    }
  }
  view.set_enabled(ControlId::prev_button, state.page > 0);
  view.set_enabled(ControlId::next_button, state.page + 1 < pages);
  view.set_enabled(ControlId::root_button, in_dir);
  view.set_enabled(ControlId::up_button, in_dir);
  view.set_enabled(ControlId::list_mode_button, !list_mode && loaded);
  view.set_enabled(ControlId::dir_mode_button, list_mode && loaded);
  view.set_enabled(ControlId::search_box, loaded);
  view.set_enabled(ControlId::export_button, loaded);
  view.set_enabled(ControlId::undo_button, !state.session.undo_history().empty());
  view.set_enabled(ControlId::add_button, can_add);
}

// Unlike enter_at, this keeps the selection and the search text, so the full list opens with the
// same filter.
void show_list_mode(Editor& editor) {
  EditorState& state = editor.state;
  state.browse_mode = BrowseMode::List;
  state.adding = false;
  state.current_dir.reset();
  state.page = 0;
  refresh_all(editor, "");
}

void enter_directory(Editor& editor, std::optional<NodeIndex> dir) { enter_at(editor, dir, std::nullopt); }

void go_up(Editor& editor) {
  EditorState& state = editor.state;
  if (state.nested_dir && state.current_dir && state.loaded) {
    // Inside a byte array or an XML value: the row that holds this one, or
    // the node's own content.
    const std::vector<NestedRow>& nested = nested_rows(state);
    // Left empty when the row has no parent row or can no longer be found; enter_at then shows the
    // node's own content.
    std::optional<std::string> up;
    const auto found = find_nested_row(nested, *state.current_dir, *state.nested_dir);
    if (found && nested[*found].parent != kNotNested) up = nested[nested[*found].parent].text.path;
    enter_at(editor, state.current_dir, std::move(up));
    return;
  }
  // Stays empty for a top-level node, which leads to the root.
  std::optional<NodeIndex> target;
  if (state.current_dir && state.loaded && *state.current_dir < state.session.document().nodes().size()) {
    target = parent_of(state.session.document(), *state.current_dir);
  }
  enter_directory(editor, target);
}

// A node with children or nested values is entered, an AMF3 reference leads to its target, and any
// other node does nothing.
void open_row(Editor& editor) {
  EditorState& state = editor.state;
  if (!state.loaded) return;
  if (!state.selected) {
    // A value inside that holds values of its own.
    const NestedRow* row = selected_nested_row(editor);
    if (row != nullptr && row->children > 0) enter_at(editor, row->holder, row->text.path);
    return;
  }
  const SolDocument& doc = state.session.document();
  const NodeIndex node = *state.selected;
  if (node >= doc.nodes().size()) return;
  const SolValue& v = doc.nodes()[node];
  if (v.has_children) {
    enter_directory(editor, node);
    return;
  }
  if (holds_nested(state, node)) {
    enter_directory(editor, node);
    return;
  }
  const auto* reference = std::get_if<sol::Amf3Reference>(&v.payload);
  if (reference == nullptr || reference->target >= doc.nodes().size()) return;

  // Show the target's container first, then find the target among its rows.
  const NodeIndex target = reference->target;
  state.browse_mode = BrowseMode::Directory;
  state.adding = false;
  state.current_dir = parent_of(doc, target);
  state.nested_dir.reset();
  state.selected.reset();
  state.selected_nested.reset();
  state.page = 0;
  clear_search_box(editor);
  // Lists the target's container first, because the target's page can be worked out only from its
  // position in visible_rows.
  refresh_all(editor, "");

  state.selected = target;
  state.selected_nested.reset();
  const auto it = std::find(state.visible_rows.begin(), state.visible_rows.end(), target);
  if (it != state.visible_rows.end()) {
    // Whole-number division gives the page: position 250 at 100 a page is page 2, counted from 0.
    state.page = static_cast<std::uint64_t>(it - state.visible_rows.begin()) / page_size(editor.view);
  }
  refresh_all(editor, "已定位引用对象");
}

// At most one of the two selections is set afterwards; an item outside the page, such as -1,
// clears both.
void select_row(Editor& editor, int item) {
  EditorState& state = editor.state;
  state.selected.reset();
  state.selected_nested.reset();
  if (is_nested_item(state, item)) {
    const auto i = static_cast<std::size_t>(item);
    if (state.loaded && state.loaded->nested_rows && state.page_nested[i] < state.loaded->nested_rows->size()) {
      // Stores the path and not the index, so the selection can be matched again after the rows
      // are rebuilt.
      state.selected_nested = (*state.loaded->nested_rows)[state.page_nested[i]].text.path;
    }
  } else if (item >= 0 && static_cast<std::size_t>(item) < state.page_rows.size()) {
    state.selected = state.page_rows[static_cast<std::size_t>(item)];
  }
  state.adding = false;
  refresh_detail(editor);
}

// The item counts from the top of the current page, not of the whole list.
bool is_nested_item(const EditorState& state, int item) {
  return item >= 0 && static_cast<std::size_t>(item) < state.page_nested.size() &&
         state.page_nested[static_cast<std::size_t>(item)] != kNotNested;
}

void list_selection_cleared(Editor& editor) {
  EditorState& state = editor.state;
  // Moving to another row takes the selection off the old one first.
  if (editor.view.first_selected_item(ControlId::var_list) || (!state.selected && !state.selected_nested)) return;
  state.selected.reset();
  state.selected_nested.reset();
  // The selection is dropped either way, but the detail panel is left alone while adding is set.
  if (!state.adding) refresh_detail(editor);
}

// List mode with the search cleared gives every node a row, so the field can be found whatever was
// shown before.
void show_field(Editor& editor, NodeIndex node, std::optional<std::string_view> nested_path) {
  EditorState& state = editor.state;
  if (!state.loaded || node >= state.session.document().nodes().size()) return;
  state.browse_mode = BrowseMode::List;
  state.adding = false;
  state.current_dir.reset();
  state.selected = node;
  state.selected_nested.reset();
  state.page = 0;
  clear_search_box(editor);
  // Rows are listed (and sorted) once; only the page is cut out again.
  rebuild_rows(editor);
  // Finds the node's own row, because its nested rows come after it.
  auto it = std::find(state.visible_rows.begin(), state.visible_rows.end(), node);
  if (nested_path && state.loaded->nested_rows) {
    // The value inside when node still holds it; else node itself.
    const std::vector<NestedRow>& nested = *state.loaded->nested_rows;
    // Walks the run of entries with the same node, its own row and the nested ones behind it,
    // using the same offset into visible_nested.
    for (auto row = it; row != state.visible_rows.end() && *row == node; ++row) {
      const std::uint32_t i = state.visible_nested[static_cast<std::size_t>(row - state.visible_rows.begin())];
      if (i != kNotNested && nested[i].text.path == *nested_path) {
        state.selected.reset();
        state.selected_nested = std::string(*nested_path);
        it = row;
        break;
      }
    }
  }
  if (it != state.visible_rows.end()) {
    state.page = static_cast<std::uint64_t>(it - state.visible_rows.begin()) / page_size(editor.view);
    fill_page(editor);
  }
  refresh_detail(editor);
  // A success replaces what an earlier failure left in the status line.
  set_status(editor, kFieldShown);
  // Has to come after the page is cut, since it searches only the rows of the current page.
  show_selected_row(editor);
}

void show_selected_row(Editor& editor) {
  const EditorState& state = editor.state;
  // The list gets the focus even when the selected row is not on this page.
  editor.view.set_focus(ControlId::var_list);
  std::optional<std::size_t> found;
  if (state.selected) {
    const auto row = std::find(state.page_rows.begin(), state.page_rows.end(), *state.selected);
    if (row != state.page_rows.end()) found = static_cast<std::size_t>(row - state.page_rows.begin());
  } else if (state.selected_nested && state.loaded && state.loaded->nested_rows) {
    for (std::size_t i = 0; i < state.page_nested.size(); ++i) {
      const std::uint32_t n = state.page_nested[i];
      if (n != kNotNested && n < state.loaded->nested_rows->size() &&
          (*state.loaded->nested_rows)[n].text.path == *state.selected_nested) {
        found = i;
        break;
      }
    }
  }
  if (!found) return;
  const int item = static_cast<int>(*found);
  editor.view.list_select(ControlId::var_list, item);
  editor.view.list_show_item(ControlId::var_list, item);
}

void focus_first_row(Editor& editor) {
  if (editor.state.page_rows.empty() || !is_loaded(editor)) return;
  editor.view.set_focus(ControlId::var_list);
  editor.view.list_select(ControlId::var_list, 0);
  editor.view.list_show_item(ControlId::var_list, 0);
  // The list's own notification arrives while the state is held.
  select_row(editor, 0);
}

// Choosing the same column again turns ascending into descending, and once more back to ascending;
// another column starts ascending.
void sort_by_column(Editor& editor, std::uint64_t column) {
  std::optional<SortState>& sort = editor.state.sort_state();
  if (sort && sort->column == column && sort->ascending) {
    sort = SortState{column, false};
  } else {
    sort = SortState{column, true};
  }
  editor.state.page = 0;
  rebuild_rows(editor);
}

void jump_to_page(Editor& editor) {
  const std::optional<std::uint64_t> k = parse_page_number(editor.view.text(ControlId::page_box));
  // Unreadable input and 0 lead to the first page, and "7" gives page 6. With three pages, 9999 is
  // brought back to page 2 by fill_page, which also rewrites the box.
  editor.state.page = k && *k > 0 ? *k - 1 : 0;
  fill_page(editor);
}

void previous_page(Editor& editor) {
  // The test keeps the page from going below 0.
  if (editor.state.page > 0) --editor.state.page;
  fill_page(editor);
}

void next_page(Editor& editor) {
  // May step past the end; fill_page brings it back to the last page.
  ++editor.state.page;
  fill_page(editor);
}

void page_size_changed(Editor& editor) {
  // The old page number would point at other rows under the new size, so paging restarts. The rows
  // themselves are unchanged, so cutting a new page is enough.
  editor.state.page = 0;
  fill_page(editor);
}

void search_changed(Editor& editor) {
  editor.state.page = 0;
  // A full rebuild is needed because the search text is read and applied there, not in fill_page.
  rebuild_rows(editor);
}

}  // namespace tb::window
