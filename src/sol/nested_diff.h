// The values inside a byte array or XML value that differ between two
// saves, for the command-line diff and the comparison window alike.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sol/document.h"
#include "sol/field_text.h"
#include "sol/nested.h"
#include "sol/save_diff.h"

namespace tb::sol {

// One nested row that differs: both rows for a change, one for a row on one
// side only (Added: new_row, Removed: old_row).
struct NestedChange {
  DiffOp op = DiffOp::Changed;
  std::optional<FieldText> old_row;
  std::optional<FieldText> new_row;
};

// What `nested` (read_nested of its document) says node `node` holds; none
// when it holds no nested content.
[[nodiscard]] const Inner* inner_at(const InnerValues& nested, NodeIndex node);

// Whether a diff row is a byte array or an XML value that changed and kept its kind.
[[nodiscard]] bool may_hold_nested_changes(const SolDocument& a, const SolDocument& b, const DiffRow& row);

// The nested rows of two changed values that differ, matched by nested path
// occurrence by occurrence: old ones first in their order, then those only
// in the new.  A nested byte array or XML value whose own nested rows
// changed is left out: those rows name the change.  Values are cut at
// `limit` as field_text cuts them.
[[nodiscard]] std::vector<NestedChange> diff_nested(const SolDocument& a, NodeIndex old_node, const Inner& old_inner,
                                                    const SolDocument& b, NodeIndex new_node, const Inner& new_inner,
                                                    std::uint64_t limit);

}  // namespace tb::sol
