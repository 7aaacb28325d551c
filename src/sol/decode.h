// Decoding a whole .sol file into a SolDocument.
#pragma once

#include <memory>

#include "sol/document.h"
#include "sol/error.h"

namespace tb::sol {

// Decodes saves, and keeps the memory of documents given back to it for the
// next decode: an editor that replaces one document by the next, or a
// program that decodes many saves, writes into memory it already has instead
// of faulting in fresh pages for every decode.  One decoder serves one thread
// at a time.
class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Takes ownership of the buffer.  On success the document owns the same
  // bytes; on failure only the error is returned (with the reader's position
  // where the failure arose while reading the body).
  [[nodiscard]] Result<SolDocument> decode(Bytes bytes);
  // Decodes bytes that hold nothing but AMF3 values one after another, as
  // ByteArray.writeObject writes them, to the last byte: each value becomes
  // a variable of the document, named by its index and with the field role
  // of a dense element (no name, no separator: its field is the value), and
  // each starts with empty reference tables (every writeObject call writes
  // its own).  The document
  // has no container (root_name is empty, body_end is the size) and holds
  // at most `max_nodes` nodes (at most the save's limit).  Empty bytes are
  // refused as truncated.
  [[nodiscard]] Result<SolDocument> decode_amf3_values(Bytes bytes, std::uint64_t max_nodes = kMaxNodes);
  // Takes back a document that is no longer needed, whole: its node table,
  // children lists and reference log are kept for the next decode, and its
  // bytes are handed back (an editor keeps them as an undo snapshot; callers
  // that have no use for them let them go).  Nothing else takes a document
  // apart, so no table is ever left pointing into bytes that moved away.
  Bytes recycle(SolDocument&& doc);
  // Frees the memory kept for reuse.
  void release();

 private:
  class Reader;  // reader.h
  std::unique_ptr<Reader> reader_;
};

// decode() of a decoder of its own.
[[nodiscard]] Result<SolDocument> decode_sol(Bytes bytes);

}  // namespace tb::sol
