// Putting a downloaded tool into the tool folder only once it matches the digest its release
// publishes: the engine at first run and at update, the ffmpeg archive and the engine's
// JavaScript runtime. What differs between them (names, texts, events, how the download becomes
// the program) is the job's; the order of the work is the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "platform/files.h"
#include "provision/http.h"

namespace kivo::provision {

enum class InstallStage { Checksums, Download, Verify, Replace };

struct InstallTexts {
  std::string no_entry{};               // the checksum file has no line for the file
  std::string_view mismatch{};          // with the expected and the computed digest
  std::string_view download_request{};  // before the client's text when the download got no answer
  std::string_view write{};             // before the system's text when the file cannot be written
  std::string_view replace{};           // before the system's text when it cannot be put in place
  std::string_view no_member{};         // the archive lacks the program
};

struct VerifiedInstall {
  std::string checksum_url{};
  // The expected digest of `release_name` in the checksum file's text, or nothing.
  std::function<std::optional<std::string>(std::string_view text, std::string_view name)>
      find_digest{};
  std::string_view release_name{};
  std::string url{};
  std::filesystem::path temp{};         // the download, until it is verified (or unpacked)
  std::filesystem::path destination{};  // the tool's own name
  // When not empty the download is an archive, and this member of it is the program: unpacked
  // to `member_temp`, then moved onto `destination`.
  std::string_view member{};
  std::filesystem::path member_temp{};
  // When set, the download is an archive that this puts into the tool folder itself (ffmpeg's
  // several programs, with events of its own); `destination` and `member` are then unused. The
  // archive is removed after it, whatever it answers.
  std::function<Status(const std::filesystem::path& archive)> unpack{};
  // After a mismatch, fetch the checksum file once more and compare against its line: a release
  // that is rebuilt daily (ffmpeg's "latest") may have been replaced between the two requests,
  // which is no tampering. Without it a mismatch is final.
  bool recheck_after_mismatch = false;
  std::chrono::milliseconds download_limit{};
  std::uint64_t download_max{};  // bytes (one of bounds.h)
  std::uint64_t member_max{};    // bytes of the unpacked member
  // The download's "setup-progress" events; none when `step` is empty.
  std::string_view step{};
  std::string_view label{};
  std::function<void(InstallStage)> on_stage = [](InstallStage) {};
  InstallTexts texts{};
};

// The checksum file is fetched with `client`. The caller holds the tool folder's lock, since the
// temporary names are shared by every writer of the folder. Whatever fails, no temporary file
// stays behind and `destination` is either untouched or the verified program, mode 0755. The
// expected digest reaches the text of a mismatch cut as every server text is.
Status install_verified(App& app, http::Client& client, const VerifiedInstall& job,
                        const platform::DirLock& folder_lock);

}  // namespace kivo::provision
