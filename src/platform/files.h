// File writes that must survive a crash or a second writer: tools are written under a temporary
// name, synced, given their mode and only then renamed into place, while the folder is locked.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/system.h"

namespace kivo::platform {

// Removes a file if it is there; a failure is ignored (a clean-up that may find nothing).
void remove_quietly(const std::filesystem::path& path);

// A file open for writing. Never follows a link at the last component of its path.
class OutFile {
 public:
  // Creates or truncates `path`; a new file gets `mode` less the umask.
  static Result<OutFile> create(const std::filesystem::path& path, unsigned mode = 0644);
  // Opens an existing regular file for writing, keeping its content.
  static Result<OutFile> open_existing(const std::filesystem::path& path);

  OutFile(OutFile&& o) noexcept = default;
  OutFile& operator=(OutFile&& o) noexcept = default;

  // Writes every byte, continuing partial writes; a write that accepts nothing is an error.
  Status write(std::string_view data);
  // The exact mode, whatever the umask.
  Status set_mode(unsigned mode);
  // Data and metadata on disk.
  Status sync();
  Status close();

 private:
  explicit OutFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// The whole content of a file.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Makes a rename inside `dir` durable.
Status sync_dir(const std::filesystem::path& dir);

// An exclusive lock on a folder, held by this object; acquiring waits for the current holder,
// whether another thread of this process or another process.
class DirLock {
 public:
  static Result<DirLock> acquire(const std::filesystem::path& dir);
  DirLock(DirLock&& o) noexcept = default;
  DirLock& operator=(DirLock&&) = delete;

 private:
  explicit DirLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace kivo::platform
