/*
 * Resolves the folders and endpoint addresses the back end uses; each Settings override replaces
 * the platform or compiled-in default.
 */
#include "app/app.h"

#include "app/endpoints.h"
#include "app/identity.h"
#include "platform/paths.h"

namespace kivo {

Result<std::filesystem::path> App::local_data_dir() const {
  // An overridden data folder also gets the identifier appended; a platform failure is returned
  // unchanged.
  auto base = settings_.data_dir ? Result<std::filesystem::path>(*settings_.data_dir)
                                 : platform::user_data_dir();
  if (!base) return base;
  return *base / std::string(identity::kIdentifier);
}

Result<std::filesystem::path> App::temp_dir() const {
  if (settings_.temp_dir) return *settings_.temp_dir;
  return platform::private_temp_dir();
}

std::string App::endpoint(std::string_view name) const {
  // A name missing from the overrides falls to the compiled-in table, which gives an empty text
  // for an unknown name.
  if (auto it = settings_.endpoints.find(name); it != settings_.endpoints.end()) return it->second;
  return std::string(default_endpoint(name));
}

}  // namespace kivo
