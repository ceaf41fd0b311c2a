// The libcurl side of the program's HTTP client, run only inside the fetch helper so that the
// window never maps libcurl and its TLS libraries: HTTPS only, TLS always verified against the
// system's CAs (plus an extra CA file), redirects followed only to HTTPS, the user agent
// "Kivo-YT-Downloader" and one overall time limit per request, body included.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "fetch/answer.h"

namespace kivo::fetch {

class CurlClient {
 public:
  // Fails with the client's own text when libcurl cannot be set up.
  static Result<CurlClient> create(std::chrono::milliseconds limit,
                                   const std::optional<std::string>& ca_file);

  CurlClient(CurlClient&&) noexcept;
  CurlClient& operator=(CurlClient&&) noexcept;
  ~CurlClient();

  // GET, body streamed into `sink`.
  Outcome stream(const std::string& url, Sink& sink);

 private:
  struct Impl;
  explicit CurlClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kivo::fetch
