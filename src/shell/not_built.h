// The answer of a command whose handler is not part of this build yet.
#pragma once

#include <string>
#include <string_view>

#include "shell/result.h"

namespace kivo {

inline Error not_built_yet(std::string_view command) {
  return error("아직 지원하지 않는 명령입니다: " + std::string(command));
}

}  // namespace kivo
