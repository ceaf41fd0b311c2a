// Putting a tool into the tool folder: never under its final name until it is whole and synced.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "platform/files.h"

namespace kivo::provision {

// As the readiness check sees it: the name exists, whatever its kind (links followed).
bool tool_present(const std::filesystem::path& path);

using platform::remove_quietly;

// Removes a temporary file when the scope ends, unless it was put into place.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (armed_) remove_quietly(path_);
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  void release() { armed_ = false; }

 private:
  std::filesystem::path path_;
  bool armed_ = true;
};

// Removes what a run killed midway left in the tool folder `dir`: every "*.tmp" file (the tools'
// and the archives' temporaries) and the engine update's "yt-dlp.new". Only files and links of
// those names go, never a folder. Called with the folder's lock held, before any request: a
// leftover is never cleared by a later run that finds its tools present.
void remove_leftover_temporaries(const std::filesystem::path& dir);

// Makes the written `file` mode 0755, syncs and closes it. The error is the system's text.
Status finish_tool_file(platform::OutFile& file);

// Renames the finished temporary file onto its final name and syncs the folder.
Status rename_tool_file(const std::filesystem::path& temp, const std::filesystem::path& final);

// Both of the above.
Status commit_tool_file(platform::OutFile& file, const std::filesystem::path& temp,
                        const std::filesystem::path& final);

}  // namespace kivo::provision
