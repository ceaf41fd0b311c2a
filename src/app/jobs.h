// The media jobs running now (downloads and shorts): the window's close asks whether one runs,
// and the program's end waits for them to clean up after their stopped tools.
#pragma once

#include <chrono>

namespace kivo {

// Counts a media job for as long as it lives.
class MediaJob {
 public:
  MediaJob();
  ~MediaJob();
  MediaJob(const MediaJob&) = delete;
  MediaJob& operator=(const MediaJob&) = delete;
};

bool media_job_running();

// True once no media job runs; false when `limit` passed first.
bool wait_for_media_jobs(std::chrono::milliseconds limit);

}  // namespace kivo
