/*
 * Finds fields by value and follows them from one state of a save to the next. Typed text becomes
 * a ValueTest, first_search runs it over the nodes, and each hit records a path key, an occurrence
 * number and the value seen. narrow looks those keys up in a newer document and compares the
 * recorded value with the present one, while place_results only updates where the hits lie. Values
 * inside byte arrays and XML take a parallel route through search_nested, narrow_nested and
 * place_nested, which identify a hit by its nested path text instead of a key.
 */
#include "sol/value_search.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

#include "sol/field_path.h"
#include "sol/field_text.h"
#include "sol/nested.h"
#include "sol/nested_path.h"
#include "sol/name_numbers.h"
#include "sol/value_text.h"
#include "text/lowercase.h"
#include "text/utf8.h"
#include "text/whitespace.h"

namespace tb::sol {

namespace {

// The longest text taken for a number: a double needs far fewer digits, and
// a long text is refused before it is read.
constexpr std::size_t kLongestNumber = 400;

// Failure messages returned as they stand: the first when trimming leaves nothing, the second when
// a typed range does not split into exactly two parts.
constexpr std::string_view kNothingTyped = "请输入要查找的值";
constexpr std::string_view kTwoNumbers = "介于需要两个数，例如 100 200";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: sign, digits with an optional fraction, an optional exponent.
bool is_decimal(std::string_view s) {
  // This check runs before std::from_chars, which would also take words such as "inf" and "nan".
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so ".5" and "5." pass while "." and
  // "-" do not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    // An exponent mark needs digits after it: "1e5" passes, "1e" and "1e+" do not.
    if (exponent == 0) return false;
  }
  // Anything left over refuses the whole text, so "12px" is not read as 12.
  return i == s.size();
}

// A String that reads as a number is not of a number kind, although numeric_value gives it a
// number. seen_value and same_seen_value rely on that difference to keep and compare such a value
// as text.
bool is_number_kind(ValueKind kind) { return kind == ValueKind::Number || kind == ValueKind::Integer; }

// Values a search by text looks at: scalars, not containers or references.
bool has_value_text(ValueKind kind) {
  // A kind added to ValueKind falls to the default and stays out of Contains searches until it is
  // listed here.
  switch (kind) {
    case ValueKind::Number:
    case ValueKind::Integer:
    case ValueKind::Boolean:
    case ValueKind::String:
    case ValueKind::Date:
    case ValueKind::Xml:
    case ValueKind::ByteArray:
    case ValueKind::Null:
    case ValueKind::Undefined:
      return true;
    default:
      return false;
  }
}

// `lowered` must already be lowercase, since only `text` is converted. The caller passes `scratch`
// so that one buffer serves a whole search instead of a new string for each node.
bool lowered_equals(std::string_view text, std::string_view lowered, std::string& scratch) {
  // Lowercasing changes a code point's length by a few bytes at most.
  if (text.size() > 3 * lowered.size() + 8 || 3 * text.size() + 8 < lowered.size()) return false;
  scratch.clear();
  text::append_lower(text, scratch);
  return scratch == lowered;
}

bool lowered_contains(std::string_view text, std::string_view lowered, std::string& scratch) {
  scratch.clear();
  text::append_lower(text, scratch);
  return scratch.find(lowered) != std::string::npos;
}

// The parent key of nodes that have no parent. PathKeys and path_key_of_text must start from the
// same value, or a path given as text would never find its node.
constexpr std::uint64_t kTopLevelKey = 0x6a09e667f3bcc908ULL;

// Chains a path into one number: the parent's key is mixed with the dense flag, then with the
// name's hash. The flag keeps the dense element [3] apart from a member named "3". Mixing between
// the two steps makes the order of segments count, so a.b and b.a get different chains.
std::uint64_t child_key(std::uint64_t parent_key, std::uint64_t name_hash, bool dense) {
  return mix_bits(mix_bits(parent_key ^ (dense ? 0x9e3779b97f4a7c15ULL : 0)) ^ name_hash);
}

// std::hash promises equal results only within one run of the program, so keys built from it must
// not be stored and compared in a later run.
std::uint64_t hash_name(std::string_view name) { return std::hash<std::string_view>{}(name); }

// Name hashes by where the name lies, as NameNumbers numbers them: a name
// shared by many nodes (AMF3 string references) is hashed once.
class PlaceHashes {
 public:
  // The cache saves work but does not alter results: equal names at different addresses still get
  // equal hashes, because the hash is taken from the characters. path_key_of_text depends on this
  // when it calls hash_name directly. The names must stay where they are in memory while this
  // object is in use.
  std::uint64_t hash(std::string_view name) {
    // Short names are quicker to hash than to look up.
    if (name.size() <= 64) return hash_name(name);
    // Kept at most half full; most saves have few long names.
    if (2 * (used_ + 1) > slots_.size()) grow();
    return *find_or_add(name.data(), name.size(), [&] { return hash_name(name); });
  }

 private:
  struct Slot {
    const char* data = nullptr;  // null: a free slot
    std::size_t size = 0;
    std::uint64_t hash = 0;
  };
  template <class Make>
  const std::uint64_t* find_or_add(const char* data, std::size_t size, Make make) {
    const std::size_t mask = slots_.size() - 1;
    const auto place = reinterpret_cast<std::uintptr_t>(data);
    // Address and length together identify a name, since two names may start at the same place and
    // differ in length. Linear probing moves on to the next slot, and the mask wraps around
    // because the table size is a power of two.
    for (std::size_t s = mix_bits(place ^ (std::uint64_t{size} << 40)) & mask;; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      if (slot.data == nullptr) {
        slot = Slot{data, size, make()};
        ++used_;
        return &slot.hash;
      }
      if (slot.data == data && slot.size == size) return &slot.hash;
    }
  }
  void grow() {
    // `old` is created with the new size and then swapped in, so after the swap it holds the
    // previous entries.
    std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    // Reset because find_or_add counts each entry again as it is put back. The stored hash is
    // handed over, so no name is read a second time.
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.data != nullptr) (void)find_or_add(slot.data, slot.size, [&] { return slot.hash; });
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace

// ---- Matching

std::optional<double> parse_search_number(std::string_view text) {
  // The length is tested before is_decimal, so a very long string value costs nothing to refuse.
  if (text.empty() || text.size() > kLongestNumber || !is_decimal(text)) return std::nullopt;
  // std::from_chars does not accept a leading plus sign. is_decimal allows one sign at most, so
  // "+-5" has already been refused.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Beyond a double's range ("1e400", "1e-400") no field can hold it: not a number.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<ValueTest> equals_test(std::string_view typed) {
  const std::string_view t = text::trim_white_space(typed);
  if (t.empty()) return fail(std::string(kNothingTyped));
  ValueTest test;
  // Numbers are tried first, so "100", "1e2" and "+100" all give the same test, which also finds
  // string values that read as 100.
  if (const auto n = parse_search_number(t)) {
    test.kind = ValueTest::Kind::Number;
    // Equal bounds let matches treat an exact number as a range of one value.
    test.low = test.high = *n;
    return test;
  }
  test.lowered = text::to_lower(t);
  // Any letter case counts, so "TRUE" becomes a Boolean test. Such a test looks at Boolean fields
  // and not at strings holding the word.
  if (test.lowered == "true" || test.lowered == "false") {
    test.kind = ValueTest::Kind::Boolean;
    test.boolean = test.lowered == "true";
    return test;
  }
  test.kind = ValueTest::Kind::Text;
  return test;
}

Result<ValueTest> contains_test(std::string_view typed) {
  const std::string_view t = text::trim_white_space(typed);
  if (t.empty()) return fail(std::string(kNothingTyped));
  ValueTest test;
  test.kind = ValueTest::Kind::Contains;
  test.lowered = text::to_lower(t);
  return test;
}

Result<ValueTest> between_test(std::string_view low, std::string_view high) {
  const auto a = parse_search_number(text::trim_white_space(low));
  const auto b = parse_search_number(text::trim_white_space(high));
  if (!a || !b) return fail(ErrorKind::BadNumber);
  ValueTest test;
  test.kind = ValueTest::Kind::Range;
  // The bounds may be typed in either order: 200 and 100 give the range 100 to 200, both ends
  // included.
  test.low = std::min(*a, *b);
  test.high = std::max(*a, *b);
  return test;
}

Result<ValueTest> between_test(std::string_view typed) {
  // Split at white space, commas and tildes; a minus sign stays with its number.
  std::vector<std::string_view> parts;
  std::string_view rest = typed;
  std::size_t start = 0;
  std::size_t i = 0;
  auto cut = [&](std::size_t end) {
    // An empty piece is dropped, so a run of separators acts as one: "100 , 200" gives "100" and
    // "200".
    if (end > start) parts.push_back(rest.substr(start, end - start));
  };
  while (i < rest.size()) {
    // Steps by whole code points, because some separators take several bytes in UTF-8. `start`
    // then lands after the complete separator and never inside it.
    std::size_t next = i;
    const char32_t c = text::next_code_point(rest, next);
    const bool separator = text::is_white_space(c) || c == U',' || c == U'，' || c == U'~' || c == U'～' ||
                           c == U'、' || c == U';' || c == U'；';
    if (separator) {
      cut(i);
      start = next;
    }
    i = next;
  }
  // The last piece has no separator after it and must be cut here.
  cut(rest.size());
  if (parts.size() != 2) return fail(std::string(kTwoNumbers));
  return between_test(parts[0], parts[1]);
}

// Relies on the default member values of ValueTest, so changing those defaults changes this test.
ValueTest any_number_test() { return ValueTest{}; }

std::optional<double> numeric_value(const SolDocument& doc, NodeIndex node) {
  const ValueKind kind = doc.nodes().kind(node);
  // The kind is checked before the payload, so a value of another kind is not taken for a number
  // even if its payload is numeric.
  if (kind != ValueKind::Number && kind != ValueKind::Integer && kind != ValueKind::String) return std::nullopt;
  const ValuePayload p = doc.nodes().payload(node);
  if (const auto* d = std::get_if<double>(&p)) return *d;
  if (const auto* n = std::get_if<std::int64_t>(&p)) return static_cast<double>(*n);
  // The string must be a number as a whole and is not trimmed: "250" counts as 250, " 250" and
  // "250 gold" do not.
  if (const auto* s = std::get_if<std::string_view>(&p)) return parse_search_number(*s);
  return std::nullopt;
}

namespace {

bool matches(const SolDocument& doc, NodeIndex node, const ValueTest& test, std::string& scratch) {
  const ValueKind kind = doc.nodes().kind(node);
  switch (test.kind) {
    case ValueTest::Kind::Number:
    case ValueTest::Kind::Range:
    case ValueTest::Kind::AnyNumber: {
      const auto n = numeric_value(doc, node);
      if (!n) return false;
      // NaN passes AnyNumber but no range, since every comparison with it is false.
      return test.kind == ValueTest::Kind::AnyNumber || (*n >= test.low && *n <= test.high);
    }
    case ValueTest::Kind::Boolean: {
      if (kind != ValueKind::Boolean) return false;
      const ValuePayload p = doc.nodes().payload(node);
      const auto* b = std::get_if<bool>(&p);
      return b != nullptr && *b == test.boolean;
    }
    case ValueTest::Kind::Text: {
      if (kind != ValueKind::String) return false;
      const ValuePayload p = doc.nodes().payload(node);
      const auto* s = std::get_if<std::string_view>(&p);
      return s != nullptr && lowered_equals(*s, test.lowered, scratch);
    }
    case ValueTest::Kind::Contains: {
      if (!has_value_text(kind)) return false;
      if (kind == ValueKind::String) {
        const ValuePayload p = doc.nodes().payload(node);
        if (const auto* s = std::get_if<std::string_view>(&p)) {
          // A cheap refusal before lowercasing, with the same allowance of three for length
          // changes: for a 30-byte search text, strings under 10 bytes are skipped.
          if (s->size() < test.lowered.size() / 3) return false;
          return lowered_contains(*s, test.lowered, scratch);
        }
      }
      // Other kinds are searched in their displayed form, so "12" is found in the number 3.125.
      // Strings normally return above and are searched in full from the payload, without the
      // display limit.
      return lowered_contains(value_text(doc, node, kDetailTextLimit), test.lowered, scratch);
    }
  }
  return false;
}

}  // namespace

bool value_matches(const SolDocument& doc, NodeIndex node, const ValueTest& test) {
  std::string scratch;
  // The bound is tested first because matches reads the node without checking it.
  return node < doc.nodes().size() && matches(doc, node, test, scratch);
}

// ---- Path keys

PathKeys::PathKeys(const SolDocument& doc)
    : keys_(doc.nodes().size()), slots_(std::bit_ceil(2 * doc.nodes().size() + 2), kNoNode) {
  PlaceHashes names;
  const std::size_t n = doc.nodes().size();
  const std::size_t mask = slots_.size() - 1;
  // The last node of a repeated path, by the slot of its first.
  std::unordered_map<std::size_t, NodeRef> tails;
  for (std::size_t i = 0; i < n; ++i) {
    const NodeRef parent = doc.nodes().parent(i);
    // Nodes are in pre-order, so a parent's key is known before its children's.
    const std::uint64_t parent_key = parent < i ? keys_[parent] : kTopLevelKey;
    const std::uint64_t key = child_key(parent_key, names.hash(doc.nodes().name(i)),
                                        doc.nodes().role(i) == FieldRole::DenseElement);
    keys_[i] = key;
    for (std::size_t s = mix_bits(key) & mask;; s = (s + 1) & mask) {
      const NodeRef first = slots_[s];
      if (first == kNoNode) {
        slots_[s] = static_cast<NodeRef>(i);
        break;
      }
      if (keys_[first] != key) continue;
      // Both arrays are allocated at the first repeated path, so a document without repeats does
      // not pay for them.
      if (next_same_.empty()) {
        next_same_.assign(n, kNoNode);
        occurrences_.assign(n, 0);
      }
      // try_emplace starts the chain at the first node and leaves a known tail alone. If nodes 4,
      // 9 and 12 share a path, the slot keeps 4, the links run 4 to 9 to 12, and the occurrences
      // are 0, 1 and 2. Keeping the tail avoids walking the chain again for each repeat.
      const auto [it, fresh] = tails.try_emplace(s, first);
      next_same_[it->second] = static_cast<NodeRef>(i);
      occurrences_[i] = occurrences_[it->second] + 1;
      it->second = static_cast<NodeRef>(i);
      break;
    }
  }
}

std::optional<NodeIndex> PathKeys::find(std::uint64_t key, std::uint32_t occurrence) const {
  // Without slots the mask would wrap to the largest value and the loop would read outside the
  // table.
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = mix_bits(key) & mask;; s = (s + 1) & mask) {
    NodeRef node = slots_[s];
    if (node == kNoNode) return std::nullopt;
    if (keys_[node] != key) continue;
    // Follows the chain one link per occurrence. With nodes 4, 9 and 12 on one path, occurrence 2
    // gives 12 and occurrence 3 gives nothing. An empty next_same_ means no path repeats, so any
    // occurrence above 0 fails.
    for (std::uint32_t k = 0; k < occurrence && node != kNoNode; ++k) {
      node = next_same_.empty() ? kNoNode : next_same_[node];
    }
    if (node == kNoNode) return std::nullopt;
    return node;
  }
}

std::optional<std::uint64_t> path_key_of_text(std::string_view path) {
  const auto segments = parse_field_path(path);
  if (!segments || segments->empty()) return std::nullopt;
  std::uint64_t key = kTopLevelKey;
  for (const PathSegment& segment : *segments) {
    // A key covers names and the dense flag but not the occurrence, so a path that names a later
    // occurrence cannot be expressed by a key alone.
    if (segment.occurrence != 0) return std::nullopt;
    key = child_key(key, hash_name(segment.text), segment.index_like);
  }
  return key;
}

// ---- Results

SeenValue seen_value(const SolDocument& doc, NodeIndex node) {
  SeenValue seen;
  seen.kind = doc.nodes().kind(node);
  // A string that reads as a number keeps both forms: the number for Increased and Decreased, the
  // text for equality and display.
  seen.number = numeric_value(doc, node);
  // A number's text follows from the number and the kind (seen_value_text).
  if (!is_number_kind(seen.kind)) seen.text = value_text(doc, node, kDetailTextLimit);
  return seen;
}

std::string seen_value_text(const SeenValue& value) {
  if (!is_number_kind(value.kind) || !value.number) return value.text;
  if (value.kind == ValueKind::Integer) return std::to_string(static_cast<std::int64_t>(*value.number));
  return format_double(*value.number);
}

bool same_seen_value(const SeenValue& a, const SeenValue& b) {
  // Number and Integer are compared by value across kinds, so a field that goes from Integer 5 to
  // Number 5 counts as unchanged.
  if (is_number_kind(a.kind) && is_number_kind(b.kind) && a.number && b.number) {
    // NaN stays NaN: shown alike, so not a change.
    return *a.number == *b.number || (std::isnan(*a.number) && std::isnan(*b.number));
  }
  if (a.kind != b.kind) return false;
  // Reached for a number kind only when at least one side has no number; the two are then alike
  // only if both lack it.
  if (is_number_kind(a.kind)) return a.number.has_value() == b.number.has_value();
  return a.text == b.text;
}

SearchResults first_search(const SolDocument& doc, const ValueTest& test) {
  SearchResults results;
  std::string scratch;
  std::vector<NodeIndex> found;
  for (NodeIndex i = 0; i < doc.nodes().size(); ++i) {
    if (matches(doc, i, test, scratch)) found.push_back(i);
  }
  // Building PathKeys walks the whole document, so it is skipped when nothing was found.
  if (found.empty()) return results;
  const PathKeys keys(doc);
  results.hits.reserve(found.size());
  for (NodeIndex i : found) {
    results.hits.push_back(SearchResult{keys.key(i), keys.occurrence(i), i, seen_value(doc, i), std::nullopt});
  }
  return results;
}

namespace {

// Whether a narrowing keeps a value that was `before` and is `now`;
// `passes` says whether it passes the test of Equals.
bool keeps(Narrowing how, const SeenValue& before, const SeenValue& now, bool passes) {
  switch (how) {
    case Narrowing::Equals:
      return passes;
    case Narrowing::Increased:
      // Both sides need a number. A string going from "5" to "7" counts as increased, while a
      // change to or from NaN is neither an increase nor a decrease.
      return now.number && before.number && *now.number > *before.number;
    case Narrowing::Decreased:
      return now.number && before.number && *now.number < *before.number;
    case Narrowing::Changed:
      return !same_seen_value(before, now);
    case Narrowing::Unchanged:
      return same_seen_value(before, now);
  }
  return false;
}

}  // namespace

SearchResults narrow(const SearchResults& results, const SolDocument& now, Narrowing how, const ValueTest* test) {
  SearchResults kept;
  kept.narrowed = true;
  // Equals has nothing to compare with when no test is given, so the result is empty but still
  // marked as narrowed.
  if (how == Narrowing::Equals && test == nullptr) return kept;
  const PathKeys keys(now);
  std::string scratch;
  for (const SearchResult& hit : results.hits) {
    const auto node = keys.find(hit.key, hit.occurrence);
    if (!node) {
      // A path that no longer exists is counted apart from hits that merely fail the condition,
      // and this holds for Unchanged too.
      ++kept.vanished;
      continue;
    }
    SeenValue value = seen_value(now, *node);
    const bool passes = how == Narrowing::Equals && matches(now, *node, *test, scratch);
    if (!keeps(how, hit.value, value, passes)) continue;
    // The present value becomes the one the next narrowing compares with, and the former value is
    // kept beside it.
    kept.hits.push_back(SearchResult{hit.key, hit.occurrence, *node, std::move(value), hit.value});
  }
  return kept;
}

void place_results(SearchResults& results, const SolDocument& now) {
  const PathKeys keys(now);
  std::size_t out = 0;
  for (std::size_t k = 0; k < results.hits.size(); ++k) {
    const auto node = keys.find(results.hits[k].key, results.hits[k].occurrence);
    if (!node) {
      ++results.vanished;
      continue;
    }
    // Only the position is updated. The recorded value stays, so a later narrowing still compares
    // with what was seen at the last search.
    results.hits[k].node = *node;
    // Survivors move down over dropped hits in their old order. The test avoids moving an element
    // onto itself, which could lose its strings.
    if (out != k) results.hits[out] = std::move(results.hits[k]);
    ++out;
  }
  results.hits.resize(out);
}

// ---- Values inside byte arrays and XML values

namespace {

// A recorded number's text as value_text writes it: "NaN" and "Infinity" too.
std::optional<double> number_text(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  return parse_search_number(text);
}

// Whether a row of nested content passes; an element with child elements
// shows only a count ("{n} 项"), which holds no value to find.
bool row_matches(const FieldText& row, const SeenValue& seen, const ValueTest& test, std::string& scratch) {
  const bool cut = row.cut;
  if (row.kind == ValueKind::Xml && is_nested_type_text(row.type_text)) return false;
  switch (test.kind) {
    case ValueTest::Kind::Number:
    case ValueTest::Kind::Range:
    case ValueTest::Kind::AnyNumber:
      if (!seen.number) return false;
      return test.kind == ValueTest::Kind::AnyNumber || (*seen.number >= test.low && *seen.number <= test.high);
    case ValueTest::Kind::Boolean:
      return seen.kind == ValueKind::Boolean && seen.text == (test.boolean ? "true" : "false");
    case ValueTest::Kind::Text:
      // A cut text is only the beginning of the value, so its equality with the search text would
      // prove nothing.
      return seen.kind == ValueKind::String && !cut && lowered_equals(seen.text, test.lowered, scratch);
    case ValueTest::Kind::Contains:
      return has_value_text(seen.kind) && lowered_contains(seen_value_text(seen), test.lowered, scratch);
  }
  return false;
}

}  // namespace

SeenValue seen_row_value(ValueKind kind, std::string_view value, bool cut) {
  SeenValue seen;
  seen.kind = kind;
  if (is_number_kind(kind)) {
    seen.number = number_text(value);
  } else {
    // A cut string gets no number, since the digits left would give a wrong one: "123456" cut to
    // "123" would read as 123.
    if (kind == ValueKind::String && !cut) seen.number = parse_search_number(value);
    seen.text = value;
  }
  return seen;
}

NestedSearchResults search_nested(const SolDocument& doc, const ValueTest& test) {
  NestedSearchResults results;
  const InnerValues nested = read_nested(doc);
  std::vector<FieldText> rows;
  std::string scratch;
  for (const auto& [node, inner] : nested) {
    // append_nested_rows adds to the list, so the rows of the previous holder must go first.
    rows.clear();
    append_nested_rows(doc, node, *inner, kDetailTextLimit, rows);
    for (FieldText& row : rows) {
      SeenValue seen = seen_row_value(row.kind, row.value, row.cut);
      if (!row_matches(row, seen, test, scratch)) continue;
      // Copied before the row is moved into the hit, which stores the path on its own as the
      // identity to search for later.
      std::string path = row.path;
      results.hits.push_back(NestedSearchResult{std::move(path), node, std::move(row), std::move(seen), std::nullopt});
    }
  }
  return results;
}

namespace {

// A value inside found again by its nested path in `now`: its holder and its row.
struct FoundAgain {
  NodeIndex holder = 0;
  FieldText row;
};
// `lookup` is shared by every hit of one narrowing, so that many hits among
// the same siblings cost one grouping of them, not one walk each.
std::optional<FoundAgain> find_again(const SolDocument& now, const InnerValues& nested, std::string_view text,
                                     NestedLookup& lookup) {
  // An unreadable path and one that leads nowhere in `now` both give nothing, and the callers
  // count either as vanished.
  const Result<NestedPath> path = parse_nested_path(text);
  if (!path) return std::nullopt;
  const Result<NestedTarget> target = resolve_nested_path(now, nested, *path, &lookup);
  if (!target) return std::nullopt;
  return FoundAgain{target->outer, nested_field_text(now, *target, kDetailTextLimit, &lookup)};
}

}  // namespace

NestedSearchResults narrow_nested(const NestedSearchResults& results, const SolDocument& now, Narrowing how,
                                  const ValueTest* test) {
  NestedSearchResults kept;
  // Checked before read_nested, so an empty list does not cost reading the nested content of the
  // whole document.
  if ((how == Narrowing::Equals && test == nullptr) || results.hits.empty()) return kept;
  const InnerValues nested = read_nested(now);
  // Made anew for each call, because what it gathers belongs to this `now` and `nested`.
  NestedLookup lookup;
  std::string scratch;
  for (const NestedSearchResult& hit : results.hits) {
    std::optional<FoundAgain> found = find_again(now, nested, hit.path, lookup);
    if (!found) {
      ++kept.vanished;
      continue;
    }
    SeenValue value = seen_row_value(found->row.kind, found->row.value, found->row.cut);
    // Must run before the row is moved into the new hit below.
    const bool passes = how == Narrowing::Equals && row_matches(found->row, value, *test, scratch);
    if (!keeps(how, hit.value, value, passes)) continue;
    kept.hits.push_back(NestedSearchResult{hit.path, found->holder, std::move(found->row), std::move(value), hit.value});
  }
  return kept;
}

void place_nested(NestedSearchResults& results, const SolDocument& now) {
  if (results.hits.empty()) return;
  const InnerValues nested = read_nested(now);
  NestedLookup lookup;
  std::size_t out = 0;
  for (std::size_t k = 0; k < results.hits.size(); ++k) {
    std::optional<FoundAgain> found = find_again(now, nested, results.hits[k].path, lookup);
    if (!found) {
      ++results.vanished;
      continue;
    }
    results.hits[k].holder = found->holder;
    // The row shows the present content while the hit's recorded value is left alone, so the two
    // may differ until the next narrowing.
    results.hits[k].row = std::move(found->row);
    if (out != k) results.hits[out] = std::move(results.hits[k]);
    ++out;
  }
  results.hits.resize(out);
}

}  // namespace tb::sol
