/*
 * Reads tar or zip archives, plain or compressed with xz or gzip, through libarchive, and copies
 * chosen regular files out of them. extract_ffmpeg_archive reads the archive twice. The first pass
 * only adds up the declared sizes of the entries that select ffmpeg or ffprobe, refusing one above
 * the bound, to get a total for progress. The second pass reopens the archive, copies each
 * selected entry to a ".tmp" file beside its target, then commits it. extract_member copies the
 * first regular entry whose name matches exactly. Both go through next_entry, which fails on
 * encrypted entries, and copy_entry, which enforces the bound as it writes.
 */
#include "provision/extract.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/tools.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/system.h"
#include "provision/tool_files.h"

namespace kivo::provision {
namespace {

// This size is both the block size libarchive reads the file in and the size of the copy buffer.
constexpr size_t kBufferSize = 65536;

// This deleter lets ArchivePtr free the reader on every return path, including early failures
// after open.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

Error archive_error(archive* a) {
  const char* text = archive_error_string(a);
  // This text is used when libarchive has no error string of its own.
  return error(text ? text : "archive error");
}

Result<ArchivePtr> open_archive(const std::filesystem::path& path) {
  ArchivePtr a(archive_read_new());
  if (!a) return error("archive reader could not be created");
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_zip(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), kBufferSize) != ARCHIVE_OK) {
    // errno is checked before the archive's own string, so a missing or unreadable file reports
    // the system's text.
    int e = archive_errno(a.get());
    // A failure of the file itself carries the system's error; libarchive marks a wrong format
    // with EILSEQ and a misuse with EINVAL.
    if (e > 0 && e != EILSEQ && e != EINVAL) return error(platform::error_text(e));
    return archive_error(a.get());
  }
  return a;
}

bool is_selected_file(archive_entry* entry) {
  // Only plain regular files are selected. Directories, symlinks and hard-link entries that point
  // at another entry are skipped.
  return archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
}

// The next entry, or nullptr at the end; an unreadable or encrypted entry is a failure.
Result<archive_entry*> next_entry(archive* a) {
  archive_entry* entry = nullptr;
  int r = archive_read_next_header(a, &entry);
  // A null entry means the end, not a failure; callers test the result first and then the pointer.
  if (r == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
  // ARCHIVE_RETRY too: a damaged header (the reader would skip ahead to the next one).
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return archive_error(a);
  if (archive_entry_is_encrypted(entry)) {
    const char* name = archive_entry_pathname(entry);
    return error(std::string("encrypted entry ") + (name ? name : ""));
  }
  return entry;
}

std::optional<std::string> entry_target(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  // An entry with no pathname, or one that is not a plain regular file, selects nothing.
  if (!name || !is_selected_file(entry)) return std::nullopt;
  return archive_entry_target(name);
}

// Writes the current entry's data to `file`, refused past `bound` (also for an entry whose
// content runs past the size it states, or that states none); `on_piece(n)` after each piece.
template <class OnPiece>
Status copy_entry(archive* a, platform::OutFile& file, std::vector<char>& buffer,
                  std::uint64_t bound, OnPiece on_piece) {
  std::uint64_t written = 0;
  for (;;) {
    // archive_read_data answers a negative value on error and 0 at the end of the current entry.
    la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) return archive_error(a);
    if (n == 0) return Ok{};
    written += static_cast<std::uint64_t>(n);
    // The bound is checked before the piece is written, so the file never holds more than the
    // bound. For example, with a bound of 100 and pieces of 64, the second piece brings the count
    // to 128 and fails with only 64 bytes on disk.
    if (written > bound) return error(bounds::member_too_large(bound));
    if (Status s = file.write(std::string_view(buffer.data(), static_cast<size_t>(n))); !s)
      return s;
    // This is called after the write, so progress counts only bytes that reached the file.
    on_piece(static_cast<std::uint64_t>(n));
  }
}

}  // namespace

std::optional<std::string> archive_entry_target(std::string_view name) {
  for (std::string_view tool : {std::string_view("ffmpeg"), std::string_view("ffprobe")}) {
    std::string_view program =
        tool == "ffmpeg" ? platform::kNames.ffmpeg_entry : platform::kNames.ffprobe_entry;
    // For a program name P, both "P" and "dir/P" match, but "dirP" does not, because the byte
    // before the suffix must be '/'.
    if (name == program || (name.size() > program.size() && name.ends_with(program) &&
                            name[name.size() - program.size() - 1] == '/'))
      return tool_file_name(tool);
  }
  return std::nullopt;
}

Status extract_ffmpeg_archive(App& app, const std::filesystem::path& archive_path,
                              const std::filesystem::path& tool_dir, SteadyClock clock,
                              std::uint64_t member_bound) {
  // This total is only the sum of declared sizes of selected entries and is used for the
  // percentage.
  std::uint64_t total = 0;
  {
    auto a = open_archive(archive_path);
    if (!a) return std::move(a).take_error();
    for (;;) {
      auto entry = next_entry(a->get());
      if (!entry) return std::move(entry).take_error();
      if (!*entry) break;
      // Entries without a declared size add nothing to the total. They are still copied, and
      // copy_entry bounds them as they are written.
      if (!entry_target(*entry) || !archive_entry_size_is_set(*entry)) continue;
      // A negative size is treated as 0.
      auto size = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(*entry), 0));
      // Refused before a byte is written: the stated size is what the copy would write.
      if (size > member_bound) return error(bounds::member_too_large(member_bound));
      total += size;
    }
  }

  const double total_mb = to_mb(total);
  ProgressThrottle throttle(std::move(clock));
  std::uint64_t written = 0;
  std::vector<char> buffer(kBufferSize, 0);

  auto a = open_archive(archive_path);
  if (!a) return std::move(a).take_error();
  for (;;) {
    auto entry = next_entry(a->get());
    if (!entry) return std::move(entry).take_error();
    if (!*entry) break;
    auto target = entry_target(*entry);
    if (!target) continue;

    std::filesystem::path final_path = tool_dir / *target;
    std::filesystem::path temp_path = tool_dir / (*target + ".tmp");
    // The guard removes the temporary file on every early return. It is released only after the
    // commit has renamed the file.
    TempFileGuard guard(temp_path);
    auto file = platform::OutFile::create(temp_path, 0700);
    if (!file) return std::move(file).take_error();
    Status copied = copy_entry(a->get(), *file, buffer, member_bound, [&](std::uint64_t n) {
      written += n;
      if (throttle.due()) {
        double percent =
            total
                ? std::min(static_cast<double>(written) / static_cast<double>(total) * 100.0, 99.0)
                : 0.0;
        double done = to_mb(written);
        emit_setup_progress(
            app, {"extract", percent, done, total_mb,
                  "압축 해제 · " + one_decimal(done) + "MB / " + one_decimal(total_mb) + "MB"});
        throttle.sent();
      }
    });
    if (!copied) return copied;
    // The commit happens only after the entry has been copied cleanly. A later entry with the same
    // target renames over the earlier file.
    if (Status s = commit_tool_file(*file, temp_path, final_path); !s) return s;
    guard.release();
  }
  return Ok{};
}

Result<bool> extract_member(const std::filesystem::path& archive_path, std::string_view member,
                            const std::filesystem::path& temp, std::uint64_t bound) {
  // The archive is opened fresh on each call, so every call scans from the first entry.
  auto a = open_archive(archive_path);
  if (!a) return std::move(a).take_error();
  for (;;) {
    auto entry = next_entry(a->get());
    if (!entry) return std::move(entry).take_error();
    if (!*entry) return false;
    const char* name = archive_entry_pathname(*entry);
    if (!name || name != member || !is_selected_file(*entry)) continue;
    // The early check runs only when the size is set and positive, which also keeps the cast to
    // unsigned from wrapping a negative value.
    if (archive_entry_size_is_set(*entry) && archive_entry_size(*entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(*entry)) > bound)
      return error(bounds::member_too_large(bound));

    TempFileGuard guard(temp);
    auto file = platform::OutFile::create(temp, 0700);
    if (!file) return std::move(file).take_error();
    std::vector<char> buffer(kBufferSize);
    if (Status s = copy_entry(a->get(), *file, buffer, bound, [](std::uint64_t) {}); !s)
      return std::move(s).take_error();
    // This runs while the guard is still held, so a failure here also removes the temporary file.
    if (Status s = finish_tool_file(*file); !s) return std::move(s).take_error();
    guard.release();
    // Only the first match is written; any later entry with the same name is never read.
    return true;
  }
}

}  // namespace kivo::provision
