// The window tests' name for the one writer of test saves
// (support/sol_bytes.h): SolBuilder b(AmfVersion::Amf3); ... b.file("root").
#pragma once

#include "support/sol_bytes.h"

namespace tb::window::testing {

using SolBuilder = test::ByteWriter;

}  // namespace tb::window::testing
