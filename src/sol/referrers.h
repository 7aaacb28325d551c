// Which AMF3 references denote each node of a document.
//
// In AMF3 an object, array, date, byte array or XML value is written once
// and every later occurrence is a reference to its place in the object
// table, so one value can be reached through several field paths: changing a
// member through one path changes it for all of them.  The decoder gives
// every reference node its target; this index turns that around, in one pass
// over the nodes, so that a target's referrers are found without a scan.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "sol/document.h"

namespace tb::sol {

class ReferrerIndex {
 public:
  ReferrerIndex() = default;

  [[nodiscard]] static ReferrerIndex build(const SolDocument& doc);

  // The reference nodes whose target is node, in document order; empty for a
  // node that no reference denotes.
  [[nodiscard]] std::span<const NodeRef> referrers(NodeIndex node) const;

  // AMF3 reference nodes in the document.
  [[nodiscard]] std::size_t reference_count() const { return referrers_.size(); }

 private:
  // Entry i: reference node referrers_[i] denotes targets_[i].  Sorted by
  // target, then by referrer, so one target's referrers are one run.
  std::vector<NodeRef> targets_;
  std::vector<NodeRef> referrers_;
};

}  // namespace tb::sol
