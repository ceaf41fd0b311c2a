#include "app/tools.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "platform/constants.h"

namespace kivo {

std::string tool_file_name(std::string_view tool) {
  return std::string(tool) + std::string(platform::kNames.tool_suffix);
}

Result<std::filesystem::path> binaries_dir(const App& app) {
  auto dir = app.local_data_dir();
  if (!dir) return error("앱 데이터 폴더 접근 실패: " + dir.error());
  return *dir / "binaries";
}

Result<std::filesystem::path> tool_path(const App& app, std::string_view file_name) {
  auto dir = binaries_dir(app);
  if (!dir) return dir;
  std::filesystem::path path = *dir / std::string(file_name);
  std::error_code ec;
  // Follows links; a folder of that name counts (its run fails later with a clear error).
  if (!std::filesystem::exists(path, ec)) return error(std::string(kToolNotInstalled));
  return path;
}

platform::Command new_tool_command(std::filesystem::path program) {
  platform::Command cmd;
  cmd.program = std::move(program);
  cmd.env = {{"PYTHONUTF8", "1"}, {"PYTHONIOENCODING", "utf-8"}};
  cmd.stop_at_exit = true;
  // The engine finds its JavaScript runtime on PATH only (older engines reject the option that
  // names one), and the runtime lives beside it in the tool folder.
  if (cmd.program.has_parent_path()) {
    std::error_code ec;
    auto folder = std::filesystem::absolute(cmd.program.parent_path(), ec);
    if (!ec) cmd.path_first = {folder.lexically_normal()};
  }
  return cmd;
}

namespace {

std::mutex g_cell_mutex;
std::optional<std::uint32_t> g_cell;
StopHow g_cell_how = StopHow::Kill;
std::optional<std::uint32_t> g_interrupted;  // waiting for its grace to pass

// Kills the interrupted child's group once the grace has passed, unless its job saw it end.
void kill_after_grace(std::uint32_t pid) {
  std::this_thread::sleep_for(kInterruptGrace);
  std::lock_guard lock(g_cell_mutex);
  if (g_interrupted != pid) return;
  (void)platform::kill_process_group(static_cast<pid_t>(pid));
  g_interrupted.reset();
}

}  // namespace

void set_current_pid(std::optional<std::uint32_t> pid, StopHow how) {
  std::lock_guard lock(g_cell_mutex);
  g_cell = pid;
  g_cell_how = how;
  g_interrupted.reset();
}

std::optional<std::uint32_t> current_pid() {
  std::lock_guard lock(g_cell_mutex);
  return g_cell;
}

std::optional<std::uint32_t> interrupted_child() {
  std::lock_guard lock(g_cell_mutex);
  return g_interrupted;
}

Result<bool> kill_current_child() {
  std::lock_guard lock(g_cell_mutex);
  if (!g_cell) return false;
  const std::uint32_t pid = *g_cell;
  if (g_cell_how == StopHow::InterruptFirst) {
    try {
      std::thread(kill_after_grace, pid).detach();
      if (Status interrupted = platform::interrupt_process(static_cast<pid_t>(pid)); !interrupted)
        return std::move(interrupted).take_error();
      g_interrupted = pid;
      g_cell.reset();
      return true;
    } catch (const std::system_error&) {
      // No thread to finish the stop later: it is killed now.
    }
  }
  if (Status killed = platform::kill_process_group(static_cast<pid_t>(pid)); !killed)
    return std::move(killed).take_error();
  g_cell.reset();
  return true;
}

}  // namespace kivo
