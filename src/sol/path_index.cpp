#include "sol/path_index.h"

#include <bit>

namespace tb::sol {

namespace {

// Only arrays hold dense elements, so only under an array does the way a
// segment is written (bracket number or quoted name) choose between an
// element and a member of the same name: 0 elsewhere, 1 a member, 2 an element.
std::uint32_t role_class(const SolDocument& doc, std::optional<NodeIndex> parent, bool dense) {
  if (!parent || !doc.nodes().has_count_field(*parent)) return 0;
  return dense ? 2 : 1;
}

}  // namespace

PathIndex::PathIndex(const SolDocument& doc)
    : doc_(&doc), slots_(std::bit_ceil(2 * doc.nodes().size() + 2)) {
  for (NodeRef v : doc.variables()) add(std::nullopt, v);
  for (std::size_t i = 0; i < doc.nodes().size(); ++i) {
    if (!doc.nodes().has_children(i)) continue;
    for (NodeRef c : doc.children(i)) add(i, c);
  }
}

std::uint64_t PathIndex::key_of(std::optional<NodeIndex> parent, std::uint32_t role_class, std::uint32_t name) {
  const std::uint64_t p = parent ? *parent + 1 : 0;
  return (p << 34) | (std::uint64_t{role_class} << 32) | name;
}

void PathIndex::add(std::optional<NodeIndex> parent, NodeRef child) {
  const std::uint32_t name = names_.number(doc_->nodes().name(child));
  const std::uint64_t key =
      key_of(parent, role_class(*doc_, parent, doc_->nodes().role(child) == FieldRole::DenseElement), name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = mix_bits(key) & mask;; s = (s + 1) & mask) {
    Slot& slot = slots_[s];
    if (slot.count == 0) {
      slot = Slot{key, child, 1};
      return;
    }
    if (slot.key == key) {
      ++slot.count;
      return;
    }
  }
}

ChildLookup PathIndex::find_child(std::optional<NodeIndex> parent, const PathSegment& segment) const {
  const std::optional<std::uint32_t> name = names_.find(segment.text);
  if (!name) return ChildNotFound{};
  const std::uint64_t key = key_of(parent, role_class(*doc_, parent, segment.index_like), *name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = mix_bits(key) & mask;; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.count == 0) return ChildNotFound{};
    if (slot.key != key) continue;
    if (slot.count == 1) {
      if (segment.occurrence > 1) return ChildNotFound{};
      return NodeIndex{slot.node};
    }
    // Several children match: the lookup's own answer, with its message.
    return sol::find_child(*doc_, parent, segment);
  }
}

ChildLookup PathIndex::find(std::string_view text) const {
  Result<FieldPath> path = parse_field_path(text);
  if (!path) return std::move(path.error());
  std::optional<NodeIndex> current;
  for (const PathSegment& segment : *path) {
    ChildLookup step = find_child(current, segment);
    const NodeIndex* child = std::get_if<NodeIndex>(&step);
    if (child == nullptr) return step;
    current = *child;
  }
  if (!current) return ChildNotFound{};
  return *current;
}

}  // namespace tb::sol
