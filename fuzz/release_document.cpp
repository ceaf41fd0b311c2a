// The engine's latest release document from GitHub's API: its tag, or the reader's error.
#include "base/json_syntax.h"
#include "fuzz.h"
#include "provision/release_files.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    std::string_view body = fuzz::text(data, size);
    auto tag = provision::read_release_tag(body);
    FUZZ_CHECK(tag.ok() == !check_json_syntax(body));
    if (!tag) {
      FUZZ_CHECK(fuzz::is_utf8(tag.error()) && tag.error().starts_with("깃허브 응답 파싱 실패: "));
      return;
    }
    FUZZ_CHECK(fuzz::is_utf8(*tag));
    Json doc = Json::parse(body.begin(), body.end());
    if (!tag->empty()) FUZZ_CHECK(doc.is_object() && doc["tag_name"] == *tag);
  });
}
