// The program's compiled-in identity.
#pragma once

#include <string_view>

namespace kivo::identity {

inline constexpr std::string_view kProductName = "Kivo 유튜브 다운로더";
inline constexpr std::string_view kExecutableName = "KivoDownloader";
inline constexpr std::string_view kVersionText = "1.0.2";
// The tools test expects the tool folder under the data folder in a subfolder of exactly this
// text, so changing it moves that folder.
inline constexpr std::string_view kIdentifier = "com.dorvane.clipferry";
inline constexpr std::string_view kInternalName = "clipferry";
inline constexpr std::string_view kUserAgent = "Kivo-YT-Downloader";

}  // namespace kivo::identity
