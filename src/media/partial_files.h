// What a cancelled engine run leaves behind. The engine writes a download under a ".part" name
// (fragments as ".part-Frag…", its resume state as ".ytdl"), each format of a merged download
// as "<name>.f<format>.<ext>", and a post-processed file as "<name>.temp.<ext>" before renaming
// it; a run that is killed leaves all of these. The page tells the user a cancelled download's
// partial files are cleaned up; an engine that fails on its own keeps them, so that a retry can
// resume.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "media/folder_snapshot.h"

namespace kivo::media {

// Whether a file name is one of the engine's unfinished files by the names above.
bool is_partial_file_name(std::string_view name);

// The unfinished files of a run in `dir`: regular files of those names that were not there
// before the run and that the engine did not report as finished.
std::vector<std::filesystem::path> partial_files_to_remove(
    const std::filesystem::path& dir, const FolderSnapshot& before,
    const std::vector<std::filesystem::path>& finished);

}  // namespace kivo::media
