// Small UTF-8 text helpers: reading and checking UTF-8, Unicode white space, case, cutting to a
// length, and splitting tool output into lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD when the bytes are ill-formed
  // Bytes read: the whole sequence, or the ill-formed bytes one U+FFFD stands for (at least 1).
  std::size_t length = 0;
  bool valid = false;
};

// Reads the character that starts at byte `at` (< text.size()). Overlong forms, surrogates and
// values past U+10FFFF are ill-formed; ill-formed bytes are grouped as Unicode's "maximal
// subpart" practice groups them, so that one U+FFFD replaces each group.
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Unicode White_Space: ASCII tab to carriage return and space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t c);

// Trims Unicode white space at both ends of a UTF-8 text (invalid bytes are never trimmed).
std::string_view trim(std::string_view text);

// Splits at line feeds, dropping one carriage return before each; a final line feed does not
// start another (empty) line. An empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// The last line of a text by the rule above; empty when there is none.
std::string_view last_line(std::string_view text);

// The non-empty fields between runs of Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// Unicode lower and upper case (full mappings, no locale's rules); invalid UTF-8 becomes U+FFFD.
std::string unicode_lower(std::string_view text);
std::string unicode_upper(std::string_view text);

// The text as it is when it holds at most `max_chars` characters, else its first `max_chars`
// followed by "…". Never cuts inside a UTF-8 sequence; a byte that belongs to none counts as
// one character.
std::string cut_text(std::string_view text, std::size_t max_chars);

}  // namespace kivo
