// The one way to fill a document other than decoding a save: for tests and
// tools that need a node table no save produces (the packing's own tests, a
// table of a given size), never for the program.  Programs get documents only
// from a Decoder, and a document never changes after it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sol/document.h"

namespace tb::sol::detail {

class DocumentAssembly {
 public:
  // Replaces the nodes; texts are copied into the document.
  static void set_nodes(SolDocument& doc, const std::vector<SolValue>& nodes) { doc.nodes_.assign(nodes); }
  // Appends one node; its texts are copied into the document.
  static void push_node(SolDocument& doc, const SolValue& v) { doc.nodes_.push_back(v); }
  // Drops nodes past n, or appends default nodes up to n.
  static void resize_nodes(SolDocument& doc, std::size_t n) { doc.nodes_.resize(n); }
  // Appends a children list; returns its children_begin.
  static std::uint32_t add_children(SolDocument& doc, std::span<const NodeRef> children) {
    return doc.nodes_.add_children(children);
  }
  static void set_bytes(SolDocument& doc, Bytes bytes) { doc.bytes_ = std::move(bytes); }
  static void set_variables(SolDocument& doc, std::vector<NodeRef> variables) {
    doc.variables_ = std::move(variables);
  }
  // The text must outlive the document (a literal, or the document's bytes).
  static void set_root_name(SolDocument& doc, std::string_view name) { doc.root_name_ = name; }
  static void set_amf_version(SolDocument& doc, AmfVersion version) { doc.amf_version_ = version; }
};

}  // namespace tb::sol::detail
