// Field paths looked up many times in one document: the children of every
// node are indexed by name once, so that a lookup costs the length of the
// path instead of a scan of the siblings on its way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sol/document.h"
#include "sol/field_path.h"
#include "sol/name_numbers.h"

namespace tb::sol {

class PathIndex {
 public:
  // The document must outlive the index and is viewed, not copied.
  explicit PathIndex(const SolDocument& doc);

  // The same answer as sol::find_child(doc, parent, segment).
  [[nodiscard]] ChildLookup find_child(std::optional<NodeIndex> parent, const PathSegment& segment) const;
  // The node of a path text as find_node_by_path finds it; otherwise why not:
  // the parser's error, the ambiguity of a step, or ChildNotFound.
  [[nodiscard]] ChildLookup find(std::string_view text) const;

 private:
  struct Slot {
    std::uint64_t key = 0;
    NodeRef node = kNoNode;   // the first child with the key
    std::uint32_t count = 0;  // how many children have it; 0: a free slot
  };
  [[nodiscard]] static std::uint64_t key_of(std::optional<NodeIndex> parent, std::uint32_t role_class,
                                            std::uint32_t name);
  void add(std::optional<NodeIndex> parent, NodeRef child);

  const SolDocument* doc_;
  NameNumbers names_;
  std::vector<Slot> slots_;
};

}  // namespace tb::sol
