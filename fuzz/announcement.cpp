// The publisher's announcement document: an announcement with every member a text, or none.
#include "provision/announcement.h"

#include "fuzz.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    OrderedJson a = provision::read_announcement(fuzz::text(data, size));
    if (a.is_null()) return;
    FUZZ_CHECK(a.is_object() && a.size() == 9);
    for (const auto& [key, value] : a.items()) FUZZ_CHECK(value.is_string());
    FUZZ_CHECK(!a["id"].get<std::string>().empty());
    FUZZ_CHECK(fuzz::all_utf8(a));
  });
}
