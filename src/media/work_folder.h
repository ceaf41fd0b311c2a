// A job's own folder inside the save folder. The engine writes its partial files, fragments and
// the thumbnail it embeds there (its temporary path), and the program renders its ProRes, GIF and
// shorts files there; only finished files are renamed into the save folder, which is on the same
// file system. So a cancel, a failure or the program's end removes one folder of the job's own and
// touches nothing else in a folder that a browser and the user write to as well.
//
// Each folder is registered under the data folder by a file that its process keeps locked; a
// registration whose lock can be taken belongs to a process that is gone, and its folder goes at
// the next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/json.h"
#include "base/result.h"
#include "platform/files.h"

namespace kivo::media {

inline constexpr std::string_view kWorkFolderPrefix = ".kivo-work-";

class WorkFolder {
 public:
  // The work folder of the job in `save_dir` (absolute), the job told by everything it was asked
  // (`job`): the one a failed run of the same job kept for its retry, else a new one. The error is
  // the system's text behind a Korean prefix.
  static Result<WorkFolder> claim(const App& app, const std::filesystem::path& save_dir,
                                  const Json& job);

  WorkFolder(WorkFolder&& o) noexcept;
  WorkFolder& operator=(WorkFolder&&) = delete;
  WorkFolder(const WorkFolder&) = delete;
  // Removes the folder with everything in it, unless it was kept for a retry.
  ~WorkFolder();

  const std::filesystem::path& path() const { return dir_; }
  // The folder's name: the engine, which runs in the save folder, is given it relative to there.
  std::string name() const { return dir_.filename().string(); }

  // The job's engine failed on its own: what it fetched stays for the next claim of the same
  // job in this process, until the program ends.
  void keep_for_retry() { keep_ = true; }

  // Moves every file in the folder into the save folder under its own name, or "<stem> (N)<ext>"
  // when that name is taken there; what cannot be moved stays to be removed with the folder.
  void move_files_to_save_folder() const;

 private:
  WorkFolder(std::filesystem::path dir, std::filesystem::path entry, std::string key,
             platform::FileLock lock)
      : dir_(std::move(dir)),
        entry_(std::move(entry)),
        key_(std::move(key)),
        lock_(std::move(lock)) {}

  std::filesystem::path dir_;
  std::filesystem::path entry_;  // the registration
  std::string key_;
  std::optional<platform::FileLock> lock_;
  bool keep_ = false;
};

// The program's end: removes the folders kept for a retry.
void remove_kept_work_folders();

// Removes the work folders that earlier runs registered under the data folder and left when
// their process ended without removing them.
void remove_abandoned_work_folders(const App& app);

}  // namespace kivo::media
