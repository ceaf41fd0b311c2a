// The shorts generator's one local copy of the video: a 720p MP4 downloaded into the private
// temporary folder, under a name that is one per process, with progress between 3 and 50.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/result.h"
#include "media/progress.h"
#include "media/records.h"

namespace kivo::media {

inline constexpr std::string_view kShortsSourcePrefix = "kivoshorts_src_";
inline constexpr std::string_view kShortsSourceFormat =
    "bv*[height<=720][protocol^=https]+ba[protocol^=https]/b[height<=720][protocol^=https]/"
    "bv*[height<=720]+ba/b[height<=720]/b";
inline constexpr std::string_view kSourceNotFound = "원본 임시 파일을 찾을 수 없습니다";
inline constexpr std::string_view kEngineExitAbnormal = "엔진 종료 코드 비정상";

struct ShortsSource {
  std::filesystem::path path;
  std::string text;  // what the engine and ffmpeg are given
};

// "kivoshorts_src_{pid}.mp4".
std::string shorts_source_name(std::uint32_t pid);

// A name the engine may have given this process's finished source: the prefix, the id, a point
// and one extension; never an unfinished ".part" or ".ytdl", nor a ".f137.mp4" stream or a
// ".temp.mp4" of its post-processing.
bool is_finished_source_name(std::string_view name, std::uint32_t pid);

// The process id a source name (prefix and digits) belongs to; nullopt when it has none.
std::optional<std::uint32_t> source_owner(std::string_view name);

// The time limit in seconds for a video of `duration` seconds (0 when unknown): 600 plus half a
// minute per minute of video, counting at least 10 minutes.
std::uint64_t source_time_limit_seconds(double duration);

// The event sent before the engine starts, with its minutes and estimated megabytes.
DownloadProgress source_start_event(double duration);

// The event for one engine output line: the merger, or a progress line mapped to 5..50. Given
// the run's `item`, which sees every line, a file's percent never falls (ItemPercent).
std::optional<DownloadProgress> source_progress_event(std::string_view line,
                                                      ItemPercent* item = nullptr);

// The engine's arguments; `output` is the source's name relative to the folder it runs in.
std::vector<std::string> shorts_source_args(std::string_view ffmpeg_folder, std::string_view output,
                                            std::string_view cookies_browser, std::string_view url);

// Downloads the source into `temp_dir`, first removing this process's earlier copies and the
// copies of processes that are no longer running. `limit` overrides the time limit (tests).
Result<ShortsSource> download_shorts_source(
    App& app, const std::filesystem::path& temp_dir, const std::filesystem::path& engine,
    const std::filesystem::path& ffmpeg_folder, const std::string& url,
    const std::string& cookies_browser, double duration,
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

// This process's finished source under another name than the planned one, or nullopt.
std::optional<std::filesystem::path> find_shorts_source_file(const std::filesystem::path& temp_dir);

// Deletes the source copies of processes that are no longer running (the start: this process's
// id may have been an earlier one's).
void remove_abandoned_shorts_sources(const std::filesystem::path& temp_dir);

// Deletes every file of this process's source name (the source and the engine's leftovers).
void remove_own_source_files(const std::filesystem::path& temp_dir);

}  // namespace kivo::media
