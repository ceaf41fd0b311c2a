// Names that differ between platforms, side by side so a port has one place to fill in.
#pragma once

#include <string_view>

namespace kivo::platform {

struct PlatformNames {
  std::string_view tool_suffix;          // appended to "yt-dlp", "ffmpeg", "ffprobe"
  std::string_view engine_release_file;  // the engine's file in its GitHub release
  std::string_view ffmpeg_archive;       // the ffmpeg build in yt-dlp/FFmpeg-Builds
  std::string_view ffmpeg_archive_temp;  // the archive's name in the tool folder while in use
  // The programs' file names inside the archive: an entry selects one when its name is exactly
  // this or ends in "/" and this.
  std::string_view ffmpeg_entry;
  std::string_view ffprobe_entry;
  // The engine's JavaScript runtime: its build in denoland/deno's latest release (a zip, with
  // its digest in the same name followed by ".sha256sum"), the zip's name in the tool folder
  // while in use, and the program's name inside the zip.
  std::string_view runtime_archive;
  std::string_view runtime_archive_temp;
  std::string_view runtime_entry;
  std::string_view installer_suffix;     // the application installer's file ending
  std::string_view installer_mime_type;  // whose desktop handler must exist before a hand-over
  // How the installer is started once this process has ended: the helper program and the
  // script it runs (Windows: the process id and the quoted path are filled in; Linux: the path
  // is the script's "$1", and end of file on its standard input says this process has ended).
  std::string_view installer_helper;
  std::string_view installer_handover;
  std::string_view opener;  // opens folders and web addresses
  // (The fetch helper's place and file name come from the build: fetch/helper_path.h.)
};

inline constexpr PlatformNames kWindowsNames{
    .tool_suffix = ".exe",
    .engine_release_file = "yt-dlp.exe",
    .ffmpeg_archive = "ffmpeg-master-latest-win64-gpl.zip",
    .ffmpeg_archive_temp = "ffmpeg.zip.tmp",
    .ffmpeg_entry = "ffmpeg.exe",
    .ffprobe_entry = "ffprobe.exe",
    .runtime_archive = "deno-x86_64-pc-windows-msvc.zip",
    .runtime_archive_temp = "deno.zip.tmp",
    .runtime_entry = "deno.exe",
    .installer_suffix = ".exe",
    .installer_mime_type = "",
    .installer_helper = "powershell",
    .installer_handover =
        "Wait-Process -Id {} -ErrorAction SilentlyContinue; "
        "Start-Process -FilePath '{}'",
    .opener = "explorer / rundll32 url.dll,FileProtocolHandler",
};

inline constexpr PlatformNames kLinuxNames{
    .tool_suffix = "",
    .engine_release_file = "yt-dlp_linux",
    .ffmpeg_archive = "ffmpeg-master-latest-linux64-gpl.tar.xz",
    .ffmpeg_archive_temp = "ffmpeg.tar.xz.tmp",
    .ffmpeg_entry = "ffmpeg",
    .ffprobe_entry = "ffprobe",
    .runtime_archive = "deno-x86_64-unknown-linux-gnu.zip",
    .runtime_archive_temp = "deno.zip.tmp",
    .runtime_entry = "deno",
    .installer_suffix = ".deb",
    .installer_mime_type = "application/vnd.debian.binary-package",
    .installer_helper = "/bin/sh",
    .installer_handover = "cat >/dev/null; exec xdg-open \"$1\"",
    .opener = "xdg-open",
};

#ifdef _WIN32
inline constexpr const PlatformNames& kNames = kWindowsNames;
#else
inline constexpr const PlatformNames& kNames = kLinuxNames;
#endif

}  // namespace kivo::platform
