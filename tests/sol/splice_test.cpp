#include "sol/splice.h"

#include <gtest/gtest.h>

#include <string>

#include "sol/decode.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

// Decodes the edits of these tests.
Decoder decoder;

using test::ByteWriter;
using test::sol_file;

constexpr std::string_view kText = "0123456789abcdefghij";

// One AMF0 variable s = "0123456789abcdefghij".  Splices inside the text
// that keep its length decode, so they show where each edit landed.
struct TextSave {
  Bytes bytes;
  Position text_at = 0;  // first byte of the string's content
};

TextSave text_save() {
  ByteWriter body;
  body.name0("s").u8(0x02).name0(kText).u8(0x00);
  TextSave s{sol_file(0, body.bytes()), 0};
  s.text_at = test::body_offset() + 3 + 3;  // name "s", then marker and length
  return s;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string string_value(const SolDocument& doc) {
  return std::string(std::get<std::string_view>(doc.nodes().at(0).payload));
}

TEST(ApplyEdits, EmptyListRedecodesWithTheHeaderLengthCorrected) {
  TextSave save = text_save();
  Bytes wrong = save.bytes;
  wrong[2] = wrong[3] = wrong[4] = wrong[5] = 0;
  Result<SolDocument> opened = decode_sol(wrong);
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->header_length_mismatch());

  Result<SolDocument> doc = apply_edits(wrong, {}, decoder);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(doc->bytes(), save.bytes);
  EXPECT_FALSE(doc->header_length_mismatch());
}

TEST(ApplyEdits, AppliesEditsInPositionOrderWhateverTheListedOrder) {
  const TextSave save = text_save();
  const Position t = save.text_at;
  struct Case {
    std::string name;
    EditList edits;
    std::string_view text;
  };
  const Case cases[] = {
      {"replacement", {{t + 3, t + 5, text_bytes("XY")}}, "012XY56789abcdefghij"},
      {"insertion right after a replaced range",
       {{t + 4, t + 4, text_bytes("XY")}, {t + 2, t + 4, {}}},
       "01XY456789abcdefghij"},
      {"two insertions at one position keep the listed order",
       {{t + 5, t + 5, text_bytes("A")}, {t, t + 2, {}}, {t + 5, t + 5, text_bytes("B")}},
       "234AB56789abcdefghij"},
      {"the same insertions listed the other way round",
       {{t + 5, t + 5, text_bytes("B")}, {t, t + 2, {}}, {t + 5, t + 5, text_bytes("A")}},
       "234BA56789abcdefghij"},
      {"edits at both ends", {{t + 19, t + 20, text_bytes("!")}, {t, t + 1, text_bytes("?")}},
       "?123456789abcdefghi!"},
  };
  for (const Case& c : cases) {
    Result<SolDocument> doc = apply_edits(save.bytes, c.edits, decoder);
    ASSERT_TRUE(doc.has_value()) << c.name << ": " << doc.error().message;
    EXPECT_EQ(string_value(*doc), c.text) << c.name;
  }
}

TEST(ApplyEdits, RefusesInvalidRanges) {
  const TextSave save = text_save();
  const Position t = save.text_at;
  const Position n = save.bytes.size();
  struct Case {
    std::string name;
    EditList edits;
  };
  const Case cases[] = {
      {"overlapping edits", {{t + 1, t + 3, {}}, {t + 2, t + 4, text_bytes("ab")}}},
      {"an edit ending beyond the bytes", {{n, n + 1, {}}}},
      {"an insertion beyond the bytes", {{n + 1, n + 1, {0x00}}}},
      {"start after end", {{t + 4, t + 3, {}}}},
      {"a result shorter than the header", {{0, n, {0x00, 0xBF, 0x00}}}},
      {"a result of no bytes at all", {{0, n, {}}}},
      {"removals that add up to a negative size", {{0, n, {}}, {0, n, {}}}},
  };
  for (const Case& c : cases) {
    Result<SolDocument> doc = apply_edits(save.bytes, c.edits, decoder);
    ASSERT_FALSE(doc.has_value()) << c.name;
    EXPECT_EQ(doc.error().message, "编辑范围无效") << c.name;
  }
}

TEST(ApplyEdits, AnEditMayEndAtTheLastByte) {
  const TextSave save = text_save();
  const Position n = save.bytes.size();
  Result<SolDocument> doc = apply_edits(save.bytes, {{n - 1, n, {0x00}}}, decoder);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(doc->bytes(), save.bytes);
}

TEST(ApplyEdits, ReturnsTheDecoderErrorInTheNewBytes) {
  const TextSave save = text_save();
  const Position n = save.bytes.size();
  ASSERT_EQ(n, 53u);
  // Dropping the separator after the last variable: the decoder misses it at
  // 52 (0x34), the new end of the bytes.
  Result<SolDocument> doc = apply_edits(save.bytes, {{n - 1, n, {}}}, decoder);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message, "存档数据不完整（位置 0x34）");
}

TEST(ApplyEdits, ChecksTheSizeLimitBeforeTheRanges) {
  const TextSave save = text_save();
  const Position value_at = save.text_at - 3;  // the 0x02 marker
  const Position value_end = save.text_at + kText.size();
  const std::uint64_t fixed = save.bytes.size() - (value_end - value_at) + 5;  // 0x0C and a 32-bit length

  // A long string that makes the save exactly 32 MB is accepted.
  const std::uint64_t length = kMaxSaveSize - fixed;
  ByteWriter big;
  big.u8(0x0C).u32(static_cast<std::uint32_t>(length));
  Bytes replacement = big.take();
  replacement.resize(replacement.size() + length, 'x');
  Result<SolDocument> doc = apply_edits(save.bytes, {{value_at, value_end, replacement}}, decoder);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(doc->bytes().size(), kMaxSaveSize);

  // One byte more is refused, even when the edit's range is invalid too.
  replacement.push_back('x');
  for (const ByteEdit& e : {ByteEdit{value_at, value_end, replacement}, ByteEdit{value_end, value_at, replacement}}) {
    Result<SolDocument> over = apply_edits(save.bytes, {e}, decoder);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "编辑后的存档超过 32 MB 上限");
  }
}

TEST(ApplyEdits, AnEmptyListOverTheLimitIsRefused) {
  Bytes huge(kMaxSaveSize + 1, 0);
  Result<SolDocument> doc = apply_edits(huge, {}, decoder);
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message, "编辑后的存档超过 32 MB 上限");
}

}  // namespace
}  // namespace tb::sol
