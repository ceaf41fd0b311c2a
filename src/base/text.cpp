/*
 * Reads and checks UTF-8 with decode_utf8, which the other helpers here use to step through text
 * one character at a time: is_valid_utf8, trim, split_unicode_space and cut_text walk with it, and
 * space_length_at joins it to is_unicode_space. Case changes convert through an ICU UTF-16 string
 * and back. split_lines works on raw bytes and only looks for line feeds. Nothing here keeps state
 * between calls.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kivo {
namespace {

// Length of the UTF-8 sequence at `i` when it encodes a white-space character, else 0.
size_t space_length_at(std::string_view s, size_t i) {
  Utf8Char c = decode_utf8(s, i);
  return c.valid && is_unicode_space(c.code_point) ? c.length : 0;
}

template <class Change>
std::string change_case(std::string_view s, Change change) {
  // The byte length is narrowed to int32_t for ICU. After the mapping runs in place, toUTF8String
  // appends to the empty `out`.
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  change(u);
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

Utf8Char decode_utf8(std::string_view s, std::size_t at) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Precondition: `at` < s.size(), since `at` is indexed before any check.
  const unsigned char c = b(at);
  if (c < 0x80) return {c, 1, true};
  std::size_t need = 0;                // continuation bytes
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the first one
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;  // below: overlong
    if (c == 0xED) hi = 0x9F;  // above: surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;  // below: overlong
    if (c == 0xF4) hi = 0x8F;  // above: past U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 continuations.
  // For E2 82 AC: 0x02, then 0x82, then 0x20AC.
  char32_t cp = c & (0x3F >> need);
  std::size_t len = 1;
  // Stops at the first byte outside its allowed range or at the end of text, so `len` covers the
  // lead plus the accepted continuations. For E2 82 41, len is 2 and the 0x41 is read next on its
  // own.
  for (; len <= need && at + len < s.size(); ++len) {
    const unsigned char d = b(at + len);
    if (d < (len == 1 ? lo : 0x80) || d > (len == 1 ? hi : 0xBF)) break;
    cp = (cp << 6) | (d & 0x3F);
  }
  // A short sequence is ill-formed and consumes only the bytes accepted so far.
  if (len <= need) return {0xFFFD, len, false};
  return {cp, len, true};
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8(s, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = space_length_at(s, begin);
    if (len == 0) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point (at most four bytes).
    size_t start = end - 1;
    // Steps back over at most three continuation bytes to find a candidate start. If the bytes
    // from there to `end` are not exactly one white-space character, trimming stops.
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    if (space_length_at(s, start) != end - start) break;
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
    // A carriage return is dropped only before a line feed, so an unterminated final line keeps
    // its trailing '\r'.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return lines;
}

std::string_view last_line(std::string_view text) {
  auto lines = split_lines(text);
  return lines.empty() ? std::string_view() : lines.back();
}

std::vector<std::string_view> split_unicode_space(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    if (size_t n = space_length_at(s, i)) {
      if (start != std::string_view::npos) fields.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
      i += n;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;  // continuation bytes never start a white-space character
    }
  }
  if (start != std::string_view::npos) fields.push_back(s.substr(start));
  return fields;
}

std::string unicode_lower(std::string_view s) {
  return change_case(s, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

std::string unicode_upper(std::string_view s) {
  return change_case(s, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string cut_text(std::string_view text, std::size_t max_chars) {
  size_t end = 0;
  for (size_t chars = 0; end < text.size(); ++chars) {
    // Checked before decoding, so exactly `max_chars` characters return the whole text. With
    // max_chars 0 and a non-empty text the result is "…" alone.
    if (chars == max_chars) return std::string(text.substr(0, end)) + "…";
    Utf8Char c = decode_utf8(text, end);
    // Ill-formed bytes advance one at a time, so each invalid byte counts as one character.
    end += c.valid ? c.length : 1;
  }
  return std::string(text);
}

}  // namespace kivo
