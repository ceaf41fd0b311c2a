// The publisher's announcement document.
#pragma once

#include <string_view>

#include "base/json.h"

namespace kivo::provision {

// The announcement in the body of its answer, or null when the body is no JSON object with a
// non-empty text `id`. Members that are not texts read as "" (the button text as "자세히 보기").
OrderedJson read_announcement(std::string_view body);

}  // namespace kivo::provision
