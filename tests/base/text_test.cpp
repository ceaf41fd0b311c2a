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

}  // namespace
}  // namespace kivo
