// Random edit sessions: the input drives the generator of a save (AMF0, AMF3
// or AMF0 with AMF3 values behind the switch marker, with shared strings,
// object and trait references) and a sequence of value changes, conversions,
// additions and deletions.  Every step is checked by the shared harness; a
// broken promise aborts with its description.
#include <cstdio>
#include <cstdlib>

#include "support/edit_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string problem = tb::test::edit::run_session({data, size}, 16);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
