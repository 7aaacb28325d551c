/*
 * Queues value changes planned against one document and turns each queue into a new document in
 * one step. Both batches work alike: accepts screens a node, add parses the text and queues the
 * change, and apply hands the queue over without altering it. One queue holds byte edits for
 * apply_splices, the other new texts for replace_amf3_strings. Queued positions and node indices
 * belong to the document given to add, so apply needs that same document, and clear must come
 * before planning against another.
 */
#include "sol/scalar_batch.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "sol/edit_ops.h"
#include "sol/value_text.h"

namespace tb::sol {

bool ScalarEditBatch::accepts(const SolDocument& doc, NodeIndex node, ValueKind kind) const {
  if (node >= doc.nodes().size()) return false;
  const SolValue& x = doc.nodes()[node];
  if (x.kind != kind || !x.has_scalar() || x.scalar_encoding == ScalarEncoding::Amf3String) return false;
  // Two edits of one span would overlap, and apply_splices refuses overlapping ranges.
  if (nodes_.contains(node)) return false;
  const std::vector<ValueKind> choices = type_choices_for_node(doc, node);
  return std::find(choices.begin(), choices.end(), kind) != choices.end();
}

Result<bool> ScalarEditBatch::add(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string_view text) {
  if (!accepts(doc, node, kind)) return fail(ErrorKind::BadRange);
  Result<ValueEditPlan> plan = plan_edit_value(doc, node, kind, text);
  TB_RETURN_IF_ERROR(plan);
  // The node is not recorded here, so a later add for it can still be accepted.
  if (std::holds_alternative<Unchanged>(*plan)) return false;
  EditList& edits = std::get<EditList>(*plan);
  // An in-place change is exactly one splice of the node's own scalar span.
  const SolValue& x = doc.nodes()[node];
  if (edits.size() != 1 || edits[0].start != x.scalar_start || edits[0].end != x.scalar_end) {
    return fail(ErrorKind::BadRange);
  }
  // Applied one by one, every intermediate save must stay within the limit,
  // not only the last: the running size decides, with apply_splices' message.
  const auto growth = static_cast<std::int64_t>(edits[0].replacement.size()) -
                      static_cast<std::int64_t>(edits[0].end - edits[0].start);
  // The sum is signed because a change may shrink the save: 4 bytes in place of 10 count as -6 and
  // leave room for later changes.
  if (static_cast<std::int64_t>(doc.bytes().size()) + growth_ + growth > static_cast<std::int64_t>(kMaxSaveSize)) {
    return fail(ErrorKind::EditedTooLarge);
  }
  // The batch changes from here on, after the last check, so a refused add leaves it as it was.
  growth_ += growth;
  edits_.push_back(std::move(edits[0]));
  nodes_.insert(node);
  return true;
}

Result<SolDocument> ScalarEditBatch::apply(const SolDocument& doc, Decoder& decoder) const {
  std::vector<SpliceView> views;
  views.reserve(edits_.size());
  // The views borrow their bytes from edits_. Queueing order does not matter, since apply_splices
  // sorts by position.
  for (const ByteEdit& e : edits_) views.push_back(SpliceView{e.start, e.end, e.replacement});
  return apply_splices(doc.bytes(), std::move(views), decoder);
}

void ScalarEditBatch::clear() {
  edits_.clear();
  nodes_.clear();
  growth_ = 0;
}

bool Amf3StringBatch::accepts(const SolDocument& doc, NodeIndex node, ValueKind kind) const {
  if (node >= doc.nodes().size()) return false;
  const SolValue& x = doc.nodes()[node];
  if (x.kind != kind || !x.has_scalar() || x.scalar_encoding != ScalarEncoding::Amf3String) return false;
  if (nodes_.contains(node)) return false;
  const std::vector<ValueKind> choices = type_choices_for_node(doc, node);
  return std::find(choices.begin(), choices.end(), kind) != choices.end();
}

Result<bool> Amf3StringBatch::add(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string_view text) {
  if (!accepts(doc, node, kind)) return fail(ErrorKind::BadRange);
  Result<NewPayload> parsed = parse_value_text(kind, text, ScalarEncoding::Amf3String);
  TB_RETURN_IF_ERROR(parsed);
  auto* value = std::get_if<std::string>(&*parsed);
  if (value == nullptr) return fail(ErrorKind::BadRange);
  const ValuePayload payload = doc.nodes().payload(node);
  const auto* current = std::get_if<std::string_view>(&payload);
  // Compared after parsing, so what counts is the text that would be stored, not what was typed.
  if (current != nullptr && *current == *value) return false;
  changes_.push_back(StringValueChange{node, std::move(*value)});
  nodes_.insert(node);
  return true;
}

Result<SolDocument> Amf3StringBatch::apply(const SolDocument& doc, Decoder& decoder) const {
  return replace_amf3_strings(doc, changes_, decoder);
}

void Amf3StringBatch::clear() {
  changes_.clear();
  nodes_.clear();
}

}  // namespace tb::sol
