// The contract of one command: what its handler is, what it answers, and the boundary that no
// exception crosses.
#pragma once

#include "app/app.h"
#include "base/json.h"
#include "base/result.h"

namespace kivo {

// What every command answers: its value, or one error text meant for the user.
using CommandResult = Result<OrderedJson>;
using Handler = CommandResult (*)(App& app, const Json& args);

// Runs a handler on the calling thread with the task boundary's guarantees: an exception
// becomes an error text.
CommandResult run_handler(Handler handler, App& app, const Json& args) noexcept;

}  // namespace kivo
