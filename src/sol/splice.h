// Byte-splice edits: apply a list of replacements to a document's bytes, fix
// the header length field and decode the result from scratch.
#pragma once

#include <vector>

#include "sol/document.h"
#include "sol/error.h"

namespace tb::sol {

struct ByteEdit {
  Position start = 0;
  Position end = 0;  // start == end: a pure insertion before start
  Bytes replacement;
};
using EditList = std::vector<ByteEdit>;

[[nodiscard]] Result<SolDocument> apply_edits(std::span<const std::uint8_t> bytes, EditList edits);

}  // namespace tb::sol
