#include "shell/dispatch.h"

#include <fmt/format.h>

#include <array>
#include <exception>
#include <memory>
#include <thread>

#include "media/commands.h"
#include "platform/memory.h"
#include "provision/commands.h"
#include "shell/open_commands.h"

namespace kivo::shell {
namespace {

constexpr auto kCommands = std::to_array<CommandEntry>({
    {"open_url", cmd_open_url},
    {"open_folder", cmd_open_folder},
    {"get_video_info", media::cmd_get_video_info},
    {"download_video", media::cmd_download_video},
    {"generate_shorts", media::cmd_generate_shorts},
    {"cancel_download", media::cmd_cancel_download},
    {"check_binaries_ready", provision::cmd_check_binaries_ready},
    {"setup_binaries", provision::cmd_setup_binaries},
    {"check_yt_dlp_update", provision::cmd_check_yt_dlp_update},
    {"update_yt_dlp", provision::cmd_update_yt_dlp},
    {"check_app_update", provision::cmd_check_app_update},
    {"install_app_update", provision::cmd_install_app_update},
    {"fetch_announcement", provision::cmd_fetch_announcement},
});

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

Handler find_command(std::string_view name) {
  for (const auto& entry : kCommands)
    if (entry.name == name) return entry.handler;
  return nullptr;
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool dispatch_command(App& app, std::string_view name, Json args, ReplyFn reply) {
  Handler handler = find_command(name);
  if (!handler) return false;
  // Shared, so that it is still there to answer when the thread cannot be started.
  auto answer = std::make_shared<ReplyFn>(std::move(reply));
  auto send = [answer](CommandResult result) {
    try {
      (*answer)(std::move(result));
    } catch (...) {
      // The page is gone or the reply could not be queued: nothing is left to tell.
    }
  };
  // One thread per command: a command that blocks for minutes never delays another one.
  try {
    std::thread([&app, handler, args = std::move(args), send]() {
      send(run_handler(handler, app, args));
      platform::give_back_free_memory();
    }).detach();
  } catch (const std::exception& e) {
    send(error(fmt::format("작업을 시작할 수 없습니다: {}", e.what())));
  }
  return true;
}

}  // namespace kivo::shell
