/*
 * Identifies a path by the device and inode that lstat reports, so a link names itself, not its
 * target; any lstat failure gives nullopt.
 */
#include <sys/stat.h>

#include "platform/file_id.h"

namespace kivo::platform {

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace kivo::platform
