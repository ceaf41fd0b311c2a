#include "archives.h"

#include <stdexcept>

namespace kivo::test {
namespace {

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

ArchiveBuilder& ArchiveBuilder::file(const std::string& path, const std::string& content, int mode) {
  write_file(*stage_ / path, content, mode);
  order_.push_back(path);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::copy(const std::string& path, const std::filesystem::path& from) {
  std::filesystem::create_directories((*stage_ / path).parent_path());
  std::filesystem::copy_file(from, *stage_ / path, std::filesystem::copy_options::overwrite_existing);
  order_.push_back(path);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::folder(const std::string& path) {
  std::filesystem::create_directories(*stage_ / path);
  order_.push_back(path);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::symlink(const std::string& path, const std::string& target) {
  std::filesystem::create_directories((*stage_ / path).parent_path());
  std::filesystem::create_symlink(target, *stage_ / path);
  order_.push_back(path);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::hardlink(const std::string& path, const std::string& existing) {
  std::filesystem::create_directories((*stage_ / path).parent_path());
  std::filesystem::create_hard_link(*stage_ / existing, *stage_ / path);
  order_.push_back(path);
  return *this;
}

void ArchiveBuilder::write_tar_xz(const std::filesystem::path& out) const {
  std::string cmd = "tar -C " + quote(stage_->path().string()) + " --no-recursion -cJf " +
                    quote(out.string());
  for (const auto& p : order_) cmd += " " + quote(p);
  if (run_shell(cmd).code != 0) throw std::runtime_error("tar failed: " + cmd);
}

ArchiveBuilder ffmpeg_build(const std::string& ffmpeg, const std::string& ffprobe, int filler) {
  ArchiveBuilder b;
  std::string top = kBuildFolder;
  b.folder(top).folder(top + "/bin").folder(top + "/doc").folder(top + "/man/man1");
  for (int i = 0; i < filler; ++i)
    b.file(top + "/doc/page" + std::to_string(i) + ".html", "<p>" + std::to_string(i) + "</p>", 0644);
  b.file(top + "/man/man1/ffmpeg.1", "manual", 0644);
  b.file(top + "/bin/ffmpeg", ffmpeg).file(top + "/bin/ffplay", "ffplay");
  b.file(top + "/bin/ffprobe", ffprobe).file(top + "/LICENSE.txt", "GPL", 0644);
  return b;
}

}  // namespace kivo::test
