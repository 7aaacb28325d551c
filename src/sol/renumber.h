// AMF3 reference renumbering around a structural splice.
//
// AMF3 refers to earlier strings, objects and traits by their index in tables
// that grow in stream order, so a splice that adds or removes a definition
// shifts the meaning of every later reference.  A splice therefore re-encodes
// every string occurrence, object reference and trait reference outside the
// changed range with a fresh encoding context; definitions are only counted.
#pragma once

#include <span>
#include <string>
#include <vector>
#include <variant>

#include "sol/document.h"
#include "sol/encoder.h"
#include "sol/splice.h"

namespace tb::sol {

struct SpliceDeletion {};
struct SpliceReplacement {  // a type conversion of `node`
  NodeIndex node = 0;
  ValueKind kind = ValueKind::Undefined;
  NewPayload payload;
};
using SpliceContent = std::variant<SpliceDeletion, FieldRequest, SpliceReplacement>;

// Replaces [a, b) of the document's bytes by the encoded content, re-encodes
// every AMF3 string occurrence, object reference and trait reference outside
// the range, adds `extra` and applies everything with apply_edits (with
// `decoder`).
[[nodiscard]] Result<SolDocument> renumber_amf3_splice(const SolDocument& doc, Position a, Position b,
                                                       const SpliceContent& content, EditList extra,
                                                       Decoder& decoder);

// Changes the text of one AMF3 string value and replays every string occurrence.
[[nodiscard]] Result<SolDocument> replace_amf3_string(const SolDocument& doc, NodeIndex node, std::string_view text,
                                                      Decoder& decoder);

// Changes the texts of several AMF3 string values in one replay of the
// string table: the same bytes as replacing them one by one, in any order,
// for the cost of one.  Each node must hold an AMF3 string value.
struct StringValueChange {
  NodeIndex node = 0;
  std::string text;
};
[[nodiscard]] Result<SolDocument> replace_amf3_strings(const SolDocument& doc,
                                                       std::span<const StringValueChange> changes, Decoder& decoder);

// Many splices of one document in one replay of the AMF3 tables: [a, b)
// replaced by the contents encoded one after another (a == b: inserted),
// with the texts of AMF3 string values changed as replace_amf3_strings does
// and `extra` applied beside them.  The ranges are sorted by (a, b), touch
// no other range except at an end, and insertions at one place are one
// entry.  Each replay re-encodes every reference in stream order with a
// fresh context, so the bytes are those of applying the splices one by one
// in any order.  Without splices only the string table is replayed, and
// with neither splices nor strings nothing is.
struct BatchSplice {
  Position a = 0;
  Position b = 0;
  std::vector<SpliceContent> contents;
};
[[nodiscard]] Result<SolDocument> renumber_amf3_batch(const SolDocument& doc, std::span<const BatchSplice> splices,
                                                      std::span<const StringValueChange> strings, EditList extra,
                                                      Decoder& decoder);

// The edit lists that the operations above hand to apply_edits.  A
// re-encoded reference whose bytes come out as they were is left out of the
// list: applying it would write the same bytes again.
[[nodiscard]] Result<EditList> plan_amf3_splice(const SolDocument& doc, Position a, Position b,
                                                const SpliceContent& content, EditList extra);
[[nodiscard]] Result<EditList> plan_amf3_string(const SolDocument& doc, NodeIndex node, std::string_view text);

}  // namespace tb::sol
