// Writes the generated benchmark saves into a folder, so that whole-process
// measurements (bench/cold_check.sh) can run the CLI on them.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "generate.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tallowbrook-bench-saves FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const struct {
    const char* name;
    tb::bench::Bytes bytes;
  } saves[] = {
      {"amf3_tree_200k.sol", tb::bench::amf3_tree_save()},
      {"amf0_tree_200k.sol", tb::bench::amf0_tree_save()},
      {"game_270k.sol", tb::bench::game_save()},
      {"long_string_32mb.sol", tb::bench::long_string_save()},
      {"flat_50k.sol", tb::bench::flat_save_of(50'000)},
      {"flat_200k.sol", tb::bench::flat_save_of(200'000)},
      {"flat_strings_200k.sol", tb::bench::flat_string_save_of(200'000)},
      {"tiny.sol", tb::bench::tiny_save()},
  };
  for (const auto& s : saves) {
    std::ofstream out(folder / s.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / s.name).c_str());
      return 1;
    }
  }
  return 0;
}
