#include "provision/tool_files.h"

#include <system_error>

namespace kivo::provision {

bool tool_present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

Status finish_tool_file(platform::OutFile& file) {
  if (Status s = file.set_mode(0755); !s) return s;
  if (Status s = file.sync(); !s) return s;
  return file.close();
}

Status commit_tool_file(platform::OutFile& file, const std::filesystem::path& temp,
                        const std::filesystem::path& final) {
  if (Status s = finish_tool_file(file); !s) return s;
  return rename_tool_file(temp, final);
}

Status rename_tool_file(const std::filesystem::path& temp, const std::filesystem::path& final) {
  std::error_code ec;
  std::filesystem::rename(temp, final, ec);
  if (ec) return error(ec.message());
  return platform::sync_dir(final.parent_path());
}

}  // namespace kivo::provision
