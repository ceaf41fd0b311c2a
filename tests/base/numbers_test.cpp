#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kivo {
namespace {

TEST(Numbers, SaturatingU64) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::uint64_t expected;
  } cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.99, 0},
      {1.5, 1},
      {-1.0, 0},
      {-kInf, 0},
      {std::nan(""), 0},
      {9007199254740993.0, 9007199254740992},           // the double nearest to 2^53 + 1
      {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
      {18446744073709551616.0, UINT64_MAX},
      {1e300, UINT64_MAX},
      {kInf, UINT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(saturating_u64(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace kivo
