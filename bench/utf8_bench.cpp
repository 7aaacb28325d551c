// UTF-8 validation speed on long texts: every string of a save is validated
// once while decoding, so a save holding one long string costs one pass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "text/utf8.h"
#include "text/utf8_simd.h"

namespace tb::bench {
namespace {

constexpr std::size_t kTextSize = 32u << 20;

const std::string& ascii_text() {
  static const std::string text(kTextSize, 'a');
  return text;
}

// As in the long-string save: 61 ASCII bytes and one CJK character per 64.
const std::string& mixed_text() {
  static const std::string text = [] {
    std::string chunk(61, 'a');
    chunk += "存";
    std::string out;
    out.reserve(kTextSize);
    while (out.size() + chunk.size() <= kTextSize) out += chunk;
    out.append(kTextSize - out.size(), 'z');
    return out;
  }();
  return text;
}

void validate_loop(benchmark::State& state, const std::string& text, text::detail::Utf8Validator validate) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  for (auto _ : state) {
    const bool valid = validate(data, text.size());
    if (!valid) {
      state.SkipWithError("text rejected");
      return;
    }
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Utf8ValidateAscii32MB(benchmark::State& state) {
  validate_loop(state, ascii_text(), &text::is_valid_utf8);
}
BENCHMARK(BM_Utf8ValidateAscii32MB)->Unit(benchmark::kMicrosecond);

void BM_Utf8ValidateMixed32MB(benchmark::State& state) {
  validate_loop(state, mixed_text(), &text::is_valid_utf8);
}
BENCHMARK(BM_Utf8ValidateMixed32MB)->Unit(benchmark::kMicrosecond);

// Each validator this CPU can run, on the mixed text, to show what the
// dispatcher gains over the fallbacks.
void BM_Utf8ValidateMixed32MBByKernel(benchmark::State& state) {
  const auto kernel = text::detail::utf8_kernels()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(kernel.name);
  validate_loop(state, mixed_text(), kernel.validate);
}
BENCHMARK(BM_Utf8ValidateMixed32MBByKernel)
    ->DenseRange(0, static_cast<std::int64_t>(text::detail::utf8_kernels().size()) - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tb::bench
