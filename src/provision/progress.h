// "setup-progress" payloads and the rule that keeps them to about twenty a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/json.h"

namespace kivo::provision {

struct SetupProgress {
  std::string step;  // "yt-dlp", "ffmpeg", "extract" or "done"
  double percent = 0;
  double downloaded_mb = 0;
  double total_mb = 0;
  std::string message;
};

OrderedJson to_json(const SetupProgress& p);

// Sends "setup-progress"; a failure to deliver is dropped.
void emit_setup_progress(App& app, const SetupProgress& p);

// Sends "update-progress" with a bare text; a failure to deliver is dropped.
void emit_update_progress(App& app, std::string_view text);

// Bytes to the megabytes of the messages (2^20 bytes).
inline double to_mb(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// A figure with exactly one digit after the point, as in "3.2MB".
std::string one_decimal(double value);

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
SteadyClock real_clock();

// Progress may be sent once more than 50 whole milliseconds have passed since the last event
// (or since the stage began).
class ProgressThrottle {
 public:
  explicit ProgressThrottle(SteadyClock clock = real_clock());
  // Reads the clock once.
  bool due();
  // Reads the clock again after an event: that reading is the last event.
  void sent();

 private:
  SteadyClock clock_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace kivo::provision
