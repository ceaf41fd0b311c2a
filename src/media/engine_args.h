// The download engine's command line for one download job, as a pure function of the options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "media/records.h"

namespace kivo::media {

struct FormatPreset {
  std::string selector;                 // the value after "-f"
  std::vector<std::string> extra_args;  // the preset's own arguments
  // The engine takes a file already in the folder under the name it would download to as
  // downloaded, extracts the audio from it and deletes it: a file the user had. So it keeps
  // the file it extracted from and prints its path, and the job deletes it only when it was
  // not there before the job.
  bool keeps_source = false;
};

// The preset of a format id (matched exactly); unknown ids, the empty one included, give "best".
FormatPreset format_selector_args(std::string_view format_id);

// The engine's output template. The engine runs in the output folder, so the template holds no
// folder: a folder name with "%", "$" or "~" would otherwise be expanded by the engine.
inline constexpr std::string_view kOutputTemplate = "%(title)s.%(ext)s";

// A path given to the engine where it reads a template (the print file): "%" written as "%%".
std::string template_literal(std::string_view path);

// The end of every engine command line: "--no-update", then "--" and the address, so that an
// address starting with "-" is never taken for an option. The program keeps the engine current
// itself and its user has no command line: an engine left to its defaults would, once 90 days
// old, put its English advice about updating itself in front of the error the page shows.
void add_address(std::vector<std::string>& args, std::string_view url);

// "--cookies-from-browser" and the browser's name, appended to `args` when a name is given (white
// space around it does not count).
void add_cookies_args(std::vector<std::string>& args, std::string_view cookies_browser);

// The folder inside the work folder that receives a chapter split's files.
inline constexpr std::string_view kChapterFolder = "chapters";

inline constexpr std::string_view kAbortOnHoles = "--abort-on-unavailable-fragments";

// The whole argument list, in order: the fixed head (with the job's work folder, relative to the
// output folder, as the engine's temporary path and its thumbnails' path), the preset's arguments
// (for a preset that keeps its source: "--keep-video" and the print of each source into
// `source_print_file`), subtitles, sponsor segments, rate limit, cookies, chapters, section, live
// start (else the abort on a fragment that stays unavailable), then the address (add_address).
std::vector<std::string> build_download_args(
    const DownloadOptions& opts, std::string_view print_file, std::string_view source_print_file,
    std::string_view ffmpeg_folder, std::string_view output_template, std::string_view work_folder);

}  // namespace kivo::media
