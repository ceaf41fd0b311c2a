// File writes that must survive a crash or a second writer: tools are written under a temporary
// name, synced, given their mode and only then renamed into place, while the folder is locked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The regular files directly in `dir` (a link is not one), in the order of their names; what a
// listing that fails, also midway, read until then.
std::vector<std::filesystem::path> regular_files_in(const std::filesystem::path& dir);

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

// An exclusive lock on one file, held by this object. The system drops it when the process ends,
// however it ends, so a lock that can be taken tells that its last holder is gone.
class FileLock {
 public:
  // Opens or creates `file` and locks it; nullopt when another holder has it (another process, or
  // another FileLock of this one). The error is the system's text.
  static Result<std::optional<FileLock>> try_acquire(const std::filesystem::path& file);
  FileLock(FileLock&& o) noexcept = default;
  FileLock& operator=(FileLock&& o) noexcept = default;

  // Replaces the locked file's content.
  Status write(std::string_view text);

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;  // closing it releases the lock
};

// Renames `from` onto `to`, replacing a file there only when the user may write to it: one made
// read-only stays as it is, and the answer is the system's text for a refused write.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` to `to` only when nothing is there; the error is the system's text ("File
// exists" for a name taken).
Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kivo::platform
