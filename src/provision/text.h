// Text rules of the provisioning commands, on top of the shared UTF-8 helpers of media/text.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The non-empty fields between runs of Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// Unicode lower case (full mappings); invalid UTF-8 becomes U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace kivo
