/*
 * Serves the page's files: lookup_asset scans the set for an exact key and decompresses its brotli
 * stream into a buffer of the recorded plain size, and content_type_for picks a type from the
 * key's extension.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

namespace kivo::shell {

std::optional<std::string> lookup_asset(const AssetSet& set, std::string_view key) {
  for (const Asset& asset : set.files) {
    if (asset.key != key) continue;
    std::string out(asset.plain_size, '\0');
    size_t out_size = out.size();
    auto status = BrotliDecoderDecompress(asset.size, asset.data, &out_size,
                                          reinterpret_cast<uint8_t*>(out.data()));
    // A stream that fails, or decodes to any length but plain_size, gives nothing rather than
    // partial bytes.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.plain_size)
      return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string_view content_type_for(std::string_view key) {
  auto ends_with = [&](std::string_view ext) {
    return key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext;
  };
  // The first match wins; "/notes.txt" or a key without a dot ends at octet-stream.
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js") || ends_with(".mjs")) return "text/javascript; charset=utf-8";
  if (ends_with(".css")) return "text/css; charset=utf-8";
  if (ends_with(".svg")) return "image/svg+xml";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".json")) return "application/json";
  if (ends_with(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

}  // namespace kivo::shell
