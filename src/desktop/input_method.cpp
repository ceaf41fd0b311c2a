#include "desktop/input_method.h"

#include <algorithm>
#include <array>

namespace kivo::desktop {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// GTK matches a locale against a module's default locales by their first two letters, whatever
// the case: "kok_IN" counts as Korean there too.
bool falls_back_to_xim(std::string_view lc_ctype) {
  if (lc_ctype.size() < 2) return false;
  const std::string lang{ascii_lower(lc_ctype[0]), ascii_lower(lc_ctype[1])};
  constexpr std::array<std::string_view, 4> kXimLocales{"ko", "ja", "th", "zh"};
  return std::find(kXimLocales.begin(), kXimLocales.end(), lang) != kXimLocales.end();
}

// The quoted fields of one line of the cache, with GTK's backslash escapes undone.
std::vector<std::string> quoted_fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (true) {
    i = line.find('"', i);
    if (i == std::string_view::npos) return fields;
    std::string field;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      char c = line[i];
      if (c == '\\' && i + 1 < line.size()) {
        char next = line[++i];
        field += next == 'n' ? '\n' : next;
      } else if (c == '"') {
        closed = true;
        ++i;
        break;
      } else {
        field += c;
      }
    }
    if (!closed) return fields;
    fields.push_back(std::move(field));
  }
}

}  // namespace

std::string xmodifiers_input_method(std::string_view xmodifiers) {
  constexpr std::string_view kIm = "@im=";
  size_t at = xmodifiers.find(kIm);
  if (at == std::string_view::npos) return {};
  std::string_view rest = xmodifiers.substr(at + kIm.size());
  return std::string(rest.substr(0, rest.find_first_of("@ \t")));
}

std::optional<std::string> im_module_to_choose(const ImSituation& s) {
  if (s.env_module && !s.env_module->empty()) return std::nullopt;
  if (!s.setting.empty() || !s.x11 || !falls_back_to_xim(s.lc_ctype)) return std::nullopt;
  std::string named = s.xmodifiers ? xmodifiers_input_method(*s.xmodifiers) : "";
  if (named == "fcitx5") named = "fcitx";
  const bool installed =
      std::find(s.installed.begin(), s.installed.end(), named) != s.installed.end();
  if (!named.empty() && named != kXimModule && installed) return named;
  return std::string(kSimpleImModule);
}

std::vector<std::string> im_module_ids(std::string_view cache) {
  std::vector<std::string> ids;
  while (!cache.empty()) {
    size_t end = cache.find('\n');
    std::string_view line = cache.substr(0, end);
    cache = end == std::string_view::npos ? std::string_view{} : cache.substr(end + 1);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    // A context line: id, name, translation domain, its folder, default locales. A module's
    // own line holds its file alone.
    auto fields = quoted_fields(line);
    if (fields.size() >= 5 && !fields[0].empty()) ids.push_back(std::move(fields[0]));
  }
  return ids;
}

}  // namespace kivo::desktop
