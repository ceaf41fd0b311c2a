#include "base/json_syntax.h"

#include <fmt/format.h>

#include <charconv>

#include "base/text.h"

namespace kivo {
namespace {

constexpr int kDepthLimit = 128;
constexpr long kExponentLimit = 2147483647;

struct Fault {
  JsonSyntaxError error;
};

class Checker {
 public:
  explicit Checker(std::string_view s) : s_(s) {}

  std::optional<JsonSyntaxError> run() {
    try {
      value();
      if (whitespace()) peek_fail("trailing characters");
    } catch (const Fault& f) {
      return f.error;
    }
    return std::nullopt;
  }

 private:
  std::optional<char> peek() const {
    return i_ < s_.size() ? std::optional<char>(s_[i_]) : std::nullopt;
  }
  std::optional<char> next() {
    return i_ < s_.size() ? std::optional<char>(s_[i_++]) : std::nullopt;
  }

  [[noreturn]] void fail_at(std::size_t index, std::string_view message) const {
    std::size_t start = 0, line = 1;
    for (std::size_t k = 0; k < index; ++k) {
      if (s_[k] == '\n') {
        ++line;
        start = k + 1;
      }
    }
    throw Fault{{std::string(message), line, index - start}};
  }
  // At the last character read.
  [[noreturn]] void fail(std::string_view message) const { fail_at(i_, message); }
  // At the next character (the end of input when there is none).
  [[noreturn]] void peek_fail(std::string_view message) const {
    fail_at(std::min(s_.size(), i_ + 1), message);
  }

  std::optional<char> whitespace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
      ++i_;
    return peek();
  }

  void value() {
    auto c = whitespace();
    if (!c) peek_fail("EOF while parsing a value");
    switch (*c) {
      case 'n':
        ++i_;
        ident("ull");
        return;
      case 't':
        ++i_;
        ident("rue");
        return;
      case 'f':
        ++i_;
        ident("alse");
        return;
      case '-':
        ++i_;
        number();
        return;
      case '"':
        ++i_;
        string();
        return;
      case '[':
        nested(&Checker::array);
        return;
      case '{':
        nested(&Checker::object);
        return;
      default:
        if (*c >= '0' && *c <= '9') {
          number();
          return;
        }
        peek_fail("expected value");
    }
  }

  void nested(void (Checker::*body)()) {
    if (--depth_ == 0) peek_fail("recursion limit exceeded");
    ++i_;
    (this->*body)();
    ++depth_;
  }

  void ident(std::string_view rest) {
    for (char expected : rest) {
      auto c = next();
      if (!c) fail("EOF while parsing a value");
      if (*c != expected) fail("expected ident");
    }
  }

  static bool digit(std::optional<char> c) { return c && *c >= '0' && *c <= '9'; }

  void number() {
    std::size_t start = i_;  // after a minus sign: only the magnitude matters here
    auto first = next();
    if (!first) fail("EOF while parsing a value");
    if (*first == '0') {
      if (digit(peek())) peek_fail("invalid number");
    } else if (*first >= '1' && *first <= '9') {
      while (digit(peek())) ++i_;
    } else {
      fail("invalid number");
    }
    if (peek() == '.') {
      ++i_;
      if (!digit(peek())) peek_fail(peek() ? "invalid number" : "EOF while parsing a value");
      while (digit(peek())) ++i_;
    }
    const bool zero = significant_digit(s_.substr(start, i_ - start)) == std::string_view::npos;
    long exponent = 0;
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      bool negative = false;
      if (peek() == '+' || peek() == '-') negative = *next() == '-';
      auto c = next();
      if (!c) fail("EOF while parsing a value");
      if (!digit(c)) fail("invalid number");
      exponent = *c - '0';
      // The reader keeps its exponent in 32 bits: past that a number is out of range at the
      // digit that overflowed, or zero when it is negative or its digits are all zero.
      bool beyond = false;
      while (digit(peek())) {
        int d = *next() - '0';
        if (beyond) continue;
        if (exponent > (kExponentLimit - d) / 10) {
          if (!negative && !zero) fail("number out of range");
          beyond = true;
          continue;
        }
        exponent = exponent * 10 + d;
      }
      if (beyond) return;
      if (negative) exponent = -exponent;
    }
    // A number too large for a double is an error; one too small reads as zero.
    double v;
    std::string_view text = s_.substr(start, i_ - start);
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range && !zero && decimal_exponent(text, exponent) >= 0)
      fail("number out of range");
  }

  // Where the first digit other than zero is in a number's text (before any exponent).
  static std::size_t significant_digit(std::string_view t) {
    return t.substr(0, t.find_first_of("eE")).find_first_not_of("0.");
  }

  // Power of ten of the first significant digit of a number that is not zero (12.5 -> 1,
  // 0.03 -> -2, 7e300 -> 300), given its exponent; within 64 bits for any input that fits in
  // memory, since the exponent is held below 2^31.
  static long decimal_exponent(std::string_view t, long exponent) {
    std::string_view mantissa = t.substr(0, t.find_first_of("eE"));
    std::size_t dot = std::min(mantissa.find('.'), mantissa.size());
    std::size_t first = significant_digit(mantissa);
    long place = first < dot ? static_cast<long>(dot - first) - 1 : -static_cast<long>(first - dot);
    return place + exponent;
  }

  void hex_escape(unsigned& n) {
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      fail("EOF while parsing a string");
    }
    n = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) fail("invalid escape");
      n = n * 16 + static_cast<unsigned>(v);
    }
  }

  void escape() {
    auto c = next();
    if (!c) fail("EOF while parsing a string");
    switch (*c) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return;
      case 'u': {
        unsigned n;
        hex_escape(n);
        if (n >= 0xDC00 && n <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (n >= 0xD800 && n <= 0xDBFF) {
          for (char want : {'\\', 'u'}) {
            auto p = peek();
            if (!p) fail("EOF while parsing a string");
            ++i_;
            if (*p != want) fail("unexpected end of hex escape");
          }
          unsigned n2;
          hex_escape(n2);
          if (n2 < 0xDC00 || n2 > 0xDFFF) fail("lone leading surrogate in hex escape");
        }
        return;
      }
      default:
        fail("invalid escape");
    }
  }

  // The reader takes bytes and wants UTF-8 text in its strings; that is judged once the string
  // has ended, so the fault points at its closing quote.
  void string() {
    const std::size_t start = i_;
    for (;;) {
      while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' &&
             static_cast<unsigned char>(s_[i_]) >= 0x20)
        ++i_;
      if (i_ == s_.size()) fail("EOF while parsing a string");
      char c = s_[i_++];
      if (c == '"') break;
      if (c == '\\') {
        escape();
        continue;
      }
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (!is_valid_utf8(s_.substr(start, i_ - 1 - start))) fail("invalid unicode code point");
  }

  void array() {
    bool first = true;
    for (;;) {
      auto c = whitespace();
      if (c == ']') break;
      if (c == ',' && !first) {
        ++i_;
        c = whitespace();
      } else if (c) {
        if (!first) peek_fail("expected `,` or `]`");
        first = false;
      } else {
        peek_fail("EOF while parsing a list");
      }
      if (c == ']') peek_fail("trailing comma");
      if (!c) peek_fail("EOF while parsing a value");
      value();
    }
    ++i_;  // the ']'
  }

  void object() {
    bool first = true;
    for (;;) {
      auto c = whitespace();
      if (c == '}') break;
      if (c == ',' && !first) {
        ++i_;
        c = whitespace();
      } else if (c) {
        if (!first) peek_fail("expected `,` or `}`");
        first = false;
      } else {
        peek_fail("EOF while parsing an object");
      }
      if (c == '}') peek_fail("trailing comma");
      if (!c) peek_fail("EOF while parsing a value");
      if (*c != '"') peek_fail("key must be a string");
      ++i_;
      string();
      auto colon = whitespace();
      if (!colon) peek_fail("EOF while parsing an object");
      if (*colon != ':') peek_fail("expected `:`");
      ++i_;
      value();
    }
    ++i_;  // the '}'
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = kDepthLimit;
};

}  // namespace

std::optional<JsonSyntaxError> check_json_syntax(std::string_view text) {
  return Checker(text).run();
}

std::string json_error_to_string(const JsonSyntaxError& e) {
  return fmt::format("{} at line {} column {}", e.message, e.line, e.column);
}

Result<Json> parse_json_document(std::string_view text) {
  if (auto e = check_json_syntax(text)) return error(json_error_to_string(*e));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // Not expected after the check above; a disagreement of the two is answered, never thrown.
    return error(lossy_utf8(e.what()));
  }
}

}  // namespace kivo
