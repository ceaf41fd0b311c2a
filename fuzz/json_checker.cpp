// The strict JSON checker every engine and server document passes, against the JSON library
// that then reads it: they agree on what is a document, the checker's faults lie inside the
// text, and nothing the library throws escapes.
#include <cmath>

#include "base/json_syntax.h"
#include "fuzz.h"

using namespace kivo;

namespace {

constexpr std::string_view kMessages[] = {
    "EOF while parsing a value",
    "EOF while parsing a string",
    "EOF while parsing a list",
    "EOF while parsing an object",
    "trailing characters",
    "expected value",
    "expected ident",
    "invalid number",
    "number out of range",
    "invalid escape",
    "lone leading surrogate in hex escape",
    "unexpected end of hex escape",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "invalid unicode code point",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "trailing comma",
    "key must be a string",
    "expected `:`",
    "recursion limit exceeded",
};

bool known(std::string_view message) {
  for (auto m : kMessages)
    if (m == message) return true;
  return false;
}

bool finite_numbers(const Json& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured())
    for (const auto& e : v)
      if (!finite_numbers(e)) return false;
  return true;
}

std::size_t depth(std::string_view text) {
  std::size_t deepest = 0, now = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++now);
    } else if ((c == ']' || c == '}') && now > 0) {
      --now;
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    std::string_view text = fuzz::text(data, size);
    auto fault = check_json_syntax(text);
    auto doc = parse_json_document(text);
    FUZZ_CHECK(doc.ok() == !fault);
    if (fault) {
      FUZZ_CHECK(known(fault->message));
      FUZZ_CHECK(fault->line >= 1 && fault->column <= text.size());
      FUZZ_CHECK(doc.error() == json_error_to_string(*fault));
      FUZZ_CHECK(fuzz::is_utf8(doc.error()));
    } else {
      FUZZ_CHECK(finite_numbers(*doc));
      // What the reader wrote back is a document as well.
      FUZZ_CHECK(!check_json_syntax(dump_json(*doc)));
    }
    Json parsed;
    FUZZ_CHECK(parse_json(text, parsed) == !fault);
    // The library takes every document the checker takes; it alone also takes a text cut at a
    // NUL (it stops reading there), one after a byte-order mark (skipped) and deeper nesting.
    bool library = Json::accept(text.begin(), text.end());
    if (!fault) FUZZ_CHECK(library);
    if (library && fault)
      FUZZ_CHECK(text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF") ||
                 fault->message == "recursion limit exceeded");
    if (fault && fault->message == "recursion limit exceeded") FUZZ_CHECK(depth(text) >= 128);
  });
}
