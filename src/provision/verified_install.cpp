/*
 * Runs one verified install in a fixed order. It fetches the published digest and downloads to
 * `temp` while hashing in the background, then compares the two. After that it either hands the
 * archive to `unpack`, or finishes the single file or extracted member and renames it onto
 * `destination`. TempFileGuard objects remove the download and member temporaries on every early
 * return, and are released only after the rename succeeds. The DirLock argument is not read;
 * requiring it makes callers hold the folder lock.
 */
#include "provision/verified_install.h"

#include <fmt/format.h>

#include "base/text.h"
#include "provision/bounds.h"
#include "provision/checksums.h"
#include "provision/download.h"
#include "provision/extract.h"
#include "provision/release_files.h"
#include "provision/tool_files.h"

namespace kivo::provision {

Status install_verified(App& app, http::Client& client, const VerifiedInstall& job,
                        const platform::DirLock&) {
  // Fetch and lookup share this lambda, so the recheck after a mismatch repeats both in the same
  // way.
  auto published_digest = [&]() -> Result<std::string> {
    auto list = fetch_checksum_list(client, job.checksum_url);
    if (!list) return list;
    auto digest = job.find_digest(*list, job.release_name);
    if (!digest) return error(job.texts.no_entry);
    return std::move(*digest);
  };
  job.on_stage(InstallStage::Checksums);
  auto expected = published_digest();
  if (!expected) return std::move(expected).take_error();

  // Clears a stale file under the temporary name before the guard takes charge of it.
  remove_quietly(job.temp);
  TempFileGuard download_guard(job.temp);
  job.on_stage(InstallStage::Download);
  BackgroundSha256 hash;
  DownloadJob download{.url = job.url,
                       .destination = job.temp,
                       .step = job.step,
                       .label = job.label,
                       .max_bytes = job.download_max,
                       .hash = &hash,
                       .report = !job.step.empty(),
                       .limit = job.download_limit};
  if (http::Outcome got = download_to_file(app, download); !got) {
    using Stage = http::Failure::Stage;
    const http::Failure& failure = got.error_value();
    // Failure stages other than Local and Request get no prefix, only the client's text.
    std::string_view prefix = failure.stage == Stage::Local     ? job.texts.write
                              : failure.stage == Stage::Request ? job.texts.download_request
                                                                : "";
    return error(std::string(prefix) + failure.text);
  }

  job.on_stage(InstallStage::Verify);
  const std::string actual = hash.hex_digest();
  // The recheck happens at most once. If the new list still disagrees, the mismatch below is
  // final, and a failure to refetch is returned instead of the mismatch.
  if (!digest_matches(*expected, actual) && job.recheck_after_mismatch) {
    expected = published_digest();
    if (!expected) return std::move(expected).take_error();
  }
  if (!digest_matches(*expected, actual))
    return error(fmt::format(fmt::runtime(job.texts.mismatch),
                             cut_text(*expected, bounds::kServerTextChars), actual));

  // download_guard is never released on this path, so the archive is removed whatever unpack
  // answers.
  if (job.unpack) {
    job.on_stage(InstallStage::Replace);
    return job.unpack(job.temp);
  }

  std::filesystem::path source = job.temp;
  std::optional<TempFileGuard> member_guard;
  if (!job.member.empty()) {
    remove_quietly(job.member_temp);
    auto found = extract_member(job.temp, job.member, job.member_temp, job.member_max);
    if (!found) return std::move(found).take_error();
    // `found` holds an error for a failed extraction, and false when the archive has no such
    // member.
    if (!*found) return error(std::string(job.texts.no_member));
    member_guard.emplace(job.member_temp);
    source = job.member_temp;
    // The archive is deleted as soon as the member is out; member_guard now covers the one
    // remaining temporary.
    remove_quietly(job.temp);
  }

  job.on_stage(InstallStage::Replace);
  if (job.member.empty()) {
    // The download was closed as it ended; the mode and the sync come once it is known good.
    auto file = platform::OutFile::open_existing(source);
    if (!file) return error(std::string(job.texts.write) + file.error());
    if (Status s = finish_tool_file(*file); !s)
      return error(std::string(job.texts.write) + s.error());
  }
  // If the rename fails, the guards are still armed and remove the temporaries on return.
  if (Status s = rename_tool_file(source, job.destination); !s)
    return error(std::string(job.texts.replace) + s.error());
  download_guard.release();
  if (member_guard) member_guard->release();
  return Ok{};
}

}  // namespace kivo::provision
