// EditSession: the one owner of an open save.  It holds the decoder, the
// current document and the undo snapshots, plans requests (what an edit
// would write and what it implies) and commits plans (splice, decode to
// verify, recycle the replaced document, keep its bytes for undo).  It hands
// back what changed and never calls anyone back: the front ends redraw or
// report from the change.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "sol/decode.h"
#include "sol/document.h"
#include "sol/edit_ops.h"
#include "sol/error.h"
#include "sol/nested_path.h"

namespace tb::sol {

// The texts of what an edit came to, shown by the window's status line and
// printed by the CLI.
inline constexpr std::string_view kValueApplied = "已应用修改";
inline constexpr std::string_view kValueUnchanged = "变量值没有变化";
inline constexpr std::string_view kFieldAdded = "已新增变量";
inline constexpr std::string_view kFieldDeleted = "已删除变量";
inline constexpr std::string_view kUndone = "已撤销上一步";

// The question before a conversion that drops the members of a container:
// the window asks it, the CLI refuses with its text until told to go on.
inline constexpr std::string_view kConversionTitle = "转换变量类型？";
inline constexpr std::string_view kConversionQuestion = "转换后会移除这个变量的子项。";
// "转换类型会移除这个变量的 N 个子项；确认要转换"; each front end adds how to confirm.
[[nodiscard]] std::string conversion_refusal(std::uint64_t members);
// The members an edit of `node` to `kind` removes: those of a container
// converted to another kind (0: none).  The one rule of the question: the
// kind differs and the node has members.  It is decided before the value
// is read, so a plan carries it even when it is refused: the window asks
// before it tells a refusal, the CLI tells a refusal first and holds back
// only a conversion that would go through.
[[nodiscard]] std::uint64_t members_dropped(const SolDocument& doc, NodeIndex node, ValueKind kind);

// The complete save as it was before one committed edit.  Byte images rather
// than documents: a snapshot costs the size of the save and nothing more.
struct UndoSnapshot {
  Bytes bytes;
  std::uint64_t revision = 0;
};

inline constexpr std::size_t kMaxUndoSnapshots = 18;
inline constexpr std::uint64_t kMaxUndoBytes = 100'663'296;  // 96 MiB

// Drops the oldest snapshots until at most 18 remain and their bytes add up
// to at most 96 MiB.
void trim_undo_history(std::deque<UndoSnapshot>& history);

enum class ChangeKind : std::uint8_t { Applied, Unchanged, Added, Deleted, Undone, Opened };

// The text of a change (kValueApplied ...); none for Opened, whose text the
// front end chooses.
[[nodiscard]] std::string_view change_message(ChangeKind kind);

// A request planned against the session's current document.
class EditPlan {
 public:
  // A refusal; `drops`: the members the conversion asked for would remove.
  explicit EditPlan(SolError error, std::uint64_t drops = 0) : state_(std::move(error)), drops_(drops) {}
  // Nothing to write.
  explicit EditPlan(Unchanged) : state_(Unchanged{}) {}
  // Edits ready for commit; `drops`: the members a conversion removes.
  EditPlan(ChangeKind kind, ValueDecision decision, std::uint64_t revision, std::uint64_t drops)
      : state_(std::move(decision)), kind_(kind), revision_(revision), drops_(drops) {}

  [[nodiscard]] bool unchanged() const { return std::holds_alternative<Unchanged>(state_); }
  [[nodiscard]] const SolError* refusal() const { return std::get_if<SolError>(&state_); }
  [[nodiscard]] bool ready() const { return std::holds_alternative<ValueDecision>(state_); }
  // The members of the node the conversion removes (0: none), for a ready
  // plan and for a refused one alike; the user confirms such a conversion
  // before it is committed.
  [[nodiscard]] std::uint64_t drops() const { return drops_; }
  [[nodiscard]] bool needs_confirmation() const { return drops_ > 0; }
  [[nodiscard]] ChangeKind kind() const { return kind_; }

 private:
  friend class EditSession;
  std::variant<Unchanged, SolError, ValueDecision> state_;
  ChangeKind kind_ = ChangeKind::Unchanged;
  std::uint64_t revision_ = 0;  // of the document it was planned against
  std::uint64_t opening_ = 0;   // which opening of a save that document belongs to
  std::uint64_t drops_ = 0;
};

// What a commit, an undo or an open changed.
struct SessionChange {
  ChangeKind kind = ChangeKind::Unchanged;
  std::string_view message;  // change_message(kind)
  std::uint64_t revision = 0;  // of the current document after the change
  // A new document replaced the previous one: its node indices, and every
  // index built over the previous one (paths, referrers, nested rows), are
  // stale.  False only for Unchanged.
  bool document_replaced = false;
};

namespace detail {
class SessionHistory;
}  // namespace detail

class EditSession {
 public:
  struct Limits {
    std::size_t max_snapshots = kMaxUndoSnapshots;
    std::uint64_t max_bytes = kMaxUndoBytes;
  };
  EditSession() = default;
  // No snapshots: a session that never undoes (the CLI) keeps no bytes.
  explicit EditSession(Limits limits) : limits_(limits) {}
  EditSession(const EditSession&) = delete;
  EditSession& operator=(const EditSession&) = delete;
  EditSession(EditSession&&) noexcept = default;
  EditSession& operator=(EditSession&&) noexcept = default;

  // Decodes bytes with the session's decoder, without changing the session
  // (to look at a file before it replaces the open save).
  [[nodiscard]] Result<SolDocument> decode(Bytes bytes) { return decoder_.decode(std::move(bytes)); }
  // Makes a decoded document the open save: a new revision, no undo steps.
  SessionChange open(SolDocument document);
  // Decodes and opens; on failure the session is as it was.
  [[nodiscard]] Result<SessionChange> open(Bytes bytes);
  // Forgets the open save (its memory goes back to the decoder).
  void close();

  [[nodiscard]] bool has_document() const { return document_.has_value(); }
  // The open save (has_document()).
  [[nodiscard]] const SolDocument& document() const { return *document_; }
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  // The last revision handed out: never reset, so a revision that was
  // undone is never handed out again.
  [[nodiscard]] std::uint64_t revision_counter() const { return revision_counter_; }
  [[nodiscard]] const std::deque<UndoSnapshot>& undo_history() const { return history_; }
  [[nodiscard]] bool can_undo() const { return !history_.empty(); }

  // Plans a request against the open save.
  [[nodiscard]] EditPlan plan_value(NodeIndex node, ValueKind kind, std::string_view text) const;
  [[nodiscard]] EditPlan plan_nested(const NestedTarget& target, ValueKind kind, std::string_view text) const;
  // `start`: the directory a relative path starts at (none: the top level).
  [[nodiscard]] EditPlan plan_add(std::optional<NodeIndex> start, std::string_view path, ValueKind kind,
                                  std::string_view value) const;
  [[nodiscard]] EditPlan plan_delete(NodeIndex node) const;
  // A plan of a value edit of node already decided, by decide_edit_value,
  // against the current document: the value is not read again.
  [[nodiscard]] EditPlan plan_decided(NodeIndex node, ValueKind kind, ValueDecision decision) const;

  // Applies a ready plan made against the current document and decodes the
  // result; an unchanged plan changes nothing and says so; a refused plan,
  // or a result the decoder refuses, leaves the session exactly as it was.
  [[nodiscard]] Result<SessionChange> commit(EditPlan plan);
  // Commits what `build` makes of the current document with the session's
  // decoder (a batch of many planned changes spliced and decoded at once).
  template <typename Build>
  [[nodiscard]] Result<SessionChange> commit_built(ChangeKind kind, Build&& build) {
    if (!document_) return fail(ErrorKind::BadRange);
    Result<SolDocument> next = std::forward<Build>(build)(std::as_const(*document_), decoder_);
    TB_RETURN_IF_ERROR(next);
    return install(kind, std::move(*next));
  }
  // Goes back to the newest snapshot: none when there is none, or no open
  // save (the history is kept).  A snapshot the decoder refuses is dropped,
  // with its error.
  [[nodiscard]] std::optional<Result<SessionChange>> undo();

 private:
  friend class detail::SessionHistory;

  SessionChange install(ChangeKind kind, SolDocument next);
  // Keeps a snapshot as if an edit had made it (detail::SessionHistory).
  void keep_snapshot(UndoSnapshot snapshot);

  Decoder decoder_;
  std::optional<SolDocument> document_;
  std::deque<UndoSnapshot> history_;  // oldest at the front
  Limits limits_;
  std::uint64_t revision_ = 0;
  std::uint64_t revision_counter_ = 0;
  // Counts the saves opened (and closings): every open save starts at
  // revision 0, so a plan names its opening as well as its revision.
  std::uint64_t opening_ = 0;
};

}  // namespace tb::sol
