#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "sol/decode.h"
#include "support/invariants.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

using test::ByteWriter;
using test::sol_file;

SolDocument decode_ok(Bytes bytes) {
  auto doc = decode_sol(std::move(bytes));
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
  if (!doc) return {};
  EXPECT_EQ(test::document_problems(*doc), "");
  return std::move(*doc);
}

std::string decode_error(Bytes bytes) {
  auto doc = decode_sol(std::move(bytes));
  return doc ? std::string("(decoded)") : doc.error().message;
}

Bytes body0(const std::function<void(ByteWriter&)>& fill) {
  ByteWriter w;
  fill(w);
  return sol_file(0, w.bytes());
}
Bytes body3(const std::function<void(ByteWriter&)>& fill) {
  ByteWriter w;
  fill(w);
  return sol_file(3, w.bytes());
}

// Body starts at 0x1A for the root name "save".
TEST(DecodeErrors, EachMessageWithItsPosition) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  Bytes bad_magic = sol_file(0, {});
  bad_magic[0] = 0x01;
  Bytes bad_signature = sol_file(0, {});
  bad_signature[9] = 'X';
  Bytes bad_padding = sol_file(0, {});
  bad_padding[23] = 0x01;
  Bytes bad_name = sol_file(0, {});
  bad_name[18] = static_cast<std::uint8_t>(0xFF);

  const Case cases[] = {
      {"empty file", {}, "存档数据不完整（位置 0x0）"},
      {"wrong first byte", bad_magic, "这不是 Flash SOL 存档（位置 0x2）"},
      {"ends inside the header", Bytes{0x00, 0xBF, 0, 0, 0, 9, 'T', 'C'}, "存档数据不完整（位置 0x6）"},
      {"signature", bad_signature, "找不到 SOL 的 TCSO 文件签名（位置 0x10）"},
      {"root name not UTF-8", bad_name, "存档包含无效的 UTF-8 字符（位置 0x16）"},
      {"padding", bad_padding, "SOL 编码标记不正确（位置 0x19）"},
      {"version 1", sol_file(1, {}), "不支持 AMF1 编码"},
      {"version 255", sol_file(255, {}), "不支持 AMF255 编码"},
      {"no separator at the end", body0([](ByteWriter& w) { w.name0("a").u8(0x05); }), "存档数据不完整（位置 0x1E）"},
      {"wrong separator", body0([](ByteWriter& w) { w.name0("a").u8(0x05).u8(0x07); }),
       "SOL 字段之间缺少分隔字节（位置 0x1F）"},
      {"movie clip marker", body0([](ByteWriter& w) { w.name0("a").u8(0x04); }), "无法识别的 AMF0 类型 0x4（位置 0x1E）"},
      {"object end marker as value", body0([](ByteWriter& w) { w.name0("a").u8(0x09); }),
       "无法识别的 AMF0 类型 0x9（位置 0x1E）"},
      {"record set marker", body0([](ByteWriter& w) { w.name0("a").u8(0x0E); }), "无法识别的 AMF0 类型 0xE（位置 0x1E）"},
      {"marker above 0x11", body0([](ByteWriter& w) { w.name0("a").u8(0x1F); }), "无法识别的 AMF0 类型 0x1F（位置 0x1E）"},
      {"name not UTF-8", body0([](ByteWriter& w) { w.u16(1).u8(0xFF); }), "存档包含无效的 UTF-8 字符（位置 0x1D）"},
      {"string runs past the end", body0([](ByteWriter& w) { w.name0("a").u8(0x02).u16(10).raw("abc"); }),
       "存档数据不完整（位置 0x20）"},
      {"strict array longer than the file",
       body0([](ByteWriter& w) { w.name0("a").u8(0x0A).u32(5).u8s({5, 5, 5, 5}); }),
       "容器字段数超过上限或文件范围（位置 0x22）"},
      {"strict array over 200,000", body0([](ByteWriter& w) { w.name0("a").u8(0x0A).u32(200'001); }),
       "容器字段数超过上限或文件范围（位置 0x22）"},
      {"object without end marker", body0([](ByteWriter& w) { w.name0("a").u8(0x03).name0("b").u8(0x05); }),
       "存档数据不完整（位置 0x22）"},
      {"string reference without table", body3([](ByteWriter& w) { w.ref3(0); }), "无效的 AMF3 字符串引用（位置 0x1B）"},
      {"object reference without table", body3([](ByteWriter& w) { w.str3("a").u8(0x0A).u29(0); }),
       "无效的 AMF3 对象引用（位置 0x1E）"},
      {"trait reference without table", body3([](ByteWriter& w) { w.str3("a").u8(0x0A).u29(0x01); }),
       "无效的 AMF3 类定义引用（位置 0x1E）"},
      {"custom externalizable class", body3([](ByteWriter& w) { w.str3("a").u8(0x0A).u29(0x07).str3("com.Foo"); }),
       "不支持由游戏自定义序列化的类 com.Foo（位置 0x26）"},
      {"AMF3 marker 0x12", body3([](ByteWriter& w) { w.str3("a").u8(0x12); }), "无法识别的 AMF3 类型 0x12（位置 0x1D）"},
      {"dictionary longer than the file",
       body3([](ByteWriter& w) { w.str3("a").u8(0x11).u29(7).u8(0).u8s({1, 1, 1, 1, 1}); }),
       "容器字段数超过上限或文件范围（位置 0x1F）"},
      {"int vector longer than the file",
       body3([](ByteWriter& w) { w.str3("v").u8(0x0D).u29(5).u8(0).u8s({0, 0, 0, 1, 0, 0, 0}); }),
       "容器字段数超过上限或文件范围（位置 0x1F）"},
      {"object vector longer than the file", body3([](ByteWriter& w) { w.str3("v").u8(0x10).u29(7).u8(0).str3("").u8(1); }),
       "容器字段数超过上限或文件范围（位置 0x20）"},
      {"sealed count longer than the file", body3([](ByteWriter& w) { w.str3("a").u8(0x0A).u29(0x33).str3("").u8s({1, 1}); }),
       "容器字段数超过上限或文件范围（位置 0x1F）"},
      {"AMF3 dense part longer than the file", body3([](ByteWriter& w) { w.str3("a").u8(0x09).u29(7).u8(0x01).u8(1); }),
       "容器字段数超过上限或文件范围（位置 0x1F）"},
      {"AMF3 string value not UTF-8", body3([](ByteWriter& w) { w.str3("a").u8(0x06).u29(3).u8(0xC3); }),
       "存档包含无效的 UTF-8 字符（位置 0x1F）"},
      {"truncated U29", body3([](ByteWriter& w) { w.str3("a").u8(0x04).u8(0x81); }), "存档数据不完整（位置 0x1E）"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_error(c.bytes), c.message) << c.what;
  }
}

TEST(DecodeErrors, SizeLimitComesFirst) {
  Bytes too_big(kMaxSaveSize + 1, 0xAB);  // not even a save: the size is checked before anything else
  EXPECT_EQ(decode_error(std::move(too_big)), "存档超过 32 MB 上限");

  // Exactly 32 MB decodes: one AMF0 long string filling the file.
  const std::size_t overhead = test::body_offset() + 3 + 1 + 4 + 1;
  ByteWriter w;
  w.name0("a").u8(0x0C).u32(static_cast<std::uint32_t>(kMaxSaveSize - overhead));
  Bytes body = w.take();
  body.resize(body.size() + (kMaxSaveSize - overhead), 'x');
  body.push_back(0x00);
  Bytes file = sol_file(0, body);
  ASSERT_EQ(file.size(), kMaxSaveSize);
  SolDocument doc = decode_ok(std::move(file));
  ASSERT_EQ(doc.variables().size(), 1u);
  EXPECT_EQ(std::get<std::string_view>(doc.nodes()[0].payload).size(), kMaxSaveSize - overhead);
}

// Nested AMF0 objects: the value at depth 64 is accepted, at depth 65 refused
// at the position of its marker.
TEST(DecodeErrors, DepthLimit) {
  auto nested = [](int objects, std::size_t* inner_marker) {
    ByteWriter w;
    w.name0("a");
    for (int i = 0; i < objects; ++i) w.u8(0x03).name0("a");
    *inner_marker = test::body_offset() + w.size();
    w.u8(0x05);
    for (int i = 0; i < objects; ++i) w.u8s({0x00, 0x00, 0x09});
    w.u8(0x00);
    return sol_file(0, w.bytes());
  };
  std::size_t marker = 0;
  SolDocument ok = decode_ok(nested(64, &marker));
  EXPECT_EQ(ok.nodes().size(), 65u);
  char hex[16];
  nested(65, &marker);
  std::snprintf(hex, sizeof hex, "%zX", marker);
  EXPECT_EQ(decode_error(nested(65, &marker)), std::string("存档嵌套超过 64 层（位置 0x") + hex + "）");
}

TEST(DecodeErrors, NodeLimit) {
  auto array_of_nulls = [](std::uint32_t n) {
    ByteWriter w;
    w.name0("a").u8(0x0A).u32(n);
    for (std::uint32_t i = 0; i < n; ++i) w.u8(0x05);
    w.u8(0x00);
    return sol_file(0, w.bytes());
  };
  EXPECT_EQ(decode_ok(array_of_nulls(199'999)).nodes().size(), 200'000u);
  // The 200,001st node is the last element, whose marker sits two bytes before the end.
  Bytes over = array_of_nulls(200'000);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%zX", over.size() - 2);
  EXPECT_EQ(decode_error(std::move(over)), std::string("存档字段超过 200,000 个（位置 0x") + hex + "）");
}

// Callers tell the decoder's failures apart by kind; each names the position
// its message shows (none for the size and the AMF version), and the error is
// exactly the one made from its kind, position and detail.  U29s in long
// forms move the position past all of their bytes.
TEST(DecodeErrors, EachFailureHasItsKindAndPosition) {
  struct Case {
    const char* what;
    Bytes bytes;
    ErrorKind kind;
    std::optional<std::uint64_t> position;
    std::string detail;
  };
  const auto changed = [](std::size_t at, std::uint8_t value) {
    Bytes file = sol_file(0, {});
    file[at] = value;
    return file;
  };
  ByteWriter deep;
  deep.name0("a");
  for (int i = 0; i < 65; ++i) deep.u8(0x03).name0("a");
  const std::size_t deepest = test::body_offset() + deep.size();
  deep.u8(0x05);
  ByteWriter many;
  many.name0("a").u8(0x0A).u32(200'000);
  for (int i = 0; i < 200'000; ++i) many.u8(0x05);
  const std::size_t last_null = test::body_offset() + many.size() - 1;
  many.u8(0x00);

  const Case cases[] = {
      {"over 32 MB", Bytes(kMaxSaveSize + 1, 0x00), ErrorKind::SaveTooLarge, std::nullopt, ""},
      {"empty file", {}, ErrorKind::Truncated, 0x0, ""},
      {"wrong first byte", changed(0, 0x01), ErrorKind::NotSol, 0x2, ""},
      {"signature", changed(9, 'X'), ErrorKind::NoSignature, 0x10, ""},
      {"root name not UTF-8", changed(18, 0xFF), ErrorKind::BadUtf8, 0x16, ""},
      {"padding", changed(23, 0x01), ErrorKind::BadEncodingMarker, 0x19, ""},
      {"version 1", sol_file(1, {}), ErrorKind::UnsupportedAmf, std::nullopt, "1"},
      {"wrong separator", body0([](ByteWriter& w) { w.name0("a").u8(0x05).u8(0x07); }), ErrorKind::MissingSeparator,
       0x1F, ""},
      {"record set marker", body0([](ByteWriter& w) { w.name0("a").u8(0x0E); }), ErrorKind::UnknownAmf0Type, 0x1E, "E"},
      {"strict array over 200,000", body0([](ByteWriter& w) { w.name0("a").u8(0x0A).u32(200'001); }),
       ErrorKind::CountTooLarge, 0x22, ""},
      {"depth 65", sol_file(0, deep.bytes()), ErrorKind::TooDeep, deepest, ""},
      {"200,001 nodes", sol_file(0, many.bytes()), ErrorKind::TooManyNodes, last_null, ""},
      {"string reference", body3([](ByteWriter& w) { w.ref3(0); }), ErrorKind::BadStringReference, 0x1B, ""},
      {"string reference in four bytes", body3([](ByteWriter& w) { w.u8s({0x80, 0x80, 0x80, 0x00}); }),
       ErrorKind::BadStringReference, 0x1E, ""},
      {"object reference", body3([](ByteWriter& w) { w.str3("a").u8(0x0A).u29(0); }), ErrorKind::BadObjectReference,
       0x1E, ""},
      {"object reference in two bytes", body3([](ByteWriter& w) { w.str3("a").u8(0x0A).u8s({0x80, 0x00}); }),
       ErrorKind::BadObjectReference, 0x1F, ""},
      {"trait reference in three bytes", body3([](ByteWriter& w) { w.str3("a").u8(0x0A).u8s({0x80, 0x80, 0x01}); }),
       ErrorKind::BadTraitReference, 0x20, ""},
      {"custom externalizable class", body3([](ByteWriter& w) { w.str3("a").u8(0x0A).u29(0x07).str3("com.Foo"); }),
       ErrorKind::Externalizable, 0x26, "com.Foo"},
      {"AMF3 marker 0x12", body3([](ByteWriter& w) { w.str3("a").u8(0x12); }), ErrorKind::UnknownAmf3Type, 0x1D, "12"},
      {"truncated U29", body3([](ByteWriter& w) { w.str3("a").u8(0x04).u8(0x81); }), ErrorKind::Truncated, 0x1E, ""},
  };
  for (const Case& c : cases) {
    Result<SolDocument> doc = decode_sol(c.bytes);
    ASSERT_FALSE(doc.has_value()) << c.what;
    const SolError& e = doc.error();
    EXPECT_EQ(e.kind, c.kind) << c.what << ": " << e.message;
    EXPECT_EQ(e.position, c.position) << c.what;
    EXPECT_EQ(e.detail, c.detail) << c.what;
    EXPECT_EQ(e, c.position ? SolError::at(c.kind, *c.position, c.detail) : SolError(c.kind, c.detail)) << c.what;
  }
}

TEST(DecodeContainer, EmptyBodyAndHeaderLength) {
  Bytes file = sol_file(0, {}, "empty");
  const std::size_t size = file.size();
  SolDocument doc = decode_ok(file);
  EXPECT_TRUE(doc.variables().empty());
  EXPECT_TRUE(doc.nodes().empty());
  EXPECT_EQ(doc.body_end(), size);
  EXPECT_EQ(doc.root_name(), "empty");
  EXPECT_FALSE(doc.header_length_mismatch());

  file[5] ^= 0x01;
  EXPECT_TRUE(decode_ok(file).header_length_mismatch());
}

TEST(DecodeContainer, TrailingBlockOnlyInAmf0) {
  ByteWriter w;
  w.name0("a").u8(0x05).u8(0x00);
  const std::size_t block = test::body_offset() + w.size();
  w.u8s({0x00, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 'x', 'y'});
  SolDocument doc = decode_ok(sol_file(0, w.bytes()));
  EXPECT_EQ(doc.variables().size(), 1u);
  EXPECT_EQ(doc.body_end(), block);

  // In AMF3 the same bytes are a variable name: a string reference to an empty table.
  ByteWriter w3;
  w3.u8s({0x00, 0xFF, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 'x', 'y'});
  EXPECT_EQ(decode_error(sol_file(3, w3.bytes())), "无效的 AMF3 字符串引用（位置 0x1B）");
}

TEST(DecodeAmf0, SpansOfScalarsAndMembers) {
  ByteWriter w;
  w.name0("n").u8(0x00).f64(2.5).u8(0x00);                            // 26: number
  w.name0("d").u8(0x0B).f64(1000).u16(0x1234).u8(0x00);               // 39: date with time zone
  w.name0("o").u8(0x10).name0("Cls").name0("s").u8(0x02).name0("hi").u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("").u8(0x01).u8(0x07).u8(0x00);                              // empty name, boolean true
  SolDocument doc = decode_ok(sol_file(0, w.bytes()));
  ASSERT_EQ(doc.variables().size(), 4u);
  ASSERT_EQ(doc.nodes().size(), 5u);

  const SolValue& n = doc.nodes()[0];
  EXPECT_EQ(n.kind, ValueKind::Number);
  EXPECT_EQ(n.field_start, 26u);
  EXPECT_EQ(n.value_start, 29u);
  EXPECT_EQ(n.scalar_start, 30u);
  EXPECT_EQ(n.scalar_end, 38u);
  EXPECT_EQ(n.value_end, 38u);
  EXPECT_EQ(n.field_end, 39u);  // includes the separator
  EXPECT_EQ(n.scalar_encoding, ScalarEncoding::Double8);

  const SolValue& d = doc.nodes()[1];
  EXPECT_EQ(d.kind, ValueKind::Date);
  EXPECT_EQ(std::get<double>(d.payload), 1000);
  EXPECT_EQ(d.scalar_end - d.scalar_start, 8u);
  EXPECT_EQ(d.value_end, d.scalar_end + 2);  // the time zone stays outside the scalar span

  const SolValue& o = doc.nodes()[2];
  EXPECT_EQ(o.kind, ValueKind::Object);
  EXPECT_EQ(o.note, "Cls");
  ASSERT_EQ(doc.children(2).size(), 1u);
  const SolValue& s = doc.nodes()[3];
  EXPECT_EQ(s.role, FieldRole::NamedMember);
  EXPECT_EQ(s.parent, 2u);
  EXPECT_EQ(s.name, "s");
  EXPECT_EQ(std::get<std::string_view>(s.payload), "hi");
  EXPECT_EQ(s.scalar_start, s.value_start);  // the AMF0 string marker is part of the scalar span
  EXPECT_EQ(s.field_start + 3, s.value_start);
  EXPECT_EQ(o.members_end, s.field_end);
  EXPECT_EQ(o.value_end, o.members_end + 3);

  const SolValue& b = doc.nodes()[4];
  EXPECT_EQ(b.name, "");
  EXPECT_EQ(std::get<bool>(b.payload), true);  // any non-zero byte is true
  EXPECT_EQ(b.scalar_encoding, ScalarEncoding::Amf0Boolean);
  EXPECT_TRUE(doc.reference_log().empty());
}

TEST(DecodeAmf0, ContainersAndSpecialMarkers) {
  ByteWriter w;
  w.name0("o").u8s({0x03, 0x00, 0x00, 0x09}).u8(0x00);                       // empty object
  w.name0("e").u8(0x03).u16(0).u8(0x05).u8s({0x00, 0x00, 0x09}).u8(0x00);    // member with empty name
  w.name0("a").u8(0x0A).u32(0).u8(0x00);                                     // empty strict array
  w.name0("b").u8(0x0A).u32(2).u8(0x05).u8(0x06).u8(0x00);
  w.name0("m").u8(0x08).u32(99).name0("0").u8(0x05).u8s({0x00, 0x00, 0x09}).u8(0x00);
  w.name0("r").u8(0x07).u16(3).u8(0x00);
  w.name0("x").u8(0x0D).u8(0x00);
  w.name0("l").u8(0x0C).u32(2).raw("hi").u8(0x00);
  w.name0("X").u8(0x0F).u32(3).raw("<a>").u8(0x00);
  SolDocument doc = decode_ok(sol_file(0, w.bytes()));

  const SolValue& empty = doc.nodes()[doc.variables()[0]];
  EXPECT_TRUE(empty.has_children);
  EXPECT_EQ(empty.children_count, 0u);
  EXPECT_EQ(empty.members_end, empty.value_start + 1);

  const SolValue& unnamed = doc.nodes()[doc.children(doc.variables()[1])[0]];
  EXPECT_EQ(unnamed.name, "");
  EXPECT_EQ(unnamed.kind, ValueKind::Null);

  const SolValue& arr0 = doc.nodes()[doc.variables()[2]];
  EXPECT_TRUE(arr0.has_count_field);
  EXPECT_EQ(arr0.count_field.count, 0u);
  EXPECT_EQ(arr0.count_field.start, arr0.value_start + 1);
  EXPECT_EQ(arr0.count_field.end, arr0.value_start + 5);
  EXPECT_FALSE(arr0.has_members_end());

  auto elems = doc.children(doc.variables()[3]);
  ASSERT_EQ(elems.size(), 2u);
  EXPECT_EQ(doc.nodes()[elems[1]].name, "1");
  EXPECT_EQ(doc.nodes()[elems[1]].role, FieldRole::DenseElement);
  EXPECT_EQ(doc.nodes()[elems[1]].kind, ValueKind::Undefined);

  const SolValue& ecma = doc.nodes()[doc.variables()[4]];
  EXPECT_EQ(ecma.kind, ValueKind::Array);
  EXPECT_FALSE(ecma.has_count_field);
  EXPECT_TRUE(ecma.has_members_end());
  EXPECT_EQ(doc.nodes()[doc.children(doc.variables()[4])[0]].role, FieldRole::NamedMember);

  EXPECT_EQ(std::get<Amf0Reference>(doc.nodes()[doc.variables()[5]].payload).index, 3u);
  EXPECT_EQ(doc.nodes()[doc.variables()[6]].kind, ValueKind::Reserved);
  EXPECT_EQ(payload_tag(doc.nodes()[doc.variables()[6]].payload), PayloadTag::None);
  EXPECT_EQ(std::get<std::string_view>(doc.nodes()[doc.variables()[7]].payload), "hi");
  const SolValue& xml = doc.nodes()[doc.variables()[8]];
  EXPECT_EQ(xml.kind, ValueKind::Xml);
  EXPECT_EQ(xml.scalar_start, xml.value_start + 1);  // marker excluded
  EXPECT_EQ(xml.scalar_encoding, ScalarEncoding::Amf0Xml);
}

TEST(DecodeAmf0, SwitchToAmf3) {
  ByteWriter w;
  w.name0("s").u8(0x11).u8(0x06).str3("abc").u8(0x00);
  w.name0("o").u8(0x11).u8(0x0A).u29(0x0B).str3("").str3("k").u8(0x04).u29(5).u8(0x01).u8(0x00);
  SolDocument doc = decode_ok(sol_file(0, w.bytes()));
  const SolValue& s = doc.nodes()[0];
  EXPECT_EQ(s.kind, ValueKind::String);
  EXPECT_TRUE(s.avm_plus);
  EXPECT_EQ(s.amf, AmfVersion::Amf0);
  EXPECT_EQ(s.scalar_encoding, ScalarEncoding::Amf3String);
  EXPECT_EQ(s.scalar_start, s.value_start + 2);
  const SolValue& o = doc.nodes()[1];
  EXPECT_TRUE(o.avm_plus);
  const SolValue& k = doc.nodes()[2];
  EXPECT_EQ(k.amf, AmfVersion::Amf3);
  EXPECT_FALSE(k.avm_plus);
  EXPECT_EQ(std::get<std::int64_t>(k.payload), 5);
  ASSERT_FALSE(doc.reference_log().empty());
  EXPECT_EQ(doc.reference_log()[0].kind, ReferenceEventKind::StringValue);
}

// Where an array keeps its count and where its named members end, for each
// way an array can be written: a strict array, an AMF3 array at the top of an
// AMF3 save, and an AMF3 array behind an AMF0 switch (its header follows the
// 0x11 and the marker), with and without named members, with a one- and a
// two-byte header.
TEST(DecodeModel, ArrayCountFieldsAndMemberListEnds) {
  struct Case {
    const char* name;
    std::uint32_t count_from, count_to, count;  // relative to value_start
    std::optional<std::uint32_t> members_end;   // relative to value_start
  };
  ByteWriter w0;
  w0.name0("a").u8s({0x11, 0x09}).u29(5).u8(0x01).u8s({0x04, 0x01, 0x04, 0x02}).u8(0x00);
  w0.name0("m").u8s({0x11, 0x09}).u29(5).str3("k").u8s({0x04, 0x07}).u8(0x01).u8s({0x04, 0x01, 0x04, 0x02}).u8(0x00);
  w0.name0("big").u8s({0x11, 0x09}).u29(129).u8(0x01);
  for (int i = 0; i < 64; ++i) w0.u8(0x01);
  w0.u8(0x00);
  w0.name0("e").u8s({0x11, 0x09}).u29(1).u8(0x01).u8(0x00);
  w0.name0("s").u8(0x0A).u32(2).u8(0x05).u8(0x00).f64(1).u8(0x00);
  ByteWriter w3;
  w3.str3("x").u8(0x09).u29(5).str3("k").u8s({0x04, 0x07}).u8(0x01).u8s({0x04, 0x01, 0x04, 0x02}).u8(0x00);
  const SolDocument amf0 = decode_ok(sol_file(0, w0.bytes()));
  const SolDocument amf3 = decode_ok(sol_file(3, w3.bytes()));
  const Case cases[] = {
      {"a", 2, 3, 2, 3}, {"m", 2, 3, 2, 7}, {"big", 2, 4, 64, 4}, {"e", 2, 3, 0, 3}, {"s", 1, 5, 2, std::nullopt},
      {"x", 1, 2, 2, 6},
  };
  for (const Case& c : cases) {
    const SolDocument& doc = std::string_view(c.name) == "x" ? amf3 : amf0;
    std::optional<SolValue> array;
    for (NodeRef v : doc.variables()) {
      if (doc.nodes()[v].name == c.name) array = doc.nodes()[v];
    }
    ASSERT_TRUE(array.has_value()) << c.name;
    EXPECT_TRUE(array->has_count_field) << c.name;
    EXPECT_EQ(array->count_field.start, array->value_start + c.count_from) << c.name;
    EXPECT_EQ(array->count_field.end, array->value_start + c.count_to) << c.name;
    EXPECT_EQ(array->count_field.count, c.count) << c.name;
    if (c.members_end) {
      EXPECT_EQ(array->members_end, array->value_start + *c.members_end) << c.name;
    } else {
      EXPECT_FALSE(array->has_members_end()) << c.name;
    }
  }
}

TEST(DecodeAmf3, ScalarsAndTheStringTable) {
  ByteWriter w;
  w.str3("").u8(0x06).str3("").u8(0x00);       // empty name, empty string: no table slot
  w.str3("a").u8(0x06).str3("abc").u8(0x00);   // "a" is slot 0, "abc" slot 1
  w.ref3(0).u8(0x06).ref3(1).u8(0x00);          // name "a" again, value "abc" again
  w.str3("i").u8(0x04).u8s({0xFF, 0xFF, 0xFF, 0xFF}).u8(0x00);
  w.str3("j").u8(0x04).u8s({0xBF, 0xFF, 0xFF, 0xFF}).u8(0x00);
  w.str3("t").u8(0x03).u8(0x00);
  w.str3("n").u8(0x05).f64(-0.0).u8(0x00);
  SolDocument doc = decode_ok(sol_file(3, w.bytes()));
  ASSERT_EQ(doc.variables().size(), 7u);
  EXPECT_EQ(doc.nodes()[2].name, "a");
  EXPECT_EQ(std::get<std::string_view>(doc.nodes()[2].payload), "abc");
  EXPECT_EQ(doc.nodes()[2].scalar_end - doc.nodes()[2].scalar_start, 1u);  // the reference U29 alone
  EXPECT_EQ(std::get<std::int64_t>(doc.nodes()[3].payload), -1);
  EXPECT_EQ(std::get<std::int64_t>(doc.nodes()[4].payload), 268435455);
  const SolValue& t = doc.nodes()[5];
  EXPECT_EQ(t.scalar_start, t.value_start);  // the boolean marker is its own scalar span
  EXPECT_EQ(t.scalar_encoding, ScalarEncoding::Amf3Boolean);
  EXPECT_TRUE(std::signbit(std::get<double>(doc.nodes()[6].payload)));

  // Every string is logged, empty ones and references included.
  int occurrences = 0;
  int values = 0;
  for (const ReferenceEvent& e : doc.reference_log()) {
    occurrences += e.kind == ReferenceEventKind::StringOccurrence;
    values += e.kind == ReferenceEventKind::StringValue;
  }
  EXPECT_EQ(occurrences, 7);
  EXPECT_EQ(values, 3);
}

TEST(DecodeAmf3, ObjectsTraitsAndReferences) {
  ByteWriter w;
  // var a = typed object "P" with sealed member x and a dynamic member self → reference to a.
  w.str3("a").u8(0x0A).u29(0x1B).str3("P").str3("x").u8(0x04).u29(1).str3("self").u8(0x0A).u29(0).u8(0x01).u8(0x00);
  // var b = object with traits by reference (trait 0): x = 2, then the empty name that ends P's dynamic part.
  w.str3("b").u8(0x0A).u29(0x01).u8(0x04).u29(2).u8(0x01).u8(0x00);
  // var c = reference to object 1 (b)
  w.str3("c").u8(0x0A).u29(2).u8(0x00);
  SolDocument doc = decode_ok(sol_file(3, w.bytes()));
  const SolValue& a = doc.nodes()[doc.variables()[0]];
  EXPECT_EQ(a.note, "P");
  auto a_children = doc.children(doc.variables()[0]);
  ASSERT_EQ(a_children.size(), 2u);
  EXPECT_EQ(doc.nodes()[a_children[0]].role, FieldRole::FixedMember);
  EXPECT_EQ(doc.nodes()[a_children[1]].role, FieldRole::NamedMember);
  EXPECT_EQ(std::get<Amf3Reference>(doc.nodes()[a_children[1]].payload).target, doc.variables()[0]);
  EXPECT_TRUE(a.has_members_end());

  const SolValue& b = doc.nodes()[doc.variables()[1]];
  EXPECT_EQ(b.note, "P");  // class name from the referenced traits
  auto b_children = doc.children(doc.variables()[1]);
  ASSERT_EQ(b_children.size(), 1u);
  EXPECT_EQ(doc.nodes()[b_children[0]].name, "x");

  const SolValue& c = doc.nodes()[doc.variables()[2]];
  EXPECT_EQ(c.kind, ValueKind::Reference);
  EXPECT_EQ(std::get<Amf3Reference>(c.payload), (Amf3Reference{doc.variables()[1], 1}));

  std::vector<ReferenceEventKind> kinds;
  for (const ReferenceEvent& e : doc.reference_log()) {
    if (e.kind != ReferenceEventKind::StringOccurrence) kinds.push_back(e.kind);
  }
  using K = ReferenceEventKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::ObjectDefined, K::TraitDefined, K::ObjectReference, K::ObjectDefined,
                                   K::TraitReference, K::ObjectReference}));
  for (const ReferenceEvent& e : doc.reference_log()) {
    if (e.kind == K::TraitDefined) {
      EXPECT_EQ(e.span_start, a.value_start + 1);
    }
    if (e.kind == K::TraitReference) {
      EXPECT_EQ(e.span_start, b.value_start + 1);
      EXPECT_EQ(e.span_end, b.value_start + 2);
    }
  }
}

TEST(DecodeAmf3, ArraysVectorsDictionariesAndCollections) {
  ByteWriter w;
  // Array with a named member "k" and two dense elements.
  w.str3("arr").u8(0x09).u29(5).str3("k").u8(0x01).u8(0x01).u8(0x04).u29(7).u8(0x02).u8(0x00);
  w.str3("vu").u8(0x0E).u29(3).u8(0x00).u8s({0xFF, 0xFF, 0xFF, 0xFF}).u8(0x00);
  w.str3("vi").u8(0x0D).u29(3).u8(0x01).u8s({0xFF, 0xFF, 0xFF, 0xFF}).u8(0x00);
  w.str3("vo").u8(0x10).u29(1).u8(0x01).str3("").u8(0x00);
  w.str3("d").u8(0x11).u29(3).u8(0x01).u8(0x04).u29(1).u8(0x06).str3("v").u8(0x00);
  w.str3("ac").u8(0x0A).u29(0x07).str3("flex.messaging.io.ArrayCollection").u8(0x09).u29(1).u8(0x01).u8(0x00);
  w.str3("x").u8(0x07).u29(9).raw("<a/>").u8(0x00);
  w.str3("ba").u8(0x0C).u29(5).u8s({0x0A, 0xFF}).u8(0x00);
  SolDocument doc = decode_ok(sol_file(3, w.bytes()));

  const NodeIndex arr = doc.variables()[0];
  auto ac = doc.children(arr);
  ASSERT_EQ(ac.size(), 3u);
  EXPECT_EQ(doc.nodes()[ac[0]].name, "k");
  EXPECT_EQ(doc.nodes()[ac[0]].role, FieldRole::NamedMember);
  EXPECT_EQ(doc.nodes()[ac[1]].role, FieldRole::DenseElement);
  EXPECT_EQ(doc.nodes()[ac[2]].name, "1");
  const SolValue& a = doc.nodes()[arr];
  EXPECT_EQ(a.count_field.start, a.value_start + 1);
  EXPECT_EQ(a.count_field.end, a.value_start + 2);
  EXPECT_EQ(a.count_field.count, 2u);

  const SolValue& vu = doc.nodes()[doc.variables()[1]];
  EXPECT_EQ(vu.note, "Vector.<uint>");
  const SolValue& item = doc.nodes()[doc.children(doc.variables()[1])[0]];
  EXPECT_EQ(std::get<std::int64_t>(item.payload), 4294967295);
  EXPECT_TRUE(item.packed_item);
  EXPECT_EQ(item.value_start, item.value_end);
  EXPECT_EQ(item.value_start, item.scalar_start);
  EXPECT_EQ(item.scalar_end, item.scalar_start + 4);
  EXPECT_EQ(item.scalar_encoding, ScalarEncoding::UInt32);
  EXPECT_EQ(doc.nodes()[doc.variables()[2]].note, "Vector.<int> · 定长");
  EXPECT_EQ(std::get<std::int64_t>(doc.nodes()[doc.children(doc.variables()[2])[0]].payload), -1);
  EXPECT_EQ(doc.nodes()[doc.variables()[3]].note, "Vector.<*> · 定长");

  const NodeIndex d = doc.variables()[4];
  EXPECT_EQ(doc.nodes()[d].note, "弱键");
  auto entries = doc.children(d);
  ASSERT_EQ(entries.size(), 1u);
  const SolValue& entry = doc.nodes()[entries[0]];
  EXPECT_EQ(entry.kind, ValueKind::KeyValuePair);
  EXPECT_EQ(entry.value_start, entry.value_end);
  auto kv = doc.children(entries[0]);
  ASSERT_EQ(kv.size(), 2u);
  EXPECT_EQ(doc.nodes()[kv[0]].name, "key");
  EXPECT_EQ(doc.nodes()[kv[1]].name, "value");
  EXPECT_EQ(entry.value_start, doc.nodes()[kv[0]].value_start);

  const NodeIndex coll = doc.variables()[5];
  EXPECT_EQ(doc.nodes()[coll].kind, ValueKind::Object);
  ASSERT_EQ(doc.children(coll).size(), 1u);
  EXPECT_EQ(doc.nodes()[doc.children(coll)[0]].name, "source");
  EXPECT_EQ(doc.nodes()[doc.children(coll)[0]].kind, ValueKind::Array);

  EXPECT_EQ(std::get<std::string_view>(doc.nodes()[doc.variables()[6]].payload), "<a/>");
  const SolValue& ba = doc.nodes()[doc.variables()[7]];
  const auto range = std::get<ByteRange>(ba.payload);
  EXPECT_EQ(range.end - range.start, 2u);
  EXPECT_EQ(doc.bytes()[range.start], 0x0A);
  EXPECT_EQ(ba.scalar_start, ba.value_start + 1);

  // Dates, XML, byte arrays, arrays, objects, vectors and dictionaries each took one object slot.
  int defined = 0;
  for (const ReferenceEvent& e : doc.reference_log()) defined += e.kind == ReferenceEventKind::ObjectDefined;
  EXPECT_EQ(defined, 9);
}

TEST(DecodeAmf3, NumberVectorsAndNestedDictionaries) {
  ByteWriter w;
  w.str3("vn").u8(0x0F).u29(5).u8(0x00).f64(1.5).f64(-2);
  w.u8(0x00);
  SolDocument doc = decode_ok(sol_file(3, w.bytes()));
  auto items = doc.children(doc.variables()[0]);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(doc.nodes()[doc.variables()[0]].note, "Vector.<Number>");
  EXPECT_EQ(std::get<double>(doc.nodes()[items[1]].payload), -2);
  EXPECT_EQ(doc.nodes()[items[1]].scalar_encoding, ScalarEncoding::Double8);
  EXPECT_EQ(doc.nodes()[items[1]].scalar_end - doc.nodes()[items[1]].scalar_start, 8u);
  // Two 8-byte items need 16 bytes: 15 are refused after the flag byte.
  EXPECT_EQ(decode_error(body3([](ByteWriter& v) { v.str3("v").u8(0x0F).u29(5).u8(0).raw(std::string(15, 'x')); })),
            "容器字段数超过上限或文件范围（位置 0x1F）");

  // A dictionary's key and value lie two levels below it: 32 nested
  // dictionaries reach depth 64, a 33rd puts its entry at depth 65.
  auto nested = [](int dictionaries) {
    ByteWriter d;
    d.str3("d");
    for (int i = 0; i < dictionaries; ++i) d.u8(0x11).u29(3).u8(0x00).u8(0x01);  // one entry, key null, value:
    d.u8(0x01);                                                                  // the innermost value
    d.u8(0x00);
    return sol_file(3, d.bytes());
  };
  SolDocument deep = decode_ok(nested(32));
  EXPECT_EQ(deep.nodes().size(), 32u * 3 + 1);
  EXPECT_EQ(decode_error(nested(33)).rfind("存档嵌套超过 64 层（位置 0x", 0), 0u);
}

TEST(DecodeAmf3, EventSpans) {
  ByteWriter w;
  w.name0("o").u8(0x11).u8(0x0A).u29(0x0B).str3("").str3("k").u8(0x06).str3("v").u8(0x01).u8(0x00);  // 26
  w.name0("r").u8(0x11).u8(0x0A).u29(0).u8(0x00);
  w.name0("s").u8(0x11).u8(0x06).u29(2).u8(0x00);  // reference to "v" (slot 1)
  SolDocument doc = decode_ok(sol_file(0, w.bytes()));
  const SolValue& o = doc.nodes()[doc.variables()[0]];
  ASSERT_GE(doc.reference_log().size(), 7u);
  const auto& log = doc.reference_log();
  using K = ReferenceEventKind;
  // The object's slot is taken at its value_start, the 0x11 byte.
  EXPECT_EQ(log[0].kind, K::ObjectDefined);
  EXPECT_EQ(log[0].position(), o.value_start);
  EXPECT_EQ(doc.bytes()[o.value_start], 0x11);
  EXPECT_EQ(log[1].kind, K::StringOccurrence);  // the empty class name
  EXPECT_EQ(log[1].span_start, o.value_start + 3);
  EXPECT_EQ(log[1].span_end, o.value_start + 4);
  EXPECT_EQ(log[2].kind, K::TraitDefined);
  EXPECT_EQ(log[2].position(), o.value_start + 2);
  EXPECT_EQ(log[3].kind, K::StringOccurrence);  // member name "k": header and bytes
  EXPECT_EQ(log[3].text, "k");
  EXPECT_EQ(log[3].span_end - log[3].span_start, 2u);
  EXPECT_EQ(log[4].kind, K::StringValue);
  EXPECT_EQ(log[4].owner(), doc.children(doc.variables()[0])[0]);
  const SolValue& r = doc.nodes()[doc.variables()[1]];
  std::optional<ReferenceEvent> ref;
  std::optional<ReferenceEvent> value_ref;
  for (const ReferenceEvent& e : log) {
    if (e.kind == K::ObjectReference) ref = e;
    if (e.kind == K::StringValue && e.span_start > r.value_start) value_ref = e;
  }
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->span_start, r.value_start + 2);  // the reference U29 after 0x11 0x0A
  EXPECT_EQ(ref->span_end, r.value_start + 3);
  ASSERT_TRUE(value_ref.has_value());
  EXPECT_EQ(value_ref->text, "v");
  EXPECT_EQ(value_ref->span_end - value_ref->span_start, 1u);  // a reference is its U29 alone
}

// Sealed names of externalizable classes create no nodes, so they have a
// budget of their own: without it a save could log an event per byte.
TEST(DecodeErrors, SealedNamesOfExternalizableClassesAreBounded) {
  auto collection = [](ByteWriter& w, std::uint32_t sealed) {
    w.u8(0x0A).u29((sealed << 4) | 0x07).str3("flex.messaging.io.ArrayCollection");
    for (std::uint32_t i = 0; i < sealed; ++i) w.u8(0x01);
    w.u8(0x01);  // source: null
  };
  ByteWriter ok;
  ok.str3("a");
  collection(ok, 150'000);
  ok.u8(0x00).str3("b");
  collection(ok, 50'000);
  ok.u8(0x00);
  EXPECT_EQ(decode_ok(sol_file(3, ok.bytes())).nodes().size(), 4u);

  ByteWriter over;
  over.str3("a");
  collection(over, 150'000);
  over.u8(0x00).str3("b");
  const std::size_t before = test::body_offset() + over.size();
  collection(over, 50'001);
  over.u8(0x00);
  char hex[16];
  // Refused after the class name: marker, 3-byte header, 1 + 33 bytes of name.
  std::snprintf(hex, sizeof hex, "%zX", before + 1 + 3 + 34);
  EXPECT_EQ(decode_error(sol_file(3, over.bytes())), std::string("容器字段数超过上限或文件范围（位置 0x") + hex + "）");
}

TEST(DecodeModel, DisplayNames) {
  EXPECT_EQ(display_name(ValueKind::Number), "数字");
  EXPECT_EQ(display_name(ValueKind::Null), "null");
  EXPECT_EQ(display_name(ValueKind::Undefined), "undefined");
  EXPECT_EQ(display_name(ValueKind::Reserved), "保留类型");
  EXPECT_EQ(index_name(0), "0");
  EXPECT_EQ(index_name(199'999), "199999");
}

}  // namespace
}  // namespace tb::sol
