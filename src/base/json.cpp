/*
 * Wraps the JSON library with the program's own rules: dumping replaces invalid UTF-8, parsing
 * first passes the strict syntax checker, and unexpected values are described in a fixed form.
 * format_float and lossy_utf8 support those texts and the reading of tool output.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/json_syntax.h"
#include "base/text.h"

namespace kivo {

std::string dump_json(const OrderedJson& value) {
  // Compact output (indent -1) and the replace handler turn invalid UTF-8 inside a string into
  // U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

bool parse_json(std::string_view text, Json& out) {
  // The library alone would end the text at a NUL and skip a byte-order mark.
  if (check_json_syntax(text)) return false;
  // Parsing runs with exceptions off; a discarded result means the library rejected a text the
  // checker took.
  out = Json::parse(text.begin(), text.end(), nullptr, false);
  return !out.is_discarded();
}

std::string format_float(double value) {
  // NaN and the infinities have no digits to place, so they get fixed spellings.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Scientific form gives the shortest round-trip digits with one digit before the point, for
  // example 1234.5 becomes "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (!sci.empty() && sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto e = sci.find('e');
  std::string mant = sci.substr(0, e);
  int exp = std::atoi(sci.c_str() + e + 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  // digits d0 d1 d2 ... represent d0.d1d2... x 10^exp
  std::string out;
  // For example, 1.2345e+03 gives digits 12345 and point 4, so "1234.5"; 5e-03 gives point -2, so
  // "0.005"; 1e+02 gives point 3 past one digit, so "100.0".
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<size_t>(point)) + "." +
          digits.substr(static_cast<size_t>(point));
  }
  return sign + out;
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      // Parsed text keeps every other integer from 0 up unsigned: a signed 0 was written "-0",
      // which the JSON reader takes as the float -0.0.
      if (value.get<std::int64_t>() == 0) return "floating point `-0.0`";
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      // The string appears as its dumped JSON text, quoted and escaped.
      return "string " + dump_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unknown";
  }
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t kept = 0;  // where the well-formed run not yet copied starts
  // Well-formed runs are copied in one append when an invalid sequence is met or at the end; each
  // invalid sequence, whatever length decode_utf8 reports for it, becomes one U+FFFD.
  for (std::size_t i = 0; i < s.size();) {
    Utf8Char c = decode_utf8(s, i);
    if (!c.valid) {
      out.append(s.substr(kept, i - kept));
      out += "\xEF\xBF\xBD";  // U+FFFD
      kept = i + c.length;
    }
    i += c.length;
  }
  out.append(s.substr(kept));
  return out;
}

}  // namespace kivo
