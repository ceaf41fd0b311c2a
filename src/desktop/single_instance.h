// One program per desktop session. The first start owns the program's identifier on the session
// bus; a later one asks that copy to show its window and ends, before it makes one of its own:
// two copies would each write their whole library over the other's.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity.h"

namespace kivo::desktop {

// What a start hands to the copy that runs.
struct LaterStart {
  // The launcher's startup notification id (DESKTOP_STARTUP_ID), empty when none was given.
  std::string startup_id;
};

// Told on the main loop of each later start; false when this copy is ending and cannot show its
// window, so that the start waits for it to end and then runs itself.
using OnLaterStart = std::function<bool(const LaterStart&)>;

enum class Claim {
  kRun,         // this copy runs: the first, alone on its bus, or without one
  kHandedOver,  // the copy that runs has shown its window: end with 0
};

// Claims `identifier` on `bus` (null without a session bus: kRun at once). A copy that owns it
// answers later starts through `on_later_start` from then on. A start that finds a copy ending
// waits up to `end_wait` for its name to be free.
Claim claim_program(GDBusConnection* bus, std::string_view identifier, const LaterStart& mine,
                    OnLaterStart on_later_start, std::chrono::milliseconds end_wait);

// This start as the launcher described it.
LaterStart this_start();

// Shows the window for a later start: restored, raised and focused as of the launcher's time, or
// of now when it gave none.
void raise_for_later_start(GtkWindow* window, const LaterStart& start);

// --- pure parts, table-tested --------------------------------------------------------------

// The running copy's answer when it is ending.
inline constexpr std::string_view kEndingError = "com.dorvane.clipferry.Error.Ending";
static_assert(kEndingError.starts_with(identity::kIdentifier));

// Where the copy that runs answers, after GApplication's rule: dots become slashes, and a
// character an object path cannot hold an underscore.
std::string object_path(std::string_view identifier);

// The launcher's time in a startup notification id ("…_TIME<X server time>"), if it names one.
std::optional<std::uint32_t> startup_time(std::string_view startup_id);

// What a start does next, from the bus's answers.
enum class Step {
  kRun,         // this copy owns the name: it runs
  kAsk,         // another copy owns it: ask that one to show its window
  kEnd,         // it has shown its window: end with 0
  kWaitForEnd,  // it is ending: wait until its name is free, then claim again
  kClaimAgain,  // its owner went away meanwhile: claim again
  kRunAlone,    // no answer to rely on: run as without a bus
};

// After RequestName: its reply code, or nothing when the request failed.
Step after_name_request(std::optional<std::uint32_t> reply);

// After asking the owner: nothing when it showed its window, else the D-Bus name of its error
// ("" for a failure on this side, such as a time-out).
Step after_asking(std::optional<std::string_view> error);

}  // namespace kivo::desktop
