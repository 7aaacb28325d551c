#include "window/sort_key.h"

#include "text/natural_compare.h"

namespace tb::window {

int compare_sort_keys(const SortKey& a, const SortKey& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  switch (a.kind) {
    case ValueKeyKind::Number:
      return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    case ValueKeyKind::Flag:
      return a.flag == b.flag ? 0 : (a.flag ? 1 : -1);
    case ValueKeyKind::Text: {
      const int order = text::natural_compare(a.text, b.text);
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    case ValueKeyKind::None:
      break;
  }
  return 0;
}

bool sorts_before(const SortKey& a, std::size_t a_place, const SortKey& b, std::size_t b_place, bool ascending) {
  int order = compare_sort_keys(a, b);
  if (!ascending && a.kind != ValueKeyKind::None && b.kind != ValueKeyKind::None) order = -order;
  if (order != 0) return order < 0;
  return a_place < b_place;
}

std::string with_sort_arrow(std::string_view title, std::optional<bool> ascending) {
  std::string out(title);
  if (ascending) out.append(*ascending ? " ↑" : " ↓");
  return out;
}

}  // namespace tb::window
