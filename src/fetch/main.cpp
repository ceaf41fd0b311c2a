// The fetch helper: one HTTPS GET, its answer written to standard output as frames.
//   kivo-fetch URL LIMIT_MS MAX_BODY PARENT_PID [CA_FILE]
// The program starts it for each request, so libcurl and OpenSSL live only as long as a request.
// A body longer than MAX_BODY bytes ends the request at once; it dies with PARENT_PID.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "base/numbers.h"
#include "fetch/body_bound.h"
#include "fetch/curl_client.h"
#include "fetch/http_frames.h"
#include "platform/system.h"

namespace {

using kivo::fetch::Failure;
namespace frames = kivo::fetch::frames;

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = kivo::platform::retry_on_eintr(
        [&] { return ::write(STDOUT_FILENO, bytes.data(), bytes.size()); });
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool send(frames::Tag tag, std::string_view payload) {
  static std::string frame;
  frame.clear();
  frames::append(frame, tag, payload);
  return write_all(frame);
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

// Arranges to be killed when the thread that started this process ends (with its program, or
// a crash), and ends now if that already happened: otherwise a helper whose program is gone
// would wait on a slow server until its own limit.
bool die_with_parent(pid_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  return ::getppid() == parent;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // A pipe of 1 MiB rather than 64 KiB: the client wakes up for many pieces at once.
  ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  std::chrono::milliseconds::rep limit = 0;
  std::uint64_t max_body = 0;
  pid_t parent = 0;
  if (argc < 5 || argc > 6 || !kivo::parse_integer(argv[2], limit) || limit <= 0 ||
      !kivo::parse_integer(argv[3], max_body) || !kivo::parse_integer(argv[4], parent) ||
      parent <= 1) {
    send(frames::Tag::Failed,
         frames::encode_failure({Failure::Stage::Request,
                                 "usage: kivo-fetch URL LIMIT_MS MAX_BODY PARENT_PID [CA_FILE]"}));
    return 2;
  }
  if (!die_with_parent(parent)) return 3;  // no one reads any more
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
