// The packed node table: a node added by hand comes back exactly as it was
// given, whether or not its fields follow the relations that decoded nodes
// follow, and a decoded document unpacks to the same nodes after a move.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/detail/assembly.h"
#include "sol/document.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

// The tests pack SolValue nodes into a SolDocument through DocumentAssembly, or get a document
// from decode_sol, then read nodes() and compare whole values. This helper gives the hand-built
// cases a regular starting point: the field begins at 100, the value spans 103 to 112, the scalar
// begins at 104, one byte into the value, and all three end together. Cases then break one or more
// of these relations. Decoded cases are written byte by byte with ByteWriter, so their expected
// positions and string indexes depend on the exact order of the writes.
SolValue scalar(ValueKind kind, ScalarEncoding e, ValuePayload payload) {
  SolValue v;
  v.kind = kind;
  v.scalar_encoding = e;
  v.payload = payload;
  v.role = FieldRole::NamedMember;
  v.name = "n";
  v.name_is_plain = true;
  v.field_start = 100;
  v.value_start = 103;
  v.value_end = 112;
  v.field_end = 112;
  v.scalar_start = 104;
  v.scalar_end = 112;
  return v;
}

TEST(NodeTable, NodesAddedByHandComeBackExactly) {
  std::vector<SolValue> cases;
  cases.push_back(SolValue{});  // a top-level default: field_end 0 is not value_end + 1
  cases.push_back(scalar(ValueKind::Number, ScalarEncoding::Double8, 1.5));
  SolValue far = scalar(ValueKind::String, ScalarEncoding::Amf0String, std::string_view("text"));
  far.scalar_start = far.value_start + 40;  // further than any real header
  far.field_end = far.value_end + 9;
  cases.push_back(far);
  SolValue date = scalar(ValueKind::Date, ScalarEncoding::Double8, 0.0);
  date.scalar_end = date.value_end - 2;
  cases.push_back(date);
  // The value is empty, with start and end both 103, while the scalar runs from 103 to 107, so
  // here the scalar reaches past value_end.
  SolValue item = scalar(ValueKind::Integer, ScalarEncoding::Int32, std::int64_t{-7});
  item.packed_item = true;
  item.role = FieldRole::VectorItem;
  item.value_end = item.value_start;
  item.field_start = item.value_start;
  item.field_end = item.value_start;
  item.scalar_start = item.value_start;
  item.scalar_end = item.value_start + 4;
  cases.push_back(item);
  SolValue odd_end = scalar(ValueKind::Number, ScalarEncoding::Double8, 2.0);
  odd_end.scalar_end = 7;  // no relation to the value
  odd_end.field_start = odd_end.value_start + 5;  // after the value
  cases.push_back(odd_end);
  SolValue object;
  object.kind = ValueKind::Object;
  object.has_children = true;
  object.note = "Game.Player";
  // Members end at 37, three bytes before value_end 40, the length of the AMF0 end marker 00 00
  // 09; one more byte leads to field_end 41.
  object.value_start = 10;
  object.value_end = 40;
  object.field_end = 41;
  object.members_end = 37;
  object.children_begin = 3;
  object.children_count = 2;
  cases.push_back(object);
  // The copy keeps the object's positions and children, so members_end 20 leaves 20 bytes before
  // value_end 40.
  SolValue array = object;
  array.kind = ValueKind::Array;
  array.note = {};
  array.has_count_field = true;
  array.count_field = CountField{11, 15, 9};
  array.members_end = 20;  // neither terminator ends the value
  cases.push_back(array);
  SolValue noted = scalar(ValueKind::Xml, ScalarEncoding::Amf3Xml, std::string_view("<a/>"));
  noted.note = "a note beside a payload";
  noted.count_field = CountField{1, 2, 3};  // kept even without has_count_field
  cases.push_back(noted);
  SolValue reference;
  reference.kind = ValueKind::Reference;
  reference.payload = Amf3Reference{4, 2};
  reference.parent = 0;
  reference.role = FieldRole::FixedMember;
  reference.amf = AmfVersion::Amf3;
  reference.avm_plus = true;
  cases.push_back(reference);
  SolValue amf0_ref;
  amf0_ref.kind = ValueKind::Reference;
  // 65535 is the largest index that the two-byte AMF0 reference can hold.
  amf0_ref.payload = Amf0Reference{65535};
  cases.push_back(amf0_ref);
  SolValue bytes = scalar(ValueKind::ByteArray, ScalarEncoding::Amf3ByteArray, ByteRange{105, 112});
  cases.push_back(bytes);
  SolValue flag = scalar(ValueKind::Boolean, ScalarEncoding::Amf3Boolean, true);
  flag.name = "a name that needs quotes";
  flag.name_is_plain = false;
  cases.push_back(flag);

  SolDocument doc;
  detail::DocumentAssembly::set_nodes(doc, cases);
  ASSERT_EQ(doc.nodes().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(doc.nodes()[i] == cases[i]) << "node " << i;
  // Texts are copied: they do not depend on the caller's storage.
  {
    // Forty characters are more than common small-string buffers hold, so the text sits on the
    // heap and is freed when this scope closes. The check after the scope would read freed memory
    // if the node still pointed at it.
    std::string name(40, 'x');
    SolValue v;
    v.name = name;
    detail::DocumentAssembly::push_node(doc, v);
  }
  EXPECT_EQ(doc.nodes()[cases.size()].name, std::string(40, 'x'));

  // Moving the document keeps what its nodes unpack to.
  SolDocument moved = std::move(doc);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_TRUE(moved.nodes()[i] == cases[i]) << "moved node " << i;
  EXPECT_EQ(moved.nodes()[cases.size()].name, std::string(40, 'x'));
}

// Random nodes, with positions near the relations the packing relies on and
// far from them, all come back exactly.
TEST(NodeTable, RandomNodesAddedByHandComeBackExactly) {
  // A fixed seed repeats the same nodes on each run, so a reported node number can be looked up
  // again.
  std::mt19937 rng(20261216);
  const auto below = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  // Gives a position equal to base, up to 7 above it, up to 3 below it, or unrelated to it. The
  // arithmetic is unsigned, so a base of 1 minus 3 wraps to a huge position instead of going
  // negative.
  const auto near = [&](Pos32 base) -> Pos32 {
    switch (below(6)) {
      case 0:
        return 0;
      case 1:
        return base;
      case 2:
        return base + below(8);
      case 3:
        return base - below(4);
      case 4:
        return kNoPos;
      default:
        return below(100000);
    }
  };
  // String payloads are views into these texts, so the vector must outlive the nodes and stay
  // unchanged until the comparison is done.
  const std::vector<std::string> texts = {"", "a", "key", "0", "12", "名字", std::string(300, 'x')};
  std::vector<SolValue> nodes;
  for (int k = 0; k < 20000; ++k) {
    SolValue v;
    v.parent = below(3) == 0 ? kNoNode : below(1000);
    v.name_is_plain = below(2) == 1;
    v.name = texts[below(static_cast<std::uint32_t>(texts.size()))];
    v.kind = static_cast<ValueKind>(below(16));
    v.role = static_cast<FieldRole>(below(5));
    v.amf = below(2) == 1 ? AmfVersion::Amf3 : AmfVersion::Amf0;
    // Draws 0 to 10 are cast to an encoding, while 11 and 12 both become None. The encoding is
    // drawn apart from the kind and the payload, so the three need not fit together.
    const std::uint32_t encoding = below(13);
    v.scalar_encoding = encoding >= 11 ? ScalarEncoding::None : static_cast<ScalarEncoding>(encoding);
    v.avm_plus = below(2) == 1;
    v.packed_item = below(2) == 1;
    v.has_children = below(2) == 1;
    v.has_count_field = below(2) == 1;
    switch (below(8)) {
      case 0:
        v.payload = Amf0Reference{below(65536)};
        break;
      case 1:
        v.payload = Amf3Reference{below(1000), below(1000)};
        break;
      case 2:
        break;
      case 3:
        v.payload = static_cast<double>(rng()) / 7.0;
        break;
      case 4:
        v.payload = static_cast<std::int64_t>((std::uint64_t{rng()} << 32) | rng());
        break;
      case 5:
        v.payload = below(2) == 1;
        break;
      case 6:
        v.payload = std::string_view(texts[below(static_cast<std::uint32_t>(texts.size()))]);
        break;
      default:
        v.payload = ByteRange{below(1000), below(1000)};
        break;
    }
    if (below(2) == 1) v.note = texts[below(static_cast<std::uint32_t>(texts.size()))];
    v.children_begin = below(100000);
    v.children_count = below(static_cast<std::uint32_t>(kMaxContainerCount) + 1);
    // Two draws in three start at 1000 or above; the rest start at 0 to 9, where positions below
    // the start can wrap. value_end must be set before field_end, scalar_end and members_end,
    // which are drawn around it.
    v.value_start = below(3) != 0 ? 1000 + below(100000) : below(10);
    v.value_end = near(v.value_start);
    v.field_start = near(v.value_start);
    v.field_end = near(v.value_end);
    v.scalar_start = near(v.value_start);
    v.scalar_end = near(v.value_end);
    v.members_end = near(v.value_end);
    if (below(2) == 1) v.count_field = CountField{below(100), below(100), below(100)};
    nodes.push_back(v);
  }
  SolDocument doc;
  detail::DocumentAssembly::set_nodes(doc, nodes);
  int mismatches = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Each mismatch is counted, but only the first five are reported one by one.
    if (!(doc.nodes()[i] == nodes[i]) && ++mismatches <= 5) ADD_FAILURE() << "node " << i;
  }
  EXPECT_EQ(mismatches, 0);
}

// An AMF3 member list ends in the empty string, which readers accept in one to
// four bytes: the end of the list is where the terminator begins, however
// long it is, in a decoded document and in nodes built by hand alike.
TEST(NodeTable, MemberListsEndBeforeTerminatorsOfEveryLength) {
  std::vector<SolValue> by_hand;
  // Distances 1 to 4 are the terminator lengths; 0, 5 and 40 lie outside them, so members_end
  // ranges from 60 down to 20.
  for (const Pos32 back : {0u, 1u, 2u, 3u, 4u, 5u, 40u}) {
    SolValue v;
    v.kind = ValueKind::Object;
    v.amf = AmfVersion::Amf3;
    v.has_children = true;
    v.value_start = 10;
    v.value_end = 60;
    v.field_end = 61;
    v.members_end = v.value_end - back;
    by_hand.push_back(v);
  }
  SolDocument built;
  detail::DocumentAssembly::set_nodes(built, by_hand);
  for (std::size_t i = 0; i < by_hand.size(); ++i) EXPECT_TRUE(built.nodes()[i] == by_hand[i]) << "node " << i;

  for (const int length : {1, 2, 3, 4}) {
    test::ByteWriter w;
    const std::size_t object_start = test::body_offset() + 2;
    // u29(1, length) writes the empty string's header 1 in the given number of bytes. Counted from
    // the body's start, the name takes bytes 0 and 1, the marker, traits and empty class name 2 to
    // 4, the key "a" 5 and 6, and its null 7. The terminator thus begins at 8 for each length,
    // which is what the size minus the final byte and the terminator gives.
    w.str3("o").u8(0x0A).u29(0x0B).u8(0x01).str3("a").u8(0x01).u29(1, length).u8(0x00);
    const std::size_t object_members_end = test::body_offset() + w.size() - 1 - static_cast<std::size_t>(length);
    const std::size_t array_start = test::body_offset() + w.size() + 2;
    // 2 * 2 + 1 announces two dense items inline, and ref3(1) names the member "a", the second
    // string written after "o". Marker, count, key and false take one byte each, so the terminator
    // begins four bytes after array_start; the items true and null follow it.
    w.str3("s").u8(0x09).u29(2 * 2 + 1).ref3(1).u8(0x02).u29(1, length).u8s({0x03, 0x01}).u8(0x00);
    const std::size_t array_members_end = array_start + 4;
    auto doc = decode_sol(test::sol_file(3, w.bytes()));
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    const SolValue object = doc->nodes()[doc->variables()[0]];
    const SolValue array = doc->nodes()[doc->variables()[1]];
    EXPECT_EQ(object.value_start, object_start);
    EXPECT_EQ(object.members_end, object_members_end) << length;
    EXPECT_EQ(array.value_start, array_start);
    EXPECT_EQ(array.members_end, array_members_end) << length;
    // The same nodes packed by hand come back the same.
    std::vector<SolValue> unpacked(doc->nodes().begin(), doc->nodes().end());
    SolDocument copy;
    detail::DocumentAssembly::set_nodes(copy, unpacked);
    for (std::size_t i = 0; i < unpacked.size(); ++i) EXPECT_TRUE(copy.nodes()[i] == unpacked[i]) << "node " << i;
  }
}

TEST(NodeTable, ADecodedDocumentUnpacksTheSameAfterMoves) {
  test::ByteWriter w;
  // The strings take slots in writing order: "list" 0, "k" 1, "s" 2, then "o" 3 and "C" 4. In the
  // object below, ref3(0) is therefore the key "list" and ref3(2) the value "s"; inserting a new
  // string earlier would shift both.
  w.str3("list").u8(0x09).u29(5).str3("k").u8s({0x04, 0x07}).u8(0x01).u8s({0x05}).f64(0.5).u8s({0x06}).str3("s");
  w.u8(0x00);
  w.str3("o").u8(0x0A).u29(0x0B).str3("C").ref3(0).u8(0x06).ref3(2).u8(0x01).u8(0x00);
  auto first = decode_sol(test::sol_file(3, w.bytes()));
  ASSERT_TRUE(first.has_value()) << first.error().message;
  std::vector<SolValue> before(first->nodes().begin(), first->nodes().end());
  std::vector<ReferenceEvent> events(first->reference_log().begin(), first->reference_log().end());
  // Construction and assignment are separate move operations, so the document passes through both
  // before it is compared with the copies taken beforehand.
  SolDocument second = std::move(*first);
  SolDocument third;
  third = std::move(second);
  ASSERT_EQ(third.nodes().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(third.nodes()[i] == before[i]) << "node " << i;
  ASSERT_EQ(third.reference_log().size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const ReferenceEvent e = third.reference_log()[i];
    EXPECT_EQ(e.kind, events[i].kind);
    EXPECT_EQ(e.span_start, events[i].span_start);
    EXPECT_EQ(e.span_end, events[i].span_end);
    EXPECT_EQ(e.node, events[i].node);
    EXPECT_EQ(e.text, events[i].text);
  }
  // The string reference to "list" names the text of its first occurrence.
  EXPECT_EQ(third.nodes()[third.children(third.variables()[1])[0]].name, "list");
}

}  // namespace
}  // namespace tb::sol
