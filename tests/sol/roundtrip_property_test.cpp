// Round trip of every writable kind: a value written by the encoder and read
// by the decoder shows a value text that parses back to the value written.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sol/decode.h"
#include "sol/encoder.h"
#include "sol/value_text.h"
#include "support/invariants.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// xorshift64*: the same sequence on every platform and standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  bool one_in(std::uint64_t n) { return below(n) == 0; }

 private:
  std::uint64_t state_;
};

// How the values of one save are written.
enum class Mode { Amf0, Amf0Switched, Amf3 };

void PrintTo(Mode mode, std::ostream* os) {
  *os << (mode == Mode::Amf0 ? "Amf0" : mode == Mode::Amf0Switched ? "Amf0Switched" : "Amf3");
}

std::vector<ValueKind> kinds_for(Mode mode) {
  using K = ValueKind;
  if (mode == Mode::Amf0) {
    return {K::Number, K::Boolean, K::String, K::Date, K::Xml, K::Null, K::Undefined, K::Object, K::Array};
  }
  return {K::Number, K::Integer, K::Boolean,   K::String, K::Date,  K::Xml,
          K::ByteArray, K::Null, K::Undefined, K::Object, K::Array};
}

const std::vector<double> kEdgeDoubles = {
    0.0,
    -0.0,
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::min(),
    0.1,
    100.0,
    1e21,
    1e-7,
    9007199254740993.0,
    -1.5,
    1700000000000.0,  // a date in milliseconds
};

// Integers around the U29 length changes and the ends of the 29-bit range,
// then some outside it, which are stored by their low 29 bits.
const std::vector<std::int64_t> kEdgeIntegers = {
    0,          1,          -1,         127,         128,          16'383,        16'384,
    2'097'151,  2'097'152,  268'435'455, -268'435'456, -268'435'455, 268'435'456, -268'435'457,
    4'294'967'295, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
};

// Pieces of text: ASCII, 2-, 3- and 4-byte UTF-8, white space and line breaks
// that must survive untrimmed.
const std::vector<std::string> kTextPieces = {
    "a", "Z", "0", " ", "\t", "\r\n", "\n", "é", "存", "档", "\u3000", "\u2028", "😀", "…", "\"", "\\", "<", "e",
};

const std::vector<std::string> kEdgeTexts = {
    "", " ", "  lead and trail  ", "\r\n", "存档", "😀", "true", "NaN", "0a ff",
    std::string(65'535, 's'),  // the longest short AMF0 string
    std::string(65'536, 'l'),  // the shortest long one
};

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  double number() {
    if (edge_double_ < kEdgeDoubles.size()) return kEdgeDoubles[edge_double_++];
    switch (rng_.below(3)) {
      case 0:
        return std::bit_cast<double>(rng_.next());  // any pattern, NaNs included
      case 1:
        return static_cast<double>(static_cast<std::int64_t>(rng_.next() % 2'000'000'001) - 1'000'000'000) / 1000.0;
      default:
        return static_cast<double>(static_cast<std::int64_t>(rng_.next() >> 11)) *
               std::pow(10.0, static_cast<int>(rng_.below(80)) - 40);
    }
  }

  std::int64_t integer() {
    if (edge_integer_ < kEdgeIntegers.size()) return kEdgeIntegers[edge_integer_++];
    if (rng_.one_in(8)) return static_cast<std::int64_t>(rng_.next());
    return static_cast<std::int64_t>(rng_.below(536'870'912)) - 268'435'456;
  }

  std::string text() {
    if (edge_text_ < kEdgeTexts.size()) return kEdgeTexts[edge_text_++];
    // Repeats make AMF3 string references.
    if (!used_texts_.empty() && rng_.one_in(3)) return used_texts_[rng_.below(used_texts_.size())];
    std::string out = pieces(rng_.below(24));
    if (rng_.one_in(60)) out += pieces(70'000);  // a long text beyond the 16-bit form
    used_texts_.push_back(out);
    return out;
  }

  std::string name() {
    if (!used_names_.empty() && rng_.one_in(2)) return used_names_[rng_.below(used_names_.size())];
    std::string out = pieces(rng_.below(12));
    used_names_.push_back(out);
    return out;
  }

  Bytes bytes() {
    std::size_t n = rng_.one_in(4) ? 0 : rng_.below(48);
    if (rng_.one_in(40)) n = 5'000;
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng_.next());
    return out;
  }

  NewValue value(ValueKind kind, Mode mode, int depth) {
    NewValue v;
    v.kind = kind;
    switch (kind) {
      case ValueKind::Number:
      case ValueKind::Date:
        v.payload = number();
        break;
      case ValueKind::Integer:
        v.payload = integer();
        break;
      case ValueKind::Boolean:
        v.payload = rng_.one_in(2);
        break;
      case ValueKind::String:
      case ValueKind::Xml:
        v.payload = text();
        break;
      case ValueKind::ByteArray:
        v.payload = bytes();
        break;
      case ValueKind::Object:
      case ValueKind::Array: {
        const std::size_t n = depth >= 3 ? 0 : rng_.below(5);
        const auto kinds = kinds_for(mode);
        for (std::size_t i = 0; i < n; ++i) {
          NewValue child = value(kinds[rng_.below(kinds.size())], mode, depth + 1);
          if (kind == ValueKind::Object) {
            child.name = name();
            // AMF3 members cannot be unnamed; AMF0 ones can.
            if (child.name.empty() && mode != Mode::Amf0) child.name = "m";
          }
          v.children.push_back(std::move(child));
        }
        break;
      }
      default:
        break;
    }
    return v;
  }

  Rng& rng() { return rng_; }

 private:
  std::string pieces(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += kTextPieces[rng_.below(kTextPieces.size())];
    return out;
  }

  Rng rng_;
  std::size_t edge_double_ = 0;
  std::size_t edge_integer_ = 0;
  std::size_t edge_text_ = 0;
  std::vector<std::string> used_texts_;
  std::vector<std::string> used_names_;
};

// A whole save around a body, with the root name "存档".
Bytes minimal_save(AmfVersion version, const Bytes& body) {
  return test::sol_file(static_cast<std::uint8_t>(version), body, "存档");
}

// What an AMF3 integer reads back as: its low 29 bits, sign-extended.
std::int64_t as_stored_29_bits(std::int64_t v) {
  const std::int64_t low = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) & 0x1FFF'FFFF);
  return low >= 0x1000'0000 ? low - 0x2000'0000 : low;
}

std::string payload_text(const NewPayload& p) {
  if (const double* d = std::get_if<double>(&p)) return format_double(*d);
  if (const std::int64_t* i = std::get_if<std::int64_t>(&p)) return std::to_string(*i);
  if (const bool* b = std::get_if<bool>(&p)) return *b ? "true" : "false";
  if (const std::string* s = std::get_if<std::string>(&p)) return "text of " + std::to_string(s->size()) + " bytes";
  if (const Bytes* b = std::get_if<Bytes>(&p)) return std::to_string(b->size()) + " bytes";
  return "none";
}

// Checks node `index` against the value it was written from, and its
// children against the value's children.
void check_node(const SolDocument& doc, NodeIndex index, const NewValue& written, Mode mode,
                const std::string& where) {
  SCOPED_TRACE(where + " " + std::string(kind_name(written.kind)) + " " + payload_text(written.payload));
  const SolValue& node = doc.node(index);
  ASSERT_EQ(node.kind, written.kind);
  const std::string text = value_text(doc, index, kNoLimit);
  const auto parsed = parse_value_text(written.kind, text, ScalarEncoding::Amf3Integer);

  switch (written.kind) {
    case ValueKind::Number:
    case ValueKind::Date: {
      const double d = std::get<double>(written.payload);
      if (!std::isfinite(d) && written.kind == ValueKind::Date) {
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error().message, "请输入有效的毫秒时间戳");
        break;
      }
      ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
      const double got = std::get<double>(*parsed);
      if (std::isnan(d)) {
        EXPECT_TRUE(std::isnan(got)) << text;
      } else {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(d)) << text;
      }
      break;
    }
    case ValueKind::Integer:
      ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
      EXPECT_EQ(std::get<std::int64_t>(*parsed), as_stored_29_bits(std::get<std::int64_t>(written.payload)));
      break;
    case ValueKind::String:
      if (mode == Mode::Amf0) {
        const bool long_form = std::get<std::string>(written.payload).size() >= 65'536;
        EXPECT_EQ(doc.bytes()[node.value_start], long_form ? 0x0C : 0x02);
      }
      [[fallthrough]];
    case ValueKind::Boolean:
    case ValueKind::Xml:
    case ValueKind::ByteArray:
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
      EXPECT_TRUE(*parsed == written.payload) << text.substr(0, 80);
      break;
    case ValueKind::Null:
    case ValueKind::Undefined:
      EXPECT_EQ(text, "");
      EXPECT_FALSE(node.has_children);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_TRUE(std::holds_alternative<NoPayload>(*parsed));
      break;
    case ValueKind::Object:
    case ValueKind::Array: {
      EXPECT_EQ(text, std::to_string(written.children.size()) + " 项");
      ASSERT_TRUE(parsed.has_value());
      EXPECT_TRUE(std::holds_alternative<NoPayload>(*parsed));
      const auto children = doc.children(index);
      ASSERT_EQ(children.size(), written.children.size());
      for (std::size_t i = 0; i < children.size(); ++i) {
        const NewValue& child = written.children[i];
        const std::string expected_name = written.kind == ValueKind::Object ? child.name : std::to_string(i);
        EXPECT_EQ(doc.node(children[i]).name, expected_name);
        check_node(doc, children[i], child, mode, where + "/" + std::to_string(i));
      }
      break;
    }
    default:
      FAIL() << "kind not written by this test";
  }
}

// Writes one save of `count` variables, cycling through every kind of the
// mode, and checks each decoded variable.
void round_trip_one_save(Generator& gen, Mode mode, std::size_t count, const std::string& first_name,
                         int save_number) {
  const AmfVersion save_version = mode == Mode::Amf3 ? AmfVersion::Amf3 : AmfVersion::Amf0;
  const auto kinds = kinds_for(mode);
  // One context for the whole body: the reader's AMF3 tables span all variables.
  Amf3EncodeContext ctx;
  std::vector<NewValue> written;
  Bytes body;
  for (std::size_t i = 0; i < count; ++i) {
    const ValueKind kind = kinds[(i + static_cast<std::size_t>(save_number)) % kinds.size()];
    NewValue v = gen.value(kind, mode, 0);
    v.name = i == 0 ? first_name : gen.name();
    if (mode == Mode::Amf0Switched) {
      auto name = encode_member_name(ctx, AmfVersion::Amf0, v.name);
      ASSERT_TRUE(name.has_value()) << name.error().message;
      body.insert(body.end(), name->begin(), name->end());
      Result<Bytes> value;
      if (v.children.empty()) {
        SolValue switched;
        switched.amf = AmfVersion::Amf0;
        switched.avm_plus = true;
        value = encode_replacement_value(ctx, switched, v.kind, v.payload);
      } else {
        value = encode_value(ctx, AmfVersion::Amf3, v);
        if (value) value->insert(value->begin(), 0x11);
      }
      ASSERT_TRUE(value.has_value()) << value.error().message;
      body.insert(body.end(), value->begin(), value->end());
      body.push_back(0x00);
    } else {
      FieldRequest request;
      request.version = save_version;
      request.value = v;
      auto field = encode_field(ctx, request);
      ASSERT_TRUE(field.has_value()) << field.error().message;
      body.insert(body.end(), field->begin(), field->end());
    }
    written.push_back(std::move(v));
  }

  auto doc = decode_sol(minimal_save(save_version, body));
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  ASSERT_EQ(test::document_problems(*doc), "");
  EXPECT_FALSE(doc->header_length_mismatch());
  ASSERT_EQ(doc->variables().size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    const SolValue& node = doc->node(doc->variables()[i]);
    EXPECT_EQ(node.name, written[i].name);
    EXPECT_EQ(node.avm_plus, mode == Mode::Amf0Switched);
    check_node(*doc, doc->variables()[i], written[i], mode,
               "save " + std::to_string(save_number) + " variable " + std::to_string(i));
    if (testing::Test::HasFatalFailure()) return;
  }
}

class RoundTrip : public testing::TestWithParam<Mode> {};

TEST_P(RoundTrip, EveryWritableKindReadsBackThroughItsValueText) {
  const Mode mode = GetParam();
  Generator gen(0xC0FFEE + static_cast<std::uint64_t>(mode));
  for (int save = 0; save < 40; ++save) {
    // The first AMF0 save starts with the longest name AMF0 can hold.
    const std::string first_name = save == 0 && mode != Mode::Amf3 ? std::string(65'535, 'n') : "首";
    round_trip_one_save(gen, mode, 44, first_name, save);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(EncodeDecode, RoundTrip, testing::Values(Mode::Amf0, Mode::Amf0Switched, Mode::Amf3),
                         [](const testing::TestParamInfo<Mode>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

}  // namespace
}  // namespace tb::sol
