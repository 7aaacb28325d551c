// Byte-splice edits: apply a list of replacements to a document's bytes, fix
// the header length field and decode the result from scratch.
#pragma once

#include <span>
#include <vector>

#include "sol/decode.h"
#include "sol/document.h"
#include "sol/error.h"

namespace tb::sol {

struct ByteEdit {
  Position start = 0;
  Position end = 0;  // start == end: a pure insertion before start
  Bytes replacement;
};
using EditList = std::vector<ByteEdit>;

// The result is decoded by `decoder` (into the memory of documents recycled to
// it).
[[nodiscard]] Result<SolDocument> apply_edits(std::span<const std::uint8_t> bytes, EditList edits, Decoder& decoder);

// A splice whose replacement bytes live elsewhere (in a ByteEdit, or in one
// buffer shared by many small splices).  apply_splices follows the rules of
// apply_edits exactly; apply_edits is apply_splices over views of its edits.
struct SpliceView {
  Position start = 0;
  Position end = 0;
  std::span<const std::uint8_t> replacement;
};
[[nodiscard]] Result<SolDocument> apply_splices(std::span<const std::uint8_t> bytes, std::vector<SpliceView> splices,
                                              Decoder& decoder);

}  // namespace tb::sol
