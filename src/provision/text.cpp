/*
 * Splits UTF-8 text on Unicode white space and lowers case through ICU's root locale. The split
 * decodes only the one- to three-byte sequences that could be spaces and copies nothing.
 * split_unicode_space returns views into its argument, so that text must outlive the fields.
 */
#include "provision/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "media/text.h"

namespace kivo {
namespace {

// Length of the UTF-8 sequence at `i` when it encodes a white-space character, else 0.
size_t space_length_at(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  unsigned c = b(i);
  if (c < 0x80) return media::is_unicode_space(c) ? 1 : 0;
  char32_t cp = 0;
  // A lead byte 110xxxxx starts two bytes and 1110xxxx starts three. Four-byte leads and stray
  // continuation bytes give 0, never a space.
  size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 0;  // every space is below U+10000
  if (len == 0) return 0;
  cp = len == 2 ? (c & 0x1F) : (c & 0x0F);
  for (size_t k = 1; k < len; ++k) {
    // A truncated or malformed sequence is not a space, since b() reads 0 past the end. Its bytes
    // then become part of a field.
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  return media::is_unicode_space(cp) ? len : 0;
}

}  // namespace

std::vector<std::string_view> split_unicode_space(std::string_view s) {
  std::vector<std::string_view> fields;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    // For "a", U+3000, "b" (bytes 61 E3 80 80 62), the three middle bytes end field "a" and skip
    // together, giving fields "a" and "b".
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
  std::string out;
  // The root locale gives language-neutral lowering, so no Turkish or Lithuanian special rules
  // apply.
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace kivo
