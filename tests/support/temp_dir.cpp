/*
 * Makes a uniquely named folder under the system temp folder and removes it, with all its
 * contents, on destruction, ignoring errors. Helpers write and read whole files in binary and run
 * a shell line.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kivo::test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the buffer then holds the created folder's
  // name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kivo-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& content, int mode) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, so the file is closed before chmod runs.
  std::ofstream(path, std::ios::binary) << content;
  if (mode >= 0) ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ShellResult run_shell(const std::string& command_line) {
  ShellResult r{-1, {}};
  FILE* p = ::popen(command_line.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  // A command ended by a signal reports -1, as does a failed popen.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace kivo::test
