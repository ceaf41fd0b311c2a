/*
 * Builds the application context from constants; the context keeps the asset set's address, so
 * that set must outlive it.
 */
#include "shell/context.h"

#include "app/identity.h"
#include "app/version.h"

namespace kivo::shell {

AppContext build_context(const AssetSet& assets) {
  AppContext ctx;
  ctx.window.title = identity::kProductName;
  ctx.version = running_version();
  ctx.icon = &default_icon();
  ctx.assets = &assets;
  return ctx;
}

}  // namespace kivo::shell
