/*
 * Checks whether a tool file exists, clears files a killed run left in the tool folder, and
 * finishes a written tool file. Finishing sets the mode, syncs and closes the file, then renames
 * it onto its final name and syncs the folder. commit_tool_file chains finish_tool_file and
 * rename_tool_file in that order, so the rename comes only after the file is synced and closed.
 */
#include "provision/tool_files.h"

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <vector>

#include "app/tools.h"
#include "platform/constants.h"

namespace kivo::provision {
namespace fs = std::filesystem;

bool tool_present(const std::filesystem::path& path) {
  std::error_code ec;
  // Any error, such as a denied permission, answers false, the same as an absent name.
  return std::filesystem::exists(path, ec);
}

void remove_leftover_temporaries(const fs::path& dir) {
  // The archives' temporaries end in ".tmp" today; named too, so a new name cannot strand them.
  const std::array<std::string, 3> named{std::string(platform::kNames.ffmpeg_archive_temp),
                                         std::string(platform::kNames.runtime_archive_temp),
                                         tool_file_name("yt-dlp") + ".new"};
  std::vector<fs::path> leftovers;
  std::error_code ec;
  // A listing error ends the scan quietly, and whatever was gathered before it is still removed.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".tmp") && std::find(named.begin(), named.end(), name) == named.end())
      continue;
    std::error_code kind_ec;
    // symlink_status judges a link as itself. A link named like a temporary is removed while its
    // target stays, and a folder so named is kept.
    const fs::file_status kind = it->symlink_status(kind_ec);
    if (!kind_ec && (fs::is_regular_file(kind) || fs::is_symlink(kind)))
      leftovers.push_back(it->path());
  }
  // Removed once the listing is done: a listing changed under it may skip or repeat names.
  for (const auto& p : leftovers) remove_quietly(p);
}

Status finish_tool_file(platform::OutFile& file) {
  if (Status s = file.set_mode(0755); !s) return s;
  if (Status s = file.sync(); !s) return s;
  return file.close();
}

Status commit_tool_file(platform::OutFile& file, const std::filesystem::path& temp,
                        const std::filesystem::path& final) {
  if (Status s = finish_tool_file(file); !s) return s;
  return rename_tool_file(temp, final);
}

Status rename_tool_file(const std::filesystem::path& temp, const std::filesystem::path& final) {
  std::error_code ec;
  std::filesystem::rename(temp, final, ec);
  if (ec) return error(ec.message());
  // The folder sync makes the rename itself durable. If the rename succeeded but the sync fails,
  // an error is returned with the new name already in place.
  return platform::sync_dir(final.parent_path());
}

}  // namespace kivo::provision
