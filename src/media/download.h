// download_video: one job of the page's queue, from the engine run to the final event.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/result.h"
#include "media/folder_snapshot.h"
#include "media/records.h"

namespace kivo::media {

inline constexpr std::string_view kPremiereWithChapters =
    "Premiere 편집용 형식은 챕터별 분할과 함께 쓸 수 없습니다. 챕터 분할을 끄거나 MP4 형식을 "
    "사용해주세요.";
inline constexpr std::string_view kNoEngineOutput = "다운로드 실패 (출력 없음)";
inline constexpr std::string_view kNoResultForProres =
    "다운로드 결과 파일 경로를 확인할 수 없어 ProRes 변환을 진행할 수 없습니다. (같은 영상을 이미 "
    "받았다면 기존 파일을 지우고 다시 시도해주세요)";

// The print file's name: "trelq-fp-{process id}-{milliseconds since 1970}.txt".
std::string print_file_name(std::uint32_t pid, std::int64_t unix_millis);

// The paths of a print file's text: its lines that are not blank, trimmed; none when the text
// is not UTF-8.
std::vector<std::string> printed_paths(std::string_view text);

// The engine's result path from the print file's text: the last of its paths.
std::optional<std::string> result_path_from_print_file(std::string_view text);

// What a job of a preset that keeps its source deletes afterwards, of the files the engine
// kept: each source the engine made a result of under the same name with another extension,
// and the copies it keeps of a result it rewrote in place ("<stem>.orig.<ext>",
// "<stem>.uncut.<ext>"); only files that exist and were not in the folder before the job.
// Paths are absolute.
std::vector<std::filesystem::path> kept_files_to_remove(
    const std::vector<std::filesystem::path>& sources,
    const std::vector<std::filesystem::path>& results, const FolderSnapshot& before);

// Whether the engine can be given this path for its print file unchanged: it expands "$" and
// replaces characters that Windows file names cannot hold ("%" is escaped by template_literal).
bool engine_takes_path(const std::filesystem::path& path);

// The whole job; on success the final "finished" event has been sent.
Status download_video(App& app, const DownloadOptions& opts);

}  // namespace kivo::media
