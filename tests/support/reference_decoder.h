// A second decoder, for differential checks of decode_sol and its packed
// document.  It is written straight from the format in the plainest recursive
// form and keeps every node and log entry in full (SolValue, ReferenceEvent)
// with each span exactly where it was read: nothing is derived, packed or
// shared.  It also records where every U29 lies, so that a save can be
// rewritten with its U29s in longer forms than needed (widen_u29s), which
// readers accept and which the packed layout must keep exactly.
//
// differences_from_reference(bytes) holds decode_sol to the same outcome:
// the same error message (with its position), or the same nodes field by
// field, the same children, variables, reference log and header facts.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sol/decode.h"
#include "sol/document.h"
#include "sol/field_path.h"
#include "support/sol_bytes.h"
#include "text/utf8.h"

namespace tb::test {

// Where one U29 was read, and its value.
struct U29Site {
  // The bytes [start, end) of the encoded number. Their count can be more than the value needs,
  // since longer forms are accepted.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t value = 0;
};

struct ReferenceDocument {
  std::string_view root_name;
  std::vector<sol::SolValue> nodes;  // children_begin is left 0: `children` holds the lists
  std::vector<std::vector<sol::NodeRef>> children;
  std::vector<sol::NodeRef> variables;
  std::vector<sol::ReferenceEvent> log;
  // Where the top-level fields stop: the end of the bytes, or the first byte of an AMF0 trailing
  // block.
  std::uint64_t body_end = 0;
  bool header_length_mismatch = false;
  sol::AmfVersion amf = sol::AmfVersion::Amf0;
  std::vector<U29Site> u29s;  // in stream order
  // A deque leaves its elements in place when it grows or is moved, so views of these texts held
  // by nodes stay good.
  std::deque<std::string> notes;  // texts that are not in the save (vector notes)
};

// One cursor, pos_, moves forward through the bytes, and each read either advances it or returns
// an error that is passed straight up. The string, object and trait tables last for the whole save
// and are not reset between fields. decode() moves the result out, so a decoder serves for one
// call.
class ReferenceDecoder {
 public:
  explicit ReferenceDecoder(std::span<const std::uint8_t> bytes) : data_(bytes) {}

  // The decoded save, or decode_sol's error for it.  Texts point into the
  // bytes given to the constructor.
  sol::Result<ReferenceDocument> decode() {
    using namespace sol;
    if (data_.size() > kMaxSaveSize) return fail("存档超过 32 MB 上限");
    // The constants are given with their lengths because they hold zero bytes. Built from the
    // literal alone, this view would end at its first byte and match anything.
    if (auto r = expect(std::string_view("\x00\xBF", 2), "这不是 Flash SOL 存档"); !r) return unexpected(r);
    auto header_length = uint32();
    if (!header_length) return unexpected(header_length);
    if (auto r = expect(std::string_view("TCSO\x00\x04\x00\x00\x00\x00", 10), "找不到 SOL 的 TCSO 文件签名"); !r) {
      return unexpected(r);
    }
    auto root = short_string();
    if (!root) return unexpected(root);
    if (auto r = expect(std::string_view("\x00\x00\x00", 3), "SOL 编码标记不正确"); !r) return unexpected(r);
    auto version = byte();
    if (!version) return unexpected(version);
    // Past this test the version is 0 or 3, so the code below can treat "not Amf0" as AMF3.
    if (*version != 0 && *version != 3) return fail("不支持 AMF" + std::to_string(*version) + " 编码");
    doc_.amf = static_cast<AmfVersion>(*version);
    while (pos_ < data_.size()) {
      const std::uint64_t field_start = pos_;
      // Looked for before the name is read: the block's first two bytes, 00 FF, would otherwise be
      // taken as the length of a 255-byte name. Leaving here keeps pos_, and so body_end, in front
      // of the block.
      if (doc_.amf == AmfVersion::Amf0 && at_trailing_block()) break;
      Result<std::string_view> name = doc_.amf == AmfVersion::Amf0
                                          ? short_string()
                                          : amf3_string(ReferenceEventKind::StringOccurrence, kNoNode);
      if (!name) return unexpected(name);
      auto index = value(*name, kNoNode, doc_.amf, 0, field_start, FieldRole::TopLevel);
      if (!index) return unexpected(index);
      // The separator follows the value and is not part of it, but value() has already counted it
      // in the field_end of a top-level field.
      if (auto r = expect(std::string_view("\x00", 1), "SOL 字段之间缺少分隔字节"); !r) return unexpected(r);
      doc_.variables.push_back(*index);
    }
    doc_.root_name = *root;
    doc_.body_end = pos_;
    // The length field counts what follows the first six bytes (two of signature, four of length),
    // so a save of 100 bytes should say 94. A wrong length is recorded and does not fail the
    // decoding.
    doc_.header_length_mismatch = data_.size() - 6 != *header_length;
    return std::move(doc_);
  }

 private:
  using SolValue = sol::SolValue;
  using NodeRef = sol::NodeRef;
  using Pos32 = sol::Pos32;
  template <class T>
  using Result = sol::Result<T>;

  // A class definition as an object header gives it. Later objects name it by its slot in traits_,
  // so what their reading needs is kept here.
  struct Trait {
    std::string_view class_name;
    std::vector<std::string_view> sealed;
    // The whole U29 of the defining object. Bit 4 (own serialization) and bit 8 (dynamic members)
    // are tested from here, because a header that refers to a trait does not repeat them.
    std::uint32_t flags = 0;
  };

  template <class T>
  static std::unexpected<sol::SolError> unexpected(const Result<T>& r) {
    // The error goes up unchanged, so its position stays that of the read that failed and not of
    // the container around it.
    return std::unexpected(r.error());
  }
  // The position is wherever pos_ stands at the call. Since positions are compared with
  // decode_sol's, moving a check before or after a read changes the outcome.
  std::unexpected<sol::SolError> error(std::string_view message) const {
    return std::unexpected(sol::SolError::at(message, pos_));
  }
  std::uint64_t remaining() const { return data_.size() - pos_; }

  // Claims n bytes and returns the offset of the first. On failure pos_ has not moved, so a
  // truncated save is reported at the start of the read that did not fit. Lengths come from fields
  // of at most 32 bits, so the 64-bit sum cannot wrap.
  Result<std::uint64_t> bytes(std::uint64_t n) {
    if (pos_ + n > data_.size()) return error("存档数据不完整");
    const std::uint64_t at = pos_;
    pos_ += n;
    return at;
  }
  Result<std::uint8_t> byte() {
    auto at = bytes(1);
    if (!at) return unexpected(at);
    return data_[*at];
  }
  Result<std::uint64_t> big_endian(int n) {
    auto at = bytes(static_cast<std::uint64_t>(n));
    if (!at) return unexpected(at);
    std::uint64_t v = 0;
    // The first byte is the highest: 01 02 gives (1 << 8) | 2 = 258. Eight bytes, the longest
    // read, just fill v.
    for (int i = 0; i < n; ++i) v = (v << 8) | data_[*at + static_cast<std::uint64_t>(i)];
    return v;
  }
  Result<std::uint32_t> uint16() {
    auto v = big_endian(2);
    if (!v) return unexpected(v);
    return static_cast<std::uint32_t>(*v);
  }
  Result<std::uint32_t> uint32() {
    auto v = big_endian(4);
    if (!v) return unexpected(v);
    return static_cast<std::uint32_t>(*v);
  }
  Result<double> float64() {
    auto v = big_endian(8);
    if (!v) return unexpected(v);
    // The bits are taken over as they are, so NaN payloads and the sign of zero survive for the
    // comparison.
    return std::bit_cast<double>(*v);
  }
  // Up to three bytes give seven bits each, the high bit meaning that another follows, and a
  // fourth gives eight: 21 + 8 = 29 bits. 81 00 reads as (1 << 7) | 0 = 128. 80 01 reads as 1, the
  // same as 01, and is accepted.
  Result<std::uint32_t> u29() {
    const std::uint64_t start = pos_;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      auto b = byte();
      if (!b) return unexpected(b);
      // The fourth byte has no continuation bit: its top bit is data, so it shifts by eight and
      // ends the number whatever it holds.
      if (i == 3) {
        v = (v << 8) | *b;
        break;
      }
      v = (v << 7) | (*b & 0x7F);
      if ((*b & 0x80) == 0) break;
    }
    // Recorded once the number is complete and in the order of reading, which gives widen_u29s the
    // ascending sites it relies on.
    doc_.u29s.push_back(U29Site{start, pos_, v});
    return v;
  }
  Result<std::string_view> utf8(std::uint64_t n) {
    auto at = bytes(n);
    if (!at) return unexpected(at);
    // bytes() has already moved pos_, so bad UTF-8 is reported at the end of the text and not at
    // the bad byte.
    if (!text::is_valid_utf8(data_.data() + *at, n)) return error("存档包含无效的 UTF-8 字符");
    return std::string_view(reinterpret_cast<const char*>(data_.data() + *at), n);
  }
  Result<std::string_view> short_string() {
    auto n = uint16();
    if (!n) return unexpected(n);
    return utf8(*n);
  }
  // The whole constant is consumed before it is compared. A mismatch is thus reported just behind
  // the constant, whichever byte differs: at 2 for the signature at the start of the save.
  Result<void> expect(std::string_view constant, std::string_view message) {
    auto at = bytes(constant.size());
    if (!at) return unexpected(at);
    for (std::size_t i = 0; i < constant.size(); ++i) {
      if (data_[*at + i] != static_cast<std::uint8_t>(constant[i])) return error(message);
    }
    return {};
  }
  // Only looks ahead, without moving pos_. A field with a 255-byte name also begins 00 FF, so both
  // lengths must fit exactly: the outer one must reach the end of the bytes, and the inner one
  // must be two less. With 20 bytes left they have to be 14 and 12.
  bool at_trailing_block() const {
    const std::uint64_t rest = remaining();
    if (rest < 8) return false;
    const std::uint8_t* p = data_.data() + pos_;
    if (p[0] != 0x00 || p[1] != 0xFF) return false;
    const std::uint64_t length = (std::uint64_t{p[2]} << 24) | (std::uint64_t{p[3]} << 16) | (std::uint64_t{p[4]} << 8) | p[5];
    const std::uint64_t inner = (std::uint64_t{p[6]} << 8) | p[7];
    return length == rest - 6 && length >= 2 && inner == length - 2;
  }

  static std::string hex(unsigned v) {
    char digits[16];
    // No leading zero is written, so marker 0x0E gives "E". The digits are part of an error
    // message that is compared with decode_sol's.
    std::snprintf(digits, sizeof digits, "%X", v);
    return digits;
  }

  // The reference is into a vector that push() can reallocate. Do not hold one across a call that
  // may add nodes; the code asks again by index instead.
  SolValue& node(NodeRef i) { return doc_.nodes[i]; }
  static void set_scalar(SolValue& n, sol::ScalarEncoding e, std::uint64_t start, std::uint64_t end) {
    n.scalar_encoding = e;
    // The narrowing to Pos32 loses nothing, as decode() has refused bytes beyond the save size
    // limit.
    n.scalar_start = static_cast<Pos32>(start);
    n.scalar_end = static_cast<Pos32>(end);
  }

  // Adds a node before its contents are read, so a parent has a lower index than its children and
  // nodes stand in stream order. doc_.children grows in step with doc_.nodes, one list per node.
  // The depth is tested before the node count, which settles the message when both limits are
  // passed.
  Result<NodeRef> push(std::uint64_t depth, SolValue v) {
    if (depth > sol::kMaxDepth) return error("存档嵌套超过 64 层");
    if (doc_.nodes.size() >= sol::kMaxNodes) return error("存档字段超过 200,000 个");
    const auto index = static_cast<NodeRef>(doc_.nodes.size());
    if (v.parent != sol::kNoNode) doc_.children[v.parent].push_back(index);
    doc_.nodes.push_back(v);
    doc_.children.emplace_back();
    return index;
  }

  // One field's value; `name` is the field's name, `field_start` where the
  // field begins (its name, or the value itself).
  Result<NodeRef> value(std::string_view name, NodeRef parent, sol::AmfVersion mode, std::uint64_t depth,
                        std::uint64_t field_start, sol::FieldRole role) {
    SolValue v;
    v.parent = parent;
    v.name = name;
    v.name_is_plain = sol::is_plain_path_name(name);
    v.role = role;
    v.amf = mode;
    // The value starts at its marker byte, which has not been read yet. For an unnamed field this
    // equals field_start.
    v.value_start = static_cast<Pos32>(pos_);
    v.field_start = static_cast<Pos32>(field_start);
    auto index = push(depth, v);
    if (!index) return index;
    // The node is already in place, and its kind, payload and scalar span are filled in through
    // its index. What the value contains lies one level deeper.
    auto r = mode == sol::AmfVersion::Amf3 ? amf3_value(*index, depth + 1) : amf0_value(*index, depth + 1);
    if (!r) return unexpected(r);
    // Fetched only now, since reading the children may have moved the nodes.
    SolValue& done = node(*index);
    done.value_end = static_cast<Pos32>(pos_);
    // A top-level field takes in the separator byte behind it, which decode() reads next. If that
    // byte is missing, decoding fails, so the extra one never shows in a returned document.
    done.field_end = static_cast<Pos32>(role == sol::FieldRole::TopLevel ? pos_ + 1 : pos_);
    done.children_count = static_cast<std::uint32_t>(doc_.children[*index].size());
    return index;
  }

  Result<void> amf0_value(NodeRef index, std::uint64_t child_depth) {
    using sol::ValueKind;
    using sol::ScalarEncoding;
    // The marker selects the form. Markers without a case of their own, such as 0x04, end in the
    // error below, which is placed just after the marker.
    auto marker = byte();
    if (!marker) return unexpected(marker);
    const std::uint64_t start = pos_;
    switch (*marker) {
      case 0x00: {
        auto v = float64();
        if (!v) return unexpected(v);
        node(index).kind = ValueKind::Number;
        node(index).payload = *v;
        set_scalar(node(index), ScalarEncoding::Double8, start, pos_);
        return {};
      }
      case 0x01: {
        auto b = byte();
        if (!b) return unexpected(b);
        node(index).kind = ValueKind::Boolean;
        node(index).payload = *b != 0;
        set_scalar(node(index), ScalarEncoding::Amf0Boolean, start, pos_);
        return {};
      }
      case 0x02:
      // The two markers differ in the width of the length, two bytes or four. The scalar span
      // therefore begins at value_start and covers marker, length and text, while a number's
      // begins after the marker.
      case 0x0C: {
        auto length = *marker == 0x02 ? uint16() : uint32();
        if (!length) return unexpected(length);
        auto text = utf8(*length);
        if (!text) return unexpected(text);
        node(index).kind = ValueKind::String;
        node(index).payload = *text;
        set_scalar(node(index), ScalarEncoding::Amf0String, node(index).value_start, pos_);
        return {};
      }
      case 0x03:
      case 0x10: {
        node(index).kind = ValueKind::Object;
        node(index).has_children = true;
        if (*marker == 0x10) {
          auto class_name = short_string();
          if (!class_name) return unexpected(class_name);
          node(index).note = *class_name;
        }
        return members(index, sol::AmfVersion::Amf0, child_depth);
      }
      case 0x05:
        node(index).kind = ValueKind::Null;
        return {};
      case 0x06:
        node(index).kind = ValueKind::Undefined;
        return {};
      case 0x07: {
        auto number = uint16();
        if (!number) return unexpected(number);
        node(index).kind = ValueKind::Reference;
        // The number is kept as read. No table of AMF0 objects is built here, so it is not
        // resolved to a node.
        node(index).payload = sol::Amf0Reference{*number};
        return {};
      }
      case 0x08: {
        node(index).kind = ValueKind::Array;
        node(index).has_children = true;
        // This count is only a hint in the format. It is read to get past it and no count field is
        // recorded; the end marker decides where the members stop.
        auto advisory = uint32();
        if (!advisory) return unexpected(advisory);
        return members(index, sol::AmfVersion::Amf0, child_depth);
      }
      case 0x0A: {
        auto count = uint32();
        if (!count) return unexpected(count);
        // This reference is used up before dense() adds nodes and may move them. The count field
        // spans the four count bytes behind the marker.
        SolValue& n = node(index);
        n.kind = ValueKind::Array;
        n.has_children = true;
        n.has_count_field = true;
        n.count_field = sol::CountField{static_cast<Pos32>(start), static_cast<Pos32>(pos_), *count};
        return dense(index, sol::AmfVersion::Amf0, child_depth, *count);
      }
      case 0x0B: {
        auto ms = float64();
        if (!ms) return unexpected(ms);
        node(index).kind = ValueKind::Date;
        node(index).payload = *ms;
        set_scalar(node(index), ScalarEncoding::Double8, start, pos_);
        // The time zone is read and dropped. It lies inside the value span but outside the scalar
        // span, which holds just the eight bytes of the double.
        auto zone = uint16();
        if (!zone) return unexpected(zone);
        return {};
      }
      case 0x0D:
        node(index).kind = ValueKind::Reserved;
        return {};
      case 0x0F: {
        auto length = uint32();
        if (!length) return unexpected(length);
        auto text = utf8(*length);
        if (!text) return unexpected(text);
        node(index).kind = ValueKind::Xml;
        node(index).payload = *text;
        set_scalar(node(index), ScalarEncoding::Amf0Xml, start, pos_);
        return {};
      }
      case 0x11:
        // The rest of the value is in AMF3 while the node keeps amf as Amf0, with this flag
        // telling them apart. value_start stays on the 0x11 byte. The AMF3 tables carry over from
        // one such value to the next.
        node(index).avm_plus = true;
        return amf3_value(index, child_depth);
      default:
        return error("无法识别的 AMF0 类型 0x" + hex(*marker));
    }
  }

  // Reads name and value pairs until the terminator and sets members_end to the terminator's first
  // byte, right behind the last member. For AMF0 the terminator is 00 00 09, for AMF3 an empty
  // name.
  Result<void> members(NodeRef container, sol::AmfVersion mode, std::uint64_t depth) {
    for (;;) {
      const std::uint64_t member_start = pos_;
      std::string_view name;
      if (mode == sol::AmfVersion::Amf0) {
        auto length = uint16();
        if (!length) return unexpected(length);
        // A zero length alone does not end the object: without the 0x09 behind it, it is a member
        // whose name is empty.
        if (*length == 0 && pos_ < data_.size() && data_[pos_] == 0x09) {
          ++pos_;
          node(container).members_end = static_cast<Pos32>(member_start);
          return {};
        }
        auto n = utf8(*length);
        if (!n) return unexpected(n);
        name = *n;
      } else {
        auto n = amf3_string(sol::ReferenceEventKind::StringOccurrence, sol::kNoNode);
        if (!n) return unexpected(n);
        // An empty name can only be written inline, because the empty string takes no slot to
        // refer to. The event amf3_string logged for it stays in the log.
        if (n->empty()) {
          node(container).members_end = static_cast<Pos32>(member_start);
          return {};
        }
        name = *n;
      }
      auto child = value(name, container, mode, depth, member_start, sol::FieldRole::NamedMember);
      if (!child) return unexpected(child);
    }
  }

  Result<void> dense(NodeRef container, sol::AmfVersion mode, std::uint64_t depth, std::uint64_t count) {
    // An element takes at least one byte, so a count above the bytes left cannot be met. It is
    // refused here, before nodes are added for it.
    if (count > sol::kMaxContainerCount || count > remaining()) return error("容器字段数超过上限或文件范围");
    for (std::uint64_t i = 0; i < count; ++i) {
      auto child = value(sol::index_name(i), container, mode, depth, pos_, sol::FieldRole::DenseElement);
      if (!child) return unexpected(child);
    }
    return {};
  }

  void log(sol::ReferenceEventKind kind, std::uint64_t start, std::uint64_t end, NodeRef node,
           std::uint32_t trait_index, std::string_view text) {
    sol::ReferenceEvent e;
    e.kind = kind;
    e.span_start = static_cast<Pos32>(start);
    e.span_end = static_cast<Pos32>(end);
    e.node = node;
    e.trait_index = trait_index;
    e.text = text;
    doc_.log.push_back(e);
  }

  // The low bit of the header tells the two forms apart. Header 7 is inline with 7 >> 1 = 3 bytes
  // of text behind it; header 2 refers to slot 1. The owner is the node for a string value, and
  // kNoNode for names, which are read before their node exists.
  Result<std::string_view> amf3_string(sol::ReferenceEventKind kind, NodeRef owner) {
    const std::uint64_t start = pos_;
    auto header = u29();
    if (!header) return unexpected(header);
    std::string_view text;
    if ((*header & 1) != 0) {
      auto t = utf8(*header >> 1);
      if (!t) return unexpected(t);
      text = *t;
      if (!text.empty()) strings_.push_back(text);  // the empty string takes no slot
    } else {
      if ((*header >> 1) >= strings_.size()) return error("无效的 AMF3 字符串引用");
      text = strings_[*header >> 1];
    }
    // Logged after the read, so the span covers header and text, or the header alone for a
    // reference. The text is the resolved one in both cases.
    log(kind, start, pos_, owner, 0, text);
    return text;
  }

  Result<void> amf3_value(NodeRef index, std::uint64_t depth) {
    using sol::ValueKind;
    using sol::ScalarEncoding;
    using sol::ReferenceEventKind;
    auto marker = byte();
    if (!marker) return unexpected(marker);
    // Markers up to 0x06 return from the first switch and take no object slot. Those from 0x07 on
    // share the header and the object table handled after it.
    const std::uint64_t marker_end = pos_;
    switch (*marker) {
      case 0x00:
        node(index).kind = ValueKind::Undefined;
        return {};
      case 0x01:
        node(index).kind = ValueKind::Null;
        return {};
      case 0x02:
      case 0x03:
        node(index).kind = ValueKind::Boolean;
        node(index).payload = *marker == 0x03;
        // The marker itself is the value, so the scalar span is that one byte.
        set_scalar(node(index), ScalarEncoding::Amf3Boolean, marker_end - 1, marker_end);
        return {};
      case 0x04: {
        auto v = u29();
        if (!v) return unexpected(v);
        // Sign extension from bit 28: when it is set, 2^29 is taken off. 0x1FFFFFFF becomes
        // 536870911 - 536870912 = -1, and 0x10000000 becomes -268435456.
        const std::int64_t signed_value = (*v & 0x10000000u) != 0 ? std::int64_t{*v} - 0x20000000 : std::int64_t{*v};
        node(index).kind = ValueKind::Integer;
        node(index).payload = signed_value;
        set_scalar(node(index), ScalarEncoding::Amf3Integer, marker_end, pos_);
        return {};
      }
      case 0x05: {
        auto v = float64();
        if (!v) return unexpected(v);
        node(index).kind = ValueKind::Number;
        node(index).payload = *v;
        set_scalar(node(index), ScalarEncoding::Double8, marker_end, pos_);
        return {};
      }
      case 0x06: {
        auto text = amf3_string(ReferenceEventKind::StringValue, index);
        if (!text) return unexpected(text);
        node(index).kind = ValueKind::String;
        node(index).payload = *text;
        set_scalar(node(index), ScalarEncoding::Amf3String, marker_end, pos_);
        return {};
      }
      default:
        break;
    }
    // Tested before the header is read, so an unknown marker is reported right behind itself and
    // not as a damaged number.
    if (*marker > 0x11) return error("无法识别的 AMF3 类型 0x" + hex(*marker));
    const std::uint64_t header_start = pos_;
    auto header = u29();
    if (!header) return unexpected(header);
    // An even header is a reference to an earlier object by slot. The payload keeps both the
    // target's node and the slot; the event's node is the target, not the node that refers to it.
    if ((*header & 1) == 0) {
      const std::uint32_t ref = *header >> 1;
      if (ref >= objects_.size()) return error("无效的 AMF3 对象引用");
      node(index).kind = ValueKind::Reference;
      node(index).payload = sol::Amf3Reference{objects_[ref], ref};
      log(ReferenceEventKind::ObjectReference, header_start, pos_, objects_[ref], 0, {});
      return {};
    }
    // The slot is taken before the contents are read. Nested objects so get later slots, and a
    // member may refer to the container it sits in. Moving this below the switch would shift the
    // numbering.
    objects_.push_back(index);
    // The end is logged as 0, since the object has not been read to its end yet.
    log(ReferenceEventKind::ObjectDefined, node(index).value_start, 0, index, 0, {});
    // What this means depends on the marker: a byte length for XML and byte arrays, a count for
    // arrays, vectors and dictionaries. Dates do not use it, and object() takes the whole header
    // instead.
    const std::uint32_t length = *header >> 1;
    switch (*marker) {
      case 0x07:
      case 0x0B: {
        auto text = utf8(length);
        if (!text) return unexpected(text);
        node(index).kind = ValueKind::Xml;
        node(index).payload = *text;
        set_scalar(node(index), ScalarEncoding::Amf3Xml, header_start, pos_);
        return {};
      }
      case 0x08: {
        const std::uint64_t start = pos_;
        auto ms = float64();
        if (!ms) return unexpected(ms);
        node(index).kind = ValueKind::Date;
        node(index).payload = *ms;
        set_scalar(node(index), ScalarEncoding::Double8, start, pos_);
        return {};
      }
      case 0x09: {
        SolValue& n = node(index);
        n.kind = ValueKind::Array;
        n.has_children = true;
        n.has_count_field = true;
        // The span covers the encoded header, but the number is the count after the shift: a
        // header byte of 07 is recorded as 3.
        n.count_field = sol::CountField{static_cast<Pos32>(header_start), static_cast<Pos32>(pos_), length};
        // The count stands first, yet the named members come before the dense elements, so the
        // child list has them in that order too. The count is tested only once the members are
        // read.
        if (auto r = members(index, sol::AmfVersion::Amf3, depth); !r) return r;
        return dense(index, sol::AmfVersion::Amf3, depth, length);
      }
      case 0x0A:
        return object(index, depth, *header, header_start);
      case 0x0C: {
        auto start = bytes(length);
        if (!start) return unexpected(start);
        node(index).kind = ValueKind::ByteArray;
        // The payload covers the content alone, while the scalar span below also takes in the
        // length header.
        node(index).payload = sol::ByteRange{static_cast<Pos32>(*start), static_cast<Pos32>(pos_)};
        set_scalar(node(index), ScalarEncoding::Amf3ByteArray, header_start, pos_);
        return {};
      }
      case 0x11:
        return dictionary(index, depth, length);
      default:
        // Only 0x0D to 0x10 get here: the cases above and the range test have dealt with the
        // others.
        return vector(index, depth, *marker, length);
    }
  }

  // Above the low bit, bit 2 means that the trait is given here, bit 4 that the class serializes
  // itself, bit 8 that dynamic members follow, and the rest counts the sealed names. 0x23 is an
  // inline trait with 0x23 >> 4 = 2 sealed names and no dynamic members; 0x05 refers to trait 5 >>
  // 2 = 1.
  Result<void> object(NodeRef index, std::uint64_t depth, std::uint32_t header, std::uint64_t header_start) {
    using sol::ReferenceEventKind;
    std::size_t trait = 0;
    if ((header & 2) != 0) {
      auto class_name = amf3_string(ReferenceEventKind::StringOccurrence, sol::kNoNode);
      if (!class_name) return unexpected(class_name);
      const std::uint32_t sealed = header >> 4;
      // A name takes at least one byte, which bounds the count by the bytes left.
      if (sealed > sol::kMaxContainerCount || sealed > remaining()) return error("容器字段数超过上限或文件范围");
      if ((header & 4) != 0) {
        // For such a class the sealed names are never turned into members, so the node limit does
        // not bound them. Their total over the whole save is limited instead.
        if (unread_sealed_ + sealed > sol::kMaxContainerCount) return error("容器字段数超过上限或文件范围");
        unread_sealed_ += sealed;
      }
      Trait t;
      t.class_name = *class_name;
      t.flags = header;
      for (std::uint32_t i = 0; i < sealed; ++i) {
        auto name = amf3_string(ReferenceEventKind::StringOccurrence, sol::kNoNode);
        if (!name) return unexpected(name);
        t.sealed.push_back(*name);
      }
      // Logged behind the string events of the class and member names, though its span starts
      // before them. The index is the slot the trait takes in the push below.
      log(ReferenceEventKind::TraitDefined, header_start, 0, sol::kNoNode, static_cast<std::uint32_t>(traits_.size()),
          {});
      trait = traits_.size();
      traits_.push_back(std::move(t));
    } else {
      const std::uint32_t ref = header >> 2;
      if (ref >= traits_.size()) return error("无效的 AMF3 类定义引用");
      trait = ref;
      log(ReferenceEventKind::TraitReference, header_start, pos_, sol::kNoNode, ref, {});
    }
    // A copy, because reading the members can define further traits and reallocate traits_ while
    // the loop below still walks the sealed names.
    const Trait t = traits_[trait];
    node(index).kind = sol::ValueKind::Object;
    node(index).note = t.class_name;
    node(index).has_children = true;
    if ((t.flags & 4) != 0) {
      // The layout of a self-serialized body is known only to its class. These three hold exactly
      // one AMF3 value, read as the child "source"; for another class the end of the body cannot
      // be found, so decoding stops.
      if (t.class_name != "flex.messaging.io.ArrayCollection" && t.class_name != "flex.messaging.io.ObjectProxy" &&
          t.class_name != "flex.messaging.io.ManagedObjectProxy") {
        return error("不支持由游戏自定义序列化的类 " + std::string(t.class_name));
      }
      auto source = value("source", index, sol::AmfVersion::Amf3, depth, pos_, sol::FieldRole::FixedMember);
      if (!source) return unexpected(source);
      return {};
    }
    // The values follow in the order of the trait's names, without names of their own, so each
    // field starts at its value.
    for (std::string_view name : t.sealed) {
      auto member = value(name, index, sol::AmfVersion::Amf3, depth, pos_, sol::FieldRole::FixedMember);
      if (!member) return unexpected(member);
    }
    if ((t.flags & 8) != 0) return members(index, sol::AmfVersion::Amf3, depth);
    return {};
  }

  Result<void> vector(NodeRef index, std::uint64_t depth, std::uint8_t marker, std::uint32_t count) {
    using sol::ValueKind;
    auto fixed = byte();
    if (!fixed) return unexpected(fixed);
    std::string type_name = marker == 0x0D ? "int" : marker == 0x0E ? "uint" : "Number";
    // Bytes per item. For object vectors 1 is the least an item can take, as each has a marker.
    const std::uint64_t item_size = marker == 0x0D || marker == 0x0E ? 4 : marker == 0x0F ? 8 : 1;
    if (marker == 0x10) {
      auto name = amf3_string(sol::ReferenceEventKind::StringOccurrence, sol::kNoNode);
      if (!name) return unexpected(name);
      type_name = name->empty() ? "*" : std::string(*name);
    }
    doc_.notes.push_back("Vector.<" + type_name + ">" + (*fixed != 0 ? " · 定长" : ""));
    node(index).kind = ValueKind::Vector;
    node(index).note = doc_.notes.back();
    node(index).has_children = true;
    // Dividing avoids a product. With 10 bytes left, 10 / 4 = 2 ints fit, so a count of 3 is
    // refused.
    if (count > sol::kMaxContainerCount || count > remaining() / item_size) {
      return error("容器字段数超过上限或文件范围");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      if (marker == 0x10) {
        auto item = value(sol::index_name(i), index, sol::AmfVersion::Amf3, depth, pos_, sol::FieldRole::VectorItem);
        if (!item) return unexpected(item);
        continue;
      }
      // A number in a typed vector has no marker, so value() cannot read it and the node is built
      // by hand. Its value and field spans stay empty at the item's start; the scalar span alone
      // covers its bytes.
      SolValue item;
      item.parent = index;
      item.name = sol::index_name(i);
      item.role = sol::FieldRole::VectorItem;
      item.amf = sol::AmfVersion::Amf3;
      item.packed_item = true;
      item.value_start = item.value_end = item.field_start = item.field_end = static_cast<Pos32>(pos_);
      auto item_index = push(depth, item);
      if (!item_index) return unexpected(item_index);
      const std::uint64_t start = pos_;
      if (marker == 0x0F) {
        auto v = float64();
        if (!v) return unexpected(v);
        node(*item_index).kind = ValueKind::Number;
        node(*item_index).payload = *v;
        set_scalar(node(*item_index), sol::ScalarEncoding::Double8, start, pos_);
      } else {
        auto v = uint32();
        if (!v) return unexpected(v);
        node(*item_index).kind = ValueKind::Integer;
        if (marker == 0x0D) {
          // Through int32 first, so that FF FF FF FF gives -1. The uint branch keeps the same
          // bytes as 4294967295.
          node(*item_index).payload = std::int64_t{static_cast<std::int32_t>(*v)};
          set_scalar(node(*item_index), sol::ScalarEncoding::Int32, start, pos_);
        } else {
          node(*item_index).payload = std::int64_t{*v};
          set_scalar(node(*item_index), sol::ScalarEncoding::UInt32, start, pos_);
        }
      }
    }
    return {};
  }

  Result<void> dictionary(NodeRef index, std::uint64_t depth, std::uint32_t count) {
    node(index).kind = sol::ValueKind::Dictionary;
    node(index).has_children = true;
    auto weak = byte();
    if (!weak) return unexpected(weak);
    if (*weak != 0) node(index).note = "弱键";
    // An entry holds a key and a value of at least one byte each, hence half of the bytes left.
    if (count > sol::kMaxContainerCount || count > remaining() / 2) return error("容器字段数超过上限或文件范围");
    for (std::uint32_t i = 0; i < count; ++i) {
      // The pair node groups key and value but stands for no bytes, so its spans are empty where
      // the key begins.
      SolValue entry;
      entry.parent = index;
      entry.name = sol::index_name(i);
      entry.kind = sol::ValueKind::KeyValuePair;
      entry.role = sol::FieldRole::FixedMember;
      entry.amf = sol::AmfVersion::Amf3;
      entry.has_children = true;
      entry.value_start = entry.value_end = entry.field_start = entry.field_end = static_cast<Pos32>(pos_);
      auto entry_index = push(depth, entry);
      if (!entry_index) return unexpected(entry_index);
      for (std::string_view part : {std::string_view("key"), std::string_view("value")}) {
        // The pair is a level of its own, so key and value count as one deeper than the entry.
        auto child = value(part, *entry_index, sol::AmfVersion::Amf3, depth + 1, pos_, sol::FieldRole::FixedMember);
        if (!child) return unexpected(child);
      }
      // The pair did not go through value(), which fills in this count for other containers.
      node(*entry_index).children_count = 2;
    }
    return {};
  }

  // Not owned. Names and texts in the result are views into these bytes, so they must outlive the
  // returned document.
  std::span<const std::uint8_t> data_;
  std::uint64_t pos_ = 0;
  ReferenceDocument doc_;
  // Inline strings that are not empty, by slot in order of reading. Names and string values share
  // this one table.
  std::vector<std::string_view> strings_;
  // The node of each AMF3 object by slot, including ones whose contents are still being read.
  std::vector<NodeRef> objects_;
  std::vector<Trait> traits_;
  std::uint64_t unread_sealed_ = 0;
};

// The save with each U29 rewritten in the length `length_of(site, shortest)`
// returns (at least the shortest form, at most four bytes), the header's
// length field corrected.  `sites` are the U29s of the save in stream order,
// as the reference decoder found them.
inline sol::Bytes widen_u29s(std::span<const std::uint8_t> bytes, const std::vector<U29Site>& sites,
                             const std::function<int(const U29Site&, int)>& length_of) {
  const auto chunk = [&bytes](std::uint64_t from, std::uint64_t to) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + from, to - from);
  };
  ByteWriter w;
  // Everything between two sites is copied as it is, from the end of the last one. The sites must
  // ascend without overlap, or the length in chunk() would wrap.
  std::uint64_t cursor = 0;
  for (const U29Site& s : sites) {
    w.raw(chunk(cursor, s.start));
    const std::uint32_t v = s.value;
    // Seven bits fit in one byte, 14 in two, 21 in three: 0x7F needs one and 0x80 needs two.
    const int shortest = v < 0x80 ? 1 : v < 0x4000 ? 2 : v < 0x200000 ? 3 : 4;
    // The clamp lets length_of return any number: too small gives the shortest form, too large
    // gives four bytes.
    w.u29(v, std::clamp(length_of(s, shortest), shortest, 4));
    cursor = s.end;
  }
  // The rest behind the last site, or the whole save when there are no sites.
  w.raw(chunk(cursor, bytes.size()));
  sol::Bytes out = w.take();
  if (out.size() >= 6) {
    const auto length = static_cast<std::uint32_t>(out.size() - 6);
    // Big-endian at offsets 2 to 5. The field is set from the new size, so it matches even when
    // the one in the input did not.
    for (int i = 0; i < 4; ++i) out[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  }
  return out;
}

// Payloads are equal when they hold the same alternative with the same value,
// doubles by their bits (a NaN is equal to itself).
inline bool same_payload(const sol::ValuePayload& a, const sol::ValuePayload& b) {
  const double* x = std::get_if<double>(&a);
  const double* y = std::get_if<double>(&b);
  // Comparing bits also keeps 0.0 and -0.0 apart, which == would call equal.
  if (x != nullptr && y != nullptr) return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*y);
  return a == b;
}

// What differs between decode_sol's document for `bytes` and the reference
// decoder's: an empty string when they agree.  `u29s`, when given, receives
// where the save's U29s are (for widen_u29s) when the reference decodes it.
inline std::string differences_from_reference(std::span<const std::uint8_t> bytes,
                                              std::vector<U29Site>* u29s = nullptr) {
  using namespace sol;
  Result<ReferenceDocument> expected = ReferenceDecoder(bytes).decode();
  // Emptied when the reference fails, so no sites from an earlier call are left in it.
  if (u29s != nullptr) *u29s = expected ? expected->u29s : std::vector<U29Site>{};
  Result<SolDocument> actual = decode_sol(Bytes(bytes.begin(), bytes.end()));
  if (!expected || !actual) {
    if (!expected && !actual) {
      // The reference names no kinds: its message and position must agree.
      const SolError& e = expected.error();
      const SolError& a = actual.error();
      if (e.message == a.message && e.position == a.position) return {};
      return "errors differ: \"" + actual.error().message + "\", the reference \"" + expected.error().message + "\"";
    }
    return actual ? "decoded, the reference fails: " + expected.error().message
                  : "fails (" + actual.error().message + "), the reference decodes";
  }
  const ReferenceDocument& e = *expected;
  const SolDocument& d = *actual;
  if (d.root_name() != e.root_name || d.body_end() != e.body_end || d.header_length_mismatch() != e.header_length_mismatch ||
      d.amf_version() != e.amf) {
    return "root name, body end, header length or AMF version";
  }
  if (d.variables() != e.variables) return "variables";
  // Must come before the loop, which uses the reference's indices on both documents.
  if (d.nodes().size() != e.nodes.size()) {
    return std::to_string(d.nodes().size()) + " nodes, the reference " + std::to_string(e.nodes.size());
  }
  for (std::size_t i = 0; i < e.nodes.size(); ++i) {
    SolValue v = d.nodes()[i];
    const SolValue& x = e.nodes[i];
    const std::string at = "node " + std::to_string(i) + ": ";
    const std::span<const NodeRef> children = d.children(i);
    // Given both ends, std::equal also finds lists of different length unequal.
    if (!std::equal(children.begin(), children.end(), e.children[i].begin(), e.children[i].end())) {
      return at + "children";
    }
    // The reference leaves this at 0, and the lists themselves were compared just above.
    v.children_begin = 0;
    const bool same_value = same_payload(v.payload, x.payload);
    SolValue y = x;  // payloads compared above, NaNs included
    // Both copies get the same empty payload, so that the == below covers the other fields without
    // a NaN making equal nodes differ.
    v.payload = y.payload = sol::NoPayload{};
    if (same_value && v == y) continue;
    // Reached only for nodes that differ. The rows are tried in order and the first unequal one
    // names the difference.
    const std::pair<const char*, bool> fields[] = {
        {"parent", v.parent == x.parent},
        {"name", v.name == x.name && v.name_is_plain == x.name_is_plain},
        {"kind, role or version", v.kind == x.kind && v.role == x.role && v.amf == x.amf && v.avm_plus == x.avm_plus},
        {"scalar encoding", v.scalar_encoding == x.scalar_encoding && v.packed_item == x.packed_item},
        {"payload", same_value},
        {"note", v.note == x.note},
        {"value span", v.value_start == x.value_start && v.value_end == x.value_end},
        {"field span", v.field_start == x.field_start && v.field_end == x.field_end},
        {"scalar span", v.scalar_start == x.scalar_start && v.scalar_end == x.scalar_end},
        {"members end", v.members_end == x.members_end},
        {"count field", v.has_count_field == x.has_count_field && v.count_field == x.count_field},
        {"children count", v.has_children == x.has_children && v.children_count == x.children_count},
    };
    for (const auto& [name, same] : fields) {
      if (!same) return at + name;
    }
    // Reached when == sees a difference that no row covers, as for a field of SolValue that has no
    // row in the table.
    return at + "a field compared equal above";
  }
  // Tested first, so that the loop can index both logs. Order counts as well: the same events in
  // another order are a difference.
  if (d.reference_log().size() != e.log.size()) return "log size";
  for (std::size_t i = 0; i < e.log.size(); ++i) {
    const ReferenceEvent a = d.reference_log()[i];
    const ReferenceEvent& x = e.log[i];
    if (a.kind != x.kind || a.span_start != x.span_start || a.span_end != x.span_end || a.node != x.node ||
        a.trait_index != x.trait_index || a.text != x.text) {
      return "log event " + std::to_string(i);
    }
  }
  return {};
}

}  // namespace tb::test
