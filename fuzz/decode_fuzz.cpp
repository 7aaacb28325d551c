// Fuzzes decode_sol against the plain reference decoder: any input either
// fails with the same message at the same position, or decodes into the same
// sound document, node by node and event by event; decoding is deterministic;
// and a save that decodes decodes alike with its U29s written in longer forms
// than needed (the lengths drawn from the input itself).
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "sol/decode.h"
#include "support/invariants.h"
#include "support/reference_decoder.h"

namespace {

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tb::sol::Bytes bytes(data, data + size);
  std::vector<tb::test::U29Site> u29s;
  if (std::string d = tb::test::differences_from_reference(bytes, &u29s); !d.empty()) broken("reference", d);
  auto first = tb::sol::decode_sol(bytes);
  auto second = tb::sol::decode_sol(bytes);
  if (first.has_value() != second.has_value()) std::abort();
  if (!first) {
    if (first.error().message != second.error().message || first.error().message.empty()) std::abort();
    return 0;
  }
  const std::string problems = tb::test::document_problems(*first);
  if (!problems.empty()) broken("invariant broken", problems);
  if (first->nodes().size() != second->nodes().size() ||
      first->reference_log().size() != second->reference_log().size() || first->body_end() != second->body_end() ||
      first->variables() != second->variables()) {
    std::abort();
  }
  for (std::size_t i = 0; i < first->nodes().size(); ++i) {
    const auto& a = first->nodes()[i];
    const auto& b = second->nodes()[i];
    if (a.name != b.name || a.kind != b.kind || a.value_start != b.value_start || a.value_end != b.value_end ||
        a.field_start != b.field_start || a.field_end != b.field_end || a.parent != b.parent) {
      std::abort();
    }
  }
  if (u29s.empty()) return 0;
  // Each U29 in a length taken from the input's bytes, from its shortest form
  // up to four bytes.
  std::size_t k = 0;
  const tb::sol::Bytes wide = tb::test::widen_u29s(bytes, u29s, [&](const tb::test::U29Site&, int shortest) {
    return shortest + data[k++ % size] % (5 - shortest);
  });
  if (wide.size() > tb::sol::kMaxSaveSize) return 0;
  if (std::string d = tb::test::differences_from_reference(wide); !d.empty()) broken("in long forms", d);
  auto widened = tb::sol::decode_sol(wide);
  if (!widened || widened->nodes().size() != first->nodes().size() ||
      widened->reference_log().size() != first->reference_log().size()) {
    broken("in long forms", "another document");
  }
  return 0;
}
