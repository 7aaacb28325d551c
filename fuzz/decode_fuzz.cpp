// Fuzzes decode_sol: any input either fails with a message or decodes into a
// sound document, and decoding is deterministic.
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "sol/decode.h"
#include "support/invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tb::sol::Bytes bytes(data, data + size);
  auto first = tb::sol::decode_sol(bytes);
  auto second = tb::sol::decode_sol(bytes);
  if (first.has_value() != second.has_value()) std::abort();
  if (!first) {
    if (first.error().message != second.error().message || first.error().message.empty()) std::abort();
    return 0;
  }
  const std::string problems = tb::test::document_problems(*first);
  if (!problems.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", problems.c_str());
    std::abort();
  }
  if (first->nodes.size() != second->nodes.size() ||
      first->reference_log.size() != second->reference_log.size() || first->body_end != second->body_end ||
      first->variables != second->variables) {
    std::abort();
  }
  for (std::size_t i = 0; i < first->nodes.size(); ++i) {
    const auto& a = first->nodes[i];
    const auto& b = second->nodes[i];
    if (a.name != b.name || a.kind != b.kind || a.value_start != b.value_start || a.value_end != b.value_end ||
        a.field_start != b.field_start || a.field_end != b.field_end || a.parent != b.parent) {
      std::abort();
    }
  }
  return 0;
}
