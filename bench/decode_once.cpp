// Decodes every given save once in this (fresh) process and reports the time
// of the decodes alone and the page faults they caused, from the operating
// system's own accounting.  All files are read before the clock starts.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sol/decode.h"

namespace {
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<tb::sol::Bytes> saves;
  std::size_t total = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    saves.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    total += saves.back().size();
  }
  const long faults_before = minor_faults();
  const auto start = std::chrono::steady_clock::now();
  std::size_t decoded = 0;
  // One decoder for all, as a program that decodes many saves keeps one.
  tb::sol::Decoder decoder;
  for (const tb::sol::Bytes& bytes : saves) {
    auto doc = decoder.decode(bytes);
    if (!doc) continue;
    ++decoded;
    decoder.recycle(std::move(*doc));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const long faults = minor_faults() - faults_before;
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  std::printf("%zu saves (%zu decoded), %zu bytes: %.4f ms, %.1f MB/s, %ld page faults\n", saves.size(), decoded,
              total, ms, ms > 0 ? static_cast<double>(total) / 1e3 / ms : 0.0, faults);
  if (std::getenv("TB_SECOND_PASS")) {
    const long f2 = minor_faults();
    const auto s2 = std::chrono::steady_clock::now();
    for (const tb::sol::Bytes& bytes : saves) {
      auto doc = decoder.decode(bytes);
      if (!doc) continue;
      ++decoded;
      decoder.recycle(std::move(*doc));
    }
    std::printf("second pass: %.4f ms, %ld page faults\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s2).count(),
                minor_faults() - f2);
  }
  return 0;
}
