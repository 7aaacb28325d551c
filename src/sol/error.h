// The errors of the codec and the editing model are those of base/error.h,
// under the names this floor and its users know them by.
#pragma once

#include "base/error.h"

namespace tb::sol {

using base::error_text;
using base::ErrorKind;
using base::fail;
using base::kErrorTexts;
using base::Result;
using SolError = base::Error;

}  // namespace tb::sol
