// The keeper: a small process that outlives the program only to stop the tools it leaves behind.
// A clean end stops them itself; a window killed outright (SIGKILL, the out-of-memory killer, a
// crash) cannot, and its tools, each in a group of its own, would run on with nobody to see them.
#pragma once

#include <string_view>

#include "base/result.h"

namespace kivo::platform {

// The environment entry that tags each tool child of one program run, and is inherited by
// whatever the tool starts in turn (the engine's own ffmpeg): "KIVO_TOOL_SESSION=<32 hex digits>".
inline constexpr std::string_view kToolSessionVariable = "KIVO_TOOL_SESSION";

// Starts the keeper once; a later call answers as the first did. Call it before any thread
// exists: the keeper is a copy of this process made by fork, holding the read end of a pipe whose
// write end only this process holds (close-on-exec, so no child inherits it). When that end
// closes, however this process ended, the keeper SIGKILLs every process carrying this run's token
// (with its group, when that is a tool's own) until a scan finds none, and exits. The error is the
// system's text; the program then goes on without a keeper, and its tools carry no token.
Status start_keeper();

// This run's token as an environment entry ("NAME=VALUE"), or empty when no keeper runs.
std::string_view tool_session_entry();

}  // namespace kivo::platform
