// Semantic versions: what parses, how a fault is described, and the order (build metadata too).
#include "base/semver.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace kivo {
namespace {

TEST(Semver, ParsesAndDisplays) {
  struct Case {
    const char* text;
    const char* display;
  } cases[] = {
      {"0.0.0", "0.0.0"},
      {"1.10.0", "1.10.0"},
      {"1.4.0-beta", "1.4.0-beta"},
      {"1.4.0-rc.1+build.007", "1.4.0-rc.1+build.007"},
      {"1.4.0+2", "1.4.0+2"},
      {"1.0.0-0A.is.legal", "1.0.0-0A.is.legal"},
      {"1.0.0-x-y--z.-", "1.0.0-x-y--z.-"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"1.0.0-99999999999999999999999", "1.0.0-99999999999999999999999"},
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->to_string(), c.display);
  }
}

TEST(Semver, DescribesTheFaultAndItsPlace) {
  struct Case {
    const char* text;
    const char* description;
  } cases[] = {
      {"", "empty string, expected a semver version"},
      {"V1.2.3", "unexpected character 'V' while parsing major version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1.", "unexpected end of input while parsing minor version number"},
      {"1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.03", "invalid leading zero in patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"1.2.99999999999999999999", "value of patch version number exceeds u64::MAX"},
      {"1.2.3-", "unexpected end of input while parsing pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a_b", "unexpected character '_' while parsing pre-release identifier"},
      {"1.2.3+", "unexpected end of input while parsing build metadata"},
      {"1.2.3+a.", "empty identifier segment in build metadata"},
      {"1.2.3+a+b", "unexpected character '+' while parsing build metadata"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"1.2.3-é", "unexpected character 'é' while parsing pre-release identifier"},
      {"1.2.3+\xFF", "unexpected character '\xEF\xBF\xBD' while parsing build metadata"},
      {"1.2.\xE3\x80\x80", "unexpected character '\xE3\x80\x80' while parsing patch version number"},
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.description) << c.text;
    EXPECT_EQ(lossy_utf8(v.error()), v.error()) << "description is not valid UTF-8";
  }
  auto nul = Version::parse(std::string_view("1.2.3+a\0b", 9));
  ASSERT_FALSE(nul);
  using namespace std::string_literals;
  EXPECT_EQ(nul.error(), "unexpected character '\0' while parsing build metadata"s);
}

TEST(Semver, OrdersByPrecedenceThenBuildMetadata) {
  // Each row: a < b.
  const char* ascending[][2] = {
      {"1.9.0", "1.10.0"},
      {"1.4.0", "2.0.0"},
      {"1.4.0", "1.4.1"},
      {"1.4.0-beta", "1.4.0"},
      {"1.4.0-alpha", "1.4.0-alpha.1"},
      {"1.4.0-alpha.1", "1.4.0-alpha.beta"},
      {"1.4.0-alpha.beta", "1.4.0-beta"},
      {"1.4.0-beta.2", "1.4.0-beta.11"},
      {"1.4.0-rc.1", "1.4.0"},
      {"1.4.0-1", "1.4.0-a"},
      {"1.4.0-B", "1.4.0-a"},  // byte order: upper case first
      {"1.0.0-99999999999999999999998", "1.0.0-99999999999999999999999"},
      {"1.4.0", "1.4.0+2"},
      {"1.4.0+2", "1.4.0+10"},
      {"1.4.0+1", "1.4.0+01"},  // equal value: the longer text above
      {"1.4.0+9", "1.4.0+a"},
      {"1.4.0+a", "1.4.0+a.0"},
      {"1.4.0+zzz", "1.4.1"},
      {"1.4.0-beta+999", "1.4.0"},
  };
  for (const auto& row : ascending) {
    auto a = Version::parse(row[0]), b = Version::parse(row[1]);
    ASSERT_TRUE(a && b) << row[0] << " " << row[1];
    EXPECT_LT(compare(*a, *b), 0) << row[0] << " < " << row[1];
    EXPECT_GT(compare(*b, *a), 0) << row[1] << " > " << row[0];
  }
  for (const char* same : {"1.0.2", "1.4.0-beta.1+exp.sha.5114f85", "0.0.0+0"}) {
    auto a = Version::parse(same), b = Version::parse(same);
    EXPECT_EQ(compare(*a, *b), 0) << same;
    EXPECT_TRUE(*a == *b);
  }
}

}  // namespace
}  // namespace kivo
