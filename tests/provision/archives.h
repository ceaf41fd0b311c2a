// Archives built for a test with tar, from entries given in order.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kivo::test {

class ArchiveBuilder {
 public:
  ArchiveBuilder& file(const std::string& path, const std::string& content, int mode = 0755);
  ArchiveBuilder& copy(const std::string& path, const std::filesystem::path& from);
  ArchiveBuilder& folder(const std::string& path);
  ArchiveBuilder& symlink(const std::string& path, const std::string& target);
  ArchiveBuilder& hardlink(const std::string& path, const std::string& existing);
  // Writes a tar.xz with the entries in the order they were added.
  void write_tar_xz(const std::filesystem::path& out) const;
  // A zip of the same entries (regular files and folders; deflated).
  void write_zip(const std::filesystem::path& out) const;

 private:
  std::unique_ptr<TempDir> stage_ = std::make_unique<TempDir>();
  std::vector<std::string> order_;
};

// The usual layout of the ffmpeg build: the programs two levels down among filler entries.
ArchiveBuilder ffmpeg_build(const std::string& ffmpeg, const std::string& ffprobe, int filler = 40);

// The JavaScript runtime's release: the program alone at the top of a zip.
std::string runtime_zip(const std::string& program);

inline constexpr const char* kBuildFolder = "ffmpeg-master-latest-linux64-gpl";

}  // namespace kivo::test
