/*
 * Finds published digests in two list forms and computes SHA-256 with nettle, inline through
 * Sha256 or on a worker thread through BackgroundSha256. The background form passes blocks through
 * two buffers under one mutex and condition variable: the caller fills `filling`, hand_over swaps
 * it into `hashing` once the worker has emptied it, and the worker hashes outside the lock.
 * hex_digest must come last: it flushes the partial block, waits for the worker, then stops and
 * joins it.
 */
#include "provision/checksums.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/text.h"

namespace kivo::provision {

std::optional<std::string> find_checksum(std::string_view list, std::string_view file_name) {
  for (std::string_view line : split_lines(list)) {
    auto fields = split_unicode_space(line);
    // The name is compared as it stands, so sha256sum's "*name" binary marker never matches here,
    // unlike in find_runtime_checksum.
    if (fields.size() == 2 && fields[1] == file_name) return unicode_lower(fields[0]);
  }
  return std::nullopt;
}

namespace {

bool is_sha256_hex(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string> find_runtime_checksum(std::string_view file,
                                                 std::string_view file_name) {
  for (std::string_view line : split_lines(file)) {
    if (auto colon = line.find(':');
        colon != std::string_view::npos && trim(line.substr(0, colon)) == "Hash") {
      std::string_view value = trim(line.substr(colon + 1));
      if (is_sha256_hex(value)) return ascii_lower(value);
      continue;
    }
    auto fields = split_unicode_space(line);
    if (fields.size() != 2 || !is_sha256_hex(fields[0])) continue;
    std::string_view name = fields[1];
    if (name.starts_with('*')) name.remove_prefix(1);  // sha256sum's binary-mode marker
    if (name == file_name) return ascii_lower(fields[0]);
  }
  return std::nullopt;
}

// nettle rather than OpenSSL: the archive reader already brings it into the process, while
// libcrypto alone would add about 2 MiB to every running window.
Sha256::Sha256() { sha256_init(&ctx_); }

void Sha256::update(std::string_view bytes) {
  sha256_update(&ctx_, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::string Sha256::hex_digest() {
  uint8_t md[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx_, sizeof md, md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(sizeof md * 2);
  for (uint8_t b : md) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex_digest();
}

struct BackgroundSha256::State {
  static constexpr size_t kBlock = 1 << 20;
  Sha256 sha;
  std::string filling;     // gathered by the caller
  std::string hashing;     // handed to the thread
  bool has_block = false;  // `hashing` waits to be hashed
  bool closing = false;
  std::mutex mutex;
  std::condition_variable cv;
  std::thread worker;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return has_block || closing; });
      // Closing with a block still pending hashes it first; the loop returns only once nothing is
      // waiting.
      if (!has_block) return;
      // Hashing outside the lock lets the caller keep filling the other buffer meanwhile.
      lock.unlock();
      sha.update(hashing);
      lock.lock();
      hashing.clear();
      has_block = false;
      cv.notify_all();
    }
  }

  void hand_over() {
    std::unique_lock lock(mutex);
    // The caller blocks while the worker still holds the previous block, which keeps memory at two
    // blocks.
    cv.wait(lock, [&] { return !has_block; });
    // The swap hands over the full buffer and gives the caller back the emptied one, with its
    // reserved capacity.
    std::swap(filling, hashing);
    has_block = true;
    cv.notify_all();
  }
};

BackgroundSha256::BackgroundSha256() : state_(std::make_unique<State>()) {
  state_->filling.reserve(State::kBlock);
  state_->hashing.reserve(State::kBlock);
  state_->worker = std::thread([s = state_.get()] { s->run(); });
}

BackgroundSha256::~BackgroundSha256() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->cv.notify_all();
  }
  if (state_->worker.joinable()) state_->worker.join();
}

void BackgroundSha256::update(std::string_view bytes) {
  while (!bytes.empty()) {
    // Example: with 1,048,000 bytes gathered and 2,000 arriving, 576 complete the block and are
    // handed over, and the other 1,424 start the next.
    size_t n = std::min(bytes.size(), State::kBlock - state_->filling.size());
    state_->filling.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (state_->filling.size() == State::kBlock) state_->hand_over();
  }
}

std::string BackgroundSha256::hex_digest() {
  if (!state_->filling.empty()) state_->hand_over();
  {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return !state_->has_block; });
    state_->closing = true;
    state_->cv.notify_all();
  }
  state_->worker.join();
  return state_->sha.hex_digest();
}

}  // namespace kivo::provision
