/*
 * Builds test archives by staging each added entry as a real file, folder or link in a private
 * temporary folder and recording its path in `order_`. `write_tar_xz` hands those paths to the
 * `tar` command in that order, and `write_zip` writes them with libarchive, one header per path,
 * reading what each staged entry is from the file system. Entries must be added before either
 * writer is called, and each writer may be called any number of times on the same stage.
 * `runtime_zip` and `ffmpeg_build` build the two fixed layouts the provisioning tests download and
 * unpack.
 */
#include "archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kivo::test {
namespace {

// POSIX single quoting for a shell word: each embedded quote closes the quoted run, adds an
// escaped quote and reopens it, so `it's` becomes `'it'\''s'`.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Each builder method appends its path to `order_` on every call, so adding the same path twice
// lists it twice in the archive.
ArchiveBuilder& ArchiveBuilder::file(const std::string& path, const std::string& content,
                                     int mode) {
  write_file(*stage_ / path, content, mode);
  order_.push_back(path);
  return *this;
}

// Parent folders are made on the stage only; they are not added to `order_` and so are absent from
// the archive unless added with `folder`.
ArchiveBuilder& ArchiveBuilder::copy(const std::string& path, const std::filesystem::path& from) {
  std::filesystem::create_directories((*stage_ / path).parent_path());
  std::filesystem::copy_file(from, *stage_ / path,
                             std::filesystem::copy_options::overwrite_existing);
  order_.push_back(path);
  return *this;
}

ArchiveBuilder& ArchiveBuilder::folder(const std::string& path) {
  std::filesystem::create_directories(*stage_ / path);
  order_.push_back(path);
  return *this;
}

// The target is stored as given, so a relative target is resolved from the link's own folder when
// the archive is unpacked.
ArchiveBuilder& ArchiveBuilder::symlink(const std::string& path, const std::string& target) {
  std::filesystem::create_directories((*stage_ / path).parent_path());
  std::filesystem::create_symlink(target, *stage_ / path);
  order_.push_back(path);
  return *this;
}

// `existing` is a path on the stage, so the entry it names must already have been added, or
// `create_hard_link` throws.
ArchiveBuilder& ArchiveBuilder::hardlink(const std::string& path, const std::string& existing) {
  std::filesystem::create_directories((*stage_ / path).parent_path());
  std::filesystem::create_hard_link(*stage_ / existing, *stage_ / path);
  order_.push_back(path);
  return *this;
}

// `--no-recursion` keeps a folder entry from pulling in its contents, so the archive holds exactly
// the listed paths in exactly their added order; `-C` makes every path relative to the stage.
void ArchiveBuilder::write_tar_xz(const std::filesystem::path& out) const {
  std::string cmd =
      "tar -C " + quote(stage_->path().string()) + " --no-recursion -cJf " + quote(out.string());
  for (const auto& p : order_) cmd += " " + quote(p);
  // A failing `tar` surfaces as an exception carrying the whole command, which ends the calling
  // test with it.
  if (run_shell(cmd).code != 0) throw std::runtime_error("tar failed: " + cmd);
}

void ArchiveBuilder::write_zip(const std::filesystem::path& out) const {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, out.c_str()) != ARCHIVE_OK)
    throw std::runtime_error(std::string("zip: ") + archive_error_string(a));
  for (const auto& p : order_) {
    std::filesystem::path full = stage_->path() / p;
    // `lstat` describes a symlink itself instead of what it points at, and the entry copies its
    // mode, size and type from that.
    struct stat st {};
    ::lstat(full.c_str(), &st);
    archive_entry* e = archive_entry_new();
    archive_entry_copy_stat(e, &st);
    // Folders are named with a trailing slash, which is how a zip marks a directory entry.
    archive_entry_set_pathname(e, S_ISDIR(st.st_mode) ? (p + "/").c_str() : p.c_str());
    archive_write_header(a, e);
    // Only regular files get a body; a hard link also reads as a regular file here, so its content
    // is written again in full.
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(full, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      archive_write_data(a, data.data(), data.size());
    }
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// The staged entry keeps `file`'s default mode 0755, and the bytes are read back before the
// temporary folder goes out of scope.
std::string runtime_zip(const std::string& program) {
  TempDir dir;
  ArchiveBuilder().file("deno", program).write_zip(dir / "deno.zip");
  return read_file(dir / "deno.zip");
}

// Folders come first, then `filler` small pages, then the programs, so a reader that scans in
// order meets every filler entry before `bin/ffmpeg` and `bin/ffprobe`; only the pages, the manual
// and the licence get 0644.
ArchiveBuilder ffmpeg_build(const std::string& ffmpeg, const std::string& ffprobe, int filler) {
  ArchiveBuilder b;
  std::string top = kBuildFolder;
  b.folder(top).folder(top + "/bin").folder(top + "/doc").folder(top + "/man/man1");
  for (int i = 0; i < filler; ++i)
    b.file(top + "/doc/page" + std::to_string(i) + ".html", "<p>" + std::to_string(i) + "</p>",
           0644);
  b.file(top + "/man/man1/ffmpeg.1", "manual", 0644);
  b.file(top + "/bin/ffmpeg", ffmpeg).file(top + "/bin/ffplay", "ffplay");
  b.file(top + "/bin/ffprobe", ffprobe).file(top + "/LICENSE.txt", "GPL", 0644);
  return b;
}

}  // namespace kivo::test
