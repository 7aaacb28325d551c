// Memory hints for large save buffers (base/memory.h), under the codec's names.
#pragma once

#include "base/memory.h"

namespace tb::sol {

using base::advise_huge_pages;

}  // namespace tb::sol
