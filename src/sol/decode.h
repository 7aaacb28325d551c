// decode_sol: a whole .sol file into a SolDocument.
#pragma once

#include "sol/document.h"
#include "sol/error.h"

namespace tb::sol {

// Takes ownership of the buffer.  On success the document owns the same bytes;
// on failure only the error is returned (with the reader's position where the
// failure arose while reading the body).
[[nodiscard]] Result<SolDocument> decode_sol(Bytes bytes);

}  // namespace tb::sol
