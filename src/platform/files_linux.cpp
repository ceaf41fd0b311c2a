/*
 * Linux versions of the file helpers over raw descriptors. Every open goes through open_retry,
 * which retries on EINTR and wraps the descriptor in UniqueFd so it closes on each return path.
 * Every open uses O_CLOEXEC, so no later child inherits it, and the writers and the lock file add
 * O_NOFOLLOW. Locks are flock locks tied to the open descriptor, so they end when it closes or the
 * process ends. Errors come from errno through errno_error right at the failing call.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/system.h"

namespace kivo::platform {
namespace {

// The mode counts only when flags hold O_CREAT.
UniqueFd open_retry(const char* path, int flags, mode_t mode = 0) {
  return UniqueFd(retry_on_eintr([&] { return ::open(path, flags, mode); }));
}

}  // namespace

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

Result<OutFile> OutFile::create(const std::filesystem::path& path, unsigned mode) {
  // O_NOFOLLOW makes the open fail when the last component is a link; O_TRUNC empties an existing
  // file, and the mode applies only to a file this call creates.
  UniqueFd fd = open_retry(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                           static_cast<mode_t>(mode));
  if (!fd) return errno_error();
  return OutFile(std::move(fd));
}

Result<OutFile> OutFile::open_existing(const std::filesystem::path& path) {
  UniqueFd fd = open_retry(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (!fd) return errno_error();
  struct stat st {};
  // The type is checked on the opened descriptor, so it is the file that will be written; on
  // failure UniqueFd closes it.
  if (::fstat(fd.get(), &st) != 0) return errno_error();
  if (!S_ISREG(st.st_mode)) return error("not a regular file");
  return OutFile(std::move(fd));
}

Status OutFile::write(std::string_view data) { return write_all(fd_.get(), data); }

Status OutFile::set_mode(unsigned mode) {
  // fchmod sets the exact bits, which the umask does not touch.
  if (::fchmod(fd_.get(), static_cast<mode_t>(mode)) != 0) return errno_error();
  return Ok{};
}

Status OutFile::sync() {
  if (::fsync(fd_.get()) != 0) return errno_error();
  return Ok{};
}

Status OutFile::close() { return fd_.close(); }

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd = open_retry(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!fd) return errno_error();
  std::string out;
  struct stat st {};
  // The size only sizes the reservation; the loop reads in 64 KiB chunks until end of file, so a
  // failed fstat or a file that changes meanwhile is still read to its end.
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = retry_on_eintr([&] { return ::read(fd.get(), buf, sizeof buf); });
    // A read error midway drops what was read so far.
    if (n < 0) return errno_error();
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::vector<std::filesystem::path> regular_files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With error codes: a range-for would throw from its increment.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // symlink_status keeps a link to a regular file out; an entry whose type cannot be read gives
    // a status that is not regular and is skipped.
    if (std::filesystem::is_regular_file(it->symlink_status(type_ec))) files.push_back(it->path());
  }
  // Sorted by path comparison, after a listing that may have stopped early on an error.
  std::sort(files.begin(), files.end());
  return files;
}

Status sync_dir(const std::filesystem::path& dir) {
  UniqueFd fd = open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd) return errno_error();
  if (::fsync(fd.get()) != 0) return errno_error();
  return Ok{};
}

Result<DirLock> DirLock::acquire(const std::filesystem::path& dir) {
  UniqueFd fd = open_retry(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!fd) return errno_error();
  // A blocking exclusive flock: a lock taken through another open of the same folder conflicts,
  // whether in this process or another, so the caller waits.
  if (retry_on_eintr([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) return errno_error();
  return DirLock(std::move(fd));
}

Result<std::optional<FileLock>> FileLock::try_acquire(const std::filesystem::path& file) {
  // Creates the file with mode 0600 when missing; with LOCK_NB a held lock fails at once instead
  // of waiting.
  UniqueFd fd = open_retry(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (!fd) return errno_error();
  if (retry_on_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
    // Held elsewhere is a success holding an empty optional, kept apart from a real error.
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    return errno_error();
  }
  return std::optional<FileLock>(FileLock(std::move(fd)));
}

Status FileLock::write(std::string_view text) {
  // Truncated and rewound first, so a shorter text leaves no tail of a longer one; lseek answers
  // the new offset, 0 on success.
  if (::ftruncate(fd_.get(), 0) != 0 || ::lseek(fd_.get(), 0, SEEK_SET) != 0) return errno_error();
  return write_all(fd_.get(), text);
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  // Only a regular file at `to` is checked; a missing name or another kind of entry goes straight
  // to the rename.
  if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Write bits count for root too, whom access() lets write anything: a file made read-only
    // is kept from being overwritten, as a write through the file would have been refused.
    if (::access(to.c_str(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return error(error_text(EACCES));
  }
  // rename replaces whatever is at `to` in one step.
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
  return Ok{};
}

Status move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // RENAME_NOREPLACE makes the check and the rename one step; a taken name comes back as EEXIST's
  // text, and EINVAL means the filesystem lacks the flag.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok{};
  if (errno != EINVAL) return errno_error();
  // A filesystem without the flag (some network and FUSE ones): checked, then renamed.
  struct stat st {};
  // Any entry there, a dangling link included since lstat does not follow it, counts as taken.
  if (::lstat(to.c_str(), &st) == 0) return error(error_text(EEXIST));
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
  return Ok{};
}

}  // namespace kivo::platform
