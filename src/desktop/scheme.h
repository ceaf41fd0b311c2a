// The app:// scheme: the page's origin, served only from the compiled-in files.
#pragma once

#include <string>
#include <string_view>

#include "shell/assets.h"

namespace kivo::desktop {

struct AppResponse {
  int status = 404;
  std::string content_type;
  std::string body;
};

// The answer to a request for `uri`: the file's plain bytes and content type for a key of the
// set on the app's own origin; 404 for anything else. Query and fragment are not part of the key.
AppResponse answer_app_request(const shell::AssetSet& assets, std::string_view uri);

}  // namespace kivo::desktop
