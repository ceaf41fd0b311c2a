/*
 * Checks the web assets embedded in the shell against the build's dist folder. Every built file
 * must be served byte-for-byte under its "/"-rooted relative path, and no other key may exist.
 * Every root-relative path in index.html must resolve. script_hash must be the quoted base64
 * SHA-256 of the module script. Lookups must be exact, damaged or wrongly sized Brotli data must
 * yield nothing, and content types must follow file extensions.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <regex>
#include <set>

#include "support/temp_dir.h"

namespace kivo::shell {
namespace {

// The build output that the embedded set must mirror; KIVO_BINARY_DIR is a compile-time path.
const std::filesystem::path kDist = std::filesystem::path(KIVO_BINARY_DIR) / "dist";

// A 32-byte digest encodes to 44 base64 characters plus a terminating NUL, well inside the 64-byte
// buffer; n is the length without the NUL.
std::string base64_sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char out[64] = {};
  int n = EVP_EncodeBlock(out, digest, SHA256_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// Checks both directions: each file on disk is served with identical bytes, and the key set equals
// the disk set, so nothing extra or missing is embedded.
TEST(Assets, EveryBuiltFileRoundTrips) {
  const AssetSet& set = embedded_assets();
  std::set<std::string> keys;
  for (const Asset& a : set.files) keys.insert(std::string(a.key));

  std::set<std::string> on_disk;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(kDist, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // generic_string uses '/', so dist/assets/index-x.js becomes the key "/assets/index-x.js".
    std::string key = "/" + std::filesystem::relative(it->path(), kDist, ec).generic_string();
    on_disk.insert(key);
    auto served = lookup_asset(set, key);
    ASSERT_TRUE(served) << key;
    EXPECT_EQ(*served, test::read_file(it->path())) << key;
  }
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(keys, on_disk);
  EXPECT_TRUE(keys.count("/index.html"));
}

TEST(Assets, EveryPathTheEntryReferencesIsAnswered) {
  auto index = lookup_asset(embedded_assets(), "/index.html");
  ASSERT_TRUE(index);
  // Captures only src and href values that start with "/"; relative references are not checked.
  std::regex ref(R"re((?:src|href)="(/[^"]*)")re");
  int found = 0;
  for (auto it = std::sregex_iterator(index->begin(), index->end(), ref);
       it != std::sregex_iterator(); ++it, ++found) {
    std::string path = (*it)[1];
    EXPECT_TRUE(lookup_asset(embedded_assets(), path)) << path;
  }
  EXPECT_GE(found, 3);  // the icon, the stylesheet and the module script
}

TEST(Assets, ScriptHashIsBase64Sha256OfTheServedScript) {
  auto index = lookup_asset(embedded_assets(), "/index.html");
  ASSERT_TRUE(index);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(*index, m, std::regex(R"re(<script type="module"[^>]*src="([^"]+)")re")));
  auto script = lookup_asset(embedded_assets(), m[1].str());
  ASSERT_TRUE(script);
  std::string_view hash = embedded_assets().script_hash;
  // 53 characters = "'sha256-" (8) + 44 base64 characters + the closing quote.
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_EQ(hash, "'sha256-" + base64_sha256(*script) + "'");
}

// Keys are exact: no missing leading slash, case folding, query strings, extra slashes, dot
// segments, bare folders or bare "/".
TEST(Assets, OtherKeysAreAbsent) {
  for (const char* key : {"/missing.html", "index.html", "/INDEX.HTML", "/index.html?x=1", "", "/",
                          "/assets", "/assets/", "//index.html", "/./index.html"})
    EXPECT_FALSE(lookup_asset(embedded_assets(), key)) << key;
}

// Builds a small set by hand: one intact stream, one cut in half, and one whose recorded plain
// size is one too large; only the intact one may be served.
TEST(Assets, DamagedStreamIsNotServed) {
  std::string plain = "<p>hello</p>";
  // The buffer is sized for Brotli's worst case; size goes in as the capacity and comes back as
  // the bytes written, hence the resize.
  std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  size_t size = packed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(packed.data())));
  packed.resize(size);
  std::string truncated = packed.substr(0, packed.size() / 2);
  const Asset files[] = {
      {"/ok.html", reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
       plain.size()},
      {"/cut.html", reinterpret_cast<const unsigned char*>(truncated.data()), truncated.size(),
       plain.size()},
      {"/wrong-size.html", reinterpret_cast<const unsigned char*>(packed.data()), packed.size(),
       plain.size() + 1},
  };
  AssetSet set{files, ""};
  EXPECT_EQ(lookup_asset(set, "/ok.html"), plain);
  EXPECT_FALSE(lookup_asset(set, "/cut.html"));
  EXPECT_FALSE(lookup_asset(set, "/wrong-size.html"));
}

// The type follows the extension; a path without one falls back to application/octet-stream.
TEST(Assets, ContentTypes) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/kivo.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/noextension"), "application/octet-stream");
}

}  // namespace
}  // namespace kivo::shell
