// The tool folder and the way every tool run is started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "platform/process.h"

namespace kivo {

inline constexpr std::string_view kToolNotInstalled =
    "필요한 도구가 아직 설치되지 않았습니다. 앱을 재시작하여 초기 설정을 완료해주세요.";

// A tool's file name in the tool folder: "yt-dlp" -> "yt-dlp" here, "yt-dlp.exe" on Windows.
std::string tool_file_name(std::string_view tool);

// <local data>/com.dorvane.clipferry/binaries; "앱 데이터 폴더 접근 실패: {}" when unknown.
Result<std::filesystem::path> binaries_dir(const App& app);

// The path of an existing file (or folder) in the tool folder, or the not-installed text.
Result<std::filesystem::path> tool_path(const App& app, std::string_view file_name);

// A command for a tool run: UTF-8 for Python tools, hidden, not killed when dropped, with the
// tool's own folder (the tool folder) first on its PATH.
platform::Command new_tool_command(std::filesystem::path program);

// The current-child cell: the one long-running tool child that cancel may kill. A job stores
// its child's id after starting it and clears the cell once the child has ended but before it
// reaps it, so an id in the cell never names a recycled process.
void set_current_pid(std::optional<std::uint32_t> pid);
std::optional<std::uint32_t> current_pid();

// Kills the registered child's whole process group and empties the cell, holding the cell's
// lock across the kill (one system call) so the job cannot reap the child in between. False
// when no child is registered; true also when the group was already gone. On any other kill
// error the id stays and the error's text is answered.
Result<bool> kill_current_child();

}  // namespace kivo
