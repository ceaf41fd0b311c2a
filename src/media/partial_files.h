// What a cancelled engine run leaves behind. The engine writes a download under a ".part" name
// (fragments as ".part-Frag…", its resume state as ".ytdl"), each format of a merged download
// as "<name>.f<format>.<ext>", and a post-processed file as "<name>.temp.<ext>" before renaming
// it; beside them the thumbnail it embeds and the subtitle files, which it names in its output.
// A run that is killed leaves all of these. The page tells the user a cancelled download's
// partial files are cleaned up; an engine that fails on its own keeps them, so that a retry can
// resume.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "media/folder_snapshot.h"

namespace kivo::media {

// Whether a file name is one of the engine's unfinished files by the names above.
bool is_partial_file_name(std::string_view name);

// The files an engine output line says it writes for the job: a download's or a conversion's
// destination, a thumbnail or subtitle file, a merge's result, a thumbnail it converts. Empty
// for every other line.
std::vector<std::string> engine_written_paths(std::string_view line);

// What a cancelled run leaves in `dir`: regular files that were not there before the run, that
// the engine did not report as finished, and that are unfinished by their names above or that
// the engine wrote for the job. A file the engine wrote counts under each name it derives from
// it: "<stem>.<anything>" for "<stem>.<ext>" (the thumbnail "t.webp" converted to "t.jpg", the
// subtitles "t.en.vtt" to "t.en.srt", "t.mp4.part" of "t.mp4"), except where it is also derived
// from a finished file (a finished item's own subtitles).
std::vector<std::filesystem::path> partial_files_to_remove(
    const std::filesystem::path& dir, const FolderSnapshot& before,
    const std::vector<std::filesystem::path>& finished,
    const std::vector<std::filesystem::path>& written = {});

}  // namespace kivo::media
