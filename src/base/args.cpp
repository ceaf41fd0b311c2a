/*
 * Reads command arguments from the page's JSON payload and builds the bridge's error texts.
 * Required arguments go through find_arg, optional ones through optional_arg, and both kinds share
 * invalid_arg_type_text so their type errors read alike.
 */
#include "base/args.h"

#include <fmt/format.h>

namespace kivo {

std::string missing_arg_text(std::string_view command, std::string_view key) {
  // The command appears twice, once in backticks and once plain: key "url" and command "probe"
  // give "invalid args `url` for command `probe`: command probe missing required key url".
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                     command, command, key);
}

std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

Result<const Json*> find_arg(const Json& args, std::string_view command, std::string_view key) {
  // A payload that is not an object reports the key as missing, not as a type error.
  if (!args.is_object()) return error(missing_arg_text(command, key));
  auto it = args.find(key);
  if (it == args.end()) return error(missing_arg_text(command, key));
  // The pointer refers into args, so it stays valid only while args is unchanged.
  return &*it;
}

std::string invalid_arg_type_text(std::string_view command, std::string_view key, const Json& value,
                                  std::string_view expected) {
  return invalid_arg_text(command, key, invalid_type_text(value, expected));
}

Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key) {
  auto value = find_arg(args, command, key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_string())
    return error(invalid_arg_type_text(command, key, **value, "a string"));
  return (*value)->get<std::string>();
}

const Json* optional_arg(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // Null counts as absent, so an explicit null takes the default just as a left-out member does.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

Result<std::string> optional_string_arg(const Json& object, std::string_view command,
                                        std::string_view key) {
  const Json* value = optional_arg(object, key);
  // Absence reads as the empty text, so callers cannot tell a left-out member from an empty one.
  if (!value) return std::string();
  if (!value->is_string()) return error(invalid_arg_type_text(command, key, *value, "a string"));
  return value->get<std::string>();
}

Result<bool> optional_bool_arg(const Json& object, std::string_view command, std::string_view key) {
  const Json* value = optional_arg(object, key);
  // Absence reads as false, the same as an explicit false.
  if (!value) return false;
  if (!value->is_boolean()) return error(invalid_arg_type_text(command, key, *value, "a boolean"));
  return value->get<bool>();
}

}  // namespace kivo
