// Opening folders and web addresses for the page.
#pragma once

#include "app/app.h"
#include "shell/dispatch.h"

namespace kivo::shell {

CommandResult cmd_open_url(App& app, const Json& args);
CommandResult cmd_open_folder(App& app, const Json& args);

}  // namespace kivo::shell
