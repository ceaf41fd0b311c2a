#include "base/semver.h"

#include <algorithm>
#include <optional>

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
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// The whole character that starts at `i`, quoted; a byte that starts no valid UTF-8 sequence is
// shown as U+FFFD, so the description stays valid UTF-8.
std::string quote_char(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
             : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  bool valid = len > 0 && i + len <= s.size();
  for (size_t k = 1; valid && k < len; ++k) valid = (b(i + k) & 0xC0) == 0x80;
  if (valid && len == 3) {
    unsigned char d = b(i + 1);
    valid = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d > 0x9F);
  } else if (valid && len == 4) {
    unsigned char d = b(i + 1);
    valid = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d > 0x8F);
  }
  return "'" + (valid ? std::string(s.substr(i, len)) : std::string("\xEF\xBF\xBD")) + "'";
}

Error unexpected_end(std::string_view place) {
  return error("unexpected end of input while parsing " + std::string(place));
}
Error unexpected_char(std::string_view s, size_t i, std::string_view place) {
  return error("unexpected character " + quote_char(s, i) + " while parsing " + std::string(place));
}

// Dot-separated identifiers up to the end or `stop`; `numeric_rule` forbids leading zeros in
// numeric identifiers (pre-release only).
Result<std::vector<std::string>> parse_identifiers(std::string_view s, size_t& i,
                                                   std::optional<char> stop,
                                                   std::string_view place, bool numeric_rule) {
  std::vector<std::string> ids;
  while (true) {
    size_t start = i;
    while (i < s.size() && is_ident_char(s[i])) ++i;
    std::string_view id = s.substr(start, i - start);
    if (id.empty()) {
      if (i >= s.size()) return ids.empty() ? unexpected_end(place)
                                            : error("empty identifier segment in " + std::string(place));
      if (s[i] == '.' || s[i] == stop) return error("empty identifier segment in " + std::string(place));
      return unexpected_char(s, i, place);
    }
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
      return error("invalid leading zero in " + std::string(place));
    ids.emplace_back(id);
    if (i >= s.size() || s[i] == stop) return ids;
    if (s[i] != '.') return unexpected_char(s, i, place);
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
    std::string_view place = kPlaces[p];
    if (i >= s.size()) return unexpected_end(place);
    if (!is_digit(s[i])) return unexpected_char(s, i, place);
    size_t start = i;
    std::uint64_t value = 0;
    while (i < s.size() && is_digit(s[i])) {
      auto d = static_cast<std::uint64_t>(s[i] - '0');
      if (value > (UINT64_MAX - d) / 10)
        return error("value of " + std::string(place) + " exceeds u64::MAX");
      value = value * 10 + d;
      ++i;
    }
    if (i - start > 1 && s[start] == '0') return error("invalid leading zero in " + std::string(place));
    *parts[p] = value;
    if (p < 2) {
      if (i >= s.size()) return unexpected_end(kPlaces[p + 1]);
      if (s[i] != '.') return unexpected_char(s, i, place);
      ++i;
    }
  }
  if (i < s.size() && s[i] == '-') {
    ++i;
    auto pre = parse_identifiers(s, i, '+', kPre, true);
    if (!pre) return std::move(pre).take_error();
    v.pre = std::move(*pre);
  }
  if (i < s.size() && s[i] == '+') {
    ++i;
    auto build = parse_identifiers(s, i, std::nullopt, kBuild, false);
    if (!build) return std::move(build).take_error();
    v.build = std::move(*build);
  }
  if (i < s.size())
    return error("unexpected character " + quote_char(s, i) + " after " +
                 std::string(v.build.empty() ? (v.pre.empty() ? kPlaces[2] : kPre) : kBuild));
  return v;
}

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [](const std::vector<std::string>& ids) {
    std::string r;
    for (size_t k = 0; k < ids.size(); ++k) r += (k ? "." : "") + ids[k];
    return r;
  };
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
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
