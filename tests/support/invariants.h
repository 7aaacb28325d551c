// Structural invariants every decoded document must satisfy.  Shared by the
// unit tests and the fuzz targets.
#pragma once

#include <string>

#include "sol/document.h"

namespace tb::test {

// Returns an empty string when the document is sound, otherwise what is wrong.
inline std::string document_problems(const sol::SolDocument& doc) {
  using namespace tb::sol;
  const std::uint64_t size = doc.bytes().size();
  // Spans are half open, [s, e). An empty one passes, even at the very end of the bytes.
  auto span_ok = [&](std::uint64_t s, std::uint64_t e) { return s <= e && e <= size; };
  if (doc.body_end() > size) return "body_end beyond the bytes";
  for (std::size_t i = 0; i < doc.nodes().size(); ++i) {
    const SolValue& v = doc.nodes()[i];
    const std::string where = "node " + std::to_string(i) + ": ";
    if (!span_ok(v.value_start, v.value_end)) return where + "value span";
    if (!span_ok(v.field_start, v.field_end)) return where + "field span";
    if (v.field_start > v.value_start || v.value_end > v.field_end) return where + "value outside field";
    if (v.has_scalar()) {
      if (!span_ok(v.scalar_start, v.scalar_end)) return where + "scalar span";
      // A packed item has an empty value span with its scalar lying after it, so this test would
      // reject it. The ancestor test below still bounds that scalar.
      if (!v.packed_item && (v.scalar_start < v.value_start || v.scalar_end > v.value_end)) {
        return where + "scalar outside value";
      }
    }
    if (v.has_parent()) {
      // Parents must come first. Lower nodes have already passed this test, so the walk up below
      // stays in range and ends.
      if (v.parent >= i) return where + "parent after child";
      NodeRef a = v.parent;
      while (a != kNoNode && doc.nodes()[a].kind == ValueKind::KeyValuePair) a = doc.nodes()[a].parent;
      if (a != kNoNode) {
        const SolValue& anc = doc.nodes()[a];
        if (v.field_start < anc.value_start || v.field_end > anc.value_end) return where + "outside ancestor";
        if (v.has_scalar() && (v.scalar_start < anc.value_start || v.scalar_end > anc.value_end)) {
          return where + "scalar outside ancestor";
        }
      }
      const SolValue& p = doc.nodes()[v.parent];
      if (!p.has_children) return where + "parent without children";
    }
    if (auto* r = std::get_if<Amf3Reference>(&v.payload); r && r->target >= doc.nodes().size()) {
      return where + "reference target";
    }
    if (auto* r = std::get_if<ByteRange>(&v.payload); r && !span_ok(r->start, r->end)) return where + "byte range";
    // Added in 64 bits, so a large begin and count cannot wrap round to a small sum.
    if (v.children_begin + std::uint64_t{v.children_count} > doc.child_list().size()) return where + "children";
    for (NodeRef c : doc.children(i)) {
      if (c >= doc.nodes().size() || doc.nodes()[c].parent != i) return where + "child link";
    }
  }
  for (NodeRef var : doc.variables()) {
    if (var >= doc.nodes().size() || doc.nodes()[var].has_parent()) return "variable link";
  }
  for (const ReferenceEvent& e : doc.reference_log()) {
    // Each end is tested alone because ObjectDefined and TraitDefined events are logged with an
    // end of 0, below their start.
    if (e.span_start > size || e.span_end > size) return "event span";
    // The other kinds are logged with kNoNode, so the node is tested just for these three.
    if ((e.kind == ReferenceEventKind::StringValue || e.kind == ReferenceEventKind::ObjectDefined ||
         e.kind == ReferenceEventKind::ObjectReference) &&
        e.node >= doc.nodes().size()) {
      return "event node";
    }
  }
  return {};
}

}  // namespace tb::test
