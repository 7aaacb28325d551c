// Every real-world save of the shared corpus either decodes into a sound
// document or is refused with one of the decoder's messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sol/decode.h"
#include "support/invariants.h"

namespace tb::sol {
namespace {

namespace fs = std::filesystem;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
  const fs::path root(TB_CORPUS_DIR);
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sol") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Corpus, EverySaveDecodesOrIsRefusedWithAMessage) {
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty()) << "no corpus at " << TB_CORPUS_DIR;
  int decoded = 0;
  for (const fs::path& file : files) {
    Bytes bytes = read_all(file);
    auto doc = decode_sol(bytes);
    const std::string name = file.filename().string();
    if (name == "2.sol") {
      ASSERT_FALSE(doc) << "a truncated AMF3 object must be refused";
      EXPECT_NE(doc.error().message.find("（位置 0x"), std::string::npos) << doc.error().message;
      continue;
    }
    if (!doc) {
      ADD_FAILURE() << name << ": " << doc.error().message;
      continue;
    }
    ++decoded;
    EXPECT_EQ(test::document_problems(*doc), "") << name;
    EXPECT_EQ(doc->bytes(), bytes) << name;
    if (name == "00000004.sol") {
      EXPECT_TRUE(doc->header_length_mismatch());
      EXPECT_LT(doc->body_end(), doc->bytes().size()) << "ends in an AMF0 trailing block";
    }
    // Decoding is deterministic.
    auto again = decode_sol(bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->nodes().size(), doc->nodes().size());
    EXPECT_EQ(again->reference_log().size(), doc->reference_log().size());
  }
  EXPECT_GT(decoded, 50);
}

}  // namespace
}  // namespace tb::sol
