// The checksum lists (the engine's SHA2-256SUMS, ffmpeg's checksums.sha256 and the JavaScript
// runtime's .sha256sum file): the entry found for a name, and the digest comparison it feeds.
#include "provision/checksums.h"

#include <algorithm>

#include "base/text.h"
#include "fuzz.h"
#include "platform/constants.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    std::string list =
        lossy_utf8(fuzz::text(data, size));  // as provision::fetch_checksum_list hands it over
    for (std::string_view name :
         {platform::kNames.engine_release_file, platform::kNames.ffmpeg_archive}) {
      auto digest = provision::find_checksum(list, name);
      if (!digest) {
        // No line of exactly two fields names the file.
        for (auto line : split_lines(list)) {
          auto fields = split_unicode_space(line);
          FUZZ_CHECK(!(fields.size() == 2 && fields[1] == name));
        }
        continue;
      }
      FUZZ_CHECK(fuzz::is_utf8(*digest) && !digest->empty());
      FUZZ_CHECK(unicode_lower(*digest) == *digest);
      // The entry is the first such line, and its digest that line's first field.
      bool matched = false;
      for (auto line : split_lines(list)) {
        auto fields = split_unicode_space(line);
        if (fields.size() == 2 && fields[1] == name) {
          FUZZ_CHECK(unicode_lower(fields[0]) == *digest);
          matched = true;
          break;
        }
      }
      FUZZ_CHECK(matched);
      // Only the digest of the very bytes matches.
      std::string actual = provision::sha256_hex(list);
      FUZZ_CHECK(provision::digest_matches(*digest, actual) == (*digest == actual));
      FUZZ_CHECK(provision::digest_matches(actual, actual));
    }

    // The runtime's file: 64 lower-case hexadecimal digits that stand in one of its lines.
    if (auto digest = provision::find_runtime_checksum(list, platform::kNames.runtime_archive)) {
      FUZZ_CHECK(digest->size() == 64);
      FUZZ_CHECK(std::all_of(digest->begin(), digest->end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      }));
      bool stands = false;
      for (auto line : split_lines(list))
        stands = stands || unicode_lower(line).find(*digest) != std::string::npos;
      FUZZ_CHECK(stands);
    }
  });
}
