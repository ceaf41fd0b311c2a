/*
 * Pins down the number conversions' edge cases: saturating_u64 on doubles outside the range, and
 * parse_integer on texts that are not exactly one decimal integer.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cmath>
#include <cstdint>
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
  // By these cases, fractions truncate toward zero, negatives and NaN give 0, and 2^64 or more
  // clamps to UINT64_MAX.
  for (const auto& c : cases) EXPECT_EQ(saturating_u64(c.value), c.expected) << c.value;
}

TEST(Numbers, ParseIntegerTakesTheWholeTextOnly) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t value;  // what `out` holds afterwards; it starts at 7
  } cases[] = {
      {"0", true, 0},
      {"200", true, 200},
      {"007", true, 7},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 7},  // beyond the type
      {"", false, 7},
      {"-1", false, 7},
      {"+1", false, 7},
      {" 1", false, 7},
      {"1 ", false, 7},
      {"12x", false, 7},
      {"1.5", false, 7},
      {"0x10", false, 7},
  };
  for (const auto& c : cases) {
    std::uint64_t out = 7;
    // out starts at 7 so that a refused text which still wrote would show; every false case
    // expects 7.
    EXPECT_EQ(parse_integer(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
  // parse_integer works in the target's own type: -5 fits pid_t, and 2147483648 is one past int's
  // maximum, so it is refused and status stays 0.
  pid_t pid = 0;
  EXPECT_TRUE(parse_integer("-5", pid));
  EXPECT_EQ(pid, -5);
  int status = 0;
  EXPECT_FALSE(parse_integer("2147483648", status));
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kivo
