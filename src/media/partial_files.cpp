#include "media/partial_files.h"

#include <algorithm>
#include <optional>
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

std::vector<std::string> engine_written_paths(std::string_view line) {
  std::vector<std::string> paths;
  if (line.empty() || line[0] != '[') return paths;
  size_t tag_end = line.find("] ");
  if (tag_end == std::string_view::npos) return paths;
  const std::string_view tag = line.substr(1, tag_end - 1);
  const std::string_view rest = line.substr(tag_end + 2);
  auto take = [&](std::string_view path) {
    if (!path.empty()) paths.emplace_back(path);
  };
  auto quoted_after = [&](std::string_view head) -> std::optional<std::string_view> {
    if (rest.substr(0, head.size()) != head) return std::nullopt;
    std::string_view tail = rest.substr(head.size());
    size_t close = tail.rfind('"');
    if (close == std::string_view::npos) return std::nullopt;
    return tail.substr(0, close);
  };
  static constexpr std::string_view kDestination = "Destination: ";
  static constexpr std::string_view kWritingTo = " to: ";
  if (size_t at = rest.find(kDestination); at != std::string_view::npos) {
    // "[download] Destination: …", "[ExtractAudio] Destination: …",
    // "[SplitChapters] Chapter 001; Destination: …"
    take(rest.substr(at + kDestination.size()));
  } else if (tag == "info" && rest.substr(0, 8) == "Writing ") {
    // "[info] Writing video thumbnail 0 to: …", "[info] Writing video subtitles to: …"
    if (size_t to = rest.find(kWritingTo); to != std::string_view::npos)
      take(rest.substr(to + kWritingTo.size()));
  } else if (auto merged = quoted_after("Merging formats into \"")) {
    take(*merged);
  } else if (auto thumb = quoted_after("Converting thumbnail \"")) {
    take(*thumb);  // the last quote, before " to jpg", closes the name
  }
  return paths;
}

namespace {

// Whether the engine made `name` from the file it wrote at `written`, in the same folder.
bool derived_from(std::string_view name, const fs::path& written) {
  const std::string base = written.filename().string();
  if (base.empty()) return false;
  if (name == base) return true;
  size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  return name.size() > stem.size() + 1 && name.substr(0, stem.size()) == stem &&
         name[stem.size()] == '.';
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

std::vector<fs::path> partial_files_to_remove(const fs::path& dir, const FolderSnapshot& before,
                                              const std::vector<fs::path>& finished,
                                              const std::vector<fs::path>& written) {
  std::vector<fs::path> in_dir;
  for (const auto& w : written)
    if (w.has_parent_path() && same_folder(w.parent_path(), dir)) in_dir.push_back(w);
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    auto derived = [&](const fs::path& w) { return derived_from(name, w); };
    // A finished item's own side files (its subtitles) stay with it.
    if (!is_partial_file_name(name) && (std::none_of(in_dir.begin(), in_dir.end(), derived) ||
                                        std::any_of(finished.begin(), finished.end(), derived)))
      continue;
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
