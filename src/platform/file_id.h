// Which file a folder entry is, whatever name it is reached by: a folder on a filesystem that
// ignores case, or a path through a link, names the same file differently.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kivo::platform {

struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// The entry itself when it is a link (not what it points to); nullopt when it cannot be read.
std::optional<FileId> file_id(const std::filesystem::path& path);

}  // namespace kivo::platform
