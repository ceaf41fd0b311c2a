// Looking at a tool folder in tests.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kivo::test {

inline const std::string kEngineDownload = "yt-dlp/yt-dlp/releases/latest/download/";
inline const std::string kFfmpegDownload = "yt-dlp/FFmpeg-Builds/releases/latest/download/";

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The names in a folder, sorted; none for a missing folder.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What runs killed midway leave in a tool folder: the downloads' and extractions' temporaries,
// the engine update's, and a link of such a name (to `elsewhere`, which must stay). Beside them
// what is not theirs: a note of the user's and a folder of a temporary's name.
inline const std::vector<std::string> kLeftovers{"ffmpeg.tar.xz.tmp", "deno.zip.tmp", "yt-dlp.tmp",
                                                 "ffmpeg.tmp",        "ffprobe.tmp",  "deno.tmp",
                                                 "yt-dlp.new",        "link.tmp"};
inline void seed_leftovers(const std::filesystem::path& tools,
                           const std::filesystem::path& elsewhere) {
  for (const auto& name : kLeftovers)
    if (name != "link.tmp") write_file(tools / name, "left by a killed run");
  write_file(elsewhere, "not in the tool folder");
  std::filesystem::create_symlink(elsewhere, tools / "link.tmp");
  write_file(tools / "notes.txt", "the user's");
  write_file(tools / "kept.tmp" / "inside", "x");
}

}  // namespace kivo::test
