/*
 * Streams one HTTP GET into a file at the job's destination and sends "setup-progress" events
 * while it runs. download_to_file makes a client with the job's time limit and hands a FileSink to
 * Client::stream. Only when the stream succeeds does it call finish, which closes the file and
 * sends the final 100 percent event. FileSink creates its file and throttle in on_headers, so
 * on_chunk depends on the headers arriving first; the relay in http.cpp refuses a body frame that
 * comes before a head. download_with_progress drops the stage and keeps only the failure's text.
 */
#include "provision/download.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "provision/http.h"

namespace kivo::provision {
namespace {

class FileSink final : public http::Sink {
 public:
  FileSink(App& app, const DownloadJob& job) : app_(app), job_(job) {}

  Status on_headers(const http::Head& head) override {
    // When the length is not declared, total_ stays 0. Every chunk event then shows 0 percent, and
    // the final event uses the bytes written as its total.
    total_ = head.content_length.value_or(0);
    auto file = platform::OutFile::create(job_.destination);
    if (!file) return std::move(file).take_error();
    file_.emplace(std::move(*file));
    // The throttle is made here, so its timing starts when the answer arrives.
    throttle_.emplace(job_.clock);
    return Ok{};
  }

  Status on_chunk(std::string_view data) override {
    if (Status s = file_->write(data); !s) return s;
    if (job_.hash) job_.hash->update(data);
    bytes_ += data.size();
    if (job_.report && throttle_->due()) {
      double percent =
          total_
              ? std::min(static_cast<double>(bytes_) / static_cast<double>(total_) * 100.0, 100.0)
              : 0.0;
      double done = to_mb(bytes_);
      emit_setup_progress(app_, {std::string(job_.step), percent, done, to_mb(total_),
                                 std::string(job_.label) + " · " + one_decimal(done) + "MB / " +
                                     one_decimal(to_mb(total_)) + "MB"});
      throttle_->sent();
    }
    return Ok{};
  }

  Status finish() {
    // The final event only once every byte is known to have reached the file.
    if (Status s = file_->close(); !s) return s;
    if (!job_.report) return Ok{};
    double done = to_mb(bytes_);
    double total = total_ ? to_mb(total_) : done;
    emit_setup_progress(app_, {std::string(job_.step), 100.0, done, total,
                               std::string(job_.label) + " 완료 · " + one_decimal(done) + "MB"});
    std::this_thread::sleep_for(job_.pause);
    return Ok{};
  }

 private:
  App& app_;
  // This is a reference, so the job must outlive the sink. download_to_file keeps both on its own
  // stack.
  const DownloadJob& job_;
  std::uint64_t total_ = 0;
  std::uint64_t bytes_ = 0;
  std::optional<platform::OutFile> file_;
  std::optional<ProgressThrottle> throttle_;
};

}  // namespace

http::Outcome download_to_file(App& app, const DownloadJob& job) {
  auto client = http::Client::create(app, job.limit);
  if (!client) return http::Failure{http::Failure::Stage::Request, client.error()};
  FileSink sink(app, job);
  // If the stream fails, the function returns before finish, so no final event or pause follows.
  if (http::Outcome got = client->stream(job.url, sink, {.max_body = job.max_bytes}); !got)
    return got;
  // A close that fails counts as the Local stage, because the body itself arrived complete.
  if (Status s = sink.finish(); !s) return http::Failure{http::Failure::Stage::Local, s.error()};
  return Ok{};
}

Status download_with_progress(App& app, const DownloadJob& job) {
  http::Outcome got = download_to_file(app, job);
  // Only the failure's text is kept; its stage is dropped.
  if (!got) return error(std::move(got).take_error().text);
  return Ok{};
}

}  // namespace kivo::provision
