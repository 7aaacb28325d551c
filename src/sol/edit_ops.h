// Edit operations: value changes, conversions, additions and deletions, each
// turned into byte splices and decoded into a new document.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "sol/document.h"
#include "sol/encoder.h"
#include "sol/error.h"
#include "sol/field_path.h"
#include "sol/renumber.h"
#include "sol/splice.h"

namespace tb::sol {

struct Unchanged {};
// Changed (the new document) or Unchanged.
using EditOutcome = std::variant<SolDocument, Unchanged>;

[[nodiscard]] std::vector<ValueKind> type_options(AmfVersion version);
[[nodiscard]] AmfVersion effective_version(const SolValue& node);
[[nodiscard]] std::vector<ValueKind> type_choices_for_node(const SolDocument& doc, NodeIndex node);
[[nodiscard]] std::vector<ValueKind> type_choices_for_path(const SolDocument& doc, std::optional<NodeIndex> start,
                                                           std::string_view path_text);

// Each operation decodes its result with `decoder` (into the memory of
// documents recycled to it).  An open save is edited through its session
// (edit_session.h), which plans, commits and keeps the undo steps.
[[nodiscard]] Result<EditOutcome> edit_value(const SolDocument& doc, NodeIndex node, ValueKind kind,
                                             std::string_view text, Decoder& decoder);
[[nodiscard]] Result<SolDocument> add_field(const SolDocument& doc, std::optional<NodeIndex> start,
                                            std::string_view path_text, ValueKind kind, std::string_view value_text,
                                            Decoder& decoder);
[[nodiscard]] Result<SolDocument> delete_field(const SolDocument& doc, NodeIndex node, Decoder& decoder);

[[nodiscard]] Result<NewValue> build_new_field(std::span<const PathSegment> segments, ValueKind kind,
                                               const NewPayload& payload);
[[nodiscard]] ByteEdit encode_count_field(const CountField& field, std::uint64_t count, AmfVersion version);
[[nodiscard]] Result<void> check_amf0_references(const SolDocument& doc, Position start, Position end, bool adds);

// The three operations before apply_edits: the edit list each would apply
// (or Unchanged), after every check that precedes the decode of the result.
// edit_value, add_field and delete_field are these followed by apply_edits.
using ValueEditPlan = std::variant<EditList, Unchanged>;
[[nodiscard]] Result<ValueEditPlan> plan_edit_value(const SolDocument& doc, NodeIndex node, ValueKind kind,
                                                    std::string_view text);
[[nodiscard]] Result<EditList> plan_add_field(const SolDocument& doc, std::optional<NodeIndex> start,
                                              std::string_view path_text, ValueKind kind, std::string_view value_text);
[[nodiscard]] Result<EditList> plan_delete_field(const SolDocument& doc, NodeIndex node);

// Many changes planned against one document (a batch of rows): the AMF0
// reference check looks at every node, so a batch looks once.  Default: no
// knowledge, every check looks again.
class Amf0ReferenceCheck {
 public:
  Amf0ReferenceCheck() = default;
  // Found once: whether doc has an AMF0 reference at all (without one,
  // every check passes).
  explicit Amf0ReferenceCheck(const SolDocument& doc);
  [[nodiscard]] Result<void> operator()(const SolDocument& doc, Position start, Position end, bool adds) const;

 private:
  bool known_free_ = false;
};

// What an operation decided, before any edit list is built: a renumbering
// splice of [a, b) (a == b: an insertion) with its content and further
// edits, one in-place scalar edit, a new text of an AMF3 string value, or
// nothing to do.
struct SpliceDecision {
  Position a = 0;
  Position b = 0;
  SpliceContent content;
  EditList extra;
};
using ValueDecision = std::variant<Unchanged, ByteEdit, StringValueChange, SpliceDecision>;
[[nodiscard]] Result<ValueDecision> decide_edit_value(const SolDocument& doc, NodeIndex node, ValueKind kind,
                                                      std::string_view text, const Amf0ReferenceCheck& check);
[[nodiscard]] Result<SpliceDecision> decide_delete_field(const SolDocument& doc, NodeIndex node,
                                                         const Amf0ReferenceCheck& check);
// An addition at an insert point already resolved for path.  `appended`:
// elements a batch already adds at the end of the same array, so that the
// next index and the new count follow them.
[[nodiscard]] Result<SpliceDecision> decide_add_at(const SolDocument& doc, const InsertPoint& point,
                                                   const FieldPath& path, ValueKind kind, std::string_view value_text,
                                                   const Amf0ReferenceCheck& check, std::uint64_t appended = 0);
// An addition at the path from `start` (none: the top level), as add_field plans it.
[[nodiscard]] Result<SpliceDecision> decide_add_field(const SolDocument& doc, std::optional<NodeIndex> start,
                                                      std::string_view path_text, ValueKind kind,
                                                      std::string_view value_text, const Amf0ReferenceCheck& check);

// Applies a decision to doc's bytes and decodes the result with `decoder`:
// what edit_value, add_field and delete_field do after they decided.
[[nodiscard]] Result<EditOutcome> apply_decision(const SolDocument& doc, ValueDecision decision, Decoder& decoder);

}  // namespace tb::sol
