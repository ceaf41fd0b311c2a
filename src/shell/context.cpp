#include "shell/context.h"

#include <stdexcept>

#include "shell/identity.h"

namespace kivo {

const Version& running_version() {
  static const Version version = [] {
    auto v = Version::parse(identity::kVersionText);
    if (!v) throw std::logic_error("built-in version does not parse: " + v.error());
    return *v;
  }();
  return version;
}

AppContext build_context(const AssetSet& assets) {
  AppContext ctx;
  ctx.window.title = identity::kProductName;
  ctx.version = running_version();
  ctx.icon = &default_icon();
  ctx.assets = &assets;
  return ctx;
}

}  // namespace kivo
