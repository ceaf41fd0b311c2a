// How much the program takes from a server, or out of an archive, before it stops: a broken or
// hostile server must not be able to fill the memory or the disk. Each bound lies several times
// above today's size, so that releases growing for years still pass, and a request stops the
// moment it is passed (a declared length above it is refused before the body is read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fetch/body_bound.h"

namespace kivo::provision::bounds {

using fetch::bounds::kGiB;
using fetch::bounds::kKiB;
using fetch::bounds::kMiB;
using fetch::bounds::response_too_large;
using fetch::bounds::text;

// Read whole into memory.

// A checksum list is a few lines: the engine's SHA2-256SUMS some 2 KB, the ffmpeg builds'
// checksums.sha256 a few KB, the JavaScript runtime's ".sha256sum" under 200 bytes.
inline constexpr std::uint64_t kChecksumList = 1 * kMiB;
// The publisher's version document: four short members, a few hundred bytes.
inline constexpr std::uint64_t kVersionDocument = 1 * kMiB;
// The publisher's announcement: a title, a text and a few addresses, a few KB at most.
inline constexpr std::uint64_t kAnnouncement = 1 * kMiB;
// GitHub's latest release document: the release notes and a few dozen assets, under 200 KB.
inline constexpr std::uint64_t kReleaseDocument = 1 * kMiB;
// The installer package, held in memory for its digest: the program with its page compiled
// in, a few MB.
inline constexpr std::uint64_t kInstaller = 256 * kMiB;

// Streamed to disk.

// The engine (yt-dlp_linux, a bundled Python), some 35 MB today.
inline constexpr std::uint64_t kEngine = 256 * kMiB;

// The ffmpeg build's tar.xz, some 130 MB today.
inline constexpr std::uint64_t kFfmpegArchive = 1 * kGiB;
// Each program taken out of it (ffmpeg, ffprobe): about 200 MB each in today's static build.
inline constexpr std::uint64_t kArchiveMember = 512 * kMiB;
// The JavaScript runtime's zip (deno-x86_64-unknown-linux-gnu.zip), about 45 MB today.
inline constexpr std::uint64_t kRuntimeArchive = 512 * kMiB;
// The runtime's program taken out of that zip (deno), about 110 MB today.
inline constexpr std::uint64_t kRuntimeProgram = 1 * kGiB;

// What a whole read takes when its caller names no bound of its own: a small document.
inline constexpr std::uint64_t kDocument = 1 * kMiB;
// What a download takes when its caller names no bound of its own: the largest kind above.
inline constexpr std::uint64_t kLargestDownload = 1 * kGiB;

// A server's text that reaches the page (a reason phrase, an address from a document) is cut
// to this many characters: a line of the page stays a line, whatever the server sent.
inline constexpr std::size_t kServerTextChars = 300;

// The extraction's text for an archive member that passes `bound`.
inline std::string member_too_large(std::uint64_t bound) {
  return "압축 파일 항목이 너무 큼 (" + text(bound) + " 초과)";
}

}  // namespace kivo::provision::bounds
