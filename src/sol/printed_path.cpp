#include "sol/printed_path.h"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

#include "sol/field_path.h"
#include "sol/name_numbers.h"

namespace tb::sol {

namespace {

// The siblings a segment of a path can match alike: under an array a member
// and a dense element of the same name are told apart by how the segment is
// written, as the path index tells them apart.
std::uint64_t sibling_key(const SolDocument& doc, std::optional<NodeIndex> parent, NodeRef child,
                          std::uint32_t name) {
  std::uint64_t role_class = 0;
  if (parent && doc.nodes().has_count_field(*parent)) {
    role_class = doc.nodes().role(child) == FieldRole::DenseElement ? 2 : 1;
  }
  const std::uint64_t p = parent ? *parent + 1 : 0;
  return (p << 34) | (role_class << 32) | name;
}

// Whether two siblings share a name, list by list: a short list compares
// its names pairwise, a long one sorts hashes of them (equal hashes are
// compared as names), so the memory touched is that of the longest list.
bool shares_names(const SolDocument& doc) {
  struct Sibling {
    std::uint64_t hash = 0;
    std::string_view name;
  };
  std::vector<Sibling> siblings;
  const auto list_shares = [&](std::optional<NodeIndex> parent, std::span<const NodeRef> children) {
    if (children.size() < 2) return false;
    siblings.clear();
    for (NodeRef c : children) {
      const std::string_view name = doc.nodes().name(c);
      siblings.push_back(Sibling{sibling_key(doc, parent, c, 0), name});
    }
    if (siblings.size() <= 16) {
      for (std::size_t a = 0; a < siblings.size(); ++a) {
        for (std::size_t b = a + 1; b < siblings.size(); ++b) {
          if (siblings[a].hash == siblings[b].hash && siblings[a].name == siblings[b].name) return true;
        }
      }
      return false;
    }
    for (Sibling& s : siblings) s.hash ^= std::hash<std::string_view>{}(s.name);
    std::sort(siblings.begin(), siblings.end(), [](const Sibling& a, const Sibling& b) { return a.hash < b.hash; });
    for (std::size_t a = 0; a + 1 < siblings.size(); ++a) {
      for (std::size_t b = a + 1; b < siblings.size() && siblings[b].hash == siblings[a].hash; ++b) {
        if (siblings[a].name == siblings[b].name) return true;
      }
    }
    return false;
  };
  if (list_shares(std::nullopt, doc.variables())) return true;
  for (std::size_t i = 0; i < doc.nodes().size(); ++i) {
    if (doc.nodes().has_children(i) && list_shares(i, doc.children(i))) return true;
  }
  return false;
}

}  // namespace

PrintedPaths::PrintedPaths(const SolDocument& doc) : doc_(&doc) {
  if (!shares_names(doc)) return;
  NameNumbers names;
  std::vector<std::uint32_t> occurrence(doc.nodes().size(), 0);
  bool shared = false;
  // Siblings by key, then by place: each run of one key is the siblings of
  // one name in stored order.  Sorting keeps the cost n log n for any shape.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
  const auto siblings_of = [&](std::optional<NodeIndex> parent, std::span<const NodeRef> children) {
    if (children.size() < 2) return;
    keyed.clear();
    for (std::uint32_t k = 0; k < children.size(); ++k) {
      const NodeRef c = children[k];
      keyed.emplace_back(sibling_key(doc, parent, c, names.number(doc.nodes().name(c))), k);
    }
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t a = 0; a < keyed.size();) {
      std::size_t b = a + 1;
      while (b < keyed.size() && keyed[b].first == keyed[a].first) ++b;
      if (b - a > 1) {
        shared = true;
        for (std::size_t k = a; k < b; ++k) {
          occurrence[children[keyed[k].second]] = static_cast<std::uint32_t>(k - a + 1);
        }
      }
      a = b;
    }
  };
  siblings_of(std::nullopt, doc.variables());
  for (std::size_t i = 0; i < doc.nodes().size(); ++i) {
    if (doc.nodes().has_children(i)) siblings_of(i, doc.children(i));
  }
  if (!shared) return;
  occurrence_ = std::move(occurrence);
  index_.emplace(doc);
}

std::string PrintedPaths::path(NodeIndex node) const {
  std::string plain = format_field_path(*doc_, node);
  if (occurrence_.empty()) return plain;
  const ChildLookup found = index_->find(plain);
  if (const NodeIndex* alone = std::get_if<NodeIndex>(&found); alone != nullptr && *alone == node) return plain;
  // The chain from the top level down; nesting is bounded, so it is short.
  std::vector<NodeIndex> chain;
  for (NodeRef n = node; n != kNoNode; n = doc_->nodes().parent(n)) chain.push_back(n);
  std::string out;
  std::size_t parent_length = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::string mine = format_field_path(*doc_, *it);
    // A child's path is its parent's with the child's own segment after it.
    out.append(mine, parent_length, std::string::npos);
    parent_length = mine.size();
    if (const std::uint32_t n = occurrence_[*it]; n > 0) {
      out.append("[#").append(std::to_string(n)).append("]");
    }
  }
  return out;
}

}  // namespace tb::sol
