// Published SHA-256 lists and the digest comparison every verified download goes through.
#pragma once

#include <nettle/sha2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::provision {

// The expected digest of `file_name` in a list of "DIGEST NAME" lines: the first line of
// exactly two fields whose second is `file_name` byte for byte; its first field lower-cased.
std::optional<std::string> find_checksum(std::string_view list, std::string_view file_name);

// The expected digest of `file_name` in the JavaScript runtime's checksum file, lower-cased: the
// first "Hash : <64 hex digits>" line of the list form its release writes (PowerShell's), or the
// first "<64 hex digits>  <file_name>" line of sha256sum's form ("*" before the name allowed).
std::optional<std::string> find_runtime_checksum(std::string_view file, std::string_view file_name);

// SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string hex_digest();

 private:
  sha256_ctx ctx_;
};

std::string sha256_hex(std::string_view bytes);

// SHA-256 of a stream computed on a thread of its own, so hashing overlaps receiving and
// writing: pieces are gathered into 1 MiB blocks, at most two blocks are held at a time.
class BackgroundSha256 {
 public:
  BackgroundSha256();
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;
  void update(std::string_view bytes);
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Exact text equality of the expected digest and a computed one.
inline bool digest_matches(std::string_view expected, std::string_view actual) {
  return expected == actual;
}

}  // namespace kivo::provision
