// Finding many nested paths at once and comparing wide nested content: the
// grouped look-ups (NestedLookup, XmlSiblings) and the one-pass diff give
// what one walk over the siblings per path, and one scan of every change
// per changed holder, gave, on generated trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "sol/decode.h"
#include "sol/nested.h"
#include "sol/nested_diff.h"
#include "sol/nested_path.h"
#include "sol/value_search.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

using test::ByteWriter;

// A small deterministic generator (the same trees on every run).
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t below(std::uint32_t n) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) % n;
  }

 private:
  std::uint32_t state_;
};

// An element named from a few names, so that siblings often share one:
// attributes, text or child elements, now and then a comment.
void element(Dice& dice, int depth, std::string& out) {
  static constexpr const char* kNames[] = {"a", "b", "c"};
  const char* name = kNames[dice.below(3)];
  out += "<";
  out += name;
  if (dice.below(3) == 0) out += " p=\"" + std::to_string(dice.below(4)) + "\"";
  if (dice.below(4) == 0) out += " q=\"x\"";
  out += ">";
  if (depth >= 3 || dice.below(3) == 0) {
    out += std::to_string(dice.below(5));
  } else {
    const std::uint32_t children = dice.below(6);
    for (std::uint32_t i = 0; i < children; ++i) {
      if (dice.below(7) == 0) out += "<!--n-->";
      element(dice, depth + 1, out);
    }
  }
  out += "</";
  out += name;
  out += ">";
}

std::string xml_text(std::uint32_t seed) {
  Dice dice(seed);
  std::string out = "<r>";
  const std::uint32_t top = 1 + dice.below(8);
  for (std::uint32_t i = 0; i < top; ++i) element(dice, 1, out);
  return out + "</r>";
}

Bytes xml3(std::string_view s) { return ByteWriter().u8(0x0B).u29(static_cast<std::uint32_t>(s.size() * 2 + 1)).raw(s).take(); }

// `x`: an XML value; `ba`: a byte array of AMF3 values, an XML value and a
// byte array that holds another.
SolDocument save_of(std::uint32_t seed) {
  const std::string outer = xml_text(seed);
  const Bytes deeper = xml3(xml_text(seed + 2000));
  Bytes values = xml3(xml_text(seed + 3000));
  values.push_back(0x0C);
  ByteWriter len;
  len.u29(static_cast<std::uint32_t>(deeper.size() * 2 + 1));
  values.insert(values.end(), len.bytes().begin(), len.bytes().end());
  values.insert(values.end(), deeper.begin(), deeper.end());
  ByteWriter w;
  w.str3("x").raw(xml3(outer)).u8(0x00);
  w.str3("ba").u8(0x0C).u29(static_cast<std::uint32_t>(values.size() * 2 + 1)).raw(values).u8(0x00);
  auto doc = decode_sol(test::sol_file(3, w.bytes()));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message);
  return doc ? std::move(*doc) : SolDocument{};
}

NodeIndex variable(const SolDocument& doc, std::string_view name) {
  for (const NodeRef v : doc.variables()) {
    if (doc.nodes().name(v) == name) return v;
  }
  ADD_FAILURE() << "no variable " << name;
  return 0;
}

// Everything a row shows, as one text to compare.
std::string shown(const FieldText& row) {
  return row.path + " | " + std::string(shown_type(row)) + " | " + std::to_string(static_cast<int>(row.kind)) +
         " | " + row.value + (row.cut ? " (cut)" : "") + " -> " + row.target.value_or("");
}

// What a path finds, one walk per path or through a shared lookup.
std::string found(const SolDocument& doc, const InnerValues& nested, std::string_view text, NestedLookup* lookup) {
  const Result<NestedPath> path = parse_nested_path(text);
  if (!path) return "unparsed: " + path.error().message;
  const Result<NestedTarget> target = resolve_nested_path(doc, nested, *path, lookup);
  if (!target) return "error: " + target.error().message;
  return shown(nested_field_text(doc, *target, 0, lookup));
}

// The paths to try in a tree: every row's, and each with its occurrence
// dropped, one past the last, and the name changed.
std::vector<std::string> paths_to_try(const SolDocument& doc, const InnerValues& nested) {
  std::vector<std::string> paths;
  for (const auto& [node, inner] : nested) {
    std::vector<FieldText> rows;
    append_nested_rows(doc, node, *inner, 0, rows);
    for (const FieldText& row : rows) {
      paths.push_back(row.path);
      const std::size_t hash = row.path.rfind("[#");
      if (hash != std::string::npos) {
        const std::size_t close = row.path.find(']', hash);
        paths.push_back(row.path.substr(0, hash) + row.path.substr(close + 1));
        paths.push_back(row.path.substr(0, hash) + "[#9]" + row.path.substr(close + 1));
      }
      if (row.path.ends_with("a")) paths.push_back(row.path.substr(0, row.path.size() - 1) + "b");
    }
  }
  return paths;
}

TEST(NestedLookup, FindsWhatOneWalkPerPathFinds) {
  std::size_t tried = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const SolDocument doc = save_of(seed);
    const InnerValues nested = read_nested(doc);
    ASSERT_FALSE(nested.empty());
    NestedLookup lookup;
    for (const std::string& path : paths_to_try(doc, nested)) {
      EXPECT_EQ(found(doc, nested, path, &lookup), found(doc, nested, path, nullptr)) << "seed " << seed;
      ++tried;
    }
  }
  EXPECT_GT(tried, 1000u) << "the generated trees give many paths";
}

TEST(NestedLookup, EveryXmlNodeHasThePathOneWalkGives) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::string text = xml_text(seed);
    const std::optional<XmlTree> tree = read_xml(text, 100'000, 64);
    ASSERT_TRUE(tree) << text;
    const XmlSiblings siblings(*tree);
    for (std::uint32_t n = 0; n < tree->nodes.size(); ++n) {
      EXPECT_EQ(xml_node_path(*tree, n, &siblings), xml_node_path(*tree, n)) << text << " node " << n;
    }
  }
}

// Narrowing and re-placing results found in one save, in another.
TEST(NestedLookup, NarrowingAndPlacingKeepWhatFindingEachAgainKeeps) {
  const Result<ValueTest> any = between_test("0", "9");
  ASSERT_TRUE(any);
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    const SolDocument before = save_of(seed);
    // The same save, or one whose trees differ: some paths vanish, some move.
    const SolDocument now = save_of(seed % 3 == 0 ? seed : seed + 1);
    const NestedSearchResults results = search_nested(before, *any);
    const InnerValues nested = read_nested(now);
    std::vector<std::string> expected;
    std::uint64_t vanished = 0;
    for (const NestedSearchResult& hit : results.hits) {
      const std::string again = found(now, nested, hit.path, nullptr);
      if (again.starts_with("error: ")) {
        ++vanished;
      } else {
        expected.push_back(again);
      }
    }
    NestedSearchResults placed = results;
    place_nested(placed, now);
    std::vector<std::string> got;
    for (const NestedSearchResult& hit : placed.hits) got.push_back(shown(hit.row));
    EXPECT_EQ(got, expected) << "seed " << seed;
    EXPECT_EQ(placed.vanished, vanished) << "seed " << seed;

    // Narrowed: each kept row is the one found again, the rest vanished or
    // changed; in the same save every row stays.
    std::unordered_map<std::string, std::string> again;
    for (const NestedSearchResult& hit : results.hits) again[hit.path] = found(now, nested, hit.path, nullptr);
    const NestedSearchResults kept = narrow_nested(results, now, Narrowing::Unchanged, nullptr);
    for (const NestedSearchResult& hit : kept.hits) EXPECT_EQ(shown(hit.row), again[hit.path]) << "seed " << seed;
    EXPECT_EQ(kept.vanished, vanished) << "seed " << seed;
    if (seed % 3 == 0) {
      EXPECT_EQ(kept.hits.size(), results.hits.size()) << "seed " << seed;
    }
  }
}

// The diff as it was first written: each changed holder scans every change.
std::vector<std::string> diff_by_scanning(const SolDocument& a, NodeIndex na, const Inner& ia, const SolDocument& b,
                                          NodeIndex nb, const Inner& ib) {
  std::vector<FieldText> before;
  std::vector<FieldText> after;
  append_nested_rows(a, na, ia, 0, before);
  append_nested_rows(b, nb, ib, 0, after);
  std::unordered_map<std::string, std::vector<std::size_t>> by_path;
  for (std::size_t i = 0; i < after.size(); ++i) by_path[after[i].path].push_back(i);
  std::unordered_map<std::string, std::size_t> taken;
  std::vector<bool> matched(after.size(), false);
  std::vector<std::pair<const FieldText*, const FieldText*>> changes;
  for (const FieldText& row : before) {
    const std::size_t k = taken[row.path]++;
    const auto it = by_path.find(row.path);
    if (it == by_path.end() || k >= it->second.size()) {
      changes.emplace_back(&row, nullptr);
      continue;
    }
    const FieldText& other = after[it->second[k]];
    matched[it->second[k]] = true;
    if (other.kind != row.kind || other.value != row.value || shown_type(other) != shown_type(row)) {
      changes.emplace_back(&row, &other);
    }
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (!matched[i]) changes.emplace_back(nullptr, &after[i]);
  }
  std::vector<std::string> out;
  for (const auto& [old_row, new_row] : changes) {
    if (old_row != nullptr && new_row != nullptr &&
        (old_row->kind == ValueKind::ByteArray || old_row->kind == ValueKind::Xml)) {
      const std::string inside = old_row->path + "[>]";
      bool named_inside = false;
      for (const auto& [o, n] : changes) named_inside = named_inside || (o != nullptr ? o : n)->path.starts_with(inside);
      if (named_inside) continue;
    }
    out.push_back((old_row != nullptr ? shown(*old_row) : "-") + " => " + (new_row != nullptr ? shown(*new_row) : "-"));
  }
  return out;
}

TEST(NestedDiffWide, ShowsWhatScanningEveryChangeShowed) {
  std::size_t rows = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const SolDocument a = save_of(seed);
    const SolDocument b = save_of(seed + 1);
    const InnerValues na = read_nested(a);
    const InnerValues nb = read_nested(b);
    for (const char* name : {"x", "ba"}) {
      const NodeIndex old_node = variable(a, name);
      const NodeIndex new_node = variable(b, name);
      const Inner* old_inner = inner_at(na, old_node);
      const Inner* new_inner = inner_at(nb, new_node);
      ASSERT_TRUE(old_inner != nullptr && new_inner != nullptr) << name;
      std::vector<std::string> got;
      for (const NestedChange& c : diff_nested(a, old_node, *old_inner, b, new_node, *new_inner, 0)) {
        got.push_back((c.old_row ? shown(*c.old_row) : "-") + " => " + (c.new_row ? shown(*c.new_row) : "-"));
      }
      const std::vector<std::string> expected = diff_by_scanning(a, old_node, *old_inner, b, new_node, *new_inner);
      EXPECT_EQ(got, expected) << "seed " << seed << " " << name;
      rows += got.size();
    }
  }
  EXPECT_GT(rows, 500u) << "the generated pairs differ in many rows";
}

// A holder whose content only gained rows is left out too: what names the
// change comes after every old row, not right after the holder.
TEST(NestedDiffWide, AHolderWithOnlyAddedRowsInsideIsLeftOut) {
  const auto one = [](std::string_view inner) {
    const Bytes values = xml3(inner);
    ByteWriter w;
    w.str3("ba").u8(0x0C).u29(static_cast<std::uint32_t>(values.size() * 2 + 1)).raw(values).u8(0x00);
    auto doc = decode_sol(test::sol_file(3, w.bytes()));
    EXPECT_TRUE(doc);
    return std::move(*doc);
  };
  const SolDocument a = one("<r><e>1</e></r>");
  const SolDocument b = one("<r><e>1</e><f>2</f></r>");
  const InnerValues na = read_nested(a);
  const InnerValues nb = read_nested(b);
  const NodeIndex old_node = variable(a, "ba");
  const NodeIndex new_node = variable(b, "ba");
  std::vector<std::string> got;
  for (const NestedChange& c :
       diff_nested(a, old_node, *inner_at(na, old_node), b, new_node, *inner_at(nb, new_node), 0)) {
    got.push_back((c.old_row ? c.old_row->path : "-") + " => " + (c.new_row ? c.new_row->path : "-"));
  }
  // r's count changed ("1 项" to "2 项"), f is new; ba[>][0] is not shown.
  const std::vector<std::string> expected = {"ba[>][0][>]r => ba[>][0][>]r", "- => ba[>][0][>]r.f"};
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tb::sol
