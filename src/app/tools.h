// The tool folder and the way every tool run is started.
#pragma once

#include <chrono>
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

// How a cancel stops the registered child. A recording of a live stream is interrupted (SIGINT to
// the engine, which then closes what it recorded as a finished file) and killed with its group
// only if it is still running `kInterruptGrace` later; every other child is killed at once.
enum class StopHow { Kill, InterruptFirst };
inline constexpr std::chrono::seconds kInterruptGrace{5};

// The current-child cell: the one long-running tool child that cancel may kill. A job stores
// its child's id after starting it and clears the cell once the child has ended but before it
// reaps it, so an id in the cell never names a recycled process. Clearing it also calls off a
// pending kill of an interrupted child.
void set_current_pid(std::optional<std::uint32_t> pid, StopHow how = StopHow::Kill);
std::optional<std::uint32_t> current_pid();

// Stops the registered child as its StopHow says and empties the cell, holding the cell's lock
// across the signal (one system call) so the job cannot reap the child in between. False when no
// child is registered; true also when the group was already gone. On any other kill error the
// id stays and the error's text is answered.
Result<bool> kill_current_child();

// The child that kill_current_child interrupted and that has not been seen to end yet.
std::optional<std::uint32_t> interrupted_child();

}  // namespace kivo
