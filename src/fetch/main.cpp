// The fetch helper: one HTTPS GET, its answer written to standard output as frames.
//   kivo-fetch URL LIMIT_MS MAX_BODY PARENT_PID [CA_FILE]
// The program starts it for each request, so libcurl and OpenSSL live only as long as a request.
// A body longer than MAX_BODY bytes ends the request at once; it dies with PARENT_PID.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/numbers.h"
#include "fetch/body_bound.h"
#include "fetch/curl_client.h"
#include "fetch/http_frames.h"
#include "platform/this_process.h"

namespace {

using kivo::fetch::Failure;
namespace frames = kivo::fetch::frames;

bool send(frames::Tag tag, std::string_view payload) {
  static std::string frame;
  frame.clear();
  frames::append(frame, tag, payload);
  return kivo::platform::write_standard_output(frame).ok();
}

class FrameSink final : public kivo::fetch::Sink {
 public:
  explicit FrameSink(std::uint64_t max_body) : max_body_(max_body) {}

  kivo::Status on_headers(const kivo::fetch::Head& head) override {
    // The head goes first, so that the client can still refuse the status before the length.
    if (!send(frames::Tag::Head, frames::encode_head(head))) return stopped();
    if (head.content_length && *head.content_length > max_body_) return too_large();
    return kivo::Ok{};
  }
  kivo::Status on_chunk(std::string_view data) override {
    if (data.size() > max_body_ - sent_) return too_large();
    sent_ += data.size();
    if (!send(frames::Tag::Body, data)) return stopped();
    return kivo::Ok{};
  }
  bool was_too_large() const { return too_large_; }

 private:
  static kivo::Status stopped() { return kivo::error("the client stopped reading"); }
  kivo::Status too_large() {
    too_large_ = true;
    return kivo::error("too large");
  }

  std::uint64_t max_body_;
  std::uint64_t sent_ = 0;
  bool too_large_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  kivo::platform::ignore_broken_pipes();
  // A pipe of 1 MiB rather than 64 KiB: the client wakes up for many pieces at once.
  kivo::platform::grow_standard_output_pipe(1 << 20);
  std::chrono::milliseconds::rep limit = 0;
  std::uint64_t max_body = 0;
  std::int32_t parent = 0;
  if (argc < 5 || argc > 6 || !kivo::parse_integer(argv[2], limit) || limit <= 0 ||
      !kivo::parse_integer(argv[3], max_body) || !kivo::parse_integer(argv[4], parent) ||
      parent <= 1) {
    send(frames::Tag::Failed,
         frames::encode_failure({Failure::Stage::Request,
                                 "usage: kivo-fetch URL LIMIT_MS MAX_BODY PARENT_PID [CA_FILE]"}));
    return 2;
  }
  // Otherwise a helper whose program is gone would wait on a slow server until its own limit.
  if (!kivo::platform::die_with_parent(static_cast<std::uint32_t>(parent)))
    return 3;  // no one reads any more
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    send(frames::Tag::Failed,
         frames::encode_failure({Failure::Stage::Request, "HTTP client could not be initialised"}));
    return 1;
  }
  std::optional<std::string> ca_file;
  if (argc == 6) ca_file = argv[5];
  auto client = kivo::fetch::CurlClient::create(std::chrono::milliseconds(limit), ca_file);
  if (!client) {
    send(frames::Tag::Failed, frames::encode_failure({Failure::Stage::Request, client.error()}));
    return 1;
  }
  FrameSink sink(max_body);
  kivo::fetch::Outcome outcome = client->stream(argv[1], sink);
  if (outcome) return send(frames::Tag::Done, "") ? 0 : 3;
  Failure failure = std::move(outcome).take_error();
  if (sink.was_too_large())
    failure = Failure{Failure::Stage::Body, kivo::fetch::bounds::response_too_large(max_body)};
  else if (failure.stage == Failure::Stage::Local)
    return 3;  // no one reads any more
  send(frames::Tag::Failed, frames::encode_failure(failure));
  return 1;
}
