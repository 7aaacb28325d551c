// The Decoder object: a kept decoder decodes into the memory of the documents
// recycled to it, and its documents are those of a decoder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "sol/decode.h"
#include "support/reference_decoder.h"
#include "support/sol_bytes.h"

namespace tb::sol {
namespace {

Bytes save_of(int variables) {
  test::ByteWriter w;
  for (int i = 0; i < variables; ++i) {
    w.str3("v" + std::to_string(i)).u8(0x09).u29(2 * 2 + 1).u8(0x01).u8(0x04).u29(static_cast<std::uint32_t>(i));
    w.u8(0x06).str3("s" + std::to_string(i % 7)).u8(0x00);
  }
  return test::sol_file(3, w.bytes());
}

TEST(Decoder, ARecycledDocumentsMemoryDecodesTheNextSave) {
  Decoder decoder;
  auto large = decoder.decode(save_of(400));
  ASSERT_TRUE(large.has_value()) << large.error().message;
  const detail::PackedNode* arena = &large->nodes().packed(0);
  decoder.recycle(std::move(*large));

  // A smaller save fits in the recycled arena.
  auto small = decoder.decode(save_of(3));
  ASSERT_TRUE(small.has_value()) << small.error().message;
  EXPECT_EQ(&small->nodes().packed(0), arena);
  EXPECT_EQ(test::differences_from_reference(save_of(3)), "");

  // A failed decode gives its memory back too.
  decoder.recycle(std::move(*small));
  Bytes broken = save_of(3);
  broken.resize(broken.size() - 4);
  EXPECT_FALSE(decoder.decode(broken).has_value());
  auto after = decoder.decode(save_of(2));
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(&after->nodes().packed(0), arena);

  // Released memory is not reused.
  decoder.recycle(std::move(*after));
  decoder.release();
  auto fresh = decoder.decode(save_of(2));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->nodes().size(), 2u * 3u);  // an array of two elements a variable
}

// A document goes back to the decoder whole: the decoder hands out its bytes,
// the very buffer the document held (as an undo snapshot keeps them), and
// what is left of the document is empty, with no table pointing anywhere.
TEST(Decoder, RecyclingHandsBackTheDocumentsOwnBytes) {
  Decoder decoder;
  const Bytes save = save_of(5);
  auto doc = decoder.decode(save);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  const std::uint8_t* buffer = doc->bytes().data();
  const std::size_t nodes = doc->nodes().size();
  Bytes back = decoder.recycle(std::move(*doc));
  EXPECT_EQ(back.data(), buffer);
  EXPECT_EQ(back, save);
  EXPECT_TRUE(doc->bytes().empty());
  EXPECT_TRUE(doc->nodes().empty());
  EXPECT_TRUE(doc->variables().empty());
  EXPECT_TRUE(doc->reference_log().empty());
  EXPECT_TRUE(doc->root_name().empty());

  // The bytes handed back decode again, into the recycled memory.
  auto again = decoder.decode(std::move(back));
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(again->nodes().size(), nodes);
  EXPECT_EQ(again->bytes(), save);
}

// Every corpus save through one kept decoder, each document recycled before
// the next decode: the same nodes and log as a decoder of its own gives.
TEST(Decoder, AKeptDecoderGivesTheDocumentsOfAFreshOne) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(TB_CORPUS_DIR)) {
    if (e.path().extension() == ".sol") files.push_back(e.path());
  }
  ASSERT_FALSE(files.empty());
  std::sort(files.begin(), files.end());
  Decoder kept;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto fresh = decode_sol(bytes);
    auto reused = kept.decode(bytes);
    ASSERT_EQ(fresh.has_value(), reused.has_value()) << file.filename();
    if (!fresh) {
      EXPECT_EQ(fresh.error(), reused.error());
      continue;
    }
    ASSERT_EQ(fresh->nodes().size(), reused->nodes().size()) << file.filename();
    for (std::size_t i = 0; i < fresh->nodes().size(); ++i) {
      SolValue a = fresh->nodes()[i];
      SolValue b = reused->nodes()[i];
      ASSERT_TRUE(test::same_payload(a.payload, b.payload)) << file.filename() << " node " << i;
      a.payload = b.payload = NoPayload{};
      ASSERT_TRUE(a == b) << file.filename() << " node " << i;
    }
    ASSERT_EQ(fresh->reference_log().size(), reused->reference_log().size());
    kept.recycle(std::move(*reused));
  }
}

}  // namespace
}  // namespace tb::sol
