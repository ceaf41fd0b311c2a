// A fresh folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace kivo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes a file (creating its folders); mode applied when given.
void write_file(const std::filesystem::path& path, const std::string& content, int mode = -1);
std::string read_file(const std::filesystem::path& path);

// Runs a shell command line, returns its exit code and standard output.
struct ShellResult {
  int code;
  std::string out;
};
ShellResult run_shell(const std::string& command_line);

}  // namespace kivo::test
