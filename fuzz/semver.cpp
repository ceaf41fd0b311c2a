// Semantic versions: a text that parses displays as itself and parses back to the same version;
// the order is a total order consistent with equality. The input is up to three texts
// separated by a line feed.
#include "base/semver.h"

#include <vector>

#include "fuzz.h"

using namespace kivo;

namespace {

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    std::string_view rest = fuzz::text(data, size);
    std::vector<Version> versions;
    for (int k = 0; k < 3; ++k) {
      std::size_t lf = rest.find('\n');
      std::string_view text = rest.substr(0, lf);
      auto v = Version::parse(text);
      if (v) {
        FUZZ_CHECK(v->to_string() == text);
        auto again = Version::parse(v->to_string());
        FUZZ_CHECK(again && compare(*again, *v) == 0);
        FUZZ_CHECK(again->pre == v->pre && again->build == v->build);
        versions.push_back(*v);
      } else {
        FUZZ_CHECK(fuzz::is_utf8(v.error()) && !v.error().empty());
      }
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
    for (const auto& a : versions) {
      FUZZ_CHECK(compare(a, a) == 0);
      for (const auto& b : versions) {
        int ab = compare(a, b);
        FUZZ_CHECK(sign(ab) == -sign(compare(b, a)));
        // Equal in the order means the same version, written the same way.
        FUZZ_CHECK((ab == 0) == (a.to_string() == b.to_string()));
        for (const auto& c : versions)
          if (ab <= 0 && compare(b, c) <= 0) FUZZ_CHECK(compare(a, c) <= 0);
      }
    }
  });
}
