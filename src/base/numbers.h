// Number conversions that must not overflow: a double from outside (a tool's figure, a JSON
// number) may be negative, not a number or beyond every integer.
#pragma once

#include <cstdint>

namespace kivo {

// The whole part of `value`, saturated: negative and not-a-number give 0, 2^64 and more the
// largest value.
inline std::uint64_t saturating_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

}  // namespace kivo
