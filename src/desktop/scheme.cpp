#include "desktop/scheme.h"

#include "desktop/navigation.h"

namespace kivo::desktop {

AppResponse answer_app_request(const shell::AssetSet& assets, std::string_view uri) {
  AppResponse not_found{404, "text/plain; charset=utf-8", "Not Found"};
  if (!is_app_origin(uri)) return not_found;
  std::string_view path = uri.substr(kAppOrigin.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) return not_found;
  auto bytes = shell::lookup_asset(assets, path);
  if (!bytes) return not_found;
  return AppResponse{200, std::string(shell::content_type_for(path)), std::move(*bytes)};
}

}  // namespace kivo::desktop
