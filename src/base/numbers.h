// Number conversions that must not overflow: a double from outside (a tool's figure, a JSON
// number) may be negative, not a number or beyond every integer, and a number in a text may not
// fit its type.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string_view>

namespace kivo {

// The whole text as a decimal integer (a leading "-" only for a signed type): false, `out` left
// as it was, for an empty text, anything around the digits, or a value `T` cannot hold.
template <std::integral T>
bool parse_integer(std::string_view text, T& out) {
  T value{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  out = value;
  return true;
}

// The whole part of `value`, saturated: negative and not-a-number give 0, 2^64 and more the
// largest value.
inline std::uint64_t saturating_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

}  // namespace kivo
