// Writes the byte arrays of saves into a folder, as seeds for nested_fuzz:
//   byte_array_seeds OUT_DIR [SAVE...]
// Each byte array of each save that decodes, and the XML values' texts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sol/decode.h"

namespace {

namespace fs = std::filesystem;
using namespace tb::sol;

// Replaces an existing file of that name; the temporary stream closes at the end of the statement.
void write(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: byte_array_seeds OUT_DIR [SAVE...]\n");
    return 2;
  }
  const fs::path out(argv[1]);
  fs::create_directories(out);
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    auto doc = decode_sol(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    // A save that does not decode is skipped without ending the run.
    if (!doc) continue;
    const std::string name = fs::path(argv[i]).stem().string();
    for (std::size_t n = 0; n < doc->nodes().size(); ++n) {
      const ValuePayload payload = doc->nodes().payload(n);
      // The node index keeps the names within one save apart: node 12 of slot1.sol gives
      // nested-slot1-12, plus .bin or .xml.
      const std::string file = "nested-" + name + "-" + std::to_string(n);
      // The tag is checked along with the kind because std::get throws when the payload holds
      // another alternative; such nodes give no seed.
      if (doc->nodes().kind(n) == ValueKind::ByteArray && payload_tag(payload) == PayloadTag::ByteRange) {
        const ByteRange r = std::get<ByteRange>(payload);
        // The range indexes the document's own bytes and its end is exclusive: 0x20 to 0x30 writes
        // 16 bytes.
        write(out / (file + ".bin"), doc->bytes().data() + r.start, r.end - r.start);
        ++written;
      } else if (doc->nodes().kind(n) == ValueKind::Xml && payload_tag(payload) == PayloadTag::Text) {
        const std::string_view t = std::get<std::string_view>(payload);
        write(out / (file + ".xml"), reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
        ++written;
      }
    }
  }
  std::printf("%d seeds\n", written);
  return 0;
}
