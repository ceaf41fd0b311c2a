/*
 * Records a folder's entry names and file identities once, then checks membership by either one. A
 * listing that fails partway leaves complete_ false, so had() then answers yes for every file.
 */
#include "media/folder_snapshot.h"

#include <system_error>

namespace kivo::media {
namespace fs = std::filesystem;

FolderSnapshot FolderSnapshot::take(const fs::path& dir) {
  FolderSnapshot s;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) {
    // A folder that is not there held nothing.
    s.complete_ = ec == std::errc::no_such_file_or_directory;
    return s;
  }
  for (; !ec && it != end; it.increment(ec)) {
    s.names_.insert(it->path().filename().string());
    if (auto id = platform::file_id(it->path())) s.ids_.insert(*id);
  }
  s.complete_ = !ec;
  return s;
}

bool FolderSnapshot::had(const fs::path& file) const {
  if (!complete_ || names_.count(file.filename().string())) return true;
  auto id = platform::file_id(file);
  return id && ids_.count(*id);
}

}  // namespace kivo::media
