// The download engine's output turned into "download-progress" events: the line classifier and
// the two reader tasks that drain the engine's pipes while it runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "media/records.h"
#include "platform/process.h"

namespace kivo::media {

inline constexpr std::string_view kProgressEvent = "download-progress";
inline constexpr std::size_t kEngineErrorTailLines = 300;

// Sends "download-progress"; a failed send is dropped.
void emit_progress(App& app, const DownloadProgress& progress);

// A progress payload with the given status, message and percent, other fields empty or 0.
DownloadProgress progress_message(std::string_view status, std::string_view message,
                                  double percent);

// Classifies one engine line: a "[download] 42.5% of ~ 120.35MiB at 2.31MiB/s ETA 00:31" line,
// or a post-processing marker ("[Merger]", "[Fixup...", ...). Part counters are left 0.
std::optional<DownloadProgress> parse_progress_line(std::string_view line);

// The engine's closing line of one file, "[download] 100% of 10.00MiB in 00:00:03 at 3.10MiB/s",
// whose size, time and speed parts each come only when the engine knows them: percent 100, the
// engine's size and speed texts, no ETA.
std::optional<DownloadProgress> parse_completion_line(std::string_view line);

// The percent shown for one item of a job, one file the engine downloads, which never falls: the
// engine re-estimates a fragmented download's size at each fragment, and the percent it prints
// falls back each time.
class ItemPercent {
 public:
  // Takes each engine line in turn: "[download] Destination: …" and "Downloading item N of M"
  // start another item.
  void see(std::string_view line);
  // The percent to show for the engine's `percent` of the current item.
  double shown(double percent);

 private:
  double highest_ = 0;
};

// The multi-part line "Downloading item N of M": the two counters (0 for a number that does not
// fit 32 bits), or nullopt.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_item_line(std::string_view line);

// Reads the engine's standard output to its end, sending an event for each progress line, closing
// line and marker, and for the start of each item; later payloads carry the last item counters
// seen, and a download's percent never falls within one item (ItemPercent).
void read_ytdlp_stdout_progress(platform::UniqueFd out, App& app);

// Reads the engine's standard error to its end; returns its newest 300 lines joined by "\n".
std::string read_ytdlp_stderr_tail(platform::UniqueFd err);

}  // namespace kivo::media
