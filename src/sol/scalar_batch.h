// Batches of value changes that rewrite scalars in place.
//
// A same-kind change of a number, integer, boolean, date, byte array or AMF0
// string or XML value replaces only the node's scalar span (an AMF3 string is
// different: its text may be shared through the string table).  Such changes
// of different nodes never overlap and move nothing but the bytes after them,
// so a run of them can be planned against one document and spliced in one
// pass, then decoded once, with the same result as applying them one by one.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sol/document.h"
#include "sol/error.h"
#include "sol/renumber.h"
#include "sol/splice.h"

namespace tb::sol {

class ScalarEditBatch {
 public:
  // Whether edit_value(doc, node, kind, ...) is an in-place scalar rewrite
  // that can join the batch (its node is not in the batch yet).  The batch
  // must be planned against one document: clear it when the document changes.
  [[nodiscard]] bool accepts(const SolDocument& doc, NodeIndex node, ValueKind kind) const;

  // Plans the change as edit_value would.  Returns false (nothing queued) when
  // the value is already the node's.  Only for changes that accepts() allows.
  // Refused, as one by one, when the save after the changes so far and this
  // one would be larger than 32 MB.
  [[nodiscard]] Result<bool> add(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string_view text);

  // The planned changes spliced into doc's bytes in one pass and decoded once
  // (by `decoder`).
  [[nodiscard]] Result<SolDocument> apply(const SolDocument& doc, Decoder& decoder) const;

  [[nodiscard]] bool contains(NodeIndex node) const { return nodes_.contains(node); }
  [[nodiscard]] bool empty() const { return edits_.empty(); }
  [[nodiscard]] std::size_t size() const { return edits_.size(); }
  [[nodiscard]] const EditList& edits() const { return edits_; }
  void clear();

 private:
  EditList edits_;
  std::unordered_set<NodeIndex> nodes_;
  std::int64_t growth_ = 0;  // the bytes the planned changes add (negative: remove)
};

// Same-kind changes of AMF3 string values.  Their texts live in the string
// table, so one change renumbers every later string; many changes planned
// against one document are replayed through the table once
// (replace_amf3_strings), with the same bytes as applying them one by one.
class Amf3StringBatch {
 public:
  // Whether edit_value(doc, node, kind, ...) is a change of an AMF3 string
  // value that can join the batch (its node is not in the batch yet).
  [[nodiscard]] bool accepts(const SolDocument& doc, NodeIndex node, ValueKind kind) const;
  // Plans the change as edit_value would; false (nothing queued) when the
  // text is already the node's.  Only for changes that accepts() allows.
  [[nodiscard]] Result<bool> add(const SolDocument& doc, NodeIndex node, ValueKind kind, std::string_view text);
  [[nodiscard]] Result<SolDocument> apply(const SolDocument& doc, Decoder& decoder) const;

  [[nodiscard]] bool contains(NodeIndex node) const { return nodes_.contains(node); }
  [[nodiscard]] bool empty() const { return changes_.empty(); }
  [[nodiscard]] std::size_t size() const { return changes_.size(); }
  [[nodiscard]] const std::vector<StringValueChange>& changes() const { return changes_; }
  void clear();

 private:
  std::vector<StringValueChange> changes_;
  std::unordered_set<NodeIndex> nodes_;
};

}  // namespace tb::sol
