// Reading a command's page arguments, with the command bridge's texts for a missing or ill-typed
// one.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace kivo {

// "invalid args `{key}` for command `{command}`: command {command} missing required key {key}"
std::string missing_arg_text(std::string_view command, std::string_view key);
// "invalid args `{key}` for command `{command}`: {message}"
std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view message);

// The argument value under `key`, or the missing-key text (also for a payload that is not an
// object).
Result<const Json*> find_arg(const Json& args, std::string_view command, std::string_view key);

// "invalid args `{key}` for command `{command}`: invalid type: {value}, expected {expected}"
std::string invalid_arg_type_text(std::string_view command, std::string_view key, const Json& value,
                                  std::string_view expected);

// A text argument ("invalid type: {}, expected a string" for anything else).
Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key);

// A member that may be left out, of the arguments or of an options object within them: absent
// and null read as nothing, as does every member of a value that is no object.
const Json* optional_arg(const Json& object, std::string_view key);
// Optional members of those kinds: nothing reads as the empty text and as false, anything but a
// text or a boolean gives the invalid-type text.
Result<std::string> optional_string_arg(const Json& object, std::string_view command,
                                        std::string_view key);
Result<bool> optional_bool_arg(const Json& object, std::string_view command, std::string_view key);

// A record argument read by `reader`, whose error text is the record reader's own message.
template <class T, class Reader>
Result<T> record_arg(const Json& args, std::string_view command, std::string_view key,
                     Reader&& reader) {
  auto value = find_arg(args, command, key);
  if (!value) return std::move(value).take_error();
  Result<T> r = reader(**value);
  if (!r) return error(invalid_arg_text(command, key, r.error()));
  return r;
}

}  // namespace kivo
