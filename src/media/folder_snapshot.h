// The files a folder held before a job. The engine takes a file already there under the name
// it would write as downloaded and post-processes it; a conversion then deletes its source.
// Whatever a job deletes is checked against this, so that a file the user had is never lost.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "platform/file_id.h"

namespace kivo::media {

class FolderSnapshot {
 public:
  // A folder that cannot be read entirely gives a snapshot that holds every file.
  static FolderSnapshot take(const std::filesystem::path& dir);

  // Whether `file` was there: under its name, or as the same file under another name (a
  // filesystem that ignores case, a file the engine renamed).
  bool had(const std::filesystem::path& file) const;

 private:
  bool complete_ = false;
  std::set<std::string> names_;
  std::set<platform::FileId> ids_;
};

}  // namespace kivo::media
