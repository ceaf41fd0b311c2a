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

}  // namespace
}  // namespace kivo
