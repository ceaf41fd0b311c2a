#include "provision/http.h"

#include <utility>

#include "platform/constants.h"
#include "platform/paths.h"
#include "platform/pipe_read.h"
#include "platform/process.h"
#include "provision/http_frames.h"

namespace kivo::http {

// Each request runs in a fetch helper of its own (kivo-fetch): libcurl with OpenSSL, GnuTLS and
// their kin come to some 5 MiB in a process, which the window would otherwise hold for as long
// as it runs, for a few checks at start and a rare download.
struct Client::Impl {
  std::filesystem::path helper;
  std::chrono::milliseconds limit;
  std::optional<std::string> ca_file;
};

namespace {

// The helper keeps the limit itself; this is for one that stops answering altogether.
constexpr auto kHelperGrace = std::chrono::seconds(10);

class CollectSink final : public Sink {
 public:
  CollectSink(Response& r, bool refuse_error_status, const std::string& url)
      : r_(r), refuse_(refuse_error_status), url_(url) {}
  Status on_headers(const Head& head) override {
    r_.status = head.status;
    if (refuse_ && r_.is_error_status()) {
      refused_ = true;
      return error(status_error_text(head, url_));
    }
    return Ok{};
  }
  bool refused() const { return refused_; }
  Status on_chunk(std::string_view data) override {
    r_.body.append(data);
    return Ok{};
  }

 private:
  Response& r_;
  bool refuse_;
  const std::string& url_;
  bool refused_ = false;
};

// Hands the helper's frames to the sink in order; the first that cannot be taken ends it.
struct Relay {
  Sink& sink;
  bool headed = false;
  bool finished = false;
  std::optional<Failure> failure;  // the helper's, or the sink's (stage Local)
  bool broken = false;             // output that is not the helper's protocol

  Failure::Stage stage() const { return headed ? Failure::Stage::Body : Failure::Stage::Request; }

  // False once no more frames are wanted.
  bool take(const frames::Frame& frame) {
    switch (frame.tag) {
      case frames::Tag::Head: {
        auto head = frames::decode_head(frame.payload);
        if (headed || !head) return !(broken = true);
        headed = true;
        if (Status s = sink.on_headers(*head); !s) return stop_local(s.error());
        return true;
      }
      case frames::Tag::Body:
        if (!headed) return !(broken = true);
        if (Status s = sink.on_chunk(frame.payload); !s) return stop_local(s.error());
        return true;
      case frames::Tag::Failed:
        failure = frames::decode_failure(frame.payload);
        if (!failure) broken = true;
        finished = true;
        return false;
      case frames::Tag::Done:
        if (!headed) broken = true;
        finished = true;
        return false;
    }
    return !(broken = true);
  }

  bool stop_local(std::string text) {
    failure = Failure{Failure::Stage::Local, std::move(text)};
    return false;
  }
};

}  // namespace

Result<Client> Client::create(const App& app, std::chrono::milliseconds limit) {
  auto dir = platform::own_program_dir();
  if (!dir) return error("HTTP client could not be initialised: " + dir.error());
  auto impl = std::make_unique<Impl>();
  impl->helper = (*dir / platform::kNames.fetch_helper).lexically_normal();
  impl->limit = limit;
  if (app.ca_file()) impl->ca_file = app.ca_file()->string();
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

std::optional<Failure> Client::stream(const std::string& url, Sink& sink) {
  platform::Command command;
  command.program = impl_->helper;
  command.args = {url, std::to_string(impl_->limit.count())};
  if (impl_->ca_file) command.args.push_back(*impl_->ca_file);
  command.err = platform::Stdio::Null;
  auto child = platform::Child::spawn(command);
  if (!child)
    return Failure{Failure::Stage::Request, impl_->helper.string() + ": " + child.error()};
  platform::UniqueFd out = child->take_stdout();

  Relay relay{.sink = sink, .failure = std::nullopt};
  frames::Reader reader;
  bool timed_out = false;
  bool read_error = false;
  const auto deadline = std::chrono::steady_clock::now() + impl_->limit + kHelperGrace;
  std::string buf(256 * 1024, '\0');
  for (bool wanted = true; wanted;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!platform::wait_readable(out.get(), left)) {
      timed_out = true;
      break;
    }
    auto n = platform::read_some(out.get(), buf.data(), buf.size());
    if (!n) read_error = true;
    if (!n || *n == 0) break;
    reader.feed(std::string_view(buf.data(), *n));
    while (wanted) {
      auto frame = reader.next();
      if (!frame) {
        if (reader.malformed()) relay.broken = true, wanted = false;
        break;
      }
      wanted = relay.take(*frame);
    }
  }
  if (!relay.finished) child->kill_group();
  out.reset();
  platform::ExitStatus status = child->wait();

  if (relay.failure && relay.failure->stage == Failure::Stage::Local) return relay.failure;
  if (timed_out)
    return Failure{relay.stage(), "Operation timed out after " +
                                      std::to_string(impl_->limit.count()) + " milliseconds"};
  if (relay.broken) return Failure{relay.stage(), "the HTTP helper's answer was not understood"};
  if (relay.failure) return relay.failure;
  if (relay.finished) return std::nullopt;
  return Failure{relay.stage(), std::string("the HTTP helper ended before the answer did (") +
                                    (read_error ? "read error, " : "") + status.describe() + ")"};
}

Fetched Client::get(const std::string& url, bool refuse_error_status) {
  Fetched f;
  CollectSink sink(f.response, refuse_error_status, url);
  f.failure = stream(url, sink);
  if (f.failure && sink.refused()) f.failure->stage = Failure::Stage::Status;
  return f;
}

Error failure_error(const Failure& failure, const FailureTexts& prefixes) {
  std::string_view prefix = failure.stage == Failure::Stage::Request ? prefixes.request
                            : failure.stage == Failure::Stage::Status ? prefixes.status
                                                                      : prefixes.body;
  return error(std::string(prefix) + failure.text);
}

std::string status_error_text(const Head& head, std::string_view url) {
  std::string kind = head.status >= 500 ? "server" : "client";
  std::string code = std::to_string(head.status);
  if (!head.reason.empty()) code += " " + head.reason;
  return "HTTP status " + kind + " error (" + code + ") for url (" + std::string(url) + ")";
}

}  // namespace kivo::http
