#include "media/partial_files.h"

#include <algorithm>
#include <system_error>

namespace kivo::media {
namespace fs = std::filesystem;
namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "<name>.f137.mp4": a format id of letters, digits, "-" and "_" with at least one digit, as the
// engine's format ids are, and a plain extension. A title such as "Take.final.mp4" is not one.
bool is_format_file_name(std::string_view name) {
  size_t ext_dot = name.rfind('.');
  if (ext_dot == std::string_view::npos || ext_dot + 1 == name.size()) return false;
  std::string_view ext = name.substr(ext_dot + 1);
  if (!std::all_of(ext.begin(), ext.end(), is_ascii_alnum)) return false;
  size_t id_dot = name.rfind('.', ext_dot - 1);
  if (id_dot == std::string_view::npos || ext_dot == 0 || id_dot == 0) return false;
  std::string_view id = name.substr(id_dot + 1, ext_dot - id_dot - 1);
  if (id.size() < 2 || id[0] != 'f') return false;
  id.remove_prefix(1);
  bool digit = false;
  for (char c : id) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
    digit = digit || (c >= '0' && c <= '9');
  }
  return digit;
}

}  // namespace

bool is_partial_file_name(std::string_view name) {
  if (ends_with(name, ".part") || ends_with(name, ".ytdl") || ends_with(name, ".temp")) return true;
  if (name.find(".part-Frag") != std::string_view::npos) return true;
  // "<name>.temp.<ext>": the first character is never a dot of the engine's making.
  if (name.size() > 1 && name.find(".temp.", 1) != std::string_view::npos) return true;
  return is_format_file_name(name);
}

std::vector<fs::path> partial_files_to_remove(const fs::path& dir, const FolderSnapshot& before,
                                              const std::vector<fs::path>& finished) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (!is_partial_file_name(p.filename().string())) continue;
    std::error_code type_ec;
    if (!fs::is_regular_file(fs::symlink_status(p, type_ec)) || before.had(p)) continue;
    bool done = std::any_of(finished.begin(), finished.end(), [&](const fs::path& f) {
      std::error_code same_ec;
      return f == p || fs::equivalent(f, p, same_ec);
    });
    if (!done) found.push_back(p);
  }
  return found;
}

}  // namespace kivo::media
