#include "sol/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

namespace tb::sol {
namespace {

Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

NewValue value(ValueKind kind, NewPayload payload = NoPayload{}, std::string name = {},
               std::vector<NewValue> children = {}) {
  NewValue v;
  v.kind = kind;
  v.name = std::move(name);
  v.payload = std::move(payload);
  v.children = std::move(children);
  return v;
}

// The reader's U29 algorithm, to check that the encoder is its inverse.
std::uint32_t read_u29(const Bytes& b, std::size_t& used) {
  std::uint32_t v = 0;
  used = 0;
  while (true) {
    const std::uint8_t byte = b.at(used++);
    if (used == 4) return (v << 8) | byte;
    v = (v << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return v;
  }
}

constexpr double kOnePointFive = 1.5;  // 3F F8 00 00 00 00 00 00
const Bytes kOnePointFiveBytes = B({0x3F, 0xF8, 0, 0, 0, 0, 0, 0});

TEST(EncoderU29, BoundariesUseTheShortestForm) {
  struct Case {
    std::uint32_t v;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, B({0x00})},
      {127, B({0x7F})},
      {128, B({0x81, 0x00})},
      {16'383, B({0xFF, 0x7F})},
      {16'384, B({0x81, 0x80, 0x00})},
      {2'097'151, B({0xFF, 0xFF, 0x7F})},
      {2'097'152, B({0x80, 0xC0, 0x80, 0x00})},
      {268'435'455, B({0xBF, 0xFF, 0xFF, 0xFF})},
      {0x1FFF'FFFF, B({0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_u29(c.v), c.bytes) << c.v;
    Bytes appended = B({0xAA});
    encode_u29(c.v, appended);
    EXPECT_EQ(appended, cat(B({0xAA}), c.bytes)) << "appends after existing bytes, " << c.v;
  }
}

TEST(EncoderU29, IsTheInverseOfTheReaderAroundEveryLengthChange) {
  for (std::uint32_t edge : {0x80u, 0x4000u, 0x20'0000u, 0x2000'0000u}) {
    for (std::uint32_t v = edge - 300; v < edge + 300 && v < 0x2000'0000u; ++v) {
      const Bytes b = encode_u29(v);
      const std::size_t expected_size = v < 0x80 ? 1 : v < 0x4000 ? 2 : v < 0x20'0000 ? 3 : 4;
      ASSERT_EQ(b.size(), expected_size) << v;
      std::size_t used = 0;
      ASSERT_EQ(read_u29(b, used), v);
      ASSERT_EQ(used, b.size());
    }
  }
}

TEST(EncoderAmf3String, RepeatsBecomeReferencesAndEmptyTakesNoIndex) {
  Amf3EncodeContext ctx;
  EXPECT_EQ(encode_amf3_string(ctx, "abc"), B({0x07, 'a', 'b', 'c'}));
  EXPECT_EQ(encode_amf3_string(ctx, "abc"), B({0x00}));
  EXPECT_EQ(encode_amf3_string(ctx, ""), B({0x01}));
  EXPECT_EQ(encode_amf3_string(ctx, ""), B({0x01}));
  EXPECT_EQ(encode_amf3_string(ctx, "x"), B({0x03, 'x'}));
  EXPECT_EQ(encode_amf3_string(ctx, "x"), B({0x02}));  // index 1
  EXPECT_EQ(encode_amf3_string(ctx, "abc"), B({0x00}));
  EXPECT_EQ(ctx.strings.size(), 2u);
  EXPECT_EQ(ctx.strings.at("x"), 1u);

  Amf3EncodeContext fresh;
  EXPECT_EQ(encode_amf3_string(fresh, ""), B({0x01}));
  EXPECT_EQ(encode_amf3_string(fresh, "x"), B({0x03, 'x'}));
  EXPECT_EQ(fresh.strings.at("x"), 0u) << "an empty string before it does not shift the index";
}

TEST(EncoderAmf3String, LengthIsInBytesAndUsesLongHeaders) {
  Amf3EncodeContext ctx;
  EXPECT_EQ(encode_amf3_string(ctx, "存"), B({0x07, 0xE5, 0xAD, 0x98}));
  const std::string s64(64, 'q');  // header 2*64+1 = 129
  EXPECT_EQ(encode_amf3_string(ctx, s64), cat(B({0x81, 0x01}), text_bytes(s64)));
  // Two entries so far; 198 more make "new" index 200, whose reference U29
  // (400) takes two bytes.
  for (int i = 0; i < 198; ++i) (void)encode_amf3_string(ctx, "s" + std::to_string(i));
  EXPECT_EQ(encode_amf3_string(ctx, "new"), cat(B({0x07}), text_bytes("new")));
  EXPECT_EQ(encode_amf3_string(ctx, "new"), encode_u29(400));
}

TEST(EncoderScalar, EveryEncodingInTheFormItWasRead) {
  const std::string s65535(65'535, 'a');
  const std::string s65536(65'536, 'b');
  struct Case {
    const char* what;
    ScalarEncoding encoding;
    NewPayload payload;
    Bytes bytes;
  };
  const Case cases[] = {
      {"double", ScalarEncoding::Double8, kOnePointFive, kOnePointFiveBytes},
      {"negative zero", ScalarEncoding::Double8, -0.0, B({0x80, 0, 0, 0, 0, 0, 0, 0})},
      {"infinity", ScalarEncoding::Double8, std::numeric_limits<double>::infinity(),
       B({0x7F, 0xF0, 0, 0, 0, 0, 0, 0})},
      {"u29 small", ScalarEncoding::Amf3Integer, std::int64_t{5}, B({0x05})},
      {"u29 minus one", ScalarEncoding::Amf3Integer, std::int64_t{-1}, B({0xFF, 0xFF, 0xFF, 0xFF})},
      {"u29 max", ScalarEncoding::Amf3Integer, std::int64_t{268'435'455}, B({0xBF, 0xFF, 0xFF, 0xFF})},
      {"u29 min", ScalarEncoding::Amf3Integer, std::int64_t{-268'435'456}, B({0xC0, 0x80, 0x80, 0x00})},
      {"u29 wraps", ScalarEncoding::Amf3Integer, std::int64_t{268'435'456}, B({0xC0, 0x80, 0x80, 0x00})},
      {"int32", ScalarEncoding::Int32, std::int64_t{0x12345678}, B({0x12, 0x34, 0x56, 0x78})},
      {"int32 minus one", ScalarEncoding::Int32, std::int64_t{-1}, B({0xFF, 0xFF, 0xFF, 0xFF})},
      {"uint32 max", ScalarEncoding::UInt32, std::int64_t{4'294'967'295}, B({0xFF, 0xFF, 0xFF, 0xFF})},
      {"amf0 true", ScalarEncoding::Amf0Boolean, true, B({0x01})},
      {"amf0 false", ScalarEncoding::Amf0Boolean, false, B({0x00})},
      {"amf3 true", ScalarEncoding::Amf3Boolean, true, B({0x03})},
      {"amf3 false", ScalarEncoding::Amf3Boolean, false, B({0x02})},
      {"amf0 string", ScalarEncoding::Amf0String, std::string("ab"), B({0x02, 0x00, 0x02, 'a', 'b'})},
      {"amf0 empty string", ScalarEncoding::Amf0String, std::string(), B({0x02, 0x00, 0x00})},
      {"amf0 string 65535", ScalarEncoding::Amf0String, s65535, cat(B({0x02, 0xFF, 0xFF}), text_bytes(s65535))},
      {"amf0 string 65536 turns long", ScalarEncoding::Amf0String, s65536,
       cat(B({0x0C, 0x00, 0x01, 0x00, 0x00}), text_bytes(s65536))},
      {"amf0 xml", ScalarEncoding::Amf0Xml, std::string("<a/>"), cat(B({0, 0, 0, 4}), text_bytes("<a/>"))},
      {"amf3 xml", ScalarEncoding::Amf3Xml, std::string("<a/>"), cat(B({0x09}), text_bytes("<a/>"))},
      {"amf3 empty bytes", ScalarEncoding::Amf3ByteArray, Bytes{}, B({0x01})},
      {"amf3 bytes", ScalarEncoding::Amf3ByteArray, B({0x0A, 0xFF}), B({0x05, 0x0A, 0xFF})},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_scalar(c.encoding, c.payload), c.bytes) << c.what;
}

TEST(EncoderScalar, PayloadOfTheWrongShapeGivesNoBytes) {
  EXPECT_TRUE(encode_scalar(ScalarEncoding::Double8, std::int64_t{1}).empty());
  EXPECT_TRUE(encode_scalar(ScalarEncoding::Amf0Boolean, std::string("true")).empty());
  EXPECT_TRUE(encode_scalar(ScalarEncoding::Amf3ByteArray, std::string("0a")).empty());
  EXPECT_TRUE(encode_scalar(ScalarEncoding::Amf3String, std::string("abc")).empty());
  EXPECT_TRUE(encode_scalar(ScalarEncoding::None, 1.0).empty());
}

struct ValueCase {
  const char* what;
  NewValue value;
  Bytes bytes;
  std::uint64_t objects = 0;  // object-table slots taken
  std::uint64_t traits = 0;   // trait-table slots taken
};

TEST(EncoderValue, Amf3EveryWritableKind) {
  const ValueCase cases[] = {
      {"number", value(ValueKind::Number, kOnePointFive), cat(B({0x05}), kOnePointFiveBytes)},
      {"integer", value(ValueKind::Integer, std::int64_t{300}), B({0x04, 0x82, 0x2C})},
      {"integer -1", value(ValueKind::Integer, std::int64_t{-1}), B({0x04, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"integer 268435456 keeps the low 29 bits", value(ValueKind::Integer, std::int64_t{268'435'456}),
       B({0x04, 0xC0, 0x80, 0x80, 0x00})},
      {"true", value(ValueKind::Boolean, true), B({0x03})},
      {"false", value(ValueKind::Boolean, false), B({0x02})},
      {"string", value(ValueKind::String, std::string("abc")), B({0x06, 0x07, 'a', 'b', 'c'})},
      {"empty string", value(ValueKind::String, std::string()), B({0x06, 0x01})},
      {"date", value(ValueKind::Date, kOnePointFive), cat(B({0x08, 0x01}), kOnePointFiveBytes), 1},
      {"xml", value(ValueKind::Xml, std::string("<a/>")), cat(B({0x0B, 0x09}), text_bytes("<a/>")), 1},
      {"byte array", value(ValueKind::ByteArray, B({1, 2})), B({0x0C, 0x05, 0x01, 0x02}), 1},
      {"empty byte array", value(ValueKind::ByteArray, Bytes{}), B({0x0C, 0x01}), 1},
      {"null", value(ValueKind::Null), B({0x01})},
      {"undefined", value(ValueKind::Undefined), B({0x00})},
      {"empty object", value(ValueKind::Object), B({0x0A, 0x0B, 0x01, 0x01}), 1, 1},
      {"empty array", value(ValueKind::Array), B({0x09, 0x01, 0x01}), 1},
  };
  for (const ValueCase& c : cases) {
    Amf3EncodeContext ctx;
    auto r = encode_value(ctx, AmfVersion::Amf3, c.value);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
    EXPECT_EQ(*r, c.bytes) << c.what;
    EXPECT_EQ(ctx.object_count, c.objects) << c.what;
    EXPECT_EQ(ctx.trait_count, c.traits) << c.what;
  }
}

TEST(EncoderValue, Amf0EveryWritableKind) {
  const std::string long_text(70'000, 'z');
  const ValueCase cases[] = {
      {"number", value(ValueKind::Number, kOnePointFive), cat(B({0x00}), kOnePointFiveBytes)},
      {"true", value(ValueKind::Boolean, true), B({0x01, 0x01})},
      {"false", value(ValueKind::Boolean, false), B({0x01, 0x00})},
      {"string", value(ValueKind::String, std::string("ab")), B({0x02, 0x00, 0x02, 'a', 'b'})},
      {"long string", value(ValueKind::String, long_text),
       cat(B({0x0C, 0x00, 0x01, 0x11, 0x70}), text_bytes(long_text))},
      {"date with time zone 0", value(ValueKind::Date, kOnePointFive),
       cat(cat(B({0x0B}), kOnePointFiveBytes), B({0x00, 0x00}))},
      {"xml", value(ValueKind::Xml, std::string("<a/>")), cat(B({0x0F, 0, 0, 0, 4}), text_bytes("<a/>"))},
      {"null", value(ValueKind::Null), B({0x05})},
      {"undefined", value(ValueKind::Undefined), B({0x06})},
      {"empty object", value(ValueKind::Object), B({0x03, 0x00, 0x00, 0x09})},
      {"empty array", value(ValueKind::Array), B({0x0A, 0x00, 0x00, 0x00, 0x00})},
  };
  for (const ValueCase& c : cases) {
    Amf3EncodeContext ctx;
    auto r = encode_value(ctx, AmfVersion::Amf0, c.value);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
    EXPECT_EQ(*r, c.bytes) << c.what;
    EXPECT_EQ(ctx.object_count, 0u) << c.what;
    EXPECT_TRUE(ctx.strings.empty()) << c.what;
  }
}

TEST(EncoderValue, RefusesKindsTheVersionCannotHold) {
  struct Case {
    AmfVersion version;
    NewValue value;
    std::string message;
  };
  const std::string amf0 = "AMF0 不支持这种字段类型";
  const std::string amf3 = "无法写入此字段类型";
  std::vector<Case> cases = {
      {AmfVersion::Amf0, value(ValueKind::Integer, std::int64_t{1}), amf0},
      {AmfVersion::Amf0, value(ValueKind::ByteArray, Bytes{}), amf0},
      // A payload that does not belong to its kind is not guessed at.
      {AmfVersion::Amf3, value(ValueKind::Number, std::string("1")), amf3},
      {AmfVersion::Amf0, value(ValueKind::String, 1.0), amf3},
  };
  for (int k = 11; k <= 15; ++k) {
    cases.push_back({AmfVersion::Amf3, value(static_cast<ValueKind>(k)), amf3});
    cases.push_back({AmfVersion::Amf0, value(static_cast<ValueKind>(k)), amf0});
  }
  for (const Case& c : cases) {
    Amf3EncodeContext ctx;
    auto r = encode_value(ctx, c.version, c.value);
    ASSERT_FALSE(r.has_value()) << kind_name(c.value.kind);
    EXPECT_EQ(r.error().message, c.message) << kind_name(c.value.kind);
  }
}

TEST(EncoderValue, Amf3ContainersShareTheStringTableAndCountSlotsInOrder) {
  const NewValue object = value(ValueKind::Object, NoPayload{}, "",
                                {value(ValueKind::String, std::string("k"), "k"),
                                 value(ValueKind::Integer, std::int64_t{5}, "n"),
                                 value(ValueKind::Array, NoPayload{}, "list",
                                       {value(ValueKind::Object), value(ValueKind::Date, 0.0)})});
  Amf3EncodeContext ctx;
  auto r = encode_value(ctx, AmfVersion::Amf3, object);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const Bytes expected = cat(cat(B({0x0A, 0x0B, 0x01,            // object, dynamic anonymous traits
                                    0x03, 'k', 0x06, 0x00,       // "k": the value refers to the name
                                    0x03, 'n', 0x04, 0x05,       // "n": 5
                                    0x09, 'l', 'i', 's', 't',    // "list"
                                    0x09, 0x05, 0x01,            // array of two, no named part
                                    0x0A, 0x0B, 0x01, 0x01,      // empty object
                                    0x08, 0x01}),                // date
                                 B({0, 0, 0, 0, 0, 0, 0, 0})),
                             B({0x01}));  // end of the outer object's members
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(ctx.object_count, 4u);
  EXPECT_EQ(ctx.trait_count, 2u);
  EXPECT_EQ(ctx.strings.size(), 3u);
}

TEST(EncoderValue, Amf0ContainersNestMembersAndElements) {
  const NewValue object = value(ValueKind::Object, NoPayload{}, "",
                                {value(ValueKind::Number, kOnePointFive, "a"),
                                 value(ValueKind::Array, NoPayload{}, "b", {value(ValueKind::Boolean, true)})});
  Amf3EncodeContext ctx;
  auto r = encode_value(ctx, AmfVersion::Amf0, object);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const Bytes expected = cat(cat(B({0x03, 0x00, 0x01, 'a', 0x00}), kOnePointFiveBytes),
                             B({0x00, 0x01, 'b', 0x0A, 0, 0, 0, 1, 0x01, 0x01, 0x00, 0x00, 0x09}));
  EXPECT_EQ(*r, expected);
}

TEST(EncoderValue, AnErrorInsideAContainerEndsTheWholeEncoding) {
  struct Case {
    const char* what;
    AmfVersion version;
    NewValue value;
    std::string message;
  };
  const Case cases[] = {
      {"amf0 integer member", AmfVersion::Amf0,
       value(ValueKind::Object, NoPayload{}, "", {value(ValueKind::Integer, std::int64_t{1}, "i")}),
       "AMF0 不支持这种字段类型"},
      {"amf0 byte array element", AmfVersion::Amf0,
       value(ValueKind::Array, NoPayload{}, "", {value(ValueKind::Null), value(ValueKind::ByteArray, Bytes{})}),
       "AMF0 不支持这种字段类型"},
      {"amf0 member name too long", AmfVersion::Amf0,
       value(ValueKind::Object, NoPayload{}, "", {value(ValueKind::Null, NoPayload{}, std::string(65'536, 'n'))}),
       "字段名的 UTF-8 编码超过 65,535 字节"},
      // An empty AMF3 name would read as the end of the dynamic members.
      {"amf3 member without a name", AmfVersion::Amf3,
       value(ValueKind::Object, NoPayload{}, "", {value(ValueKind::Null, NoPayload{}, "")}), "字段名不能为空"},
      {"amf3 vector element", AmfVersion::Amf3,
       value(ValueKind::Array, NoPayload{}, "", {value(ValueKind::Vector)}), "无法写入此字段类型"},
  };
  for (const Case& c : cases) {
    Amf3EncodeContext ctx;
    auto r = encode_value(ctx, c.version, c.value);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
  }
}

NewValue nested_arrays(int levels) {
  NewValue v = value(ValueKind::Null);
  for (int i = 1; i < levels; ++i) v = value(ValueKind::Array, NoPayload{}, "", {std::move(v)});
  return v;
}

TEST(EncoderValue, NestingDeeperThanASaveMayHoldIsRefused) {
  // 65 levels put the innermost value at depth 64, the deepest a save holds.
  for (AmfVersion version : {AmfVersion::Amf0, AmfVersion::Amf3}) {
    Amf3EncodeContext ctx;
    EXPECT_TRUE(encode_value(ctx, version, nested_arrays(65)).has_value());
    auto r = encode_value(ctx, version, nested_arrays(66));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "存档嵌套超过 64 层");
  }
}

TEST(EncoderMemberName, Amf0LimitIs65535Bytes) {
  Amf3EncodeContext ctx;
  const std::string max_name(65'535, 'n');
  auto ok = encode_member_name(ctx, AmfVersion::Amf0, max_name);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, cat(B({0xFF, 0xFF}), text_bytes(max_name)));

  // 21,846 three-byte characters are 65,538 bytes although only 21,846 code points.
  std::string wide;
  for (int i = 0; i < 21'846; ++i) wide += "字";
  for (const std::string& name : {std::string(65'536, 'n'), wide}) {
    auto r = encode_member_name(ctx, AmfVersion::Amf0, name);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "字段名的 UTF-8 编码超过 65,535 字节");
  }

  EXPECT_EQ(encode_member_name(ctx, AmfVersion::Amf0, "").value(), B({0x00, 0x00}));
  EXPECT_EQ(encode_member_name(ctx, AmfVersion::Amf0, "名").value(), B({0x00, 0x03, 0xE5, 0x90, 0x8D}));
  EXPECT_TRUE(ctx.strings.empty());
}

TEST(EncoderMemberName, Amf3NamesHaveNoLimitAndUseTheStringTable) {
  Amf3EncodeContext ctx;
  const std::string long_name(100'000, 'n');
  auto r = encode_member_name(ctx, AmfVersion::Amf3, long_name);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, cat(encode_u29(200'001), text_bytes(long_name)));
  EXPECT_EQ(encode_member_name(ctx, AmfVersion::Amf3, long_name).value(), B({0x00}));
}

TEST(EncoderField, NameValueAndSeparatorByRole) {
  struct Case {
    const char* what;
    FieldRequest request;
    Bytes bytes;
  };
  const Case cases[] = {
      {"amf0 variable", {false, AmfVersion::Amf0, value(ValueKind::Null, NoPayload{}, "x"), false},
       B({0x00, 0x01, 'x', 0x05, 0x00})},
      {"amf0 member", {false, AmfVersion::Amf0, value(ValueKind::Null, NoPayload{}, "x"), true},
       B({0x00, 0x01, 'x', 0x05})},
      {"amf0 dense element", {true, AmfVersion::Amf0, value(ValueKind::Null, NoPayload{}, "3"), true},
       B({0x05})},
      {"amf3 variable whose value repeats its name",
       {false, AmfVersion::Amf3, value(ValueKind::String, std::string("v"), "v"), false},
       B({0x03, 'v', 0x06, 0x00, 0x00})},
      {"amf3 dense element", {true, AmfVersion::Amf3, value(ValueKind::Integer, std::int64_t{1}, "0"), true},
       B({0x04, 0x01})},
  };
  for (const Case& c : cases) {
    Amf3EncodeContext ctx;
    auto r = encode_field(ctx, c.request);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
    EXPECT_EQ(*r, c.bytes) << c.what;
  }
}

TEST(EncoderField, NameAndValueErrorsPassThrough) {
  Amf3EncodeContext ctx;
  FieldRequest long_name{false, AmfVersion::Amf0, value(ValueKind::Null, NoPayload{}, std::string(65'536, 'x')),
                         false};
  EXPECT_EQ(encode_field(ctx, long_name).error().message, "字段名的 UTF-8 编码超过 65,535 字节");
  // A dense element has no name, so the length of `name` does not matter.
  long_name.value_only = true;
  EXPECT_TRUE(encode_field(ctx, long_name).has_value());
  FieldRequest integer{false, AmfVersion::Amf0, value(ValueKind::Integer, std::int64_t{1}, "i"), false};
  EXPECT_EQ(encode_field(ctx, integer).error().message, "AMF0 不支持这种字段类型");
}

TEST(EncoderReplacement, FollowsTheNodesVersionAndKeepsTheSwitchMarker) {
  SolValue behind_switch;
  behind_switch.amf = AmfVersion::Amf0;
  behind_switch.avm_plus = true;
  SolValue amf3;
  amf3.amf = AmfVersion::Amf3;
  SolValue amf0;
  amf0.amf = AmfVersion::Amf0;
  struct Case {
    const char* what;
    const SolValue* node;
    ValueKind kind;
    NewPayload payload;
    Bytes bytes;
  };
  const Case cases[] = {
      {"string behind the switch", &behind_switch, ValueKind::String, std::string("hi"),
       B({0x11, 0x06, 0x05, 'h', 'i'})},
      {"integer behind the switch", &behind_switch, ValueKind::Integer, std::int64_t{7}, B({0x11, 0x04, 0x07})},
      {"object behind the switch", &behind_switch, ValueKind::Object, NoPayload{},
       B({0x11, 0x0A, 0x0B, 0x01, 0x01})},
      {"amf3 string", &amf3, ValueKind::String, std::string("hi"), B({0x06, 0x05, 'h', 'i'})},
      {"amf3 array", &amf3, ValueKind::Array, NoPayload{}, B({0x09, 0x01, 0x01})},
      {"amf0 string", &amf0, ValueKind::String, std::string("hi"), B({0x02, 0x00, 0x02, 'h', 'i'})},
      {"amf0 object", &amf0, ValueKind::Object, NoPayload{}, B({0x03, 0x00, 0x00, 0x09})},
  };
  for (const Case& c : cases) {
    Amf3EncodeContext ctx;
    auto r = encode_replacement_value(ctx, *c.node, c.kind, c.payload);
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
    EXPECT_EQ(*r, c.bytes) << c.what;
  }
  Amf3EncodeContext ctx;
  EXPECT_EQ(encode_replacement_value(ctx, amf0, ValueKind::Integer, std::int64_t{7}).error().message,
            "AMF0 不支持这种字段类型");
  EXPECT_EQ(encode_replacement_value(ctx, behind_switch, ValueKind::Dictionary, NoPayload{}).error().message,
            "无法写入此字段类型");
}

TEST(EncoderReplacement, UsesTheGivenContextForStrings) {
  SolValue amf3;
  amf3.amf = AmfVersion::Amf3;
  Amf3EncodeContext ctx;
  (void)encode_amf3_string(ctx, "seen");
  auto r = encode_replacement_value(ctx, amf3, ValueKind::String, std::string("seen"));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, B({0x06, 0x00}));
}

}  // namespace
}  // namespace tb::sol
