// Names that differ between platforms, side by side so a port has one place to fill in.
#pragma once

#include <string_view>

namespace kivo::platform {

struct PlatformNames {
  std::string_view tool_suffix;          // appended to "yt-dlp", "ffmpeg", "ffprobe"
  std::string_view engine_release_file;  // the engine's file in its GitHub release
  std::string_view ffmpeg_archive;       // the ffmpeg build in yt-dlp/FFmpeg-Builds
  std::string_view ffmpeg_entry;         // an archive entry ends in this for ffmpeg
  std::string_view ffprobe_entry;
  std::string_view installer_suffix;     // the application installer's file ending
  std::string_view opener;               // opens folders and web addresses
};

inline constexpr PlatformNames kWindowsNames{
    ".exe",
    "yt-dlp.exe",
    "ffmpeg-master-latest-win64-gpl.zip",
    "bin/ffmpeg.exe",
    "bin/ffprobe.exe",
    ".exe",
    "explorer / rundll32 url.dll,FileProtocolHandler",
};

inline constexpr PlatformNames kLinuxNames{
    "",
    "yt-dlp_linux",
    "ffmpeg-master-latest-linux64-gpl.tar.xz",
    "bin/ffmpeg",
    "bin/ffprobe",
    ".deb",
    "xdg-open",
};

#ifdef _WIN32
inline constexpr const PlatformNames& kNames = kWindowsNames;
#else
inline constexpr const PlatformNames& kNames = kLinuxNames;
#endif

}  // namespace kivo::platform
