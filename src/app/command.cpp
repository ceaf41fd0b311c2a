/*
 * Turns any exception a command handler throws into an error result with a user-facing text.
 */
#include "app/command.h"

#include <fmt/format.h>

#include <exception>

namespace kivo {

CommandResult run_handler(Handler handler, App& app, const Json& args) noexcept {
  try {
    return handler(app, args);
  } catch (const std::exception& e) {
    return error(fmt::format("내부 오류: {}", e.what()));
  } catch (...) {
    return error("내부 오류");
  }
}

}  // namespace kivo
