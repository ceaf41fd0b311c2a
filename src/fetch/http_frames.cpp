/*
 * Builds and parses the frames the fetch helper writes. append lays down the tag byte, the payload
 * length and the payload, and the encode and decode pairs turn a Head or a Failure into payload
 * text and back. Reader keeps every fed byte in one buffer with a start offset, next cuts whole
 * frames out of it as views, and feed drops the used bytes only on its next call. Once a malformed
 * frame is seen, the reader returns nothing more.
 */
#include "fetch/http_frames.h"

#include "base/numbers.h"

namespace kivo::fetch::frames {
namespace {

constexpr std::size_t kHeader = 5;

bool known(char tag) {
  return tag == static_cast<char>(Tag::Head) || tag == static_cast<char>(Tag::Body) ||
         tag == static_cast<char>(Tag::Failed) || tag == static_cast<char>(Tag::Done);
}

}  // namespace

void append(std::string& out, Tag tag, std::string_view payload) {
  auto n = static_cast<std::uint32_t>(payload.size());
  out += static_cast<char>(tag);
  // The shifts 24, 16, 8 and 0 write the length with its most significant byte first: 300 becomes
  // 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
  out.append(payload);
}

// "STATUS\nLENGTH\nREASON", LENGTH empty when the answer gave none.
std::string encode_head(const Head& head) {
  std::string out = std::to_string(head.status) + "\n";
  if (head.content_length) out += std::to_string(*head.content_length);
  out += "\n";
  out += head.reason;
  return out;
}

// The reason is the whole rest after the second newline: "200\n\nOK" gives status 200, no length
// and reason "OK". A missing newline or a status that is no integer gives nullopt.
std::optional<Head> decode_head(std::string_view payload) {
  size_t a = payload.find('\n');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = payload.find('\n', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  Head head;
  if (!parse_integer(payload.substr(0, a), head.status)) return std::nullopt;
  std::string_view length = payload.substr(a + 1, b - a - 1);
  if (!length.empty()) {
    std::uint64_t n = 0;
    if (!parse_integer(length, n)) return std::nullopt;
    head.content_length = n;
  }
  head.reason = payload.substr(b + 1);
  return head;
}

std::string encode_failure(const Failure& failure) {
  // Any stage other than Body is written as R.
  return (failure.stage == Failure::Stage::Body ? "B" : "R") + failure.text;
}

std::optional<Failure> decode_failure(std::string_view payload) {
  if (payload.empty() || (payload[0] != 'B' && payload[0] != 'R')) return std::nullopt;
  return Failure{payload[0] == 'B' ? Failure::Stage::Body : Failure::Stage::Request,
                 std::string(payload.substr(1))};
}

void Reader::feed(std::string_view bytes) {
  // What earlier frames used is dropped only now, so their payloads stayed valid until here.
  buffer_.erase(0, start_);
  start_ = 0;
  buffer_.append(bytes);
}

std::optional<Frame> Reader::next() {
  // The tag is not checked until all five header bytes have arrived.
  if (malformed_ || pending() < kHeader) return std::nullopt;
  const char* p = buffer_.data() + start_;
  if (!known(p[0])) {
    malformed_ = true;
    return std::nullopt;
  }
  std::uint32_t n = 0;
  for (int i = 1; i <= 4; ++i) n = (n << 8) | static_cast<unsigned char>(p[i]);
  // Checked before waiting for the payload, so a bad length stops the reader at once instead of
  // buffering it.
  if (n > kMaxPayload) {
    malformed_ = true;
    return std::nullopt;
  }
  // start_ stays put, so the next call reads the same header again.
  if (pending() < kHeader + n) return std::nullopt;
  Frame frame{static_cast<Tag>(p[0]), std::string_view(p + kHeader, n)};
  start_ += kHeader + n;
  return frame;
}

}  // namespace kivo::fetch::frames
