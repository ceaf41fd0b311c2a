/*
 * Creates, reuses and removes one work folder per job inside a save folder. claim first takes a
 * matching folder from a process-wide kept list. Otherwise it takes a lock on a new random
 * registration file under the data folder's "work" directory, writes the folder's path into it,
 * and only then creates the folder. The destructor either moves the folder with its held lock into
 * the kept list (after keep_for_retry) or removes folder and registration.
 * remove_kept_work_folders empties that list at the end, and remove_abandoned_work_folders clears
 * registrations whose lock can be taken; every removal passes through is_work_folder.
 */
#include "media/work_folder.h"

#include <fmt/format.h>

#include <mutex>
#include <random>
#include <system_error>
#include <vector>

namespace kivo::media {
namespace fs = std::filesystem;
namespace {

// The format behind which every error of claim is returned; the system's or the registry's text
// fills the placeholder.
constexpr std::string_view kCannotMake = "작업 폴더를 만들 수 없습니다: {}";

// One folder waiting for a retry: its path, its registration file, the job key it matches, and the
// lock, still held, so that the registration keeps reading as taken while it waits.
struct Kept {
  fs::path dir;
  fs::path entry;
  std::string key;
  platform::FileLock lock;
};

// The folders kept for a retry. Never destroyed: a job's thread may still end after main.
std::mutex& kept_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<Kept>& kept() {
  static auto* list = new std::vector<Kept>;
  return *list;
}

// Two 32-bit draws, each printed as 8 zero-padded hex digits, give a 16-character name, e.g. draws
// 42 and 256 give "0000002a00000100".
std::string random_name() {
  std::random_device device;
  std::uniform_int_distribution<std::uint32_t> word;
  return fmt::format("{:08x}{:08x}", word(device), word(device));
}

// Only a folder of this program's making is removed whole: a real folder (a link is not
// followed) under the prefix's name.
bool is_work_folder(const fs::path& p) {
  // rfind from position 0 tests the prefix only at the start of the name; a relative path is
  // refused, and a symlink_status error yields a status that is no directory, so the answer is
  // false.
  std::error_code ec;
  return p.is_absolute() && p.filename().string().rfind(kWorkFolderPrefix, 0) == 0 &&
         fs::is_directory(fs::symlink_status(p, ec));
}

// The registration file goes even when the folder fails the check, and every error is ignored.
void remove_folder(const fs::path& dir, const fs::path& entry) {
  std::error_code ec;
  if (is_work_folder(dir)) fs::remove_all(dir, ec);
  platform::remove_quietly(entry);
}

// The data folder's "work" directory, created with its parents when missing; an existing one gives
// no error.
Result<fs::path> registry(const App& app) {
  auto data = app.local_data_dir();
  if (!data) return std::move(data).take_error();
  fs::path dir = *data / "work";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error(ec.message());
  return dir;
}

}  // namespace

Result<WorkFolder> WorkFolder::claim(const App& app, const fs::path& save_dir, const Json& job) {
  // The key is the job's compact JSON (indent -1), with invalid UTF-8 replaced rather than thrown,
  // so two jobs match only when this text is identical.
  const std::string key = job.dump(-1, ' ', false, Json::error_handler_t::replace);
  {
    std::lock_guard guard(kept_mutex());
    auto& list = kept();
    for (auto it = list.begin(); it != list.end(); ++it) {
      // A kept folder matches only the same key in the same save folder; the first match leaves
      // the list whatever follows.
      if (it->key != key || it->dir.parent_path() != save_dir) continue;
      Kept k = std::move(*it);
      list.erase(it);
      // Reused only while it still is a real work folder; otherwise its registration is removed,
      // its lock goes with k, and a new folder is made below.
      if (is_work_folder(k.dir)) return WorkFolder(k.dir, k.entry, k.key, std::move(k.lock));
      platform::remove_quietly(k.entry);
      break;
    }
  }
  auto reg = registry(app);
  if (!reg) return error(fmt::format(kCannotMake, reg.error()));
  // Up to 16 names: a registration held by another holder, or a folder name already taken, moves
  // on to the next name, while any system error ends the claim.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = random_name();
    const fs::path entry = *reg / (name + ".lock");
    auto lock = platform::FileLock::try_acquire(entry);
    if (!lock) return error(fmt::format(kCannotMake, lock.error()));
    if (!*lock) continue;
    const fs::path dir = save_dir / (std::string(kWorkFolderPrefix) + name);
    // Registered before it exists, so that no folder of a process that dies is unregistered.
    if (auto st = (*lock)->write(dir.string()); !st) {
      platform::remove_quietly(entry);
      return error(fmt::format(kCannotMake, st.error()));
    }
    std::error_code ec;
    // create_directory answers false with no error when the name exists; the registration is then
    // removed, its lock ends with this iteration, and another name is tried.
    if (fs::create_directory(dir, ec)) return WorkFolder(dir, entry, key, std::move(**lock));
    platform::remove_quietly(entry);
    if (ec) return error(fmt::format(kCannotMake, ec.message()));
  }
  // All 16 names were taken, reported as the system's text for EEXIST.
  return error(fmt::format(kCannotMake, platform::error_text(EEXIST)));
}

// The source's lock is reset after the move, so its destructor returns at once and neither keeps
// nor removes the folder.
WorkFolder::WorkFolder(WorkFolder&& o) noexcept
    : dir_(std::move(o.dir_)),
      entry_(std::move(o.entry_)),
      key_(std::move(o.key_)),
      lock_(std::move(o.lock_)),
      keep_(o.keep_) {
  o.lock_.reset();
}

WorkFolder::~WorkFolder() {
  // An empty lock marks a moved-from object.
  if (!lock_) return;
  if (keep_) {
    try {
      std::lock_guard guard(kept_mutex());
      // The lock moves into the list, so the registration stays locked and no sweep takes the
      // folder for abandoned; if the push throws, the folder is removed below instead.
      kept().push_back({dir_, entry_, key_, std::move(*lock_)});
      return;
    } catch (...) {
      // Not kept after all: removed below.
    }
  }
  remove_folder(dir_, entry_);
}

void WorkFolder::move_files_to_save_folder() const {
  // The save folder is the work folder's parent, as claim built it.
  const fs::path save = dir_.parent_path();
  for (const auto& f : platform::regular_files_in(dir_)) {
    const std::string stem = f.stem().string(), ext = f.extension().string();
    // Name 1 is the file's own, then "<stem> (2)<ext>" up to (99), e.g. "clip.mp4" taken gives
    // "clip (2).mp4"; the loop stops at the first move or at any error other than a taken name.
    for (int n = 1; n < 100; ++n) {
      const fs::path target =
          save / (n == 1 ? f.filename().string() : fmt::format("{} ({}){}", stem, n, ext));
      auto moved = platform::move_no_replace(f, target);
      // Compared as text because move_no_replace reports a taken name by the system's text for
      // EEXIST.
      if (moved || moved.error() != platform::error_text(EEXIST)) break;
    }
  }
}

void remove_kept_work_folders() {
  // The list is swapped out under the mutex and the folders are removed outside it, leaving the
  // shared list empty.
  std::vector<Kept> list;
  {
    std::lock_guard guard(kept_mutex());
    list.swap(kept());
  }
  for (const auto& k : list) remove_folder(k.dir, k.entry);
}

void remove_abandoned_work_folders(const App& app) {
  auto reg = registry(app);
  if (!reg) return;
  std::vector<fs::path> entries;
  std::error_code ec;
  // A listing error stops the listing; registrations are collected first, then examined.
  for (fs::directory_iterator it(*reg, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".lock") entries.push_back(it->path());
  for (const auto& entry : entries) {
    auto lock = platform::FileLock::try_acquire(entry);
    // An empty answer means a live holder, which includes this process's own locks and kept
    // folders; an error skips the entry too.
    if (!lock || !*lock) continue;  // its process still runs
    // The registration's text is the folder path; remove_folder removes it only if it passes
    // is_work_folder.
    if (auto text = platform::read_whole_file(entry)) remove_folder(fs::path(*text), entry);
    platform::remove_quietly(entry);
  }
}

}  // namespace kivo::media
