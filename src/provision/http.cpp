#include "provision/http.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "fetch/helper_path.h"
#include "fetch/http_frames.h"
#include "platform/paths.h"
#include "platform/pipe_read.h"
#include "platform/process.h"
#include "platform/process_id.h"

namespace kivo::provision::http {

namespace frames = fetch::frames;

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
// How much of the helper's standard error a failure without a text of its own carries: the end
// of a crash report (a sanitizer's, the C library's), not a log.
constexpr std::size_t kErrorTailBytes = 2 * 1024;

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

// The text from its first whole character on, where the start of one was cut off.
std::string_view from_character_start(std::string_view text) {
  while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80)
    text.remove_prefix(1);
  return text;
}

// The last bytes the helper wrote to its standard error.
class ErrorTail {
 public:
  void append(std::string_view bytes) {
    kept_.append(bytes);
    // Dropped in steps, so that a long stream is not moved at every piece.
    if (kept_.size() > 2 * kErrorTailBytes) {
      kept_.erase(0, kept_.size() - kErrorTailBytes);
      cut_ = true;
    }
  }

  // Its last lines on one line, joined by " | ", as valid UTF-8 of at most kErrorTailBytes (and
  // a "…" before them where more came first); empty when the helper wrote nothing.
  std::string text() const {
    std::string_view rest(kept_);
    if (cut_) {
      // From the first line whose start was kept, or else the first whole character.
      if (size_t end = rest.find('\n'); end != std::string_view::npos && end + 1 < rest.size())
        rest.remove_prefix(end + 1);
      rest = from_character_start(rest);
    }
    std::string joined;
    for (std::string_view line : split_lines(rest)) {
      line = trim(line);
      if (line.empty()) continue;
      if (!joined.empty()) joined += " | ";
      joined += line;
    }
    for (char& c : joined)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    std::string valid = lossy_utf8(joined);
    if (valid.size() <= kErrorTailBytes && !cut_) return valid;
    std::string_view last(valid);
    if (last.size() > kErrorTailBytes) {
      last.remove_prefix(last.size() - kErrorTailBytes);
      size_t next = last.find(" | ");
      last = next != std::string_view::npos ? last.substr(next + 3) : from_character_start(last);
    }
    return "…" + std::string(last);
  }

 private:
  std::string kept_;
  bool cut_ = false;
};

// A failure the helper gave no text for, with what it wrote to its standard error.
Failure helper_failure(Failure::Stage stage, std::string text, const ErrorTail& tail) {
  if (std::string written = tail.text(); !written.empty())
    text += "; the HTTP helper wrote: " + written;
  return Failure{stage, std::move(text)};
}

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

  // Takes every whole frame the reader holds; false once no more are wanted.
  bool take_all(frames::Reader& reader) {
    while (auto frame = reader.next())
      if (!take(*frame)) return false;
    if (reader.malformed()) return not_understood();
    return true;
  }

  // False once no more frames are wanted.
  bool take(const frames::Frame& frame) {
    switch (frame.tag) {
      case frames::Tag::Head: {
        auto head = frames::decode_head(frame.payload);
        if (headed || !head) return not_understood();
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
        if (!headed) return not_understood();
        if (frame.payload.size() > accept.max_body - received)
          return refuse(Failure::Stage::Body, bounds::response_too_large(accept.max_body));
        received += frame.payload.size();
        if (Status s = sink.on_chunk(frame.payload); !s)
          return refuse(Failure::Stage::Local, s.error());
        return true;
      case frames::Tag::Failed:
        failure = frames::decode_failure(frame.payload);
        broken = !failure;
        finished = true;
        return false;
      case frames::Tag::Done:
        broken = !headed;
        finished = true;
        return false;
    }
    return not_understood();
  }

  bool refuse(Failure::Stage at, std::string text) {
    refusal = Failure{at, std::move(text)};
    return false;
  }

  bool not_understood() {
    broken = true;
    return false;
  }
};

// Reads the helper's standard error into `tail`; closes it at its end or on a read error.
void read_error_output(platform::UniqueFd& err, std::string& buf, ErrorTail& tail) {
  auto n = platform::read_some(err.get(), buf.data(), buf.size());
  if (!n || *n == 0)
    err.reset();
  else
    tail.append(std::string_view(buf.data(), *n));
}

std::chrono::milliseconds until(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now());
}

}  // namespace

Result<Client> Client::create(const App& app, std::chrono::milliseconds limit) {
  auto impl = std::make_unique<Impl>();
  if (app.settings().fetch_helper) {
    impl->helper = *app.settings().fetch_helper;
  } else {
    auto dir = platform::own_program_dir();
    if (!dir) return error("HTTP client could not be initialised: " + dir.error());
    impl->helper = (*dir / fetch::kHelperPath).lexically_normal();
  }
  impl->limit = app.settings().request_limit.value_or(limit);
  if (app.ca_file()) impl->ca_file = app.ca_file()->string();
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

Outcome Client::stream(const std::string& url, Sink& sink, const Accept& accept) {
  platform::Command command;
  command.program = impl_->helper;
  // The helper dies with the thread that starts it, which waits for it below.
  command.args = {url, std::to_string(impl_->limit.count()), std::to_string(accept.max_body),
                  std::to_string(platform::current_process_id())};
  if (impl_->ca_file) command.args.push_back(*impl_->ca_file);
  auto child = platform::Child::spawn(command);
  if (!child)
    return Failure{Failure::Stage::Request, impl_->helper.string() + ": " + child.error()};
  platform::UniqueFd out = child->take_stdout();
  platform::UniqueFd err = child->take_stderr();

  Relay relay{.sink = sink, .accept = accept, .url = url};
  frames::Reader reader;
  ErrorTail tail;
  bool timed_out = false;
  bool read_error = false;
  const auto deadline = std::chrono::steady_clock::now() + impl_->limit + kHelperGrace;
  std::string buf(256 * 1024, '\0');
  for (bool wanted = true; wanted;) {
    std::vector<bool> ready = platform::wait_readable({out.get(), err.get()}, until(deadline));
    if (!ready[0] && !ready[1]) {
      timed_out = true;
      break;
    }
    if (ready[1]) read_error_output(err, buf, tail);
    if (!ready[0]) continue;
    auto n = platform::read_some(out.get(), buf.data(), buf.size());
    if (!n) read_error = true;
    if (!n || *n == 0) break;
    reader.feed(std::string_view(buf.data(), *n));
    wanted = relay.take_all(reader);
  }
  if (!relay.finished) child->kill_group();
  out.reset();
  // The rest of its standard error comes to an end with the helper; one that lingers after its
  // answer is ended once the grace passes.
  const auto drain_deadline = std::min(deadline, std::chrono::steady_clock::now() + kHelperGrace);
  while (err) {
    if (!platform::wait_readable({err.get()}, until(drain_deadline))[0]) {
      child->kill_group();
      break;
    }
    read_error_output(err, buf, tail);
  }
  platform::ExitStatus status = child->wait();

  if (relay.refusal) return std::move(*relay.refusal);
  if (timed_out)
    return helper_failure(
        relay.stage(),
        "Operation timed out after " + std::to_string(impl_->limit.count()) + " milliseconds",
        tail);
  if (relay.broken)
    return helper_failure(relay.stage(), "the HTTP helper's answer was not understood", tail);
  if (relay.failure) return std::move(*relay.failure);
  if (relay.finished) return Ok{};
  return helper_failure(relay.stage(),
                        std::string("the HTTP helper ended before the answer did (") +
                            (read_error ? "read error, " : "") + status.describe() + ")",
                        tail);
}

Fetched Client::get(const std::string& url, const Accept& accept) {
  Fetched f;
  CollectSink sink(f.response);
  if (Outcome got = stream(url, sink, accept); !got) {
    f.failure = std::move(got).take_error();
    std::string().swap(f.response.body);  // frees what was read
  }
  return f;
}

Error failure_error(const Failure& failure, const FailureTexts& prefixes) {
  std::string_view prefix = failure.stage == Failure::Stage::Request  ? prefixes.request
                            : failure.stage == Failure::Stage::Status ? prefixes.status
                                                                      : prefixes.body;
  return error(std::string(prefix) + failure.text);
}

std::string status_error_text(const Head& head, std::string_view url) {
  std::string_view kind = head.status >= 500 ? "server" : "client";
  std::string code =
      head.reason.empty()
          ? std::to_string(head.status)
          : fmt::format("{} {}", head.status, cut_text(head.reason, bounds::kServerTextChars));
  return fmt::format("HTTP status {} error ({}) for url ({})", kind, code,
                     cut_text(url, bounds::kServerTextChars));
}

}  // namespace kivo::provision::http
