/*
 * Packs unpacked nodes into a NodeTable and supplies the fixed names of value kinds, literals and
 * indices. push_back is the inverse of NodeTable::operator[]: it writes each span as a short code
 * where the usual relation holds and otherwise puts it in an extra entry, so the two must change
 * together. assign and resize build on push_back, while children lists are added separately and
 * linked through children_begin. The text of an index comes from a table shared by all documents
 * and filled chunk by chunk on demand.
 */
#include "sol/document.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <memory>
#include <type_traits>

namespace tb::sol {

using detail::NodeExtra;
using detail::PackedNode;
using detail::TextRef;
using detail::TextSource;

// ------------------------------------------------------------ packing by hand

namespace {
// Returns an offset and not a view, because a later append may reallocate the string and move the
// text.
TextRef store_text(std::string& store, std::string_view text) {
  const TextRef ref{static_cast<std::uint32_t>(store.size()), static_cast<std::uint32_t>(text.size())};
  store.append(text);
  return ref;
}
}  // namespace

// Appends one node at index size(). Name, text and note are copied into the store, so the caller's
// buffers need not outlive the call. Parent and children_begin are taken as given, without
// checking that they refer to existing entries.
void NodeTable::push_back(const SolValue& v) {
  const auto index = static_cast<NodeRef>(packed_.size());
  std::string& store = store_;
  PackedNode p;
  p.parent = v.parent;
  p.set_name(TextSource::Store, store_text(store, v.name));
  p.set_flag(PackedNode::kNameIsPlain, v.name_is_plain);
  p.set_kind(v.kind);
  p.set_role(v.role);
  p.set_amf(v.amf);
  // None is 255 and does not fit the four-bit field, so it is stored as 15. The real encodings, 0
  // to 10, keep their numbers.
  p.set_field(PackedNode::kEncodingShift, 15,
              v.scalar_encoding == ScalarEncoding::None ? 15 : static_cast<std::uint32_t>(v.scalar_encoding));
  p.set_flag(PackedNode::kAvmPlus, v.avm_plus);
  p.set_flag(PackedNode::kPackedItem, v.packed_item);
  p.set_flag(PackedNode::kHasChildren, v.has_children);
  p.set_flag(PackedNode::kHasCountField, v.has_count_field);
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Amf0Reference>) {
          p.set_tag(PayloadTag::Amf0Reference);
          p.payload = x.index;
        } else if constexpr (std::is_same_v<T, Amf3Reference>) {
          p.set_halves(PayloadTag::Amf3Reference, x.target, x.index);
        } else if constexpr (std::is_same_v<T, NoPayload>) {
          p.set_tag(PayloadTag::None);
        } else if constexpr (std::is_same_v<T, double>) {
          p.set_double(x);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          p.set_integer(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          p.set_boolean(x);
        } else if constexpr (std::is_same_v<T, std::string_view>) {
          p.set_text(TextSource::Store, store_text(store, x));
        } else {
          // This last branch takes ByteRange. A new payload alternative needs its own branch
          // above, a tag in the same position and a case in payload().
          p.set_halves(PayloadTag::ByteRange, x.start, x.end);
        }
      },
      v.payload);
  p.children_begin = v.children_begin;
  p.set_children_count(v.children_count);
  p.value_start = v.value_start;
  p.value_end = v.value_end;

  // A node built by hand has no bytes to read its count field from.
  NodeExtra x;
  x.node = index;
  // The flag alone forces an extra entry, since operator[] would otherwise read the count through
  // bytes_. A nonzero count field without the flag is kept as well, so that it survives unpacking.
  bool extra = v.has_count_field || v.count_field.start != 0 || v.count_field.end != 0 || v.count_field.count != 0;
  x.count_field = v.count_field;
  // Spans: the usual relations, or the extra table.
  const Pos32 usual_field_end = v.role == FieldRole::TopLevel ? v.value_end + 1 : v.value_end;
  // The subtraction is done in 64 bits and wraps to a huge number when the scalar starts before
  // the value, which fails the range test. One code serves both scalar_start and field_end, so if
  // either is unusual both go to the extra entry.
  const std::uint64_t lead = std::uint64_t{v.scalar_start} - v.value_start;
  const bool usual_scalar = v.has_scalar() ? v.scalar_start >= v.value_start && lead < PackedNode::kSpanInExtra
                                           : v.scalar_start == 0;
  if (usual_scalar && v.field_end == usual_field_end) {
    p.set_field(PackedNode::kSpanShift, 7, v.has_scalar() ? static_cast<std::uint32_t>(lead) : 0);
  } else {
    p.set_field(PackedNode::kSpanShift, 7, PackedNode::kSpanInExtra);
    x.scalar_start = v.scalar_start;
    x.field_end = v.field_end;
    extra = true;
  }
  // The field's start and the scalar's end: one of the usual relations, or
  // the extra table.
  const std::uint32_t field_lead = v.value_start - v.field_start;
  if (field_lead < PackedNode::kLeadInExtra && !p.name_before_value()) {
    p.set_word(PackedNode::kLeadShift, 7, field_lead);
  } else {
    p.set_word(PackedNode::kLeadShift, 7, PackedNode::kLeadInExtra);
    x.field_start = v.field_start;
    extra = true;
  }
  bool scalar_end_known = false;
  // Each code is set and then read back through scalar_end(), so the writer cannot disagree with
  // the reader. Value positions, encoding and span code must be set before this. The packed-width
  // code is skipped when the span code only points to the extra entry.
  for (const std::uint32_t code : {PackedNode::kAtValueEnd, PackedNode::kBeforeTimeZone, PackedNode::kPackedWidth}) {
    if (code == PackedNode::kPackedWidth && p.field(PackedNode::kSpanShift, 7) == PackedNode::kSpanInExtra) break;
    p.set_word(PackedNode::kScalarEndShift, 3, code);
    if (p.scalar_end() == v.scalar_end) {
      scalar_end_known = true;
      break;
    }
  }
  if (!scalar_end_known) {
    p.set_word(PackedNode::kScalarEndShift, 3, PackedNode::kScalarEndInExtra);
    x.scalar_end = v.scalar_end;
    extra = true;
  }
  // Distances from the value's end pick the code: with value_end 80, a members_end of 77 takes the
  // AMF0 code and 79 the AMF3 code with length 1. A distance of 3 takes the AMF0 code even in an
  // AMF3 node, which unpacks to the same position.
  if (v.members_end == kNoPos) {
    p.set_members_end(PackedNode::kNoMembersEnd);
  } else if (v.members_end == v.value_end - 3) {
    p.set_members_end(PackedNode::kAmf0EndsValue);
  } else if (v.value_end - v.members_end >= 1 && v.value_end - v.members_end <= 4) {
    p.set_amf3_members_end(PackedNode::kAmf3EndsValue, v.value_end - v.members_end);
  } else {
    p.set_members_end(PackedNode::kMembersEndInExtra);
    x.members_end = v.members_end;
    extra = true;
  }
  if (!v.note.empty()) {
    // A note can use the payload word only when the payload is None; otherwise it would overwrite
    // the value and has to go to the extra entry.
    if (p.tag() == PayloadTag::None) {
      p.set_note(TextSource::Store, store_text(store, v.note));
    } else {
      p.set_field(PackedNode::kNoteShift, 3, PackedNode::kNoteInExtra);
      x.note_source = TextSource::Store;
      x.note = store_text(store, v.note);
      extra = true;
    }
  }
  // The flag and the entry in extras_ must go together, because extra() trusts the flag. Appending
  // here keeps extras_ sorted, as each new node has the highest index so far.
  p.set_flag(PackedNode::kHasExtra, extra);
  packed_.push_back(p);
  if (extra) extras_.push_back(x);
}

// Shrinking must drop the extra entries too, or a node later pushed at the same index would find
// the old one. Children lists and stored texts stay. A default node added by growing has field_end
// 0 where a top-level value at 0 would usually give 1, so it gets an extra entry.
void NodeTable::resize(std::size_t n) {
  if (n <= packed_.size()) {
    packed_.resize(n);
    std::erase_if(extras_, [n](const NodeExtra& x) { return x.node >= n; });
    return;
  }
  packed_.reserve(n);
  while (packed_.size() < n) push_back(SolValue{});
}

// Only appends the list. It belongs to a node once the returned position is put in that node's
// children_begin, along with the count.
std::uint32_t NodeTable::add_children(std::span<const NodeRef> children) {
  const auto begin = static_cast<std::uint32_t>(child_list_.size());
  for (const NodeRef c : children) child_list_.push_back(c);
  return begin;
}

// The child list and the store are kept, so positions returned earlier by add_children stay valid
// for the new nodes. The nodes' texts must not point into this table's own store, which may move
// as push_back appends to it.
void NodeTable::assign(const std::vector<SolValue>& nodes) {
  packed_.clear();
  extras_.clear();
  packed_.reserve(nodes.size());
  for (const SolValue& v : nodes) push_back(v);
}

namespace {
// Indexed by the number of the ValueKind, so both tables must follow the order of the enum.
constexpr std::array<std::string_view, kValueKindCount> kDisplayNames = {
    "数字", "整数", "布尔值", "字符串", "日期", "XML", "字节数组", "null",
    "undefined", "对象", "数组", "向量", "字典", "键值对", "引用", "保留类型"};
constexpr std::array<std::string_view, kValueKindCount> kKindNames = {
    "Number", "Integer", "Boolean", "String", "Date", "Xml", "ByteArray", "Null",
    "Undefined", "Object", "Array", "Vector", "Dictionary", "KeyValuePair", "Reference",
    "Reserved"};

// The names of dense elements, vector items and dictionary entries are their
// decimal indices.  They live in 8-byte slots of chunks of 1,024 names that are
// made on first use and never freed, so a save with short arrays touches one
// small chunk instead of a table of all 200,000 names; a chunk is published
// with a compare-and-swap, so any thread may ask.
constexpr std::uint64_t kNamesPerChunk = detail::kNamesPerChunk;
constexpr std::uint64_t kNameSlot = detail::kNameSlot;
}  // namespace

namespace detail {
// Starts out as null pointers, and null means that the chunk has not been made yet.
std::array<std::atomic<const char*>, kNameChunks> name_chunks{};

// Fills a whole chunk before anyone can see it: slot 5 of chunk 2 holds 2 * 1,024 + 5, "2053".
// Indices have at most six digits, so they fit the slot and the rest is zeroed. The chunk number
// must be below kNameChunks.
const char* make_name_chunk(std::uint64_t chunk) {
  std::atomic<const char*>& slot = name_chunks[chunk];
  auto* made = new char[kNamesPerChunk * kNameSlot];
  for (std::uint64_t k = 0; k < kNamesPerChunk; ++k) {
    char* at = made + k * kNameSlot;
    auto [end, ec] = std::to_chars(at, at + kNameSlot, chunk * kNamesPerChunk + k);
    std::fill(end, at + kNameSlot, '\0');
  }
  const char* expected = nullptr;
  // If another thread was first, the exchange fails and loads that thread's pointer into expected.
  // This copy is then freed and the published one returned, so callers agree on one address per
  // chunk. The memory order makes the digits visible along with the pointer.
  if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return made;
  delete[] made;
  return expected;
}
}  // namespace detail

// A number outside the enum gives an empty name instead of reading past the table.
std::string_view display_name(ValueKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kDisplayNames.size() ? kDisplayNames[i] : std::string_view{};
}

std::string_view kind_name(ValueKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view{};
}

namespace detail {
// Nodes store the position in this list, so the order is fixed: 0 is "key", 1 "value" and 2
// "source". Other numbers give an empty text.
std::string_view literal_text(std::uint32_t literal) {
  static constexpr std::array<std::string_view, 3> kLiterals = {"key", "value", "source"};
  return literal < kLiterals.size() ? kLiterals[literal] : std::string_view{};
}
}  // namespace detail

// The range is checked before the cast to 32 bits, and a larger index gives an empty name. The
// loop counts digits: 4096 goes through 409 and 40 to 4, which makes the length 4, while 0 keeps
// length 1.
std::string_view index_name(std::uint64_t i) {
  if (i >= kMaxContainerCount) return {};
  std::uint32_t length = 1;
  for (std::uint64_t rest = i; rest >= 10; rest /= 10) ++length;
  return detail::index_name(static_cast<std::uint32_t>(i), length);
}

}  // namespace tb::sol
