// The publisher's version document as check_app_update and install_app_update read it: the
// published version, the update answer and the installer rules of its entry.
#include "provision/version_document.h"

#include "app/version.h"
#include "base/text.h"
#include "fuzz.h"
#include "provision/app_update.h"

using namespace kivo;

// An input that fails either reading step stops once its error text is checked, so the later
// checks see only a document with a readable published release.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    auto doc = provision::read_version_document(fuzz::text(data, size));
    if (!doc) {
      FUZZ_CHECK(fuzz::is_utf8(doc.error()) && doc.error().starts_with("버전 정보 파싱 실패: "));
      return;
    }
    auto release = provision::read_published_release(*doc);
    if (!release) {
      FUZZ_CHECK(fuzz::is_utf8(release.error()) && release.error().starts_with("버전 형식 오류("));
      return;
    }
    const std::string& shown = release->version_text;
    // The shown version has no leading "v" and no surrounding space, and the parsed version prints
    // back to exactly that text.
    FUZZ_CHECK(!shown.starts_with("v") && trim(shown).size() == shown.size());
    FUZZ_CHECK(release->version.to_string() == shown);
    const Version& running = running_version();
    OrderedJson info = provision::app_update_info(*release, running);
    FUZZ_CHECK(fuzz::all_utf8(info));
    // The update flag is true only when the running version orders strictly before the published
    // one; equal versions give false.
    FUZZ_CHECK(info["update_available"].get<bool>() == (running < release->version));
    FUZZ_CHECK(info["latest_version"] == shown && info["current_version"] == running.to_string());

    // What install_app_update would do with the entry.
    std::string address = provision::entry_text(release->entry, "download_url");
    // Only an address that passes the allowance check against this base goes on to a file name,
    // and that name must already be unchanged by the sanitizer.
    if (provision::installer_address_allowed(address, "https://publisher.example")) {
      FUZZ_CHECK(address.starts_with("https://publisher.example/"));
      std::string name = provision::installer_file_name(address);
      FUZZ_CHECK(provision::sanitize_installer_file_name(name) == name);
    }
    // A digest that is reported at all is 64 lowercase hexadecimal digits.
    if (auto digest = provision::published_digest(provision::entry_text(release->entry, "sha256")))
      FUZZ_CHECK(digest->size() == 64 && provision::is_hex_digits(*digest) &&
                 unicode_lower(*digest) == *digest);
  });
}
