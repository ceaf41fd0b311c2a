// The fetch helper: one HTTPS GET, its answer written to standard output as frames.
//   kivo-fetch URL LIMIT_MS [CA_FILE]
// The program starts it for each request, so libcurl and OpenSSL live only as long as a request.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "provision/curl_client.h"
#include "provision/http_frames.h"

namespace {

using kivo::http::Failure;
namespace frames = kivo::http::frames;

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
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

class FrameSink final : public kivo::http::Sink {
 public:
  kivo::Status on_headers(const kivo::http::Head& head) override {
    return checked(send(frames::Tag::Head, frames::encode_head(head)));
  }
  kivo::Status on_chunk(std::string_view data) override {
    return checked(send(frames::Tag::Body, data));
  }

 private:
  static kivo::Status checked(bool sent) {
    if (sent) return kivo::Ok{};
    return kivo::error("the client stopped reading");
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // A pipe of 1 MiB rather than 64 KiB: the client wakes up for many pieces at once.
  ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  std::chrono::milliseconds::rep limit = 0;
  std::string_view limit_text = argc > 2 ? argv[2] : "";
  auto parsed = std::from_chars(limit_text.data(), limit_text.data() + limit_text.size(), limit);
  if (argc < 3 || argc > 4 || parsed.ec != std::errc() ||
      parsed.ptr != limit_text.data() + limit_text.size() || limit <= 0) {
    send(frames::Tag::Failed, frames::encode_failure({Failure::Stage::Request,
                                                      "usage: kivo-fetch URL LIMIT_MS [CA_FILE]"}));
    return 2;
  }
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    send(frames::Tag::Failed,
         frames::encode_failure({Failure::Stage::Request, "HTTP client could not be initialised"}));
    return 1;
  }
  std::optional<std::string> ca_file;
  if (argc == 4) ca_file = argv[3];
  auto client = kivo::http::CurlClient::create(std::chrono::milliseconds(limit), ca_file);
  if (!client) {
    send(frames::Tag::Failed, frames::encode_failure({Failure::Stage::Request, client.error()}));
    return 1;
  }
  FrameSink sink;
  auto failure = client->stream(argv[1], sink);
  if (!failure) return send(frames::Tag::Done, "") ? 0 : 3;
  if (failure->stage == Failure::Stage::Local) return 3;  // no one reads any more
  send(frames::Tag::Failed, frames::encode_failure(*failure));
  return 1;
}
