// Taking ffmpeg and ffprobe out of the downloaded ffmpeg archive into the tool folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "provision/bounds.h"
#include "provision/progress.h"

namespace kivo::provision {

// The tool file an archive entry's name selects (exact bytes: the program's file name alone
// or after a "/"), or nothing.
std::optional<std::string> archive_entry_target(std::string_view entry_name);

// Writes each selected regular file under a temporary name, syncs it, makes it 0755 and renames
// it onto its target once its entry has ended cleanly; a later entry for the same target
// replaces an earlier one. Sends "extract" events, at most 99 percent. An archive without the
// programs is no failure here. A selected file larger than `member_bound`, as its entry declares
// it or as it is written, answers bounds::member_too_large before anything more is written (its
// temporary file removed).
Status extract_ffmpeg_archive(App& app, const std::filesystem::path& archive,
                              const std::filesystem::path& tool_dir,
                              SteadyClock clock = real_clock(),
                              std::uint64_t member_bound = bounds::kArchiveMember);

// Writes the first regular file named exactly `member` in the archive to `temp` (created or
// truncated, synced, mode 0755). False when the archive has no such member; `temp` is then
// absent, and it is removed on a failure too. A member larger than `bound`, as its entry states
// it or as it is written, answers bounds::member_too_large.
Result<bool> extract_member(const std::filesystem::path& archive, std::string_view member,
                            const std::filesystem::path& temp, std::uint64_t bound);

}  // namespace kivo::provision
