// A file fetched over HTTPS straight to disk, with "setup-progress" events.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "provision/bounds.h"
#include "provision/checksums.h"
#include "provision/http.h"
#include "provision/progress.h"

namespace kivo::provision {

struct DownloadJob {
  std::string url;
  std::filesystem::path destination;  // created after the answer's headers, or truncated
  std::string_view step;              // every event's `step`
  std::string_view label;             // opens every event's `message`
  // The most bytes taken (one of bounds.h): a declared length above it is refused before the
  // file is created, a body that passes it stops there.
  std::uint64_t max_bytes = bounds::kLargestDownload;
  BackgroundSha256* hash = nullptr;  // fed every byte written, when given
  bool report = true;                // false: no events and no pause
  // The whole request, body included: a download still running after 15 minutes fails.
  std::chrono::milliseconds limit = std::chrono::seconds(900);
  SteadyClock clock = real_clock();
  // After the final event, so the page shows 100 percent for a moment.
  std::chrono::milliseconds pause{400};
};

// Answers the client's or the file's error text, with no prefix (bounds::response_too_large
// past the bound). On failure the destination is left as far as it was written and no further
// event is sent.
Status download_with_progress(App& app, const DownloadJob& job);

// The same, telling at which stage it failed (Local: the file could not be written).
http::Outcome download_to_file(App& app, const DownloadJob& job);

}  // namespace kivo::provision
