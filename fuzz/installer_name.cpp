// The installer rules of the application update: which addresses are taken, the file name
// made from one, and the published digest.
#include "base/text.h"
#include "fuzz.h"
#include "platform/constants.h"
#include "provision/app_update.h"

using namespace kivo;

namespace {

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    std::string_view address = fuzz::text(data, size);
    constexpr std::string_view kBase = "https://publisher.example";

    std::string name = provision::installer_file_name(address);
    for (char c : name) FUZZ_CHECK(name_char(c));
    FUZZ_CHECK(name.find('/') == std::string::npos &&
               provision::sanitize_installer_file_name(name) == name);
    FUZZ_CHECK(name.size() <= address.size());

    if (provision::installer_address_allowed(address, kBase)) {
      FUZZ_CHECK(address.starts_with(std::string(kBase) + "/"));
      FUZZ_CHECK(unicode_lower(address).ends_with(platform::kNames.installer_suffix));
      // Nothing after the ending: the file keeps the installer's ending.
      FUZZ_CHECK(unicode_lower(name).ends_with(platform::kNames.installer_suffix));
    }
    // Another host, or the same host as a prefix of a longer one, is never taken.
    FUZZ_CHECK(!provision::installer_address_allowed(address, std::string(kBase) + ".evil") ||
               address.starts_with(std::string(kBase) + ".evil/"));

    if (auto digest = provision::published_digest(address)) {
      FUZZ_CHECK(digest->size() == 64 && provision::is_hex_digits(*digest));
      FUZZ_CHECK(unicode_lower(*digest) == *digest && fuzz::is_utf8(*digest));
    }
    FUZZ_CHECK(provision::is_hex_digits(address) ==
               (address.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos));
  });
}
