// Random saves and random edits with a checker of every promise the edit
// operations make.  Shared by the property test and the edit fuzz target.
//
// The generator writes AMF0 saves, AMF3 saves and AMF0 saves with AMF3 values
// behind the switch marker 0x11, with shared strings (string references and
// strings written inline twice), object references (also to containers still
// being written) and trait references.  Every choice is read from a byte
// source, so a fuzzer drives it directly and a test drives it from a seed.
//
// The checker runs an operation both as planned (the edit list before
// apply_edits) and as a whole, and verifies:
// - the input document is unchanged, whatever happens;
// - a failure is a message of the operations, never a decode error of the
//   spliced bytes (other than the nesting and node limits) and never an
//   invalid edit range;
// - a new document decodes soundly (document_problems) and its bytes are the
//   old bytes with exactly the planned splices, the header length corrected;
// - every planned splice is the changed range itself, the parent's count
//   field, or the span of a logged string, object reference or trait
//   reference outside the changed range;
// - every node outside the changed subtree is still there, in the same
//   order, with the same parent, name, kind, note and value text, and every
//   AMF3 reference still denotes the same node (same field path, same value
//   text);
// - the changed node holds the requested kind and value;
// - Unchanged is reported only for a value equal to the current one.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sol/decode.h"
#include "sol/edit_ops.h"
#include "sol/field_path.h"
#include "sol/renumber.h"
#include "sol/splice.h"
#include "sol/value_text.h"
#include "support/invariants.h"
#include "support/sol_bytes.h"

namespace tb::test::edit {

using namespace tb::sol;

// Choices read from a byte string; once it is used up every choice is 0 and
// every chance is refused, so generation always ends.
class Choices {
 public:
  explicit Choices(std::span<const std::uint8_t> data) : data_(data) {}

  [[nodiscard]] bool exhausted() const { return pos_ >= data_.size(); }
  std::uint32_t byte() { return exhausted() ? 0 : data_[pos_++]; }
  // A number in [0, n).
  std::uint32_t below(std::uint32_t n) {
    if (n <= 1) return 0;
    std::uint32_t v = byte();
    if (n > 256) v = (v << 8) | byte();
    if (n > 65'536) v = (v << 8) | byte();
    return v % n;
  }
  bool chance(std::uint32_t percent) { return !exhausted() && below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Reproducible random choices for a seed.
inline Bytes random_bytes(std::uint64_t seed, std::size_t size) {
  std::mt19937_64 rng(seed);
  Bytes out(size);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

inline constexpr std::string_view kTextPool[] = {
    "a", "b", "gold", "items", "x", "名字", "带点.的名称", "0", "1", "source", "key", "line one\nline two", "$", "a b",
};

enum class SaveMode { Amf0, Amf3, Amf0WithAmf3 };

class SaveGenerator {
 public:
  explicit SaveGenerator(Choices& c) : c_(c) {}

  Bytes generate() {
    const std::uint32_t m = c_.below(3);
    mode_ = m == 0 ? SaveMode::Amf0 : m == 1 ? SaveMode::Amf3 : SaveMode::Amf0WithAmf3;
    // Percent of U29s written longer than needed: most saves have none, as
    // most players write; some have a few or nearly all.
    static constexpr std::uint32_t kLongFormRates[] = {0, 0, 0, 5, 30, 100};
    long_forms_ = c_.pick(kLongFormRates);
    const std::uint32_t variables = 1 + c_.below(6);
    for (std::uint32_t i = 0; i < variables && budget_ > 0; ++i) {
      if (mode_ == SaveMode::Amf3 && i == 0 && c_.chance(8)) {
        bulk();
      } else if (mode_ == SaveMode::Amf3) {
        amf3_string(c_.chance(5) ? std::string() : text());
        amf3_value(0);
      } else {
        w_.name0(text());
        amf0_value(0);
      }
      w_.u8(0x00);
    }
    if (mode_ != SaveMode::Amf3 && c_.chance(10)) {
      // The trailing block some players append to AMF0 saves.
      w_.u8s({0x00, 0xFF}).u32(6).u16(4).u8s({1, 2, 3, 4});
    }
    return sol_file(mode_ == SaveMode::Amf3 ? 3 : 0, w_.bytes(), "gen");
  }

 private:
  std::string text() {
    if (c_.chance(15)) return "s" + std::to_string(c_.below(1000));
    return std::string(c_.pick(kTextPool));
  }
  std::string non_empty_text() { return text(); }

  // An AMF3 string: inline, by reference, or inline again although it is in
  // the table already (decoders accept that; it takes a second slot).
  // `any_slot` lets the text be replaced by a reference to whatever the
  // table holds; not for class names, whose text decides what follows.
  void amf3_string(const std::string& s, bool any_slot = true) {
    if (s.empty()) {
      u29(1);
      return;
    }
    if (any_slot && !strings_.empty() && c_.chance(10)) {
      u29(2 * c_.below(static_cast<std::uint32_t>(strings_.size())));  // whatever text that slot holds
      return;
    }
    const auto it = first_index_.find(s);
    if (it != first_index_.end() && !c_.chance(15)) {
      u29(it->second * 2);
      return;
    }
    first_index_.emplace(s, static_cast<std::uint32_t>(strings_.size()));
    strings_.push_back(s);
    u29(static_cast<std::uint32_t>(2 * s.size() + 1));
    w_.raw(s);
  }

  bool can_nest(int depth) { return depth < 4 && budget_ > 0; }

  // A U29, in a longer form than needed at the save's rate of long forms:
  // readers accept any of the four lengths, and a renumbering rewrites a
  // reference in the shortest form.
  void u29(std::uint32_t v) {
    const std::uint32_t shortest = v < 0x80 ? 1 : v < 0x4000 ? 2 : v < 0x200000 ? 3 : 4;
    if (long_forms_ == 0 || shortest == 4 || !c_.chance(long_forms_)) {
      w_.u29(v);
      return;
    }
    w_.u29(v, static_cast<int>(shortest + 1 + c_.below(4 - shortest)));
  }

  void amf3_value(int depth) {
    --budget_;
    const std::uint32_t t = c_.below(can_nest(depth) ? 20 : 9);
    switch (t) {
      case 0:
        w_.u8(0x00);
        return;
      case 1:
        w_.u8(0x01);
        return;
      case 2:
        w_.u8(c_.chance(50) ? 0x02 : 0x03);
        return;
      case 3: {
        static constexpr std::uint32_t kInts[] = {0, 1, 127, 128, 16'384, 0x0FFF'FFFF, 0x1FFF'FFFF, 0x1000'0000};
        w_.u8(0x04);
        u29(c_.pick(kInts));
        return;
      }
      case 4:
        w_.u8(0x05).f64(number());
        return;
      case 5:
        w_.u8(0x06);
        amf3_string(c_.chance(10) ? std::string() : text());
        return;
      case 6:
        w_.u8(0x08);
        u29(1);
        w_.f64(1.6e12);
        ++objects_;
        return;
      case 7: {
        const std::string xml = "<x>" + text() + "</x>";
        w_.u8(0x0B);
        u29(static_cast<std::uint32_t>(2 * xml.size() + 1));
        w_.raw(xml);
        ++objects_;
        return;
      }
      case 8:
        if (objects_ > 0) {  // a reference to any object so far, even one still open
          w_.u8(0x0A);
          u29(c_.below(objects_) * 2);
          return;
        }
        w_.u8(0x0C);
        u29(3 * 2 + 1);
        w_.u8s({0x00, 0x0A, 0xFF});
        ++objects_;
        return;
      case 9:
        w_.u8(0x0C);
        u29(2 * 2 + 1);
        w_.u8s({0xDE, 0xAD});
        ++objects_;
        return;
      case 10:
      case 11: {  // array: associative part, then dense part
        const std::uint32_t dense = c_.below(4);
        w_.u8(0x09);
        u29(dense * 2 + 1);
        ++objects_;
        for (std::uint32_t n = c_.below(3); n > 0; --n) {
          amf3_string(non_empty_text());
          amf3_value(depth + 1);
        }
        u29(1);  // the empty string that ends the named part
        for (std::uint32_t i = 0; i < dense; ++i) amf3_value(depth + 1);
        return;
      }
      case 12:
      case 13:
      case 14:
        amf3_object(depth);
        return;
      case 15: {  // packed vectors
        static constexpr std::uint8_t kMarkers[] = {0x0D, 0x0E, 0x0F};
        const std::uint8_t marker = c_.pick(kMarkers);
        const std::uint32_t n = c_.below(3);
        w_.u8(marker);
        u29(n * 2 + 1);
        w_.u8(c_.chance(30) ? 1 : 0);
        ++objects_;
        for (std::uint32_t i = 0; i < n; ++i) {
          if (marker == 0x0F) {
            w_.f64(number());
          } else {
            w_.u32(c_.chance(50) ? 0xFFFF'FFFFu : c_.below(70'000));
          }
        }
        return;
      }
      case 16: {  // Vector.<Object>
        const std::uint32_t n = c_.below(3);
        w_.u8(0x10);
        u29(n * 2 + 1);
        w_.u8(0);
        ++objects_;
        amf3_string(c_.chance(50) ? std::string() : "Item");
        for (std::uint32_t i = 0; i < n; ++i) amf3_value(depth + 1);
        return;
      }
      case 17: {  // dictionary
        const std::uint32_t n = c_.below(3);
        w_.u8(0x11);
        u29(n * 2 + 1);
        w_.u8(c_.chance(30) ? 1 : 0);
        ++objects_;
        for (std::uint32_t i = 0; i < n; ++i) {
          amf3_value(depth + 1);
          amf3_value(depth + 1);
        }
        return;
      }
      default:
        if (objects_ > 0) {
          w_.u8(0x09);
          u29(c_.below(objects_) * 2);
          return;
        }
        amf3_object(depth);
        return;
    }
  }

  // An array of 70 distinct strings and 70 objects sharing one set of
  // traits: later string, object and trait numbers need two-byte U29s once
  // something is inserted before them.
  void bulk() {
    amf3_string("bulk");
    w_.u8(0x09).u29(140 * 2 + 1);
    u29(1);
    ++objects_;
    for (int i = 0; i < 70; ++i) {
      w_.u8(0x06);
      amf3_string("k" + std::to_string(i));
    }
    w_.u8(0x0A).u29(0x0B).u8(0x01);  // anonymous dynamic traits, no members
    u29(1);
    ++objects_;
    const auto trait = static_cast<std::uint32_t>(traits_.size());
    traits_.push_back(Trait{false, true, 0});
    for (int i = 1; i < 70; ++i) {
      w_.u8(0x0A).u29(trait * 4 + 1);
      u29(1);
      ++objects_;
    }
  }

  struct Trait {
    bool externalizable = false;
    bool dynamic = false;
    std::size_t sealed = 0;
  };

  void amf3_object(int depth) {
    w_.u8(0x0A);
    std::size_t trait_index = 0;
    const std::uint32_t form = c_.below(traits_.empty() ? 3 : 5);
    if (form >= 3) {  // traits by reference
      trait_index = c_.below(static_cast<std::uint32_t>(traits_.size()));
      u29(static_cast<std::uint32_t>(trait_index) * 4 + 1);
      ++objects_;
    } else if (form == 2) {  // an externalizable collection
      u29(0x07);
      ++objects_;
      amf3_string("flex.messaging.io.ArrayCollection", false);
      trait_index = traits_.size();
      traits_.push_back(Trait{true, false, 0});
    } else {
      const bool dynamic = form == 0 || c_.chance(50);
      const std::uint32_t sealed = form == 0 ? 0 : c_.below(3);
      u29((sealed << 4) | (dynamic ? 8u : 0u) | 0x03);
      ++objects_;
      amf3_string(form == 0 ? std::string() : "Cls" + std::to_string(c_.below(3)), false);
      static constexpr std::string_view kSealed[] = {"hp", "mp", "name"};
      for (std::uint32_t i = 0; i < sealed; ++i) amf3_string(std::string(kSealed[i]));
      trait_index = traits_.size();
      traits_.push_back(Trait{false, dynamic, sealed});
    }
    const Trait trait = traits_[trait_index];
    if (trait.externalizable) {
      amf3_value(depth + 1);
      return;
    }
    for (std::size_t i = 0; i < trait.sealed; ++i) amf3_value(depth + 1);
    if (trait.dynamic) {
      for (std::uint32_t n = c_.below(3); n > 0; --n) {
        amf3_string(non_empty_text());
        amf3_value(depth + 1);
      }
      u29(1);  // the empty string that ends the dynamic members
    }
  }

  double number() {
    static constexpr double kNumbers[] = {0.0, -0.0, 1.5, 1e300, -2.25, 7.0};
    if (c_.chance(10)) return std::numeric_limits<double>::quiet_NaN();
    return c_.pick(kNumbers);
  }

  void amf0_members(int depth) {
    for (std::uint32_t n = c_.below(3); n > 0; --n) {
      w_.name0(non_empty_text());
      amf0_value(depth + 1);
    }
    w_.u8s({0x00, 0x00, 0x09});
  }

  void amf0_value(int depth) {
    --budget_;
    const std::uint32_t t = c_.below(can_nest(depth) ? 16 : 10);
    switch (t) {
      case 0:
        w_.u8(0x00).f64(number());
        return;
      case 1:
        w_.u8(0x01).u8(c_.chance(50) ? 1 : 0);
        return;
      case 2:
        w_.u8(0x02).name0(text());
        return;
      case 3:
        w_.u8(0x05);
        return;
      case 4:
        w_.u8(0x06);
        return;
      case 5:
        w_.u8(0x0B).f64(1.6e12).u16(0);
        return;
      case 6: {
        const std::string xml = "<x>" + text() + "</x>";
        w_.u8(0x0F).u32(static_cast<std::uint32_t>(xml.size())).raw(xml);
        return;
      }
      case 7:
        if (c_.chance(30)) {
          w_.u8(0x0D);  // unsupported marker
        } else {
          w_.u8(0x07).u16(static_cast<std::uint16_t>(c_.below(4)));
        }
        return;
      case 8: {
        const std::string s = text();
        w_.u8(0x0C).u32(static_cast<std::uint32_t>(s.size())).raw(s);
        return;
      }
      case 9:
        if (mode_ == SaveMode::Amf0WithAmf3) {
          w_.u8(0x11);
          amf3_value(depth);
          return;
        }
        w_.u8(0x00).f64(number());
        return;
      case 10:
        w_.u8(0x03);
        amf0_members(depth);
        return;
      case 11:
        w_.u8(0x10).name0("Typed");
        amf0_members(depth);
        return;
      case 12:
        w_.u8(0x08).u32(c_.below(3));
        amf0_members(depth);
        return;
      case 13: {
        const std::uint32_t n = c_.below(4);
        w_.u8(0x0A).u32(n);
        for (std::uint32_t i = 0; i < n; ++i) amf0_value(depth + 1);
        return;
      }
      default:
        if (mode_ == SaveMode::Amf0WithAmf3) {
          w_.u8(0x11);
          amf3_value(depth);
          return;
        }
        w_.u8(0x03);
        amf0_members(depth);
        return;
    }
  }

  Choices& c_;
  ByteWriter w_;
  SaveMode mode_ = SaveMode::Amf0;
  int budget_ = 48;
  std::uint32_t long_forms_ = 0;
  std::vector<std::string> strings_;
  std::map<std::string, std::uint32_t> first_index_;
  std::uint32_t objects_ = 0;
  std::vector<Trait> traits_;
};

// ---------------------------------------------------------------------------
// Operations.

struct EditRequest {
  enum class Type { Value, Add, Delete } type = Type::Value;
  NodeIndex node = 0;                  // Value, Delete
  std::optional<NodeIndex> start;      // Add: the directory the path is relative to
  std::string path;                    // Add
  ValueKind kind = ValueKind::Number;  // Value, Add
  std::string text;                    // Value, Add

  [[nodiscard]] std::string describe() const {
    switch (type) {
      case Type::Value:
        return "edit_value(node " + std::to_string(node) + ", " + std::string(kind_name(kind)) + ", \"" + text + "\")";
      case Type::Add:
        return "add_field(start " + (start ? std::to_string(*start) : std::string("-")) + ", \"" + path + "\", " +
               std::string(kind_name(kind)) + ", \"" + text + "\")";
      case Type::Delete:
        return "delete_field(node " + std::to_string(node) + ")";
    }
    return {};
  }
};

inline std::string random_text(Choices& c, ValueKind kind) {
  switch (kind) {
    case ValueKind::Number:
    case ValueKind::Date: {
      static constexpr std::string_view kTexts[] = {"0",     "-0",  "1.5", "NaN",  "Infinity",
                                                    "1e300", " 7 ", "abc", "-2.25"};
      return std::string(c.pick(kTexts));
    }
    case ValueKind::Integer: {
      static constexpr std::string_view kTexts[] = {
          "0", "-1", "127", "268435455", "-268435456", "268435456", "2147483647", "4294967295", "-2147483648", "x"};
      return std::string(c.pick(kTexts));
    }
    case ValueKind::Boolean: {
      static constexpr std::string_view kTexts[] = {"true", "false", "yes"};
      return std::string(c.pick(kTexts));
    }
    case ValueKind::String:
    case ValueKind::Xml:
      if (c.chance(10)) return {};
      if (c.chance(20)) return "new" + std::to_string(c.below(5));
      return std::string(c.pick(kTextPool));
    case ValueKind::ByteArray: {
      static constexpr std::string_view kTexts[] = {"", "00", "0a ff", "de ad", "zz", "0"};
      return std::string(c.pick(kTexts));
    }
    default:
      return c.chance(50) ? std::string() : std::string("junk");
  }
}

inline ValueKind random_kind(Choices& c) { return static_cast<ValueKind>(c.below(kValueKindCount)); }

inline ValueKind random_writable_kind(Choices& c) {
  return static_cast<ValueKind>(c.below(static_cast<std::uint32_t>(ValueKind::Array) + 1));
}

inline std::string quoted_segment(std::string_view name) {
  std::string out = "[";
  append_json_string(name, out);
  out += "]";
  return out;
}

inline EditRequest random_request(const SolDocument& doc, Choices& c) {
  EditRequest r;
  const auto node_count = static_cast<std::uint32_t>(doc.nodes().size());
  const std::uint32_t roll = node_count == 0 ? 50 : c.below(100);
  if (roll < 40) {
    r.type = EditRequest::Type::Value;
    r.node = c.below(node_count);
    const SolValue& x = doc.nodes()[r.node];
    const std::vector<ValueKind> choices = type_choices_for_node(doc, r.node);
    if (c.chance(45) || choices.empty()) {
      r.kind = c.chance(90) ? x.kind : random_kind(c);
    } else {
      r.kind = choices[c.below(static_cast<std::uint32_t>(choices.size()))];
    }
    r.text = r.kind == x.kind && c.chance(30) ? value_text(doc, r.node, kDetailTextLimit) : random_text(c, r.kind);
    return r;
  }
  if (roll < 75) {
    r.type = EditRequest::Type::Add;
    r.kind = c.chance(95) ? random_writable_kind(c) : random_kind(c);
    r.text = random_text(c, r.kind);
    // The parent: the top level or any container.
    std::optional<NodeIndex> parent;
    if (node_count > 0 && c.chance(75)) {
      const NodeIndex p = c.below(node_count);
      if (doc.nodes()[p].has_children) parent = p;
    }
    std::string segment;
    if (parent && doc.nodes()[*parent].has_count_field && c.chance(60)) {
      const std::uint32_t count = doc.nodes()[*parent].count_field.count;
      segment = "[" + std::to_string(count + (c.chance(15) ? 1 : 0)) + "]";
    } else {
      segment = quoted_segment(
          c.chance(5) ? std::string()
                      : (c.chance(50) ? "n" + std::to_string(c.below(4)) : std::string(c.pick(kTextPool))));
    }
    if (c.chance(25)) {
      static constexpr std::string_view kTails[] = {".x", "[0]", "[1]", "[\"\"]", ".x.y", "[0][0]", "[0].z"};
      segment += c.pick(kTails);
    }
    if (parent && c.chance(30)) {
      r.start = parent;  // a path relative to the directory
      r.path = segment;
    } else if (node_count > 0 && c.chance(3)) {
      r.start = c.below(node_count);  // a directory that cannot hold fields
      r.path = segment;
    } else {
      r.path = parent ? format_field_path(doc, *parent) + segment : segment;
    }
    if (c.chance(3)) r.path = c.chance(50) ? "a..b" : "";
    return r;
  }
  r.type = EditRequest::Type::Delete;
  r.node = c.below(node_count);
  return r;
}

// ---------------------------------------------------------------------------
// Checking.

struct StepResult {
  std::string problem;              // empty when every promise held
  std::optional<SolDocument> next;  // the new document when the save changed
  bool unchanged = false;
  std::optional<SolError> error;
};

// The span of every logged string occurrence, object reference and trait
// reference: the only places a renumbering may rewrite.
inline std::vector<std::pair<Position, Position>> reference_spans(const SolDocument& doc) {
  std::vector<std::pair<Position, Position>> spans;
  for (const ReferenceEvent& e : doc.reference_log()) {
    if (e.kind == ReferenceEventKind::ObjectDefined || e.kind == ReferenceEventKind::TraitDefined) continue;
    spans.emplace_back(e.span_start, e.span_end);
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

// One past the last node of the subtree of r (nodes are in pre-order).
inline NodeIndex subtree_end(const SolDocument& doc, NodeIndex r) {
  NodeIndex e = r + 1;
  while (e < doc.nodes().size()) {
    const NodeRef p = doc.nodes()[e].parent;
    if (p == kNoNode || p < r || p >= e) break;
    ++e;
  }
  return e;
}

// Whether a decoded payload holds the value that was written.  Doubles compare
// by bit pattern except that NaN matches NaN.
inline bool holds_value(const SolDocument& doc, const SolValue& node, const NewPayload& value) {
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, NoPayload>) {
          return std::holds_alternative<NoPayload>(node.payload);
        } else if constexpr (std::is_same_v<T, double>) {
          const double* d = std::get_if<double>(&node.payload);
          return d && ((std::isnan(*d) && std::isnan(v)) ||
                       std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(v));
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          const std::int64_t* i = std::get_if<std::int64_t>(&node.payload);
          return i && *i == v;
        } else if constexpr (std::is_same_v<T, bool>) {
          const bool* b = std::get_if<bool>(&node.payload);
          return b && *b == v;
        } else if constexpr (std::is_same_v<T, std::string>) {
          const std::string_view* s = std::get_if<std::string_view>(&node.payload);
          return s && *s == v;
        } else {
          const ByteRange* r = std::get_if<ByteRange>(&node.payload);
          return r && Bytes(doc.bytes().begin() + r->start, doc.bytes().begin() + r->end) == v;
        }
      },
      value);
}

inline bool is_allowed_failure(const SolError& e) {
  const std::string& m = e.message;
  // A splice planned over wrong ranges, or a payload that does not fit its
  // kind, is a fault of the planning, never of the input.
  if (m == "编辑范围无效" || m == "无法写入此字段类型") return false;
  if (m.find("（位置 0x") == std::string::npos) return true;
  // Decode errors of the spliced bytes: only the limits may refuse an edit.
  return m.starts_with("存档嵌套超过 64 层") || m.starts_with("存档字段超过 200,000 个");
}

// Splices the planned edits into the bytes the slow and obvious way.
inline Bytes naive_splice(const Bytes& bytes, EditList edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const ByteEdit& a, const ByteEdit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  Bytes out;
  Position cursor = 0;
  for (const ByteEdit& e : edits) {
    for (Position p = cursor; p < e.start; ++p) out.push_back(bytes[p]);
    for (std::uint8_t b : e.replacement) out.push_back(b);
    cursor = e.end;
  }
  for (Position p = cursor; p < bytes.size(); ++p) out.push_back(bytes[p]);
  return out;
}

inline StepResult run_and_check(const SolDocument& doc, const EditRequest& req) {
  StepResult out;
  const Bytes before = doc.bytes();
  const std::string what = req.describe() + ": ";
  auto problem = [&](std::string text) {
    out.problem = what + text;
    return std::move(out);
  };

  // The plan and the whole operation.
  Decoder decoder;
  std::optional<SolError> plan_error;
  bool plan_unchanged = false;
  EditList plan;
  Result<SolDocument> whole = std::unexpected(SolError("not run"));
  switch (req.type) {
    case EditRequest::Type::Value: {
      auto p = plan_edit_value(doc, req.node, req.kind, req.text);
      if (!p) {
        plan_error = p.error();
      } else if (std::holds_alternative<Unchanged>(*p)) {
        plan_unchanged = true;
      } else {
        plan = std::get<EditList>(std::move(*p));
      }
      auto r = edit_value(doc, req.node, req.kind, req.text, decoder);
      if (!r) {
        whole = std::unexpected(r.error());
      } else if (std::holds_alternative<Unchanged>(*r)) {
        out.unchanged = true;
      } else {
        whole = std::get<SolDocument>(std::move(*r));
      }
      break;
    }
    case EditRequest::Type::Add: {
      auto p = plan_add_field(doc, req.start, req.path, req.kind, req.text);
      if (p)
        plan = std::move(*p);
      else
        plan_error = p.error();
      whole = add_field(doc, req.start, req.path, req.kind, req.text, decoder);
      break;
    }
    case EditRequest::Type::Delete: {
      auto p = plan_delete_field(doc, req.node);
      if (p)
        plan = std::move(*p);
      else
        plan_error = p.error();
      whole = delete_field(doc, req.node, decoder);
      break;
    }
  }

  if (doc.bytes() != before) return problem("the input document changed");
  if (plan_unchanged != out.unchanged) return problem("plan and operation disagree about Unchanged");

  if (out.unchanged) {
    // Unchanged only for the node's own type, and only for an equal value.
    const SolValue& x = doc.nodes()[req.node];
    if (req.kind != x.kind) return problem("Unchanged for a conversion");
    if (x.has_scalar()) {
      Result<NewPayload> parsed = parse_value_text(req.kind, req.text, x.scalar_encoding);
      if (!parsed) return problem("Unchanged for text that does not parse");
      if (!holds_value(doc, x, *parsed)) return problem("Unchanged for a different value");
    }
    return out;
  }

  if (plan_error) {
    if (whole) return problem("the plan failed but the operation succeeded");
    if (!(whole.error() == *plan_error)) return problem("plan and operation fail differently");
  }
  if (!whole) {
    out.error = whole.error();
    if (!plan_error) {
      // The failure came from apply_edits: it must be the failure of the plan.
      Result<SolDocument> replay = apply_edits(before, plan, decoder);
      if (replay || !(replay.error() == whole.error())) return problem("the plan's result differs");
    }
    if (!is_allowed_failure(whole.error())) return problem("unexpected failure: " + whole.error().message);
    return out;
  }

  const SolDocument& next = *whole;
  if (std::string p = document_problems(next); !p.empty()) return problem("new document unsound: " + p);

  // The bytes are the old bytes with the planned splices, nothing else.
  Bytes expected = naive_splice(before, plan);
  if (expected.size() != next.bytes().size()) return problem("size differs from the plan");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i >= 2 && i < 6) continue;
    if (expected[i] != next.bytes()[i]) return problem("byte " + std::to_string(i) + " differs from the plan");
  }
  const std::uint64_t header = (std::uint64_t{next.bytes()[2]} << 24) | (std::uint64_t{next.bytes()[3]} << 16) |
                               (std::uint64_t{next.bytes()[4]} << 8) | next.bytes()[5];
  if (header != next.bytes().size() - 6) return problem("header length not corrected");

  // Which range the operation changes, and which count field it may rewrite.
  const std::optional<SolValue> edited =
      req.type == EditRequest::Type::Add ? std::nullopt : std::optional<SolValue>(doc.nodes()[req.node]);
  const SolValue* x = edited ? &*edited : nullptr;
  const bool in_place = req.type == EditRequest::Type::Value && req.kind == x->kind;
  std::optional<NodeIndex> parent;  // whose child list grows or shrinks
  std::optional<PathSegment> new_segment;
  std::size_t new_depth = 0;  // segments created by an addition
  Position range_start = 0;
  Position range_end = 0;
  if (req.type == EditRequest::Type::Add) {
    Result<FieldPath> path = parse_field_path(req.path);
    if (!path) return problem("added with an unparsable path");
    Result<InsertPoint> point = resolve_insert_point(doc, req.start, *path);
    if (!point) return problem("added with an unresolvable path");
    parent = point->parent;
    new_segment = (*path)[point->consumed];
    new_depth = path->size() - point->consumed;
  } else if (req.type == EditRequest::Type::Delete) {
    if (x->has_parent()) parent = x->parent;
    range_start = x->field_start;
    range_end = x->field_end;
  } else if (!in_place) {
    range_start = x->value_start;
    range_end = x->value_end;
  } else {
    range_start = x->scalar_start;
    range_end = x->scalar_end;
  }
  std::optional<std::pair<Position, Position>> count_span;
  if (parent && doc.nodes()[*parent].has_count_field) {
    count_span =
        std::pair<Position, Position>(doc.nodes()[*parent].count_field.start, doc.nodes()[*parent].count_field.end);
  }
  const auto spans = reference_spans(doc);
  int content_edits = 0;
  for (const ByteEdit& e : plan) {
    const std::pair<Position, Position> span(e.start, e.end);
    const bool is_reference = std::binary_search(spans.begin(), spans.end(), span);
    const bool in_range = req.type != EditRequest::Type::Add && e.start >= range_start && e.end <= range_end &&
                          !(e.start == range_start && e.end == range_end);
    if (is_reference && !in_range && !(in_place && x->scalar_encoding != ScalarEncoding::Amf3String)) continue;
    if (count_span && span == *count_span && req.type != EditRequest::Type::Value) continue;
    if (req.type == EditRequest::Type::Add) {
      if (e.start != e.end) return problem("an insertion that removes bytes");
      ++content_edits;
      continue;
    }
    if (e.start == range_start && e.end == range_end) {
      if (req.type == EditRequest::Type::Delete && !e.replacement.empty()) return problem("a deletion that writes");
      ++content_edits;
      continue;
    }
    return problem("an edit at [" + std::to_string(e.start) + ", " + std::to_string(e.end) +
                   ") that is neither the change nor a reference");
  }
  const bool string_replay = in_place && x->scalar_encoding == ScalarEncoding::Amf3String;
  if (!string_replay && content_edits != 1) return problem("not exactly one content edit");

  // Align the nodes outside the changed subtree.
  NodeIndex old_skip_begin = 0, old_skip_end = 0, new_skip_begin = 0, new_skip_end = 0;
  if (req.type == EditRequest::Type::Delete) {
    old_skip_begin = req.node;
    old_skip_end = subtree_end(doc, req.node);
  } else if (req.type == EditRequest::Type::Value && !in_place) {
    old_skip_begin = req.node + 1;
    old_skip_end = subtree_end(doc, req.node);
  }
  std::optional<NodeIndex> added;
  if (req.type == EditRequest::Type::Add) {
    // The new field: the one child of the parent's image with its name that
    // is not the image of an old node.  Nodes before the parent's subtree
    // keep their indices, so the parent's image has the parent's index.
    const bool dense = parent && doc.nodes()[*parent].has_count_field && new_segment->index_like;
    std::span<const NodeRef> candidates = parent ? next.children(*parent) : std::span<const NodeRef>(next.variables());
    std::span<const NodeRef> old_candidates = parent ? doc.children(*parent) : std::span<const NodeRef>(doc.variables());
    if (candidates.size() != old_candidates.size() + 1) return problem("the parent did not gain one child");
    for (NodeRef c : candidates) {
      const SolValue& v = next.nodes()[c];
      if (v.name != new_segment->text) continue;
      if (parent && doc.nodes()[*parent].has_count_field && dense != (v.role == FieldRole::DenseElement)) continue;
      if (added) return problem("the new field is ambiguous");
      added = c;
    }
    if (!added) return problem("the new field is missing");
    new_skip_begin = *added;
    new_skip_end = subtree_end(next, *added);
  }
  const NodeIndex old_kept = doc.nodes().size() - (old_skip_end - old_skip_begin);
  const NodeIndex new_kept = next.nodes().size() - (new_skip_end - new_skip_begin);
  if (old_kept != new_kept) return problem("the nodes outside the change differ in number");
  std::vector<NodeRef> image(doc.nodes().size(), kNoNode);
  {
    NodeIndex j = 0;
    for (NodeIndex i = 0; i < doc.nodes().size(); ++i) {
      if (i >= old_skip_begin && i < old_skip_end) continue;
      if (j == new_skip_begin && new_skip_end > new_skip_begin) j = new_skip_end;
      image[i] = static_cast<NodeRef>(j++);
    }
  }
  const bool dense_delete = req.type == EditRequest::Type::Delete && x->role == FieldRole::DenseElement;
  for (NodeIndex i = 0; i < doc.nodes().size(); ++i) {
    if (image[i] == kNoNode) continue;
    const SolValue& o = doc.nodes()[i];
    const SolValue& n = next.nodes()[image[i]];
    const std::string at = "node " + std::to_string(i) + " (" + format_field_path(doc, i) + "): ";
    if ((o.parent == kNoNode) != (n.parent == kNoNode) || (o.has_parent() && image[o.parent] != n.parent)) {
      return problem(at + "parent changed");
    }
    if (o.role != n.role || o.amf != n.amf || o.avm_plus != n.avm_plus || o.packed_item != n.packed_item) {
      return problem(at + "slot changed");
    }
    const bool edited = req.type == EditRequest::Type::Value && i == req.node;
    if (!edited && (o.kind != n.kind || o.note != n.note)) return problem(at + "kind or class changed");
    if (dense_delete && o.parent == x->parent && o.role == FieldRole::DenseElement && i > req.node) {
      if (n.name != std::to_string(std::stoul(std::string(o.name)) - 1)) return problem(at + "index not shifted");
    } else if (o.name != n.name) {
      return problem(at + "name changed");
    }
    if (const auto* r = std::get_if<Amf3Reference>(&o.payload)) {
      const auto* nr = std::get_if<Amf3Reference>(&n.payload);
      if (nr == nullptr) return problem(at + "reference lost");
      if (image[r->target] == kNoNode || image[r->target] != nr->target) return problem(at + "reference retargeted");
      // The target's own value may be what changed (a date or XML text
      // rewritten in place, a member added to the object).
      const bool target_changed =
          (parent && r->target == *parent) || (req.type == EditRequest::Type::Value && r->target == req.node);
      if (!target_changed &&
          value_text(doc, r->target, kDetailTextLimit) != value_text(next, nr->target, kDetailTextLimit)) {
        return problem(at + "referenced value changed");
      }
      if (!dense_delete && format_field_path(doc, r->target) != format_field_path(next, nr->target)) {
        return problem(at + "referenced path changed");
      }
      continue;
    }
    if (edited || (parent && i == *parent)) continue;
    if (value_text(doc, i, kDetailTextLimit) != value_text(next, image[i], kDetailTextLimit)) {
      return problem(at + "value text changed");
    }
  }

  // The changed node holds what was asked for.
  if (req.type == EditRequest::Type::Value) {
    const SolValue& n = next.nodes()[image[req.node]];
    if (n.kind != req.kind) return problem("the node did not take the kind");
    if (!in_place && n.has_children && n.children_count != 0) return problem("a converted container kept children");
    Result<NewPayload> parsed =
        parse_value_text(req.kind, req.text, in_place ? x->scalar_encoding : ScalarEncoding::Amf3Integer);
    if (!parsed) return problem("changed with text that does not parse");
    if (n.has_scalar() && !holds_value(next, n, *parsed)) return problem("the node does not hold the new value");
  } else if (req.type == EditRequest::Type::Add) {
    // Down through the containers created for the further segments.
    NodeIndex leaf = *added;
    for (std::size_t level = 1; level < new_depth; ++level) {
      if (!next.nodes()[leaf].has_children || next.nodes()[leaf].children_count != 1) {
        return problem("a created container does not hold exactly the next segment");
      }
      leaf = next.children(leaf)[0];
    }
    if (next.nodes()[leaf].kind != req.kind) return problem("the new field has another kind");
    Result<NewPayload> parsed = parse_value_text(req.kind, req.text, ScalarEncoding::Amf3Integer);
    if (!parsed) return problem("added with text that does not parse");
    if (next.nodes()[leaf].has_scalar() && !holds_value(next, next.nodes()[leaf], *parsed)) {
      return problem("the new field does not hold the value");
    }
  }
  out.next = std::move(*whole);
  return out;
}

// Runs up to `steps` random edits on a save, each checked.  Returns the first
// problem, or an empty string.
inline std::string run_edits(SolDocument doc, Choices& c, int steps) {
  for (int i = 0; i < steps && !c.exhausted(); ++i) {
    const EditRequest req = random_request(doc, c);
    StepResult r = run_and_check(doc, req);
    if (!r.problem.empty()) return "step " + std::to_string(i) + ": " + r.problem;
    if (r.next) doc = std::move(*r.next);
  }
  return {};
}

// Generates a save from the choices and runs random edits on it.
inline std::string run_session(std::span<const std::uint8_t> data, int steps) {
  Choices c(data);
  SaveGenerator generator(c);
  Result<SolDocument> decoded = decode_sol(generator.generate());
  if (!decoded) return "generated save does not decode: " + decoded.error().message;
  return run_edits(std::move(*decoded), c, steps);
}

}  // namespace tb::test::edit
