// Finding fields by their value, and narrowing what was found as a game
// changes the save: search for the gold shown in the game (150), let the game
// change it, then keep only the fields whose value increased.
//
// A search records, for every field it found, the field's path (as a key)
// and its value at that moment, so that the results outlive the document:
// the save may be read again from its file, edited or undone, and the next
// narrowing compares each field's value in the new document with the value
// recorded at the previous search, by field path.  Shared by the command-line
// tool and the window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sol/document.h"
#include "sol/error.h"
#include "sol/field_text.h"

namespace tb::sol {

// ---- Matching a value

// What a search compares every field's value with.
struct ValueTest {
  enum class Kind : std::uint8_t {
    Number,     // numbers and texts whose whole value is this number
    Boolean,    // Booleans of this value
    Text,       // texts equal to `lowered`, ignoring case
    Contains,   // values whose text contains `lowered`, ignoring case
    Range,      // numbers (and numeric texts) from low to high, both included
    AnyNumber,  // every number and numeric text
  };
  Kind kind = Kind::AnyNumber;
  double low = 0;   // the number of Number; the lower end of Range
  double high = 0;  // the upper end of Range
  bool boolean = false;
  std::string lowered;
};

// "150", "150.0", "-3.5" and "1e3" are numbers; anything else is not (no
// white space, no "NaN" or "Infinity", no hexadecimal, nothing beyond the
// range of a double).
[[nodiscard]] std::optional<double> parse_search_number(std::string_view text);

// "等于": a number finds numbers by value (Integer and Number alike) and
// texts whose whole value is that number; "true" and "false" (in any case)
// find Booleans; any other text finds texts equal to it, ignoring case.
// The typed text is trimmed first; an empty text is refused.
[[nodiscard]] Result<ValueTest> equals_test(std::string_view typed);
// "包含文字": the value text contains the typed text, ignoring case.
[[nodiscard]] Result<ValueTest> contains_test(std::string_view typed);
// "介于": two numbers, in either order.
[[nodiscard]] Result<ValueTest> between_test(std::string_view low, std::string_view high);
// The same from one typed text holding both numbers ("100 200", "100,200", "100~200").
[[nodiscard]] Result<ValueTest> between_test(std::string_view typed);
// "未知的初始值": every number.
[[nodiscard]] ValueTest any_number_test();

// A field's numeric value: a Number or an Integer, or a text whose whole value
// is a number; none for anything else.
[[nodiscard]] std::optional<double> numeric_value(const SolDocument& doc, NodeIndex node);
[[nodiscard]] bool value_matches(const SolDocument& doc, NodeIndex node, const ValueTest& test);

// ---- Field paths as keys

// A 64-bit key of every node's field path (the same key for the same path in
// any document), and which occurrence of its path each node is: two fields
// may share a path, and are then told apart by their order, as the diff
// matches them.  Built in one pass over the nodes; a long name shared by
// many nodes is hashed once.
class PathKeys {
 public:
  explicit PathKeys(const SolDocument& doc);

  [[nodiscard]] std::uint64_t key(NodeIndex node) const { return keys_[node]; }
  [[nodiscard]] std::uint32_t occurrence(NodeIndex node) const {
    return occurrences_.empty() ? 0 : occurrences_[node];
  }
  // The node with this path key and occurrence (0 for the first).
  [[nodiscard]] std::optional<NodeIndex> find(std::uint64_t key, std::uint32_t occurrence) const;

 private:
  std::vector<std::uint64_t> keys_;
  // Open addressing by key, at most half full: the first node of each key.
  std::vector<NodeRef> slots_;
  // Paths that several nodes share are rare: their later nodes are chained
  // here, in node order, and their occurrences kept by node.
  std::vector<NodeRef> next_same_;  // empty until a path repeats
  std::vector<std::uint32_t> occurrences_;  // empty until a path repeats
};

// The key of a path text as append_field_path writes it; none when the text
// is not a field path.
[[nodiscard]] std::optional<std::uint64_t> path_key_of_text(std::string_view path);

// ---- Results

// A field's value as a search recorded it.
struct SeenValue {
  ValueKind kind = ValueKind::Undefined;
  std::optional<double> number;  // numeric_value
  std::string text;              // the value text, cut as the detail panel cuts it
  friend bool operator==(const SeenValue&, const SeenValue&) = default;
};
[[nodiscard]] SeenValue seen_value(const SolDocument& doc, NodeIndex node);
// The value text of a recorded value, as value_text showed it.
[[nodiscard]] std::string seen_value_text(const SeenValue& value);
// Two recorded values are the same when both are numbers of equal value
// (Integer 150 and Number 150.0 alike), or of the same kind and text.
[[nodiscard]] bool same_seen_value(const SeenValue& a, const SeenValue& b);

struct SearchResult {
  std::uint64_t key = 0;
  std::uint32_t occurrence = 0;
  NodeIndex node = 0;  // in the document the results were last placed in
  SeenValue value;     // at the last search: what the next narrowing compares with
  std::optional<SeenValue> previous;  // at the search before, once narrowed
};

struct SearchResults {
  std::vector<SearchResult> hits;  // in document order of the first search
  bool narrowed = false;
  // Results dropped by the last narrowing or placement because their path no
  // longer exists.
  std::uint64_t vanished = 0;
};

// Every field of doc whose value passes the test, in node order.
[[nodiscard]] SearchResults first_search(const SolDocument& doc, const ValueTest& test);

enum class Narrowing : std::uint8_t { Equals, Increased, Decreased, Changed, Unchanged };

// Keeps the results whose field, found in `now` by path, passes: Equals the
// test (required for Equals, ignored otherwise); Increased and Decreased
// compare numbers; Changed and Unchanged compare as same_seen_value.  The kept
// results record their value in `now`, and the one before as `previous`.
[[nodiscard]] SearchResults narrow(const SearchResults& results, const SolDocument& now, Narrowing how,
                                   const ValueTest* test);

// The results placed in a new document of the same save (after an edit, an
// undo or a new reading): each result's node is found again by path; those
// whose path no longer exists are dropped and counted.  Recorded values stay.
void place_results(SearchResults& results, const SolDocument& now);

// ---- Values inside byte arrays and XML values

// A value inside a byte array or an XML value that a search found: its
// nested path ("xml[>][0][>]data.fort.food"), the node of the save that
// holds it, its row as find TEXT shows it, and its value recorded.
struct NestedSearchResult {
  std::string path;
  NodeIndex holder = 0;  // in the document the results were last found in
  FieldText row;         // in that document; empty for results read back
  SeenValue value;
  std::optional<SeenValue> previous;  // once narrowed
};
struct NestedSearchResults {
  std::vector<NestedSearchResult> hits;  // in document order of the first search
  std::uint64_t vanished = 0;            // dropped by the last narrowing: their path is gone
};

// The value a row of nested content records: an AMF3 value's kind and
// value, an element's text or an attribute's value as a String (a number
// when its whole text is one).
[[nodiscard]] SeenValue seen_row_value(ValueKind kind, std::string_view value, bool cut);
// Every value inside doc's byte arrays and XML values, as read_nested reads
// them (within its limits), whose value passes the test, in document order.
// A value cut at the detail panel's limit equals no text.
[[nodiscard]] NestedSearchResults search_nested(const SolDocument& doc, const ValueTest& test);
// narrow for values inside: each found again by its nested path.
[[nodiscard]] NestedSearchResults narrow_nested(const NestedSearchResults& results, const SolDocument& now,
                                                Narrowing how, const ValueTest* test);
// place_results for values inside: each found again by its nested path, its
// holder and row those of `now`; those whose path is gone are dropped and
// counted.  Recorded values stay.
void place_nested(NestedSearchResults& results, const SolDocument& now);

}  // namespace tb::sol
