// The page's commands: the table of names, and how one invocation is run and answered.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/app.h"
#include "app/command.h"
#include "base/json.h"
#include "base/result.h"

namespace kivo::shell {

using ReplyFn = std::function<void(CommandResult)>;

struct CommandEntry {
  std::string_view name;
  Handler handler;
};

// The program's commands, in the order the page contract lists them.
std::span<const CommandEntry> command_table();

// Finds the handler by exact name, or nullptr.
Handler find_command(std::string_view name);

// "Command {} not found".
std::string command_not_found_text(std::string_view name);

// Starts the command as a detached task and returns true; false (nothing started) for an
// unknown name. `reply` is called exactly once, from the task's thread; no exception escapes.
bool dispatch_command(App& app, std::string_view name, Json args, ReplyFn reply);

}  // namespace kivo::shell
