// Parsing an engine's JSON line with the error texts the page knows: the JSON reader's message and
// where reading stopped, "EOF while parsing a string at line 1 column 17". The checker follows
// that reader's grammar and positions (columns count bytes; a fault at the next character
// points at it, the end of input points at the last character).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace kivo {

struct JsonSyntaxError {
  std::string message;  // "EOF while parsing an object", "trailing characters", ...
  std::size_t line = 1;
  std::size_t column = 0;
};

// The first syntax fault of one JSON document, or nullopt when it is well-formed.
std::optional<JsonSyntaxError> check_json_syntax(std::string_view text);

// "{message} at line {line} column {column}".
std::string json_error_to_string(const JsonSyntaxError& e);

// One JSON document, or its error text as json_error_to_string forms it.
Result<Json> parse_json_document(std::string_view text);

}  // namespace kivo
