// Fuzzes the layer readers of byte arrays and the XML reader: any input, read
// as a byte array's bytes, as an XML text and (when it decodes) as a save,
// either stays as it is or gives layers that are sound: a writeUTF text is
// its bytes after the length, a text is within its bytes, an XML tree's
// nodes lie within their text and nest, a nested document is sound, and
// nothing is spent past the budget.  Reading is deterministic, and a
// compressed content written back reads back the same.  A text or attribute
// value of an XML tree replaced by one that needs escaping reads back as
// that value, and no other element or attribute appears or goes.  The rows
// of a save's nested content name, as a tree, a holding row before each row.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/nested.h"
#include "sol/nested_path.h"
#include "support/invariants.h"

namespace {

using namespace tb::sol;

[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "%s %s\n", what, detail.c_str());
  std::abort();
}

void check_tree(const XmlTree& tree, std::string_view text) {
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    const XmlNode& n = tree.nodes[i];
    if (n.start > n.end || n.end > text.size() || n.value_start > n.value_end || n.value_end > text.size()) {
      broken("xml span", std::to_string(i));
    }
    if (n.subtree_end <= i || n.subtree_end > tree.nodes.size()) broken("xml subtree", std::to_string(i));
    if (n.parent != kNoXmlNode && (n.parent >= i || tree.nodes[n.parent].subtree_end < n.subtree_end)) {
      broken("xml parent", std::to_string(i));
    }
    if (n.kind == XmlKind::Element && n.subtree_end != i + 1 + [&] {
          std::uint32_t below = 0;
          for (const std::uint32_t c : tree.children(i)) below += tree.nodes[c].subtree_end - c;
          return below;
        }()) {
      broken("xml children", std::to_string(i));
    }
  }
  if (tree.top_level().empty()) broken("xml without nodes");
}

std::string describe(const Inner* inner) {
  if (inner == nullptr) return "-";
  std::string out;
  for (const Layer l : inner->layers) out += std::string(layer_name(l)) + ",";
  out += std::to_string(inner->bytes().size()) + "," + std::to_string(inner->text.size()) + "," +
         std::to_string(inner->xml ? inner->xml->nodes.size() : 0) + "," +
         std::to_string(inner->values ? inner->values->nodes().size() : 0) + "," + std::to_string(inner->children.size());
  for (const auto& [node, child] : inner->children) out += "(" + std::to_string(node) + ":" + describe(child.get()) + ")";
  return out;
}

// The value an element (its text and CDATA) or an attribute reads as.
std::string xml_value(const XmlTree& tree, std::uint32_t node) {
  if (tree.nodes[node].kind == XmlKind::Attribute) return tree.nodes[node].value;
  std::string out;
  for (const std::uint32_t c : tree.children(node)) {
    if (tree.nodes[c].kind == XmlKind::Text || tree.nodes[c].kind == XmlKind::CData) out += tree.nodes[c].value;
  }
  return out;
}

std::vector<std::uint32_t> named_nodes(const XmlTree& tree) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.nodes[i].kind == XmlKind::Element || tree.nodes[i].kind == XmlKind::Attribute) out.push_back(i);
  }
  return out;
}

void check_xml_edits(const XmlTree& tree, std::string_view text) {
  static constexpr std::string_view kValue = "a<&\"'\t\r\n]]>b";
  const std::vector<std::uint32_t> named = named_nodes(tree);
  for (std::size_t k = 0; k < named.size() && k < 8; ++k) {
    const auto edited = replace_xml_value(text, tree, named[k], kValue);
    if (!edited) continue;  // an element that holds elements
    const auto again = read_xml(*edited, 20'000, 64);
    if (!again) broken("edited xml not well-formed", std::to_string(k));
    const std::vector<std::uint32_t> named_again = named_nodes(*again);
    if (named_again.size() != named.size()) broken("edited xml has other nodes", std::to_string(k));
    if (xml_value(*again, named_again[k]) != kValue) broken("edited xml value", std::to_string(k));
    for (std::size_t j = 0; j < named.size(); ++j) {
      if (again->nodes[named_again[j]].name != tree.nodes[named[j]].name) broken("edited xml names", std::to_string(j));
    }
  }
}

void check(const Inner& inner) {
  if (inner.layers.empty()) broken("no layers");
  const std::span<const std::uint8_t> bytes = inner.bytes();
  const auto in_bytes = [&](std::string_view t) {
    return t.data() >= reinterpret_cast<const char*>(bytes.data()) &&
           t.data() + t.size() <= reinterpret_cast<const char*>(bytes.data() + bytes.size());
  };
  for (const Layer l : inner.layers) {
    if (l == Layer::Utf && (inner.text.size() + 2 != bytes.size() || !in_bytes(inner.text))) broken("utf text");
    if (l == Layer::Text && (inner.text.size() != bytes.size() || !in_bytes(inner.text))) broken("text");
  }
  if (inner.xml) check_tree(*inner.xml, inner.text);
  if ((inner.layers.back() == Layer::Xml) != inner.xml.has_value()) broken("xml layer");
  if (inner.values) {
    const std::string problems = tb::test::document_problems(*inner.values);
    if (!problems.empty()) broken("nested document", problems);
    for (const auto& [node, child] : inner.children) {
      if (node >= inner.values->nodes().size()) broken("child node");
      check(*child);
    }
  } else if (!inner.children.empty()) {
    broken("children without values");
  }
}

// A smaller inflate budget than a save's keeps each run short; the limits
// themselves are tested with their own values.
NestedBudget fuzz_budget() {
  NestedBudget b;
  b.inflated = 4 << 20;
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  NestedBudget first_budget = fuzz_budget();
  const auto first = read_byte_array(input, first_budget);
  NestedBudget second_budget = fuzz_budget();
  const auto second = read_byte_array(input, second_budget);
  if (describe(first.get()) != describe(second.get())) broken("not deterministic");
  if (first_budget.inflated > fuzz_budget().inflated || first_budget.nodes > kMaxNodes) broken("budget grew");
  if (first) {
    check(*first);
    // Written back, the content reads back the same under the same layers.
    if (first->compressed()) {
      const auto wrapped = wrap_like(*first, first->bytes());
      if (!wrapped) broken("write back failed");
      NestedBudget budget = fuzz_budget();
      const auto again = read_byte_array(*wrapped, budget);
      if (!again || again->layers != first->layers ||
          !std::equal(again->bytes().begin(), again->bytes().end(), first->bytes().begin(), first->bytes().end())) {
        broken("written back differently");
      }
      if (first->layers.front() == Layer::Zlib && ((*wrapped)[1] >> 6) != (first->zlib_header[1] >> 6)) {
        broken("zlib level not kept");
      }
    }
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto tree = read_xml(text, 10'000, 64)) {
    if (tree->nodes.size() > 10'000) broken("xml node limit");
    check_tree(*tree, text);
    check_xml_edits(*tree, text);
  }

  if (auto doc = decode_sol(Bytes(data, data + size))) {
    NestedBudget budget = fuzz_budget();
    budget.nodes = kMaxNodes - doc->nodes().size();
    for (const auto& [node, inner] : read_nested(*doc, budget)) {
      if (node >= doc->nodes().size()) broken("save node");
      check(*inner);
      // The rows as a tree: each row's holder comes before it, and its path
      // begins with its holder's.
      std::vector<FieldText> rows;
      std::vector<std::uint32_t> parents;
      append_nested_rows(*doc, node, *inner, 64, rows, &parents);
      if (parents.size() != rows.size()) broken("row parents");
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (parents[i] == kNoParentRow) continue;
        if (parents[i] >= i) broken("row parent after its row", rows[i].path);
        if (!rows[i].path.starts_with(rows[parents[i]].path)) broken("row path outside its parent's", rows[i].path);
      }
    }
  }
  return 0;
}
