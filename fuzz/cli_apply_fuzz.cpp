// tallowbrook-cli apply on generated saves with generated JSON Lines batches:
// the input drives the save generator, then each line (a set, add or delete
// of fields the save has or might have, with values of every kind, or bytes
// taken as they come).  Whatever the batch, apply either writes a save that
// decodes (exit 0) or refuses with a line number and writes nothing (exit 1).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "sol/field_path.h"
#include "support/edit_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace tb::test::edit;

std::string json(std::string_view text) {
  std::string out;
  tb::sol::append_json_string(text, out);
  return out;
}

std::string random_line(const SolDocument& doc, Choices& c) {
  const std::uint32_t shape = c.below(8);
  if (shape == 0) {
    std::string raw;  // bytes as they come
    for (std::uint32_t n = c.below(40); n > 0; --n) raw.push_back(static_cast<char>(c.byte()));
    return raw;
  }
  std::string path;
  if (!doc.nodes().empty() && !c.chance(15)) {
    path = format_field_path(doc, c.below(static_cast<std::uint32_t>(doc.nodes().size())));
    if (c.chance(20)) path += c.chance(50) ? ".x" : "[0]";
  } else {
    path = std::string(c.pick(kTextPool));
  }
  const ValueKind kind = c.chance(70) ? random_writable_kind(c) : random_kind(c);
  std::string line = "{";
  if (shape == 1) return line + "\"op\":\"delete\",\"path\":" + json(path) + "}";
  if (shape == 2) line += "\"op\":\"add\",";
  line += "\"path\":" + json(path);
  if (shape == 2 || c.chance(50)) line += std::string(",\"") + (c.chance(50) ? "type" : "kind") + "\":" + json(kind_name(kind));
  line += ",\"value\":" + json(random_text(c, kind));
  if (c.chance(10)) line += ",\"force\":true";
  if (c.chance(5)) line += ",\"cut\":true";
  return line + "}";
}

// The folder of the files of one run, removed when the process ends.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("tallowbrook-apply-fuzz-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Choices c({data, size});
  SaveGenerator generator(c);
  const Bytes save = generator.generate();
  Result<SolDocument> doc = decode_sol(save);
  if (!doc) return 0;
  std::string edits;
  for (std::uint32_t n = 1 + c.below(12); n > 0; --n) edits += random_line(*doc, c) + "\n";

  const fs::path file = folder() / "in.sol";
  const fs::path out = folder() / "out.sol";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(save.data()), static_cast<std::streamsize>(save.size()));
  fs::remove(out);
  std::istringstream in(edits);
  std::ostringstream stdout_text;
  std::ostringstream stderr_text;
  const int code = tb::cli::run({"apply", file.string(), "-", "-o", out.string()}, in, stdout_text, stderr_text);
  auto fail = [&](const char* what) {
    std::fprintf(stderr, "%s\nedits:\n%s\nstderr: %s\n", what, edits.c_str(), stderr_text.str().c_str());
    std::abort();
  };
  if (code == 0) {
    std::ifstream written(out, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    if (!decode_sol(bytes)) fail("apply wrote a save that does not decode");
  } else if (code == 1) {
    if (fs::exists(out)) fail("a refused batch wrote OUT");
    // "{FILE}：{EDITS} 第 N 行：…", the edits read from standard input.
    const std::string line_prefix = file.string() + "：标准输入 第 ";
    if (stderr_text.str().rfind(line_prefix, 0) != 0) fail("a refusal without its files and line number");
  } else {
    fail("apply answered a batch with a usage error");
  }
  return 0;
}
