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
      {"1.2.3-0a", "1.2.3-0a"},
      {"1.2.3+01.a-", "1.2.3+01.a-"},
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->to_string(), c.display);
  }
}

// The descriptions are the Rust semver crate's, word for word: an end or a stray character
// after a complete number is charged to that number, a missing identifier is an empty segment,
// a character is quoted in Rust's escaped form.
TEST(Semver, DescribesTheFaultAndItsPlace) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* description;
  } cases[] = {
      {"", "empty string, expected a semver version"},
      {"V1.2.3", "unexpected character 'V' while parsing major version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {".1.2", "unexpected character '.' while parsing major version number"},
      {"-1.2.3", "unexpected character '-' while parsing major version number"},
      // An end where the "." is due names the number before it; where a number is due, that one.
      {"3", "unexpected end of input while parsing major version number"},
      {"3.4", "unexpected end of input while parsing minor version number"},
      {"1.2", "unexpected end of input while parsing minor version number"},
      {"3.", "unexpected end of input while parsing minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"1..2", "unexpected character '.' while parsing minor version number"},
      // After a complete number only a separator or the end may follow.
      {"7x", "unexpected character 'x' after major version number"},
      {"1.2x.3", "unexpected character 'x' after minor version number"},
      {"1.2.3x", "unexpected character 'x' after patch version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.03", "invalid leading zero in patch version number"},
      {"00.1.2", "invalid leading zero in major version number"},
      // The leading zero is seen at its second digit, before the number could overflow.
      {"0184467440737095516160.0.0", "invalid leading zero in major version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"1.2.99999999999999999999", "value of patch version number exceeds u64::MAX"},
      {"2.0.0-", "empty identifier segment in pre-release identifier"},
      {"2.0.0-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-.a", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a.", "empty identifier segment in pre-release identifier"},
      {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-é", "empty identifier segment in pre-release identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a.01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-00", "invalid leading zero in pre-release identifier"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3-a b", "unexpected character ' ' after pre-release identifier"},
      {"2.0.0+", "empty identifier segment in build metadata"},
      {"2.0.0+a..b", "empty identifier segment in build metadata"},
      {"1.2.3+a.", "empty identifier segment in build metadata"},
      {"1.2.3-a+", "empty identifier segment in build metadata"},
      {"1.2.3+a+b", "unexpected character '+' after build metadata"},
      {"1.2.3-a+b.c_", "unexpected character '_' after build metadata"},
      // Rust's escaped character form: control, format and separator characters and combining
      // marks as \u{hex}, the quote and the backslash escaped, every other character itself.
      {"1.2.3+a\0b"s, R"(unexpected character '\0' after build metadata)"},
      {"1.2.3-a\t", R"(unexpected character '\t' after pre-release identifier)"},
      {"1.2.3+b\n", R"(unexpected character '\n' after build metadata)"},
      {"1.2.3+b\r", R"(unexpected character '\r' after build metadata)"},
      {"1.2.3-a\x1b", R"(unexpected character '\u{1b}' after pre-release identifier)"},
      {"1.2.3-a\x7f", R"(unexpected character '\u{7f}' after pre-release identifier)"},
      {"1.2.3-a'", R"(unexpected character '\'' after pre-release identifier)"},
      {"1.2.3-a\\", R"(unexpected character '\\' after pre-release identifier)"},
      {"1.2.3-a\"", R"(unexpected character '"' after pre-release identifier)"},
      {"1.2.\xE3\x80\x80", R"(unexpected character '\u{3000}' while parsing patch version number)"},
      {"1.2.3+a\xC2\xA0", R"(unexpected character '\u{a0}' after build metadata)"},
      {"1.2.3+a\xE2\x80\x8B", R"(unexpected character '\u{200b}' after build metadata)"},
      {"1.2.3+a\xCC\x81", R"(unexpected character '\u{301}' after build metadata)"},
      {"1.2.3+a\xEE\x80\x80", R"(unexpected character '\u{e000}' after build metadata)"},
      {"1.2.3+aé", "unexpected character 'é' after build metadata"},
      {"1.2.3-a한", "unexpected character '한' after pre-release identifier"},
      {"1.2.3-a😀", "unexpected character '😀' after pre-release identifier"},
      // Bytes that are no UTF-8 are shown as U+FFFD, so the description stays UTF-8.
      {"1.2.3+a\xFF", "unexpected character '\xEF\xBF\xBD' after build metadata"},
      {"\xE3\x80", "unexpected character '\xEF\xBF\xBD' while parsing major version number"},
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.description) << c.text;
    EXPECT_EQ(lossy_utf8(v.error()), v.error()) << "description is not valid UTF-8";
  }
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
