/*
 * Runs HTTPS requests through one reused libcurl easy handle and streams each final answer into a
 * Sink. create sets the options once, and stream points the header and body callbacks at a
 * Transfer for each call. on_header rebuilds the Head at every status line and skips interim
 * answers and followed redirects, so on_headers reaches the sink at most once, before any body. A
 * refusal from the sink aborts the transfer and is reported as a Local failure. Other errors are
 * Request or Body, depending on whether the final headers had been passed on.
 */
#include "fetch/curl_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <charconv>
#include <utility>

#include "app/identity.h"
#include "base/numbers.h"

namespace kivo::fetch {

// Behind a pointer, so the addresses given to libcurl (errbuf and ca_file) stay fixed when a
// CurlClient is moved.
struct CurlClient::Impl {
  CURL* curl = nullptr;
  std::string ca_file;
  // libcurl writes its detailed error text here; stream empties it before each request.
  char errbuf[CURL_ERROR_SIZE] = {};
  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }
};

namespace {

// State of one request as libcurl reports its header blocks and body.
struct Transfer {
  Sink* sink = nullptr;
  bool final_headers = false;  // the answer whose body is delivered has begun
  Head head;
  // Set by a Location header; together with a 3xx status it marks an answer libcurl follows
  // instead of delivering.
  bool saw_location = false;
  bool chunked = false;
  // The sink's own text when it refused the head or a chunk; it takes precedence over libcurl's
  // result.
  std::optional<std::string> sink_error;
};

bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// name_len counts the name and its colon: "Content-Length: 42\r\n" with 15 gives "42".
std::string_view header_value(std::string_view line, size_t name_len) {
  std::string_view v = line.substr(name_len);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
    v.remove_suffix(1);
  return v;
}

bool begin_body(Transfer& t) {
  t.final_headers = true;
  // The headers do not give a chunked body's length, so any Content-Length is dropped.
  if (t.chunked) t.head.content_length.reset();
  Status s = t.sink->on_headers(t.head);
  if (!s) t.sink_error = s.error();
  return s.ok();
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t.final_headers) return n;  // trailers after a chunked body
  std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after a redirect or an interim answer) starts over.
    t.head = Head{};
    t.saw_location = t.chunked = false;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      // For "HTTP/1.1 200 OK\r\n" the space is at 8, the code is "200" and the reason starts at
      // 13, giving "OK". For "HTTP/2 200\r\n" the reason trims to empty.
      std::string_view code = line.substr(sp + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), t.head.status);
      if (line.size() > sp + 5) t.head.reason = header_value(line, sp + 5);
    }
  } else if (line == "\r\n" || line == "\n") {
    // A blank line ends one head. 1xx answers and 3xx answers with Location are passed over
    // because another head follows. Returning 0 for a refused head makes libcurl abort.
    bool interim = t.head.status < 200;
    bool followed = t.head.status >= 300 && t.head.status <= 399 && t.saw_location;
    if (!interim && !followed && !begin_body(t)) return 0;
  } else if (starts_with_nocase(line, "location:")) {
    t.saw_location = true;
  } else if (starts_with_nocase(line, "content-length:")) {
    std::string_view v = header_value(line, 15);
    if (std::uint64_t len = 0; parse_integer(v, len)) t.head.content_length = len;
  } else if (starts_with_nocase(line, "transfer-encoding:")) {
    if (header_value(line, 18).find("chunked") != std::string_view::npos) t.chunked = true;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  // Starts the body here if the end of a head was not seen first.
  if (!t.final_headers && !begin_body(t)) return 0;
  Status s = t.sink->on_chunk(std::string_view(data, n));
  // A short return makes libcurl stop with a write error, and the sink's text is kept for stream.
  if (!s) {
    t.sink_error = s.error();
    return 0;
  }
  return n;
}

// Adds the extra CA file to the store that already holds the system's CAs.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* path = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // A missing store or an unloadable file fails the TLS setup with libcurl's bad-CA-file code.
  if (!store || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

Result<CurlClient> CurlClient::create(std::chrono::milliseconds limit,
                                      const std::optional<std::string>& ca_file) {
  auto impl = std::make_unique<Impl>();
  impl->curl = curl_easy_init();
  if (!impl->curl) return error("HTTP client could not be initialised");
  CURL* c = impl->curl;
  CURLcode rc = CURLE_OK;
  // Keeps the code of the first failing option and skips every option after it.
  auto set = [&](auto option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(c, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, impl->errbuf);
  set(CURLOPT_USERAGENT, identity::kUserAgent.data());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // A proxy's answer to CONNECT would otherwise pass for the server's status and length.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_WRITEFUNCTION, on_body);
  // The path is copied into Impl so the callback's data pointer outlives the caller's string. A
  // timeout of 0 turns off libcurl's reuse of a cached CA store.
  if (ca_file) {
    impl->ca_file = *ca_file;
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    set(CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&impl->ca_file));
  }
  if (rc != CURLE_OK) return error(curl_easy_strerror(rc));
  return CurlClient(std::move(impl));
}

CurlClient::CurlClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CurlClient::CurlClient(CurlClient&&) noexcept = default;
CurlClient& CurlClient::operator=(CurlClient&&) noexcept = default;
CurlClient::~CurlClient() = default;

Outcome CurlClient::stream(const std::string& url, Sink& sink) {
  CURL* c = impl_->curl;
  Transfer t;
  t.sink = &sink;
  // Emptied so that a message from an earlier call is not reported for this one.
  impl_->errbuf[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The Transfer lives in this frame, and the callbacks run only inside curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(c);
  // If no head was passed on, the sink still gets one, using the status libcurl recorded. A
  // refusal then shows as a Local failure below.
  if (rc == CURLE_OK && !t.final_headers) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.head.status);
    begin_body(t);
  }
  // A sink error takes precedence, because libcurl's code then only reports the abort it caused.
  if (t.sink_error) return Failure{Failure::Stage::Local, *t.sink_error};
  if (rc == CURLE_OK) return Ok{};
  std::string text = impl_->errbuf[0] ? std::string(impl_->errbuf) : curl_easy_strerror(rc);
  // Failures after the head, such as a time limit reached mid-body, count as Body; failures before
  // it count as Request.
  return Failure{t.final_headers ? Failure::Stage::Body : Failure::Stage::Request, std::move(text)};
}

}  // namespace kivo::fetch
