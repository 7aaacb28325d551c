#include "sol/edit_session.h"

#include <numeric>

namespace tb::sol {

namespace {

void trim(std::deque<UndoSnapshot>& history, std::size_t max_snapshots, std::uint64_t max_bytes) {
  std::uint64_t total = std::accumulate(history.begin(), history.end(), std::uint64_t{0},
                                        [](std::uint64_t sum, const UndoSnapshot& s) { return sum + s.bytes.size(); });
  while (!history.empty() && (history.size() > max_snapshots || total > max_bytes)) {
    total -= history.front().bytes.size();
    history.pop_front();
  }
}

EditPlan plan_of(ChangeKind kind, Result<ValueDecision> decision, std::uint64_t revision, std::uint64_t drops) {
  if (!decision) return EditPlan(std::move(decision.error()), drops);
  if (std::holds_alternative<Unchanged>(*decision)) return EditPlan(Unchanged{});
  return EditPlan(kind, std::move(*decision), revision, drops);
}

}  // namespace

std::uint64_t members_dropped(const SolDocument& doc, NodeIndex node, ValueKind kind) {
  if (node >= doc.nodes().size()) return 0;
  const SolValue& x = doc.nodes()[node];
  return kind != x.kind && x.has_children ? x.children_count : 0;
}

std::string conversion_refusal(std::uint64_t members) {
  return "转换类型会移除这个变量的 " + std::to_string(members) + " 个子项；确认要转换";
}

void trim_undo_history(std::deque<UndoSnapshot>& history) { trim(history, kMaxUndoSnapshots, kMaxUndoBytes); }

std::string_view change_message(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Applied:
      return kValueApplied;
    case ChangeKind::Unchanged:
      return kValueUnchanged;
    case ChangeKind::Added:
      return kFieldAdded;
    case ChangeKind::Deleted:
      return kFieldDeleted;
    case ChangeKind::Undone:
      return kUndone;
    case ChangeKind::Opened:
      break;
  }
  return {};
}

SessionChange EditSession::open(SolDocument document) {
  if (document_) decoder_.recycle(std::exchange(*document_, std::move(document)));
  else document_.emplace(std::move(document));
  history_.clear();
  revision_ = 0;
  ++opening_;
  return SessionChange{ChangeKind::Opened, {}, revision_, true};
}

Result<SessionChange> EditSession::open(Bytes bytes) {
  Result<SolDocument> decoded = decoder_.decode(std::move(bytes));
  TB_RETURN_IF_ERROR(decoded);
  return open(std::move(*decoded));
}

void EditSession::close() {
  if (document_) decoder_.recycle(std::move(*document_));
  document_.reset();
  history_.clear();
  revision_ = 0;
  ++opening_;
}

void EditSession::keep_snapshot(UndoSnapshot snapshot) {
  history_.push_back(std::move(snapshot));
  trim(history_, limits_.max_snapshots, limits_.max_bytes);
}

EditPlan EditSession::plan_value(NodeIndex node, ValueKind kind, std::string_view text) const {
  if (!document_ || node >= document_->nodes().size()) return EditPlan(SolError(ErrorKind::BadRange));
  Result<ValueDecision> decision = decide_edit_value(*document_, node, kind, text, Amf0ReferenceCheck());
  if (!decision) return EditPlan(std::move(decision.error()), members_dropped(*document_, node, kind));
  return plan_decided(node, kind, std::move(*decision));
}

EditPlan EditSession::plan_decided(NodeIndex node, ValueKind kind, ValueDecision decision) const {
  if (!document_ || node >= document_->nodes().size()) return EditPlan(SolError(ErrorKind::BadRange));
  EditPlan plan = plan_of(ChangeKind::Applied, std::move(decision), revision_, members_dropped(*document_, node, kind));
  plan.opening_ = opening_;
  return plan;
}

EditPlan EditSession::plan_nested(const NestedTarget& target, ValueKind kind, std::string_view text) const {
  if (!document_) return EditPlan(SolError(ErrorKind::BadRange));
  Result<ValueDecision> decision = decide_edit_nested(*document_, target, kind, text);
  std::uint64_t drops = 0;
  // The value inside that the edit converts is the innermost one.
  if (!target.steps.empty()) {
    const NestedStep& step = target.steps.back();
    if (step.value && step.inner != nullptr && step.inner->values) {
      drops = members_dropped(*step.inner->values, *step.value, kind);
    }
  }
  EditPlan plan = plan_of(ChangeKind::Applied, std::move(decision), revision_, drops);
  plan.opening_ = opening_;
  return plan;
}

EditPlan EditSession::plan_add(std::optional<NodeIndex> start, std::string_view path, ValueKind kind,
                               std::string_view value) const {
  if (!document_) return EditPlan(SolError(ErrorKind::BadRange));
  Result<SpliceDecision> decision = decide_add_field(*document_, start, path, kind, value, Amf0ReferenceCheck());
  if (!decision) return EditPlan(std::move(decision.error()));
  EditPlan plan(ChangeKind::Added, ValueDecision(std::move(*decision)), revision_, 0);
  plan.opening_ = opening_;
  return plan;
}

EditPlan EditSession::plan_delete(NodeIndex node) const {
  if (!document_) return EditPlan(SolError(ErrorKind::BadRange));
  Result<SpliceDecision> decision = decide_delete_field(*document_, node, Amf0ReferenceCheck());
  if (!decision) return EditPlan(std::move(decision.error()));
  EditPlan plan(ChangeKind::Deleted, ValueDecision(std::move(*decision)), revision_, 0);
  plan.opening_ = opening_;
  return plan;
}

Result<SessionChange> EditSession::commit(EditPlan plan) {
  if (const SolError* refused = plan.refusal()) return std::unexpected(*refused);
  if (plan.unchanged()) return SessionChange{ChangeKind::Unchanged, kValueUnchanged, revision_, false};
  // A plan names byte positions of the document it was made against.
  if (!document_ || plan.opening_ != opening_ || plan.revision_ != revision_) return fail(ErrorKind::BadRange);
  Result<EditOutcome> outcome =
      apply_decision(*document_, std::move(std::get<ValueDecision>(plan.state_)), decoder_);
  TB_RETURN_IF_ERROR(outcome);
  if (std::holds_alternative<Unchanged>(*outcome)) {
    return SessionChange{ChangeKind::Unchanged, kValueUnchanged, revision_, false};
  }
  return install(plan.kind_, std::move(std::get<SolDocument>(*outcome)));
}

SessionChange EditSession::install(ChangeKind kind, SolDocument next) {
  // The allocation that can fail comes before the first change, so that a
  // failure leaves the session exactly as it was: never a new document
  // without its undo snapshot and its new revision.
  history_.push_back(UndoSnapshot{{}, revision_});
  // The decoder takes the replaced document back whole and hands out its
  // bytes, which become the undo snapshot.
  history_.back().bytes = decoder_.recycle(std::exchange(*document_, std::move(next)));
  trim(history_, limits_.max_snapshots, limits_.max_bytes);
  revision_ = ++revision_counter_;
  return SessionChange{kind, change_message(kind), revision_, true};
}

std::optional<Result<SessionChange>> EditSession::undo() {
  if (history_.empty() || !document_) return std::nullopt;
  UndoSnapshot snapshot = std::move(history_.back());
  history_.pop_back();
  Result<SolDocument> decoded = decoder_.decode(std::move(snapshot.bytes));
  if (!decoded) return Result<SessionChange>(std::unexpected(std::move(decoded.error())));
  decoder_.recycle(std::exchange(*document_, std::move(*decoded)));
  revision_ = snapshot.revision;
  return Result<SessionChange>(SessionChange{ChangeKind::Undone, kUndone, revision_, true});
}

}  // namespace tb::sol
