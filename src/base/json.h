// JSON conventions shared by every command: input objects keep keys sorted (the record readers
// visit members in ascending byte order), output keeps declaration order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kivo {

using Json = nlohmann::json;                 // parsed input: members sorted by key
using OrderedJson = nlohmann::ordered_json;  // output: members in insertion order

// Never throws: invalid UTF-8 is replaced by U+FFFD.
std::string dump_json(const OrderedJson& value);
std::string dump_json(const Json& value);

// Parses one JSON document that the strict checker (json_syntax.h) accepts; false for any other
// text.
bool parse_json(std::string_view text, Json& out);

// How the argument reader names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const Json& value);
// "invalid type: {described value}, expected {expected}", as the JSON reader refuses a value.
std::string invalid_type_text(const Json& value, std::string_view expected);

// A float as the JSON reader prints it: shortest round-trip digits, no exponent, ".0" when
// integral.
std::string format_float(double value);

// Makes bytes valid UTF-8, replacing each invalid sequence by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kivo
