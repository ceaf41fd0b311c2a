#include "base/semver.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "base/text.h"

namespace kivo {
namespace {

constexpr std::string_view kPlaces[] = {"major version number", "minor version number",
                                        "patch version number"};
constexpr std::string_view kPre = "pre-release identifier";
constexpr std::string_view kBuild = "build metadata";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// The descriptions are worded as the Rust semver crate words them, which quotes a character in
// Rust's escaped form: control, format, separator, private-use and unassigned characters and
// combining marks become \u{hex}; a plain space stays.
bool shown_escaped(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (c == ' ') return false;
  if (u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(cp)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

std::string quote_char(std::string_view s, size_t i) {
  // A byte that starts no valid sequence shows as U+FFFD, so a description stays valid UTF-8.
  const Utf8Char ch = decode_utf8(s, i);
  const char32_t c = ch.code_point;
  switch (c) {
    case 0:
      return "'\\0'";
    case '\t':
      return "'\\t'";
    case '\r':
      return "'\\r'";
    case '\n':
      return "'\\n'";
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    default:
      break;
  }
  if (shown_escaped(c)) return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
  return fmt::format("'{}'", ch.valid ? s.substr(i, ch.length) : std::string_view("\xEF\xBF\xBD"));
}

Error unexpected_end(std::string_view place) {
  return error("unexpected end of input while parsing " + std::string(place));
}
// Where a number was due and none began.
Error unexpected_char(std::string_view s, size_t i, std::string_view place) {
  return error("unexpected character " + quote_char(s, i) + " while parsing " + std::string(place));
}
// Where only a separator or the end could follow what was read.
Error unexpected_char_after(std::string_view s, size_t i, std::string_view place) {
  return error("unexpected character " + quote_char(s, i) + " after " + std::string(place));
}
Error empty_segment(std::string_view place) {
  return error("empty identifier segment in " + std::string(place));
}

// A number of the version core: digits without a leading zero, within 64 bits. A leading zero
// is reported as soon as a second digit follows it, before any overflow.
Result<std::uint64_t> parse_number(std::string_view s, size_t& i, std::string_view place) {
  size_t start = i;
  std::uint64_t value = 0;
  while (i < s.size() && is_digit(s[i])) {
    if (value == 0 && i > start) return error("invalid leading zero in " + std::string(place));
    auto d = static_cast<std::uint64_t>(s[i] - '0');
    if (value > (UINT64_MAX - d) / 10)
      return error("value of " + std::string(place) + " exceeds u64::MAX");
    value = value * 10 + d;
    ++i;
  }
  if (i > start) return value;
  if (i < s.size()) return unexpected_char(s, i, place);
  return unexpected_end(place);
}

// Dot-separated identifiers, ending at the first character that is neither an identifier
// character nor a "." (the caller judges it). Every identifier must be non-empty;
// `numeric_rule` forbids leading zeros in numeric ones (pre-release only).
Result<std::vector<std::string>> parse_identifiers(std::string_view s, size_t& i,
                                                   std::string_view place, bool numeric_rule) {
  std::vector<std::string> ids;
  while (true) {
    size_t start = i;
    while (i < s.size() && is_ident_char(s[i])) ++i;
    std::string_view id = s.substr(start, i - start);
    if (id.empty()) return empty_segment(place);
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
      return error("invalid leading zero in " + std::string(place));
    ids.emplace_back(id);
    if (i >= s.size() || s[i] != '.') return ids;
    ++i;
  }
}

int compare_numeric_text(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    size_t k = 0;
    while (k + 1 < s.size() && s[k] == '0') ++k;
    return s.substr(k);
  };
  std::string_view x = strip(a), y = strip(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
  return 0;
}

int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        bool longer_numeric_text_wins) {
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    bool na = all_digits(a[k]), nb = all_digits(b[k]);
    int c = 0;
    if (na && nb) {
      c = compare_numeric_text(a[k], b[k]);
      if (c == 0 && longer_numeric_text_wins && a[k].size() != b[k].size())
        c = a[k].size() < b[k].size() ? -1 : 1;
    } else if (na != nb) {
      c = na ? -1 : 1;
    } else {
      int r = a[k].compare(b[k]);
      c = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

Result<Version> Version::parse(std::string_view s) {
  if (s.empty()) return error("empty string, expected a semver version");
  Version v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    auto n = parse_number(s, i, kPlaces[p]);
    if (!n) return std::move(n).take_error();
    *parts[p] = *n;
    if (p == 2) break;
    // The end or a stray character here is charged to the number just read.
    if (i >= s.size()) return unexpected_end(kPlaces[p]);
    if (s[i] != '.') return unexpected_char_after(s, i, kPlaces[p]);
    ++i;
  }
  std::string_view place = kPlaces[2];
  if (i < s.size() && s[i] == '-') {
    ++i;
    place = kPre;
    auto pre = parse_identifiers(s, i, kPre, true);
    if (!pre) return std::move(pre).take_error();
    v.pre = std::move(*pre);
  }
  if (i < s.size() && s[i] == '+') {
    ++i;
    place = kBuild;
    auto build = parse_identifiers(s, i, kBuild, false);
    if (!build) return std::move(build).take_error();
    v.build = std::move(*build);
  }
  if (i < s.size()) return unexpected_char_after(s, i, place);
  return v;
}

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [](const std::vector<std::string>& ids) {
    std::string r;
    for (size_t k = 0; k < ids.size(); ++k) r += (k ? "." : "") + ids[k];
    return r;
  };
  if (!pre.empty()) out.append("-").append(join(pre));
  if (!build.empty()) out.append("+").append(join(build));
  return out;
}

int compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // No pre-release ranks above any pre-release.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre, false); c != 0) return c;
  // No build metadata ranks below any.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build, true);
}

}  // namespace kivo
