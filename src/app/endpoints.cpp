/*
 * Maps endpoint names to compiled-in base URLs; a build definition can supply the publisher
 * address.
 */
#include "app/endpoints.h"

#include <array>
#include <utility>

#ifndef KIVO_PUBLISHER_URL
#define KIVO_PUBLISHER_URL "https://publisher.invalid"
#endif

namespace kivo {

std::string_view default_endpoint(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kEndpoints{{
      {"github", "https://github.com"},
      {"github-api", "https://api.github.com"},
      {"publisher", KIVO_PUBLISHER_URL},
  }};
  for (const auto& [key, url] : kEndpoints)
    if (key == name) return url;
  // An unknown name gives an empty view, which App::endpoint returns as an empty text.
  return {};
}

}  // namespace kivo
