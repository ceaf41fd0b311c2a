// The program's end, whichever road leads to it (the tray's quit item, a close with no tray to
// come back from, a signal, the update hand-over): no tool child outlives the program, and the
// job whose tool is stopped cleans up as after a cancel. And the start, which removes what an
// earlier run could not.
#pragma once

#include <chrono>

#include "app/app.h"
#include "app/tools.h"

namespace kivo::shell {

// Long enough for an interrupted recording to close its file, and then for its job to clean up.
inline constexpr std::chrono::milliseconds kEndLimit = kInterruptGrace + std::chrono::seconds(10);

// From now on no tool starts. The registered child is stopped as cancel_download stops it, every
// other tool child is killed with its group, and the running media jobs are given until `limit`
// to finish; whatever tool still runs then is killed, and the work folders kept for a retry are
// removed. Blocks: call it off the main loop.
void stop_tool_work(std::chrono::milliseconds limit = kEndLimit);

// Removes the work folders and shorts source copies of earlier runs whose process is gone (one
// that was killed, or crashed).
void clean_up_earlier_runs(const App& app);

}  // namespace kivo::shell
