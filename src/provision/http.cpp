#include "provision/http.h"

#include <utility>

#include "base/text.h"
#include "fetch/helper_path.h"
#include "fetch/http_frames.h"
#include "platform/paths.h"
#include "platform/pipe_read.h"
#include "platform/process.h"
#include "platform/process_id.h"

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
  explicit CollectSink(Response& r) : r_(r) {}
  Status on_headers(const Head& head) override {
    r_.status = head.status;
    // A declared length, already within the bound, is taken in one piece rather than grown
    // into by copies.
    if (head.content_length) r_.body.reserve(*head.content_length);
    return Ok{};
  }
  Status on_chunk(std::string_view data) override {
    r_.body.append(data);
    return Ok{};
  }

 private:
  Response& r_;
};

// Hands the helper's frames to the sink in order; the first that cannot be taken ends it.
struct Relay {
  Sink& sink;
  const Accept& accept;
  const std::string& url;
  bool headed = false;
  bool finished = false;
  std::uint64_t received = 0;
  // This side's own refusal: the sink's (stage Local), a status, a length.
  std::optional<Failure> refusal{};
  std::optional<Failure> failure{};  // the helper's
  bool broken = false;               // output that is not the helper's protocol

  Failure::Stage stage() const { return headed ? Failure::Stage::Body : Failure::Stage::Request; }

  // False once no more frames are wanted.
  bool take(const frames::Frame& frame) {
    switch (frame.tag) {
      case frames::Tag::Head: {
        auto head = frames::decode_head(frame.payload);
        if (headed || !head) return !(broken = true);
        headed = true;
        if (accept.refuse_error_status && head->status >= 400 && head->status <= 599)
          return refuse(Failure::Stage::Status, status_error_text(*head, url));
        // The helper refuses such a length too; the sink never learns of the answer.
        if (head->content_length && *head->content_length > accept.max_body)
          return refuse(Failure::Stage::Body, bounds::response_too_large(accept.max_body));
        if (Status s = sink.on_headers(*head); !s) return refuse(Failure::Stage::Local, s.error());
        return true;
      }
      case frames::Tag::Body:
        if (!headed) return !(broken = true);
        if (frame.payload.size() > accept.max_body - received)
          return refuse(Failure::Stage::Body, bounds::response_too_large(accept.max_body));
        received += frame.payload.size();
        if (Status s = sink.on_chunk(frame.payload); !s)
          return refuse(Failure::Stage::Local, s.error());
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

  bool refuse(Failure::Stage at, std::string text) {
    refusal = Failure{at, std::move(text)};
    return false;
  }
};

}  // namespace

Result<Client> Client::create(const App& app, std::chrono::milliseconds limit) {
  auto dir = platform::own_program_dir();
  if (!dir) return error("HTTP client could not be initialised: " + dir.error());
  auto impl = std::make_unique<Impl>();
  impl->helper = (*dir / kHelperPath).lexically_normal();
  impl->limit = limit;
  if (app.ca_file()) impl->ca_file = app.ca_file()->string();
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

std::optional<Failure> Client::stream(const std::string& url, Sink& sink, const Accept& accept) {
  platform::Command command;
  command.program = impl_->helper;
  // The helper dies with the thread that starts it, which waits for it below.
  command.args = {url, std::to_string(impl_->limit.count()), std::to_string(accept.max_body),
                  std::to_string(platform::current_process_id())};
  if (impl_->ca_file) command.args.push_back(*impl_->ca_file);
  command.err = platform::Stdio::Null;
  auto child = platform::Child::spawn(command);
  if (!child)
    return Failure{Failure::Stage::Request, impl_->helper.string() + ": " + child.error()};
  platform::UniqueFd out = child->take_stdout();

  Relay relay{.sink = sink, .accept = accept, .url = url};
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

  if (relay.refusal) return relay.refusal;
  if (timed_out)
    return Failure{relay.stage(), "Operation timed out after " +
                                      std::to_string(impl_->limit.count()) + " milliseconds"};
  if (relay.broken) return Failure{relay.stage(), "the HTTP helper's answer was not understood"};
  if (relay.failure) return relay.failure;
  if (relay.finished) return std::nullopt;
  return Failure{relay.stage(), std::string("the HTTP helper ended before the answer did (") +
                                    (read_error ? "read error, " : "") + status.describe() + ")"};
}

Fetched Client::get(const std::string& url, const Accept& accept) {
  Fetched f;
  CollectSink sink(f.response);
  f.failure = stream(url, sink, accept);
  if (f.failure) std::string().swap(f.response.body);  // frees what was read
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
  if (!head.reason.empty()) code += " " + cut_text(head.reason, bounds::kServerTextChars);
  return "HTTP status " + kind + " error (" + code + ") for url (" +
         cut_text(url, bounds::kServerTextChars) + ")";
}

}  // namespace kivo::http
