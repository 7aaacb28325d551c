// The fields that differ between two saves, matched by field path.
//
// Rows are data: which nodes of the two documents they concern and how they
// differ, in the order a reader goes through the old save.  Whoever shows
// them (the command-line tool, a window) formats the paths and values itself,
// and a row stays meaningful for as long as both documents live.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sol/document.h"

namespace tb::sol {

enum class DiffOp : char {
  Added = '+',    // a field only in the new save
  Removed = '-',  // a field only in the old save
  Changed = '~',  // the type or the shown value differs
};

enum class DiffSubject : std::uint8_t {
  RootName,    // the saves' root names differ (no nodes)
  AmfVersion,  // the saves' AMF versions differ (no nodes)
  Field,
};

struct DiffRow {
  DiffOp op = DiffOp::Changed;
  DiffSubject subject = DiffSubject::Field;
  std::optional<NodeIndex> old_node;  // none for an added field and the save-level rows
  std::optional<NodeIndex> new_node;  // none for a removed field and the save-level rows
  friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

// Compares two saves.  Fields are matched by field path, occurrence by
// occurrence: the k-th field of the old save with a path takes the k-th field
// of the new save with that path.  Two matched fields differ when their kinds
// or their shown values differ (value_text, with every NaN alike and -0 apart
// from 0; a container by its number of members); an AMF3 reference by the
// field path of the object it points to, not by its number, which any
// structural change renumbers.
//
// Rows come in the old save's order: a different root name first, then a
// different AMF version, then one row per field that differs or exists on one
// side only.  A field only in the new save comes right after the matched
// field that precedes it in the new save (first, when none does).
[[nodiscard]] std::vector<DiffRow> diff_saves(const SolDocument& old_doc, const SolDocument& new_doc);

}  // namespace tb::sol
