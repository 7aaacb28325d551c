#include "sol/referrers.h"

#include <algorithm>
#include <cstdint>
#include <variant>

namespace tb::sol {

ReferrerIndex ReferrerIndex::build(const SolDocument& doc) {
  // (target, referrer) as one key: nodes are visited in document order, so a
  // sort by key keeps each target's referrers in document order.
  std::vector<std::uint64_t> keys;
  const std::size_t n = doc.nodes().size();
  for (std::size_t i = 0; i < n; ++i) {
    if (doc.nodes().kind(i) != ValueKind::Reference) continue;
    const ValuePayload payload = doc.nodes().payload(i);
    const auto* reference = std::get_if<Amf3Reference>(&payload);
    // AMF0 references carry only their number; they have no target node.
    if (reference == nullptr || reference->target >= n) continue;
    keys.push_back(std::uint64_t{reference->target} << 32 | i);
  }
  if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());

  ReferrerIndex index;
  index.targets_.reserve(keys.size());
  index.referrers_.reserve(keys.size());
  for (std::uint64_t key : keys) {
    index.targets_.push_back(static_cast<NodeRef>(key >> 32));
    index.referrers_.push_back(static_cast<NodeRef>(key));
  }
  return index;
}

std::span<const NodeRef> ReferrerIndex::referrers(NodeIndex node) const {
  if (node >= kNoNode) return {};
  const auto [first, last] = std::equal_range(targets_.begin(), targets_.end(), static_cast<NodeRef>(node));
  return std::span<const NodeRef>(referrers_).subspan(static_cast<std::size_t>(first - targets_.begin()),
                                                      static_cast<std::size_t>(last - first));
}

}  // namespace tb::sol
