#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "platform/system.h"

namespace kivo::platform {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG base directory must be absolute; relative values are ignored.
std::string absolute_env(const char* name) {
  std::string v = env(name);
  return (!v.empty() && v[0] == '/') ? v : std::string();
}

// The value of one assignment in user-dirs.dirs: `"$HOME/rest"` or `"/absolute"`, with the shell's
// backslash escapes inside the quotes. Empty when the value is neither form.
std::string user_dir_value(std::string_view v, const std::string& home) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
    v.remove_suffix(1);
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return {};
  v = v.substr(1, v.size() - 2);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  if (out == "$HOME" || out.rfind("$HOME/", 0) == 0) return home + out.substr(5);
  return out.empty() || out[0] != '/' ? std::string() : out;
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs; empty when it is absent, unusable, or the home folder
// itself (which the user-dirs convention uses for "no such folder").
std::string xdg_user_download_dir(const std::string& home) {
  std::string config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line, found;
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    static constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    if (l.substr(0, kKey.size()) != kKey) continue;
    found = user_dir_value(l.substr(kKey.size()), home);  // sourced as shell: the last one wins
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  std::string bare_home = home;
  while (bare_home.size() > 1 && bare_home.back() == '/') bare_home.pop_back();
  return found == bare_home ? std::string() : found;
}

}  // namespace

Result<std::filesystem::path> user_data_dir() {
  if (auto d = absolute_env("XDG_DATA_HOME"); !d.empty()) return std::filesystem::path(d);
  if (auto h = absolute_env("HOME"); !h.empty()) return std::filesystem::path(h) / ".local/share";
  return error("unknown path");
}

Result<std::filesystem::path> download_dir() {
  std::string home = absolute_env("HOME");
  if (home.empty()) return error("unknown path");
  if (auto d = xdg_user_download_dir(home); !d.empty()) return std::filesystem::path(d);
  return std::filesystem::path(home) / "Downloads";
}

Result<std::filesystem::path> private_temp_dir() {
  std::string base = absolute_env("TMPDIR");
  struct stat st {};
  if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) base = "/tmp";
  std::filesystem::path dir = std::filesystem::path(base) / ("kivo-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_error();
  // Checked and tightened through one descriptor, so the folder cannot be swapped in between.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid())
    return error("temporary folder " + dir.string() + " is not this user's own");
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return errno_error();
  return dir;
}

Result<std::filesystem::path> own_program_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return error(ec.message());
  return exe.parent_path();
}

}  // namespace kivo::platform
