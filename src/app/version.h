// The running version, from the compiled-in identity.
#pragma once

#include "base/semver.h"

namespace kivo {

// Parsed once.
const Version& running_version();

}  // namespace kivo
