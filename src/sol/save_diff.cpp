#include "sol/save_diff.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "sol/name_numbers.h"

namespace tb::sol {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Gives every distinct field path of two documents a small number, without
// writing the paths out.  A path is its parent's path plus one segment, and
// a segment's text follows from the name and from whether the field is a
// dense element ("[3]") or a member (".name" or ["name"]), so two fields
// share a path exactly when their parents do and their names and that flag
// are equal.
class PathNumbers {
 public:
  // Two saves share most of their paths: a table for twice the larger
  // one's nodes holds them at most half full, and grows if they do not.
  explicit PathNumbers(std::size_t larger) : path_slots_(std::bit_ceil(2 * larger + 2)) {}

  // The path number of every node of doc, in node order.
  std::vector<std::uint32_t> number(const SolDocument& doc) {
    const std::size_t n = doc.nodes().size();
    std::vector<std::uint32_t> numbers(n);
    for (std::size_t i = 0; i < n; ++i) {
      const NodeRef parent = doc.nodes().parent(i);
      // Nodes are in pre-order, so a parent's number is known before its children's.
      const std::uint64_t parent_key = parent < i ? std::uint64_t{numbers[parent]} + 1 : 0;
      const std::uint64_t dense = doc.nodes().role(i) == FieldRole::DenseElement ? 1 : 0;
      const std::uint64_t key = (parent_key << 32) | (std::uint64_t{names_.number(doc.nodes().name(i))} << 1) | dense;
      numbers[i] = path_number(key);
    }
    return numbers;
  }

  [[nodiscard]] std::uint32_t count() const { return paths_; }

 private:
  struct PathSlot {
    std::uint64_t key = 0;
    std::uint32_t number = kNone;
  };
  std::uint32_t path_number(std::uint64_t key) {
    if (2 * (std::size_t{paths_} + 1) > path_slots_.size()) grow();
    const std::size_t mask = path_slots_.size() - 1;
    for (std::size_t s = mix_bits(key) & mask;; s = (s + 1) & mask) {
      PathSlot& slot = path_slots_[s];
      if (slot.number == kNone) {
        slot = PathSlot{key, paths_++};
        return slot.number;
      }
      if (slot.key == key) return slot.number;
    }
  }

  void grow() {
    std::vector<PathSlot> old(path_slots_.size() * 2);
    old.swap(path_slots_);
    const std::size_t mask = path_slots_.size() - 1;
    for (const PathSlot& slot : old) {
      if (slot.number == kNone) continue;
      std::size_t s = mix_bits(slot.key) & mask;
      while (path_slots_[s].number != kNone) s = (s + 1) & mask;
      path_slots_[s] = slot;
    }
  }

  std::vector<PathSlot> path_slots_;
  std::uint32_t paths_ = 0;
  NameNumbers names_;
};

struct Numbered {
  const SolDocument& doc;
  const std::vector<std::uint32_t>& paths;
};

// Whether two matched nodes hold the same kind and the same shown value,
// compared on what the text is made of (the payload, or the number of
// members) without building it.
bool same_value(const Numbered& a, NodeIndex i, const Numbered& b, NodeIndex j) {
  const SolValue x = a.doc.nodes()[i];
  const SolValue y = b.doc.nodes()[j];
  if (x.kind != y.kind || x.payload.index() != y.payload.index()) return false;
  if (const auto* s = std::get_if<std::string_view>(&x.payload)) return *s == std::get<std::string_view>(y.payload);
  if (const auto* r = std::get_if<ByteRange>(&x.payload)) {
    const auto& q = std::get<ByteRange>(y.payload);
    if (r->end - r->start != q.end - q.start) return false;
    return r->end == r->start ||
           std::memcmp(a.doc.bytes().data() + r->start, b.doc.bytes().data() + q.start, r->end - r->start) == 0;
  }
  if (const auto* d = std::get_if<double>(&x.payload)) {
    // Equal texts: the same bits, or NaN (always shown as "NaN").
    const double e = std::get<double>(y.payload);
    return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(e) || (std::isnan(*d) && std::isnan(e));
  }
  if (const auto* n = std::get_if<std::int64_t>(&x.payload)) return *n == std::get<std::int64_t>(y.payload);
  if (const auto* f = std::get_if<bool>(&x.payload)) return *f == std::get<bool>(y.payload);
  if (const auto* r = std::get_if<Amf0Reference>(&x.payload)) {
    // AMF0 references are never renumbered by an edit: the number is the identity.
    return r->index == std::get<Amf0Reference>(y.payload).index;
  }
  if (const auto* r = std::get_if<Amf3Reference>(&x.payload)) {
    const auto& q = std::get<Amf3Reference>(y.payload);
    if (r->target >= a.paths.size() || q.target >= b.paths.size()) return r->index == q.index;
    return a.paths[r->target] == b.paths[q.target];
  }
  // No payload: the text is the number of members, or nothing.
  return x.has_children == y.has_children && x.children_count == y.children_count;
}

}  // namespace

std::vector<DiffRow> diff_saves(const SolDocument& old_doc, const SolDocument& new_doc) {
  std::vector<DiffRow> rows;
  if (old_doc.root_name() != new_doc.root_name()) rows.push_back({DiffOp::Changed, DiffSubject::RootName, {}, {}});
  if (old_doc.amf_version() != new_doc.amf_version()) {
    rows.push_back({DiffOp::Changed, DiffSubject::AmfVersion, {}, {}});
  }

  PathNumbers numbers(std::max(old_doc.nodes().size(), new_doc.nodes().size()));
  const std::vector<std::uint32_t> old_paths = numbers.number(old_doc);
  const std::vector<std::uint32_t> new_paths = numbers.number(new_doc);

  // Match by path, occurrence by occurrence: NEW's nodes of one path are
  // chained in document order, and each path points at the next node of its
  // chain not yet taken.
  const auto n_old = static_cast<std::uint32_t>(old_doc.nodes().size());
  const auto n_new = static_cast<std::uint32_t>(new_doc.nodes().size());
  std::vector<std::uint32_t> next_same(n_new, kNone);
  std::vector<std::uint32_t> next_free(numbers.count(), kNone);
  std::vector<std::uint32_t> last(numbers.count(), kNone);
  for (std::uint32_t j = 0; j < n_new; ++j) {
    const std::uint32_t p = new_paths[j];
    if (last[p] == kNone) {
      next_free[p] = j;
    } else {
      next_same[last[p]] = j;
    }
    last[p] = j;
  }
  std::vector<std::uint32_t> partner(n_old, kNone);
  std::vector<bool> taken(n_new, false);
  for (std::uint32_t i = 0; i < n_old; ++i) {
    const std::uint32_t p = old_paths[i];
    const std::uint32_t j = next_free[p];
    if (j == kNone) continue;
    next_free[p] = next_same[j];
    partner[i] = j;
    taken[j] = true;
  }

  const Numbered a{old_doc, old_paths};
  const Numbered b{new_doc, new_paths};
  auto add_new_from = [&](std::size_t k) {
    for (; k < n_new && !taken[k]; ++k) rows.push_back({DiffOp::Added, DiffSubject::Field, {}, k});
  };
  add_new_from(0);
  for (std::uint32_t i = 0; i < n_old; ++i) {
    const std::uint32_t j = partner[i];
    if (j == kNone) {
      rows.push_back({DiffOp::Removed, DiffSubject::Field, i, {}});
      continue;
    }
    if (!same_value(a, i, b, j)) rows.push_back({DiffOp::Changed, DiffSubject::Field, i, j});
    add_new_from(std::size_t{j} + 1);
  }
  return rows;
}

}  // namespace tb::sol
