#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/paths.h"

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

// Reads XDG_DOWNLOAD_DIR from user-dirs.dirs ("$HOME/..." or an absolute path).
std::string xdg_user_download_dir(const std::string& home) {
  std::string config = absolute_env("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    static constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    if (line.rfind(kKey, 0) != 0) continue;
    std::string v = line.substr(kKey.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    if (!v.empty() && v[0] == '/' && v != home && v != home + "/") return v;
    return {};
  }
  return {};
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
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return error(std::strerror(errno));
  if (::lstat(dir.c_str(), &st) != 0) return error(std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return error("temporary folder " + dir.string() + " is not this user's own");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return error(std::strerror(errno));
  return dir;
}

}  // namespace kivo::platform
