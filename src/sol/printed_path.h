// Field paths printed so that they can be pasted back.  Where siblings share
// a name (two top-level variables "a", two members "x" of one object; legal,
// and found in real saves) a plain path may name several fields; such a
// path is printed with "[#N]" after every shared name on the way, N counting
// the siblings of that name in stored order, as parse_field_path reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sol/document.h"
#include "sol/path_index.h"

namespace tb::sol {

class PrintedPaths {
 public:
  // One pass over the document, which must outlive this; when no siblings
  // share a name nothing more is kept.
  explicit PrintedPaths(const SolDocument& doc);

  // The plain field path of node when it names that node alone, otherwise
  // the path with "[#N]" after each shared name on the way.
  [[nodiscard]] std::string path(NodeIndex node) const;

 private:
  const SolDocument* doc_;
  // Per node: which of the siblings of its name it is (from 1), 0 where the
  // name is its own; empty when no name is shared.
  std::vector<std::uint32_t> occurrence_;
  std::optional<PathIndex> index_;
};

}  // namespace tb::sol
