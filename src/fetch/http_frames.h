// How the fetch helper hands one answer to the client over its standard output: frames of a tag
// byte, a 4-byte big-endian length and that many bytes. A run that went to its end closes with
// Done or Failed; a helper that died before either leaves the answer unfinished.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/answer.h"

namespace kivo::fetch::frames {

enum class Tag : char { Head = 'H', Body = 'B', Failed = 'F', Done = 'D' };

// A body chunk larger than libcurl hands out is still far below this; anything larger is not
// a frame of ours.
inline constexpr std::uint32_t kMaxPayload = 16u << 20;

void append(std::string& out, Tag tag, std::string_view payload);

std::string encode_head(const Head& head);
std::optional<Head> decode_head(std::string_view payload);
// Only the stages the helper itself meets: Request and Body.
std::string encode_failure(const Failure& failure);
std::optional<Failure> decode_failure(std::string_view payload);

struct Frame {
  Tag tag;
  std::string_view payload;  // valid until the reader is fed again
};

// Cuts frames out of the bytes as they arrive.
class Reader {
 public:
  void feed(std::string_view bytes);
  // The next whole frame; nullopt when it has not all arrived. Sets malformed() and returns
  // nullopt for bytes that are no frame.
  std::optional<Frame> next();
  bool malformed() const { return malformed_; }
  // Bytes fed that are not yet part of a returned frame.
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool malformed_ = false;
};

}  // namespace kivo::fetch::frames
