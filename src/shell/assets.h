// The page's files, compiled in brotli-compressed and decompressed on each request.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivo::shell {

struct Asset {
  std::string_view key;       // path from the page's root, with a leading "/"
  const unsigned char* data;  // one complete brotli stream
  std::size_t size;
  std::size_t plain_size;
};

struct AssetSet {
  std::span<const Asset> files;
  // "'sha256-…'" of the page's script, as a content-security policy would name it.
  std::string_view script_hash;
};

// The set built from the page (generated at build time).
const AssetSet& embedded_assets();

// The file's plain bytes, or nothing for a key that is not in the set (keys compared exactly).
std::optional<std::string> lookup_asset(const AssetSet& set, std::string_view key);

// Content type by the key's extension.
std::string_view content_type_for(std::string_view key);

}  // namespace kivo::shell
