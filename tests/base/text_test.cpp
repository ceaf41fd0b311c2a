#include "base/text.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(Text, UnicodeTrim) {
  EXPECT_EQ(trim("  a b \t\r\n"), "a b");
  EXPECT_EQ(trim("\u3000chrome\u00A0"), "chrome");
  EXPECT_EQ(trim("\u2003\u205F5\u2028"), "5");
  EXPECT_EQ(trim(" \u3000 "), "");
  EXPECT_EQ(trim(""), "");
  // Not white space: zero-width space, and stray bytes.
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");
  EXPECT_EQ(trim("\xA0x\xC2"), "\xA0x\xC2");
  EXPECT_EQ(trim("한국 "), "한국");
}

TEST(Text, Lines) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\n"), (V{"a"}));
  EXPECT_EQ(split_lines("a\r"), (V{"a\r"}));
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(last_line("x\nerror: bad\n"), "error: bad");
  EXPECT_EQ(last_line("x\r\ny\r\n"), "y");
  EXPECT_EQ(last_line("x\n\n"), "");
  EXPECT_EQ(last_line(""), "");
}

TEST(Text, CutToLength) {
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"", 0, ""},
      {"a", 0, "…"},
      // Characters, not bytes: a cut never lands inside a sequence.
      {"가나다라", 2, "가나…"},
      {"a가b", 2, "a가…"},
      {"😀😀", 1, "😀…"},
      // A byte that belongs to no sequence counts as one character and is kept as it is.
      {"\xff\xfe\xfd", 2, "\xff\xfe…"},
      {"\xe3\x80x", 2, "\xe3\x80…"},  // a sequence cut short by the server
  };
  for (const auto& c : cases) EXPECT_EQ(cut_text(c.text, c.max), c.expected) << c.text;
}

TEST(Text, DecodeUtf8) {
  struct Case {
    std::string text;
    char32_t code_point;
    size_t length;
    bool valid;
  } cases[] = {
      {"A", 'A', 1, true},
      {"\xC2\xA0", 0xA0, 2, true},
      {"한", 0xD55C, 3, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"😀x", 0x1F600, 4, true},
      // Ill-formed: one U+FFFD for each maximal part that could have begun a sequence.
      {"\x80", 0xFFFD, 1, false},
      {"\xFF", 0xFFFD, 1, false},
      {"\xC0\xAF", 0xFFFD, 1, false},          // overlong
      {"\xE0\x80\xA0", 0xFFFD, 1, false},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
      {"\xE2\x82", 0xFFFD, 2, false},          // cut short at the end
      {"\xF0\x9F\x98x", 0xFFFD, 3, false},     // cut short by another character
  };
  for (const auto& c : cases) {
    Utf8Char got = decode_utf8(c.text, 0);
    EXPECT_EQ(got.code_point, c.code_point) << c.text;
    EXPECT_EQ(got.length, c.length) << c.text;
    EXPECT_EQ(got.valid, c.valid) << c.text;
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("valid until the end\xC2"));
}

// Bytes that only look like a space when read loosely (overlong forms) are no white space and
// no single character.
TEST(Text, OverlongFormsAreNoCharacters) {
  const std::string overlong_space = "\xC0\xA0", overlong_nbsp = "\xE0\x82\xA0";
  const std::string padded = overlong_space + "x" + overlong_nbsp,
                    joined = "a" + overlong_space + "b";
  EXPECT_EQ(trim(padded), padded);
  EXPECT_EQ(split_unicode_space(joined), std::vector<std::string_view>{joined});
  EXPECT_EQ(cut_text(overlong_space + "ab", 2), overlong_space + "…");
}

TEST(Text, Case) {
  struct Case {
    std::string (*change)(std::string_view);
    std::string text, expected;
  } cases[] = {
      {unicode_lower, "AVC1.64001F", "avc1.64001f"},
      {unicode_lower, "ÀÉ İ", "àé i̇"},  // full mappings: İ becomes two characters
      {unicode_upper, "straße", "STRASSE"},
      {unicode_upper, "a\xFF", "A\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.change(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kivo
