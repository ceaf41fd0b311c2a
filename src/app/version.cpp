#include "app/version.h"

#include <stdexcept>

#include "app/identity.h"

namespace kivo {

const Version& running_version() {
  // The version text is parsed on the first call only; a text that does not parse throws a
  // logic_error.
  static const Version version = [] {
    auto v = Version::parse(identity::kVersionText);
    if (!v) throw std::logic_error("built-in version does not parse: " + v.error());
    return *v;
  }();
  return version;
}

}  // namespace kivo
