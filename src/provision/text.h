// Text rules shared by the provisioning commands: Unicode white space and lower-casing of UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Without leading and trailing Unicode white space (U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_unicode_space(std::string_view text);

// The non-empty fields between runs of Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// Unicode lower case of valid UTF-8; other bytes are kept as they are.
std::string unicode_lower(std::string_view text);

std::string ascii_lower(std::string_view text);

}  // namespace kivo
