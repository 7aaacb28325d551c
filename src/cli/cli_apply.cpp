// tallowbrook-cli apply: a batch of edits from JSON Lines, each on the result
// of the one before, written once at the end or not at all.
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/json_lines.h"
#include "sol/edit_ops.h"
#include "sol/edit_session.h"
#include "sol/field_path.h"
#include "sol/nested_path.h"
#include "sol/path_index.h"
#include "sol/renumber.h"
#include "sol/scalar_batch.h"
#include "sol/value_text.h"
#include "text/utf8.h"

namespace tb::cli {

namespace {

constexpr std::uint64_t kWholeValue = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kEllipsis = "…";

// op, path, value, type, kind, force, cut and target.
constexpr std::size_t kRowMembers = 8;

enum class Op { Set, Add, Delete };

struct EditRow {
  std::size_t line = 0;
  Op op = Op::Set;
  std::string path;
  std::optional<sol::ValueKind> kind;
  std::string value;
  bool force = false;
  bool cut = false;
  std::optional<std::string> target;  // a reference's target as dump wrote it
};

std::expected<sol::ValueKind, JsonLineError> kind_member(const JsonScalar& v) {
  if (v.type == JsonScalar::Type::String) {
    if (auto kind = parse_kind(v.text)) return *kind;
  }
  return std::unexpected(JsonLineError::of(JsonLineKind::UnknownKind, {v.text, kind_list()}));
}

std::expected<bool, JsonLineError> bool_member(std::string_view name, const JsonScalar& v) {
  if (v.type != JsonScalar::Type::Boolean) {
    return std::unexpected(JsonLineError(JsonLineKind::NotBoolean, std::string(name)));
  }
  return v.text == "true";
}

std::expected<EditRow, JsonLineError> read_row(std::string_view line) {
  auto record = parse_json_record(line, kRowMembers);
  if (!record) return std::unexpected(record.error());
  EditRow row;
  bool has_path = false;
  for (const auto& [name, v] : *record) {
    if (name == "op") {
      if (v.type == JsonScalar::Type::String && v.text == "set") {
        row.op = Op::Set;
      } else if (v.type == JsonScalar::Type::String && v.text == "add") {
        row.op = Op::Add;
      } else if (v.type == JsonScalar::Type::String && v.text == "delete") {
        row.op = Op::Delete;
      } else {
        return std::unexpected(JsonLineError(JsonLineKind::BadOp));
      }
    } else if (name == "path") {
      if (v.type != JsonScalar::Type::String) return std::unexpected(JsonLineError(JsonLineKind::PathNotString));
      row.path = v.text;
      has_path = true;
    } else if (name == "value") {
      // Numbers and booleans stand for the text they are written as.
      if (v.type == JsonScalar::Type::Null) return std::unexpected(JsonLineError(JsonLineKind::BadValue));
      row.value = v.text;
    } else if (name == "type" && v.type == JsonScalar::Type::String && sol::is_nested_type_text(v.text)) {
      // "XML 元素", "XML 属性", "文本": what a nested row is; its "kind" says how it is written.
    } else if (name == "type" || name == "kind") {
      auto kind = kind_member(v);
      if (!kind) return std::unexpected(kind.error());
      if (row.kind && *row.kind != *kind) return std::unexpected(JsonLineError(JsonLineKind::KindsDiffer));
      row.kind = *kind;
    } else if (name == "target") {
      if (v.type != JsonScalar::Type::String) return std::unexpected(JsonLineError(JsonLineKind::TargetNotString));
      row.target = v.text;
    } else if (name == "layers") {
      // What dump found inside a byte array: read from the save, never from the row.
      if (v.type != JsonScalar::Type::Strings) return std::unexpected(JsonLineError(JsonLineKind::LayersNotStrings));
    } else if (name == "force" || name == "cut") {
      auto flag = bool_member(name, v);
      if (!flag) return std::unexpected(flag.error());
      (name == "force" ? row.force : row.cut) = *flag;
    } else {
      return std::unexpected(JsonLineError(JsonLineKind::UnknownMember, name));
    }
  }
  if (!has_path) return std::unexpected(JsonLineError(JsonLineKind::NoPath));
  if (row.op == Op::Add && !row.kind) return std::unexpected(JsonLineError(JsonLineKind::AddNeedsType));
  if (row.cut && row.op != Op::Set) return std::unexpected(JsonLineError(JsonLineKind::CutOnlyOnSet));
  if (row.target && row.op != Op::Set) return std::unexpected(JsonLineError(JsonLineKind::TargetOnlyOnSet));
  return row;
}

// Whether `shown` is the node's value cut the way dump cuts it: a text cut
// after some number of code points with "…", or a byte array given by its length.
bool is_same_cut_value(const sol::SolDocument& doc, sol::NodeIndex node, std::string_view shown) {
  const sol::ValuePayload& payload = doc.nodes()[node].payload;
  std::uint64_t limit = 0;
  if (std::holds_alternative<std::string_view>(payload)) {
    if (!shown.ends_with(kEllipsis)) return false;
    limit = text::count_code_points(shown) - 1;
    if (limit == 0) return false;
  } else if (!std::holds_alternative<sol::ByteRange>(payload)) {
    return false;
  }
  return value_is_cut(doc, node, limit) && sol::value_text(doc, node, limit) == shown;
}

// A refused row: its line and the operation's message.
struct RowError {
  std::size_t line = 0;
  std::string message;
};
using RowResult = std::expected<void, RowError>;

// Runs the rows of a batch.  Rows are planned against one document, a
// group at a time: value changes in place, AMF3 string texts, conversions
// and additions are queued, then spliced in one pass with one replay of
// the AMF3 tables and decoded once (flush).  A row that would meet a queued
// change (the same field, a field inside a converted one, a path an
// addition makes) or that is refused against the group's document first
// has the group applied, and then runs on the result: the bytes and the
// messages are those of applying the rows one by one.  When a group as a
// whole fails, its rows are run again one by one to find the line.
class BatchRun {
 public:
  explicit BatchRun(sol::EditSession session) : session_(std::move(session)) {}

  // Runs one row; the error is the operation's message.
  RowResult run(const EditRow& row) {
    line_ = row.line;
    if (row.op == Op::Set && sol::is_nested_path(row.path)) return set_nested(row);
    Attempt tried = attempt(row);
    if (!std::holds_alternative<Planned>(tried) && !group_empty()) {
      forget_count(row.path);
      if (auto flushed = flush(); !flushed) return flushed;
      line_ = row.line;
      tried = attempt(row);
    }
    if (auto* why = std::get_if<Refusal>(&tried)) return refused(std::move(why->message));
    if (std::holds_alternative<Conflict>(tried)) return refused(sol::SolError(sol::ErrorKind::BadRange).message);
    if (solo_) return flush();
    return {};
  }

  // Applies the queued changes of the group in one splice and one decode.
  RowResult flush() {
    if (group_empty()) {
      rows_.clear();
      return {};
    }
    const bool structural = !splices_.empty();
    sol::Result<sol::SessionChange> next = std::unexpected(sol::SolError());
    const bool planned = solo_ || within_size_limit();
    if (planned && !structural && strings_.empty()) {
      next = session_.commit_built(sol::ChangeKind::Applied, [&](const sol::SolDocument& doc, sol::Decoder& decoder) {
        return batch_.apply(doc, decoder);
      });
    } else if (planned) {
      std::sort(splices_.begin(), splices_.end(),
                [](const sol::BatchSplice& x, const sol::BatchSplice& y) { return std::pair(x.a, x.b) < std::pair(y.a, y.b); });
      sol::EditList extra = batch_.edits();
      extra.insert(extra.end(), std::make_move_iterator(extras_.begin()), std::make_move_iterator(extras_.end()));
      // The whole group: one splice of the save and one decode.
      next = session_.commit_built(sol::ChangeKind::Applied, [&](const sol::SolDocument& doc, sol::Decoder& decoder) {
        return sol::renumber_amf3_batch(doc, splices_, strings_.changes(), std::move(extra), decoder);
      });
    }
    if (next) {
      applied_ += queued_;
      forget_indexes();
      if (structural) occurrences_.clear();
      clear_group();
      return {};
    }
    if (planned && rows_.size() == 1) {
      const std::size_t line = rows_.front().row.line;
      clear_group();
      return std::unexpected(RowError{line, next.error().message});
    }
    // One row at a time from the group's start, to find the row that fails.
    std::vector<GroupRow> rows = std::move(rows_);
    clear_group();
    applied_ = group_applied_;
    skipped_ = group_skipped_;
    solo_ = true;
    RowResult done;
    for (const GroupRow& r : rows) {
      forced_occurrence_ = r.occurrence;
      done = run(r.row);
      if (!done) break;
    }
    forced_occurrence_.reset();
    solo_ = false;
    return done;
  }

  [[nodiscard]] const sol::SolDocument& document() const { return session_.document(); }
  [[nodiscard]] std::uint64_t applied() const { return applied_; }
  [[nodiscard]] std::uint64_t skipped() const { return skipped_; }

  static std::string line_prefix(std::size_t line) { return "第 " + std::to_string(line) + " 行："; }

 private:
  struct Planned {};   // queued, applied or without change
  struct Conflict {};  // meets a queued change: to run after the group
  struct Refusal {
    std::string message;
  };
  using Attempt = std::variant<Planned, Conflict, Refusal>;

  // A row of the group, with the occurrence of a repeated path it took.
  struct GroupRow {
    EditRow row;
    std::optional<std::size_t> occurrence;
  };

  // A queued range of doc(): [start, end) replaced, or an insertion at start.
  struct Queued {
    std::optional<sol::NodeIndex> parent;  // of an insertion
    std::size_t splice = 0;                // of an insertion, in splices_
  };
  using Range = std::pair<sol::Position, sol::Position>;

  [[nodiscard]] bool group_empty() const { return queued_ == 0; }

  void clear_group() {
    batch_.clear();
    strings_.clear();
    splices_.clear();
    extras_.clear();
    ranges_.clear();
    fresh_.clear();
    appended_.clear();
    rows_.clear();
    queued_ = 0;
    growth_bound_ = 0;
  }

  std::unexpected<RowError> refused(std::string message) const {
    return std::unexpected(RowError{line_, std::move(message)});
  }

  // A value inside a byte array or an XML value: one edit of the save.
  RowResult set_nested(const EditRow& row) {
    // The rows inside a byte array or XML value that an earlier row of the
    // batch replaced describe what it held before: that row's value stands.
    for (const std::string& replaced : replaced_) {
      if (row.path.starts_with(replaced)) {
        ++skipped_;
        return {};
      }
    }
    if (auto flushed = flush(); !flushed) return flushed;
    if (!nested_) nested_ = sol::read_nested(doc());
    auto parsed = sol::parse_nested_path(row.path);
    if (!parsed) return refused(parsed.error().message);
    auto target = sol::resolve_nested_path(doc(), *nested_, *parsed);
    if (!target) return refused(target.error().message);
    const sol::FieldText now = sol::nested_field_text(doc(), *target, row.cut ? sol::kDetailTextLimit : 0);
    const sol::ValueKind kind = row.kind.value_or(now.kind);
    if (kind == now.kind && now.value == row.value && now.cut == row.cut) {
      ++skipped_;
      return {};
    }
    if (row.cut) {
      return refused(
          "这一行的值是 dump 截断的文本（\"cut\":true），与存档中的值不同；请写出完整的值并去掉 \"cut\"");
    }
    sol::EditPlan plan = session_.plan_nested(*target, kind, row.value);
    if (const sol::SolError* why = plan.refusal()) return refused(why->message);
    if (plan.needs_confirmation() && !row.force) return refused(force_question(plan.drops()));
    auto change = session_.commit(std::move(plan));
    if (!change) return refused(change.error().message);
    if (change->document_replaced) {
      note_replaced(row.path, now.kind, kind);
      ++applied_;
      forget_indexes();
      occurrences_.clear();
    } else {
      ++skipped_;
    }
    return {};
  }

  Attempt attempt(const EditRow& row) {
    if (group_empty()) {
      group_applied_ = applied_;
      group_skipped_ = skipped_;
    }
    last_occurrence_.reset();
    counted_ = false;
    Attempt tried = row.op == Op::Set ? attempt_set(row) : row.op == Op::Add ? attempt_add(row) : attempt_delete(row);
    if (std::holds_alternative<Planned>(tried) && !group_empty()) rows_.push_back(GroupRow{row, last_occurrence_});
    return tried;
  }

  // A row run again takes its occurrence of a repeated path again.
  void forget_count(const std::string& path) {
    if (!counted_) return;
    auto it = repeated_.find(path);
    if (it == repeated_.end()) return;
    if (created_count_) {
      repeated_.erase(it);
    } else {
      --it->second.rows;
    }
    counted_ = false;
  }

  // Whether [a, b) meets a queued range: they share bytes, or an insertion
  // is inside it.  Queued ranges never do, so only the last one that starts
  // before b can.
  [[nodiscard]] bool meets_queued(sol::Position a, sol::Position b) const {
    auto it = ranges_.lower_bound(Range{b, 0});
    if (it == ranges_.begin()) return false;
    const auto [c, d] = std::prev(it)->first;
    if (c == d) return a < c;
    return d > a;
  }

  void queue_range(sol::Position a, sol::Position b) { ranges_.emplace(Range{a, b}, Queued{}); }
  void queue_range(sol::Position a, sol::Position b, Queued q) { ranges_.emplace(Range{a, b}, q); }

  [[nodiscard]] static std::string fresh_key(std::optional<sol::NodeIndex> parent, std::string_view name) {
    std::string key = parent ? std::to_string(*parent) : std::string("-");
    key += '\0';
    key += name;
    return key;
  }

  const sol::PathIndex& index() {
    if (!index_) index_.emplace(doc());
    return *index_;
  }
  const sol::Amf0ReferenceCheck& reference_check() {
    if (!reference_check_) reference_check_.emplace(doc());
    return *reference_check_;
  }

  // Whether the path goes through a field a queued addition makes.
  bool reaches_fresh(std::string_view path_text) {
    auto path = sol::parse_field_path(path_text);
    if (!path) return false;
    std::optional<sol::NodeIndex> parent;
    for (const sol::PathSegment& segment : *path) {
      if (fresh_.contains(fresh_key(parent, segment.text))) return true;
      const sol::ChildLookup step = index().find_child(parent, segment);
      const auto* child = std::get_if<sol::NodeIndex>(&step);
      if (child == nullptr) return false;
      parent = *child;
    }
    return false;
  }

  Attempt attempt_delete(const EditRow& row) {
    if (!fresh_.empty() && reaches_fresh(row.path)) return Conflict{};
    auto node = resolve(row.path, false);
    if (!node) return Refusal{node.error().message};
    const sol::SolValue& x = doc().nodes()[*node];
    if (meets_queued(x.field_start, x.field_end)) return Conflict{};
    // A dense element's later siblings take new indices, and a field found
    // by its occurrence changes the occurrences of its name: those go alone.
    const bool alone = x.role == sol::FieldRole::DenseElement ||
                       !std::holds_alternative<sol::NodeIndex>(index().find(row.path));
    if (alone) {
      if (!group_empty()) return Conflict{};
      if (auto done = replace(session_.commit(session_.plan_delete(*node))); !done) return Refusal{done.error().message};
      return Planned{};
    }
    auto decided = sol::decide_delete_field(doc(), *node, reference_check());
    if (!decided) return Refusal{decided.error().message};
    if (!decided->extra.empty()) {
      if (!group_empty()) return Conflict{};
      if (auto done = replace(session_.commit(session_.plan_delete(*node))); !done) return Refusal{done.error().message};
      return Planned{};
    }
    queue_range(decided->a, decided->b);
    sol::BatchSplice splice{decided->a, decided->b, {}};
    splice.contents.push_back(std::move(decided->content));
    splices_.push_back(std::move(splice));
    ++queued_;
    return Planned{};
  }

  Attempt attempt_add(const EditRow& row) {
    auto path = sol::parse_field_path(row.path);
    if (!path) return Refusal{path.error().message};
    if (path->empty()) return Refusal{sol::SolError(sol::ErrorKind::NoPath).message};
    // The insert point as resolve_insert_point finds it, through the index.
    std::optional<sol::NodeIndex> parent;
    std::optional<sol::InsertPoint> point;
    for (std::size_t i = 0; i < path->size() && !point; ++i) {
      if (!fresh_.empty() && fresh_.contains(fresh_key(parent, (*path)[i].text))) return Conflict{};
      sol::ChildLookup step = index().find_child(parent, (*path)[i]);
      if (auto* error = std::get_if<sol::SolError>(&step)) {
        if (error->kind != sol::ErrorKind::AmbiguousPath) return Refusal{error->message};
        // The new name is one that fields already have, or a shared name on the way.
        if (i + 1 == path->size()) return Refusal{sol::SolError(sol::ErrorKind::PathExists).message};
        return Refusal{std::string(kAmbiguousPathMessage)};
      }
      if (std::holds_alternative<sol::ChildNotFound>(step)) {
        point = sol::InsertPoint{.parent = parent, .consumed = i, .amf = sol::insert_version(doc(), parent)};
        break;
      }
      const sol::NodeIndex child = std::get<sol::NodeIndex>(step);
      if (i + 1 == path->size()) return Refusal{sol::SolError(sol::ErrorKind::PathExists).message};
      if (!doc().nodes()[child].has_children) return Refusal{sol::SolError(sol::ErrorKind::NoChildren).message};
      parent = child;
    }
    if (!point) return Refusal{sol::SolError(sol::ErrorKind::PathExists).message};
    // Elements this group already appends to the same array come first.
    const auto appending = point->parent ? appended_.find(*point->parent) : appended_.end();
    const std::uint64_t before = appending == appended_.end() ? 0 : appending->second.elements;
    auto decided = sol::decide_add_at(doc(), *point, *path, *row.kind, row.value, reference_check(), before);
    if (!decided) return Refusal{decided.error().message};
    const bool dense = !decided->extra.empty();
    // Several additions at one place (members of one parent) are one
    // insertion, in the order of their rows.
    const sol::Position at = decided->a;
    std::optional<std::size_t> joins;
    if (auto same = ranges_.find(Range{at, at}); same != ranges_.end()) {
      if (same->second.parent != point->parent) return Conflict{};
      joins = same->second.splice;
    } else if (auto it = ranges_.lower_bound(Range{at, 0}); it != ranges_.begin()) {
      // An insertion inside a queued range ([c, d) with c < at < d).
      const auto [c, d] = std::prev(it)->first;
      if (c < at && at < d) return Conflict{};
    }
    // The array's count field: one edit for all the group's elements.
    const bool recount = dense && appending != appended_.end();
    for (const sol::ByteEdit& e : decided->extra) {
      if (!recount && meets_queued(e.start, e.end)) return Conflict{};
    }
    std::int64_t growth = 0;
    {
      sol::Amf3EncodeContext fresh_context;
      auto encoded = sol::encode_field(fresh_context, std::get<sol::FieldRequest>(decided->content));
      if (!encoded && !group_empty()) return Conflict{};
      // A reference may take a few bytes more than the text it stands for.
      if (encoded) growth = 2 * static_cast<std::int64_t>(encoded->size()) + 8;
    }
    for (const sol::ByteEdit& e : decided->extra) {
      growth += std::max<std::int64_t>(0, static_cast<std::int64_t>(e.replacement.size()) -
                                              static_cast<std::int64_t>(e.end - e.start));
      if (recount) {
        extras_[appending->second.extra] = e;
        ++appending->second.elements;
        continue;
      }
      queue_range(e.start, e.end);
      if (dense && point->parent) appended_[*point->parent] = Appended{1, extras_.size()};
      extras_.push_back(e);
    }
    if (joins) {
      splices_[*joins].contents.push_back(std::move(decided->content));
    } else {
      sol::BatchSplice splice{at, at, {}};
      splice.contents.push_back(std::move(decided->content));
      splices_.push_back(std::move(splice));
      queue_range(at, at, Queued{point->parent, splices_.size() - 1});
    }
    fresh_.insert(fresh_key(point->parent, (*path)[point->consumed].text));
    growth_bound_ += growth;
    ++queued_;
    return Planned{};
  }

  Attempt attempt_set(const EditRow& row) {
    if (!fresh_.empty() && reaches_fresh(row.path)) return Conflict{};
    auto found = resolve(row.path, true);
    if (!found) return Refusal{found.error().message};
    const sol::NodeIndex node = *found;
    const sol::SolValue& x = doc().nodes()[node];
    // The field, or one it is in, changed by a queued row: run after it.
    // (A packed vector item's value span is empty; its scalar span is its own.)
    const sol::Position from = x.has_scalar() ? std::min<sol::Position>(x.value_start, x.scalar_start) : x.value_start;
    const sol::Position to = x.has_scalar() ? std::max<sol::Position>(x.value_end, x.scalar_end) : x.value_end;
    if (meets_queued(from, to)) return Conflict{};
    const sol::ValueKind kind = row.kind.value_or(x.kind);
    if (row.cut) {
      // dump cut this value: it can stand only for the value it was cut from.
      if (kind == x.kind && is_same_cut_value(doc(), node, row.value)) {
        ++skipped_;
        return Planned{};
      }
      return Refusal{"这一行的值是 dump 截断的文本（\"cut\":true），与存档中的值不同；请写出完整的值并去掉 \"cut\""};
    }
    if (kind == sol::ValueKind::Reference && x.kind == sol::ValueKind::Reference && row.target) {
      // A reference stands for the object it points to: its number changes
      // with every object added or removed before that object.
      if (auto actual = sol::reference_target(doc(), node)) {
        if (*actual == *row.target) {
          ++skipped_;
          return Planned{};
        }
        return Refusal{"这个引用现在指向 " + *actual + "，不是这一行的 \"target\"；引用无法修改"};
      }
    }
    if (kind == x.kind && sol::value_text(doc(), node, kWholeValue) == row.value) {
      ++skipped_;
      return Planned{};
    }
    note_replaced(row.path, x.kind, kind);
    const bool scalar = batch_.accepts(doc(), node, kind);
    if (scalar || strings_.accepts(doc(), node, kind)) {
      auto queued = scalar ? batch_.add(doc(), node, kind, row.value) : strings_.add(doc(), node, kind, row.value);
      if (!queued) return Refusal{queued.error().message};
      if (!*queued) {
        ++skipped_;
        return Planned{};
      }
      queue_range(x.scalar_start, x.scalar_end);
      if (!scalar) {
        growth_bound_ += std::max<std::int64_t>(0, static_cast<std::int64_t>(row.value.size()) + 4 -
                                                       static_cast<std::int64_t>(x.scalar_end - x.scalar_start));
      }
      ++queued_;
      return Planned{};
    }
    auto decided = sol::decide_edit_value(doc(), node, kind, row.value, reference_check());
    if (!decided) return Refusal{decided.error().message};
    if (std::holds_alternative<sol::Unchanged>(*decided)) {
      ++skipped_;
      return Planned{};
    }
    if (const std::uint64_t drops = sol::members_dropped(doc(), node, kind); drops > 0 && !row.force) {
      return Refusal{force_question(drops)};
    }
    auto* splice = std::get_if<sol::SpliceDecision>(&*decided);
    if (splice == nullptr) {
      // Not a conversion after all: applied alone.
      if (!group_empty()) return Conflict{};
      auto change = session_.commit(session_.plan_decided(node, kind, std::move(*decided)));
      if (!change) return Refusal{change.error().message};
      if (change->document_replaced) {
        ++applied_;
        forget_indexes();
        occurrences_.clear();
      } else {
        ++skipped_;
      }
      return Planned{};
    }
    {
      sol::Amf3EncodeContext fresh_context;
      const auto& replacement = std::get<sol::SpliceReplacement>(splice->content);
      auto encoded = sol::encode_replacement_value(fresh_context, x, replacement.kind, replacement.payload);
      if (!encoded && !group_empty()) return Conflict{};
      if (encoded) {
        growth_bound_ += std::max<std::int64_t>(0, 2 * static_cast<std::int64_t>(encoded->size()) + 8 -
                                                       static_cast<std::int64_t>(splice->b - splice->a));
      }
    }
    queue_range(splice->a, splice->b);
    sol::BatchSplice batch_splice{splice->a, splice->b, {}};
    batch_splice.contents.push_back(std::move(splice->content));
    splices_.push_back(std::move(batch_splice));
    ++queued_;
    return Planned{};
  }

  // Applied one by one, no save on the way may pass the size limit: the
  // group is spliced at once only when even the largest it could reach,
  // with every reference written a few bytes longer, stays within it.
  [[nodiscard]] bool within_size_limit() const {
    std::int64_t bound = static_cast<std::int64_t>(doc().bytes().size()) + growth_bound_ +
                         4 * static_cast<std::int64_t>(doc().reference_log().size());
    for (const sol::ByteEdit& e : batch_.edits()) {
      bound += std::max<std::int64_t>(0, static_cast<std::int64_t>(e.replacement.size()) -
                                             static_cast<std::int64_t>(e.end - e.start));
    }
    return bound <= static_cast<std::int64_t>(sol::kMaxSaveSize);
  }

  // A byte array or XML value that a row changes: the nested rows after it,
  // under its path and "[>]", are what it held before.
  void note_replaced(const std::string& path, sol::ValueKind was, sol::ValueKind now) {
    const auto holds = [](sol::ValueKind k) { return k == sol::ValueKind::ByteArray || k == sol::ValueKind::Xml; };
    if (holds(was) || holds(now)) replaced_.push_back(path + std::string(sol::kNestedMarker));
  }

  // A commit replaced the document: the indexes of the previous one go with it.
  void forget_indexes() {
    index_.reset();
    nested_.reset();
    reference_check_.reset();
  }

  RowResult replace(sol::Result<sol::SessionChange> change) {
    if (!change) return refused(change.error().message);
    ++applied_;
    forget_indexes();
    occurrences_.clear();
    return {};
  }

  static std::string force_question(std::uint64_t drops) {
    return sol::conversion_refusal(drops) + "请在这一行加 \"force\":true";
  }

  [[nodiscard]] const sol::SolDocument& doc() const { return session_.document(); }

  // The node of a path.  A path that several fields share stands, for set
  // rows, for its occurrences in document order: its k-th row is the k-th
  // field (rows as dump writes them); anywhere else it is refused.
  std::expected<sol::NodeIndex, sol::SolError> resolve(const std::string& path, bool by_occurrence) {
    const sol::ChildLookup found = index().find(path);
    if (const auto* node = std::get_if<sol::NodeIndex>(&found)) return *node;
    const sol::SolError why = missing_reason(found, path);
    if (std::holds_alternative<sol::ChildNotFound>(found)) return std::unexpected(why);
    if (occurrences_.empty()) {
      std::string text;
      for (sol::NodeIndex i = 0; i < doc().nodes().size(); ++i) {
        text.clear();
        sol::append_field_path(doc(), i, text);
        occurrences_[text].push_back(i);
      }
    }
    auto it = occurrences_.find(path);
    if (it == occurrences_.end()) return std::unexpected(why);
    // One field has this path, though a name on the way is shared (the
    // first of two variables "a" holds "a.gold"): the path is that field's.
    if (it->second.size() == 1) return it->second.front();
    if (!by_occurrence) return std::unexpected(why);
    std::size_t k = 0;
    if (forced_occurrence_) {
      k = *forced_occurrence_;
    } else {
      auto [seen, created] = repeated_.try_emplace(path, RepeatedPath{line_, it->second.size(), 0, why.message});
      k = seen->second.rows++;
      counted_ = true;
      created_count_ = created;
    }
    last_occurrence_ = k;
    if (k >= it->second.size()) return std::unexpected(why);
    return it->second[k];
  }

 public:
  // Rows of a repeated path stand for its fields only all together: with a
  // row left out, the k-th row would change some other field than the one
  // dump wrote it for.  Refuses the first path that did not get a row for
  // each of its fields.
  [[nodiscard]] RowResult check_repeated_paths() const {
    const RepeatedPath* worst = nullptr;
    for (const auto& [path, r] : repeated_) {
      if (r.rows < r.fields && (worst == nullptr || r.first_line < worst->first_line)) worst = &r;
    }
    if (worst == nullptr) return {};
    return std::unexpected(RowError{
        worst->first_line, worst->message + "。这个路径有 " +
                               std::to_string(worst->fields) + " 个字段，但只有 " + std::to_string(worst->rows) +
                               " 行；请保留 dump 为这个路径写出的每一行，顺序不变"});
  }

 private:
  struct RepeatedPath {
    std::size_t first_line = 0;
    std::size_t fields = 0;  // when its first row was run
    std::size_t rows = 0;
    std::string message;  // the lookup's own message for the path
  };

  // The save: each commit decodes into the memory of the document it replaces.
  sol::EditSession session_;
  // Paths of doc(), indexed when first looked up: a batch of rows costs the
  // length of their paths, not a scan of the siblings for every row.
  std::optional<sol::PathIndex> index_;
  std::optional<sol::Amf0ReferenceCheck> reference_check_;
  // What the byte arrays and XML values of doc() hold, read when a nested row is first met.
  std::optional<sol::InnerValues> nested_;
  std::vector<std::string> replaced_;  // paths of changed byte arrays and XML values, with "[>]"
  std::size_t line_ = 0;  // the row being run

  // The group: changes queued against doc().
  sol::ScalarEditBatch batch_;
  sol::Amf3StringBatch strings_;
  std::vector<sol::BatchSplice> splices_;  // conversions and insertions
  sol::EditList extras_;                   // count fields of arrays that get elements
  std::map<Range, Queued> ranges_;         // every byte range the group changes
  std::unordered_set<std::string> fresh_;  // fresh_key of the first field each addition makes
  struct Appended {
    std::uint64_t elements = 0;  // added at the end of the array
    std::size_t extra = 0;       // its count field, in extras_
  };
  std::unordered_map<sol::NodeIndex, Appended> appended_;
  std::vector<GroupRow> rows_;
  std::uint64_t queued_ = 0;
  std::int64_t growth_bound_ = 0;
  std::uint64_t group_applied_ = 0;  // applied_ and skipped_ when the group began
  std::uint64_t group_skipped_ = 0;
  bool solo_ = false;  // running a failed group again, one row at a time

  std::optional<std::size_t> forced_occurrence_;  // of the row run again
  std::optional<std::size_t> last_occurrence_;    // taken by the row being run
  bool counted_ = false;
  bool created_count_ = false;

  // Paths of the current structure (built when a shared path is first met).
  std::unordered_map<std::string, std::vector<sol::NodeIndex>> occurrences_;
  std::unordered_map<std::string, RepeatedPath> repeated_;
  std::uint64_t applied_ = 0;
  std::uint64_t skipped_ = 0;
};

}  // namespace

int cmd_apply(Invocation& call) {
  const auto request = output_request(call);
  if (!request) return call.usage_error(request.error());
  const std::string& edits_name = call.positionals[1];
  if (call.positionals[0] == kStandardStream && edits_name == kStandardStream) {
    return call.usage_error(UsageKind::StandardInputTwice);
  }
  auto refuse = [&](std::string_view message) { return call.fail(message); };
  // A refused row names the save and the line of EDITS: "save.sol：edits.jsonl 第 2 行：…".
  const std::string row_prefix = shown_name(call.positionals[0]) + "：" + shown_name(edits_name) + " ";
  auto session = load_session(call.positionals[0], call.in);
  if (!session) return refuse(session.error().message);
  auto edits = read_input(edits_name, call.in, kMaxInputFileSize);
  if (!edits && edits.error() == InputProblem::TooLarge) {
    return refuse("修改文件超过 256 MB 上限：" + shown_name(edits_name));
  }
  if (!edits) return refuse("无法读取修改文件：" + shown_name(edits_name));

  BatchRun batch(std::move(*session));
  std::string_view rest = *edits;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);  // a byte order mark some editors write
  for (std::size_t line_number = 1; !rest.empty(); ++line_number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    if (!text::is_valid_utf8(line)) return refuse(row_prefix + BatchRun::line_prefix(line_number) + "不是有效的 UTF-8 文本");
    auto row = read_row(line);
    if (!row) return refuse(row_prefix + BatchRun::line_prefix(line_number) + row.error().message);
    row->line = line_number;
    if (auto done = batch.run(*row); !done) return refuse(row_prefix + BatchRun::line_prefix(done.error().line) + done.error().message);
  }
  if (auto done = batch.flush(); !done) return refuse(row_prefix + BatchRun::line_prefix(done.error().line) + done.error().message);
  if (auto done = batch.check_repeated_paths(); !done) {
    return refuse(row_prefix + BatchRun::line_prefix(done.error().line) + done.error().message);
  }

  auto written = write_output(*request, batch.document().bytes(), call.out);
  if (!written) return refuse(written.error().message);
  std::ostream& report = request->name == kStandardStream ? call.err : call.out;
  report << "已应用 " << batch.applied() << " 处修改";
  if (batch.skipped() > 0) report << "，" << batch.skipped() << " 行没有变化";
  report << "\n";
  return kExitOk;
}

}  // namespace tb::cli
