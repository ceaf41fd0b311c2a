// A byte bound as the failure texts show it, and the text of an answer whose body passes one:
// the fetch helper and the client refuse such an answer in the same words.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::fetch::bounds {

inline constexpr std::uint64_t kKiB = std::uint64_t{1} << 10;
inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// "1 MiB", "512 MiB", "1 GiB": a bound as the failure texts show it.
inline std::string text(std::uint64_t bytes) {
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// The client's text for an answer whose body passes `bound`: "응답이 너무 큼 (1 MiB 초과)".
inline std::string response_too_large(std::uint64_t bound) {
  return "응답이 너무 큼 (" + text(bound) + " 초과)";
}

}  // namespace kivo::fetch::bounds
