// Where the per-user folders are.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace kivo::platform {

// $XDG_DATA_HOME, else $HOME/.local/share; "unknown path" when neither is set.
Result<std::filesystem::path> user_data_dir();

// A private (0700, owned by this user) folder under the system temporary folder, created on
// first use; refuses a folder of that name that another user owns or that is a symlink.
Result<std::filesystem::path> private_temp_dir();

// The XDG download folder, else $HOME/Downloads; "unknown path" when there is no home.
Result<std::filesystem::path> download_dir();

// The folder of this process's own executable, where the programs it ships beside itself are
// found relative to.
Result<std::filesystem::path> own_program_dir();

}  // namespace kivo::platform
