/*
 * Works on UTF-8 text: trims Unicode white space from both ends without splitting a multi-byte
 * character, and splits text into lines on "\n", dropping a "\r" before it.
 */
#include "media/text.h"

namespace kivo::media {
namespace {

// Decodes the code point that starts at `i`; returns its length, or 0 when the bytes are not a
// well-formed sequence.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four; a continuation byte or any other lead gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  out = cp;
  return len;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t cp;
    size_t len = decode_at(s, begin, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point (at most four bytes).
    size_t start = end - 1;
    // Backs up over at most three continuation bytes, so start is never more than four bytes
    // before end.
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    char32_t cp;
    size_t len = decode_at(s, start, cp);
    // A decode that does not end exactly at `end` means the last bytes are not one whole code
    // point, so trimming stops there.
    if (len != end - start || !is_unicode_space(cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    // Only a line ended by "\n" loses its "\r"; a last line without "\n" keeps it.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text ending in "\n" yields no empty last line: "a\n" gives ["a"], and empty text gives no
    // lines.
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return lines;
}

std::string_view last_line(std::string_view text) {
  auto lines = split_lines(text);
  return lines.empty() ? std::string_view() : lines.back();
}

}  // namespace kivo::media
