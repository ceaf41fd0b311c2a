#include "base/args.h"

#include <fmt/format.h>

namespace kivo {

std::string missing_arg_text(std::string_view command, std::string_view key) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                     command, command, key);
}

std::string invalid_arg_text(std::string_view command, std::string_view key,
                             std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

Result<const Json*> find_arg(const Json& args, std::string_view command, std::string_view key) {
  if (!args.is_object()) return error(missing_arg_text(command, key));
  auto it = args.find(key);
  if (it == args.end()) return error(missing_arg_text(command, key));
  return &*it;
}

Result<std::string> string_arg(const Json& args, std::string_view command, std::string_view key) {
  auto value = find_arg(args, command, key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_string())
    return error(invalid_arg_text(
        command, key,
        fmt::format("invalid type: {}, expected a string", describe_unexpected(**value))));
  return (*value)->get<std::string>();
}

}  // namespace kivo
