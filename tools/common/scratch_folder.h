// For the tests of kalvor-import and kalvor-plot, until they name
// tests/support/scratch_folder.h themselves.
#pragma once

#include "tests/support/scratch_folder.h"

namespace kalvor::tools {

using suite::support::ScratchFolder;

}  // namespace kalvor::tools
