#include "sol/nested_diff.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sol/nested_path.h"

namespace tb::sol {

const Inner* inner_at(const InnerValues& nested, NodeIndex node) {
  const auto it = std::lower_bound(nested.begin(), nested.end(), node,
                                   [](const auto& entry, NodeIndex n) { return entry.first < n; });
  return it != nested.end() && it->first == node ? it->second.get() : nullptr;
}

bool may_hold_nested_changes(const SolDocument& a, const SolDocument& b, const DiffRow& row) {
  if (row.op != DiffOp::Changed || row.subject != DiffSubject::Field || !row.old_node || !row.new_node) return false;
  if (*row.old_node >= a.nodes().size() || *row.new_node >= b.nodes().size()) return false;
  const ValueKind kind = a.nodes().kind(*row.old_node);
  return kind == b.nodes().kind(*row.new_node) && (kind == ValueKind::ByteArray || kind == ValueKind::Xml);
}

std::vector<NestedChange> diff_nested(const SolDocument& a, NodeIndex old_node, const Inner& old_inner,
                                      const SolDocument& b, NodeIndex new_node, const Inner& new_inner,
                                      std::uint64_t limit) {
  std::vector<FieldText> before;
  std::vector<FieldText> after;
  append_nested_rows(a, old_node, old_inner, limit, before);
  append_nested_rows(b, new_node, new_inner, limit, after);
  std::unordered_map<std::string, std::vector<std::size_t>> by_path;
  for (std::size_t i = 0; i < after.size(); ++i) by_path[after[i].path].push_back(i);
  std::unordered_map<std::string, std::size_t> taken;
  std::vector<bool> matched(after.size(), false);
  struct Found {
    DiffOp op;
    const FieldText* old_row;
    const FieldText* new_row;
  };
  std::vector<Found> changes;
  for (const FieldText& row : before) {
    const std::size_t k = taken[row.path]++;
    const auto it = by_path.find(row.path);
    if (it == by_path.end() || k >= it->second.size()) {
      changes.push_back({DiffOp::Removed, &row, nullptr});
      continue;
    }
    const FieldText& other = after[it->second[k]];
    matched[it->second[k]] = true;
    if (other.kind != row.kind || other.value != row.value || shown_type(other) != shown_type(row)) {
      changes.push_back({DiffOp::Changed, &row, &other});
    }
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!matched[i]) changes.push_back({DiffOp::Added, nullptr, &after[i]});
  }
  // A changed byte array or XML value whose content has changes of its own
  // is shown through them.  Every text before a "[>]" in a changed row's path
  // is the path of a value that holds a change: gathered once, each holder is
  // one look-up.
  std::unordered_set<std::string_view> holders;
  for (const Found& c : changes) {
    const std::string_view path = (c.old_row != nullptr ? c.old_row : c.new_row)->path;
    for (std::size_t at = path.find(kNestedMarker); at != std::string_view::npos;
         at = path.find(kNestedMarker, at + 1)) {
      holders.insert(path.substr(0, at));
    }
  }
  std::vector<NestedChange> shown;
  for (const Found& c : changes) {
    if (c.op == DiffOp::Changed &&
        (c.old_row->kind == ValueKind::ByteArray || c.old_row->kind == ValueKind::Xml) &&
        holders.contains(c.old_row->path)) {
      continue;
    }
    NestedChange out{c.op, std::nullopt, std::nullopt};
    if (c.old_row != nullptr) out.old_row = *c.old_row;
    if (c.new_row != nullptr) out.new_row = *c.new_row;
    shown.push_back(std::move(out));
  }
  return shown;
}

}  // namespace tb::sol
