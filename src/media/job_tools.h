// What a media job sets up before its first tool runs: the engine and ffmpeg from the tool
// folder, as the engine's command line needs them, and the output folder.
#pragma once

#include <filesystem>
#include <string>

#include "app/app.h"
#include "base/result.h"

namespace kivo::media {

struct JobTools {
  std::filesystem::path engine;
  std::filesystem::path ffmpeg;
  std::filesystem::path ffmpeg_folder;
};

// The absolute form of `p`, or `p` itself when it cannot be made.
std::filesystem::path absolute_or_same(const std::filesystem::path& p);

// Resolves the engine, then ffmpeg; the first failure is the error, unchanged, and a path of
// ffmpeg without a folder "ffmpeg 경로 오류". The paths are absolute: the engine runs in another
// folder than the program.
Result<JobTools> resolve_job_tools(const App& app);

// Whether the page's output folder can be used. A name holding a NUL is refused with the
// system's text: the path would stop there and the folder made would be another one than the
// name given. A relative name (the empty one too) is refused: it would name a folder in the
// program's own working folder, and one beginning with "-" could be read as an option.
Status check_output_folder(const std::string& output_dir);

// Checks the output folder, then makes it with its parents, as the engine would make it (ffmpeg
// makes none). The error is the system's text.
Status prepare_output_folder(const std::string& output_dir);

// The ffmpeg folder as the engine's "--ffmpeg-location" takes it: empty when the path is not
// valid UTF-8.
std::string ffmpeg_location_text(const std::filesystem::path& ffmpeg_folder);

}  // namespace kivo::media
