// Writes seeds with U29s in longer forms than needed into a folder:
//   long_form_seeds OUT_DIR [SAVE...]
// For each save that decodes: the save with every U29 in four bytes, and with
// each in a length drawn at random.  Then input for the session fuzzers (edit
// and apply): the first byte strings whose generated save holds long forms.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "support/edit_harness.h"
#include "support/reference_decoder.h"

namespace {

namespace fs = std::filesystem;
using tb::sol::Bytes;

void write(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool has_long_form(const std::vector<tb::test::U29Site>& sites) {
  for (const tb::test::U29Site& s : sites) {
    const std::uint32_t v = s.value;
    const std::uint64_t shortest = v < 0x80 ? 1 : v < 0x4000 ? 2 : v < 0x200000 ? 3 : 4;
    if (s.end - s.start > shortest) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: long_form_seeds OUT_DIR [SAVE...]\n");
    return 2;
  }
  const fs::path out(argv[1]);
  fs::create_directories(out);
  std::mt19937_64 rng(2026);
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const Bytes save((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto ref = tb::test::ReferenceDecoder(save).decode();
    if (!ref || ref->u29s.empty()) continue;
    const std::string name = fs::path(argv[i]).filename().string();
    write(out / ("long4-" + name), tb::test::widen_u29s(save, ref->u29s, [](const auto&, int) { return 4; }));
    write(out / ("longmix-" + name), tb::test::widen_u29s(save, ref->u29s, [&rng](const auto&, int shortest) {
            return shortest + static_cast<int>(rng() % static_cast<std::uint64_t>(5 - shortest));
          }));
    written += 2;
  }
  int sessions = 0;
  for (std::uint64_t seed = 1; seed < 5000 && sessions < 32; ++seed) {
    const Bytes data = tb::test::edit::random_bytes(seed, 1200);
    tb::test::edit::Choices c(data);
    const Bytes save = tb::test::edit::SaveGenerator(c).generate();
    auto ref = tb::test::ReferenceDecoder(save).decode();
    if (!ref || !has_long_form(ref->u29s)) continue;
    write(out / ("session-long-" + std::to_string(seed)), data);
    ++sessions;
  }
  std::printf("%d long-form saves, %d sessions with long forms\n", written, sessions);
  return 0;
}
