// The one HTTP client of the program. Each request runs in the fetch helper (libcurl, see
// fetch/curl_client.h), whose answer streams back through a pipe: HTTPS only, TLS always verified
// against the system's CAs (plus the test CA of Settings), redirects followed only to HTTPS, the
// user agent "Kivo-YT-Downloader" and one overall time limit per request, body included.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "fetch/answer.h"
#include "provision/bounds.h"

namespace kivo::provision::http {

// The answer's words are the fetch helper's, which the client only relays.
using fetch::Failure;
using fetch::Head;
using fetch::Outcome;
using fetch::Sink;

struct Response {
  long status = 0;
  std::string body;
  bool is_error_status() const { return status >= 400 && status <= 599; }
  bool is_success_status() const { return status >= 200 && status <= 299; }
};

// Either a whole answer or the reason there is none.
struct Fetched {
  std::optional<Failure> failure;
  Response response;
  bool ok() const { return !failure; }
};

// What one request takes.
struct Accept {
  // A body longer than this, declared or as it arrives, ends the request at once (stage Body,
  // bounds::response_too_large): the helper stops, nothing more is read, the sink never sees
  // a declared length above it.
  std::uint64_t max_body = bounds::kDocument;
  // An answer of 400 to 599 fails at its headers (stage Status), its body never read.
  bool refuse_error_status = false;
};

class Client {
 public:
  // Fails with the client's own text when the helper cannot be located. The helper is the one
  // beside this program, or the one the App's settings name.
  static Result<Client> create(const App& app, std::chrono::milliseconds limit);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // GET, body streamed into `sink`. When the helper fails without a text of its own (it ends
  // early, stops answering or writes what is no frame), the failure's text ends with the last
  // lines of its standard error, if it wrote any.
  Outcome stream(const std::string& url, Sink& sink, const Accept& accept);
  // GET, body kept in memory (by default at most bounds::kDocument). A failed request holds no
  // body.
  Fetched get(const std::string& url, const Accept& accept = {});

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What a command answers for a failed GET: the client's text behind the prefix of the stage at
// which it failed (empty: no prefix).
struct FailureTexts {
  std::string_view request;
  std::string_view status;
  std::string_view body;
};
Error failure_error(const Failure& failure, const FailureTexts& prefixes);

// "HTTP status client error (404 Not Found) for url (https://…)", the reason phrase and the
// address each cut to bounds::kServerTextChars.
std::string status_error_text(const Head& head, std::string_view url);

}  // namespace kivo::provision::http
