// The HTTP client and the streamed download against a loopback HTTPS server.
#include "provision/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "provision/http.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "test_server.h"

namespace kivo::provision {
namespace {

using namespace std::chrono_literals;
using test::FakeApp;
using test::TempDir;
using test::TestServer;

// Builds n lowercase letters whose cycle shifts every 251 bytes through i / 251, so a
// multi-megabyte body has no short repeat and a lost, doubled or reordered piece changes what is
// read back; for example i=0 gives 'a', i=1 gives 'h' and i=251 gives (1757+1)%26 = 16, so 'q'.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Records when each event arrived.
class TimedApp final : public App {
 public:
  using App::App;
  // Stamps each event with the steady clock as it arrives, whatever its name, so tests can measure
  // the gaps between events. Because emit is noexcept, a failing push_back is reported as a test
  // failure instead of escaping.
  void emit(std::string_view, const OrderedJson& payload) noexcept override {
    try {
      std::lock_guard lock(mutex_);
      events.push_back({std::chrono::steady_clock::now(), payload});
    } catch (...) {
      ADD_FAILURE() << "an event could not be recorded";
    }
  }
  // Exit requests are ignored here.
  void request_exit(int) override {}
  struct Event {
    std::chrono::steady_clock::time_point at;
    OrderedJson payload;
  };
  // Tests read this list only after the download has returned, so they do it without the lock.
  std::vector<Event> events;

 private:
  std::mutex mutex_;
};

// Each test gets its own loopback server and temporary folder. Every download writes to the same
// out.bin, so a second download in one test replaces the first file.
struct DownloadFixture : ::testing::Test {
  TestServer server;
  TempDir dir;
  Settings settings() { return test::server_settings(server, dir); }
  std::filesystem::path dest() { return dir / "out.bin"; }
  // Passes the step name "yt-dlp" and a label; the label begins each progress message, as the
  // expected texts below show.
  Status download(App& app, const std::string& url) {
    return download_with_progress(app, {url, dest(), "yt-dlp", "다운로드 엔진"});
  }
};

TEST_F(DownloadFixture, FileWithLengthEndsWithOneFinalEvent) {
  // 3 * 1048576 + 123 = 3145851 bytes, and 3145851 / 1048576 = 3.000117301940918, which is the
  // downloaded_mb and total_mb expected in the final event; its message rounds this to 3.0MB.
  const std::string body = pattern(3 * 1048576 + 123);
  server.put("f.bin", body);
  FakeApp app(settings());
  ASSERT_TRUE(download(app, server.base() + "/f.bin"));
  EXPECT_EQ(test::read_file(dest()), body);
  auto events = app.payloads("setup-progress");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(dump_json(events.back()),
            R"({"step":"yt-dlp","percent":100.0,"downloaded_mb":3.000117301940918,)"
            R"("total_mb":3.000117301940918,"message":"다운로드 엔진 완료 · 3.0MB"})");
  // Every event before the last carries the total taken from the declared length, and none goes
  // past 100 percent; only the final event is checked exactly.
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_LE(events[i]["percent"].get<double>(), 100.0);
    EXPECT_EQ(events[i]["total_mb"].get<double>(), 3.000117301940918);
  }
  // The whole body comes from a single request, and that request carries the client's User-Agent.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].user_agent, "Kivo-YT-Downloader");
}

TEST_F(DownloadFixture, DrippingBodySendsEventsAtLeast51msApart) {
  server.put("f.bin", pattern(40 * 1024));
  TimedApp app(settings());
  // The server is asked to send the body slowly, so the download produces several running events
  // that can be timed.
  ASSERT_TRUE(download(app, server.base("/_drip=1024,15") + "/f.bin"));
  // At least four events leave two or more running gaps to measure, because the loop skips the
  // first event and the final one.
  ASSERT_GE(app.events.size(), 4u);
  // The final event follows the last piece at once; the running ones are throttled.
  for (size_t i = 1; i + 1 < app.events.size(); ++i)
    EXPECT_GE(app.events[i].at - app.events[i - 1].at, 51ms) << i;
  // Running events carry the declared total and a message in the "{:.1}" form.
  auto& first = app.events.front().payload;
  // 40 * 1024 bytes is 40 / 1024 = 0.0390625 MB, which rounds to 0.0, hence "/ 0.0MB" in the
  // expected message.
  EXPECT_EQ(first["total_mb"].get<double>(), 40.0 / 1024);
  // The message is built from the first event's own downloaded_mb, so the check does not depend on
  // how many bytes had arrived at that moment.
  std::string expected =
      "다운로드 엔진 · " + one_decimal(first["downloaded_mb"].get<double>()) + "MB / 0.0MB";
  EXPECT_EQ(first["message"], expected);
}

TEST_F(DownloadFixture, NoLengthGivesZeroPercentAndTotalEqualToDownloaded) {
  server.put("f.bin", pattern(30 * 1024));
  TimedApp app(settings());
  ASSERT_TRUE(download(app, server.base("/_nolength/_drip=2048,20") + "/f.bin"));
  ASSERT_GE(app.events.size(), 2u);
  // Without a declared length, running events report 0 percent and a total of 0. Only the final
  // event sets percent to 100 and the total to the amount actually downloaded.
  for (size_t i = 0; i + 1 < app.events.size(); ++i) {
    EXPECT_EQ(app.events[i].payload["percent"].get<double>(), 0.0);
    EXPECT_EQ(app.events[i].payload["total_mb"].get<double>(), 0.0);
  }
  auto& last = app.events.back().payload;
  EXPECT_EQ(last["percent"].get<double>(), 100.0);
  EXPECT_EQ(last["total_mb"], last["downloaded_mb"]);
  // All 30 * 1024 = 30720 bytes still reach the file.
  EXPECT_EQ(test::read_file(dest()).size(), 30u * 1024);
}

TEST_F(DownloadFixture, EmptyBodyAndErrorPageAreWrittenAsTheyCame) {
  server.put("empty", "");
  FakeApp app(settings());
  // An empty body still creates the file and sends exactly one event, the final one.
  ASSERT_TRUE(download(app, server.base() + "/empty"));
  ASSERT_TRUE(std::filesystem::exists(dest()));
  EXPECT_EQ(std::filesystem::file_size(dest()), 0u);
  auto events = app.payloads("setup-progress");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"], "다운로드 엔진 완료 · 0.0MB");

  FakeApp app2(settings());
  // An error status does not fail the download; the second download overwrites out.bin with the
  // error page.
  ASSERT_TRUE(download(app2, server.base() + "/missing"));  // 404 with an HTML body
  EXPECT_NE(test::read_file(dest()).find("<html>"), std::string::npos);
}

TEST_F(DownloadFixture, DroppedConnectionFailsWithoutFinalEvent) {
  server.put("f.bin", pattern(200000));
  FakeApp app(settings());
  // The server cuts the connection partway through. The failure carries a text, no event reaches
  // 100 percent, and the file is no larger than the 100000 bytes given to the server.
  Status s = download(app, server.base("/_drop=100000") + "/f.bin");
  ASSERT_FALSE(s);
  EXPECT_FALSE(s.error().empty());
  for (auto& e : app.payloads("setup-progress")) EXPECT_NE(e["percent"].get<double>(), 100.0);
  EXPECT_LE(std::filesystem::file_size(dest()), 100000u);
}

TEST_F(DownloadFixture, DestinationThatCannotBeCreatedGivesTheSystemText) {
  server.put("f.bin", "x");
  FakeApp app(settings());
  // The parent folders do not exist. The error is the system's text, and no progress event is
  // sent, so the file is opened before any progress is reported.
  Status s = download_with_progress(
      app, {server.base() + "/f.bin", dir / "no" / "such" / "f", "ffmpeg", "ffmpeg 압축 파일"});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "No such file or directory");
  EXPECT_TRUE(app.payloads("setup-progress").empty());
}

TEST_F(DownloadFixture, RedirectsAreFollowedOverHttpsOnly) {
  server.put("f.bin", "payload");
  FakeApp app(settings());
  // A redirect that stays on HTTPS is followed to the file.
  ASSERT_TRUE(download(app, server.base("/_redirect") + "/f.bin"));
  EXPECT_EQ(test::read_file(dest()), "payload");

  auto client = http::Client::create(app, 60s);
  ASSERT_TRUE(client);
  // A redirect to plain HTTP fails at the request stage, and so does a plain HTTP URL asked for
  // directly.
  auto f = client->get(server.base("/_redirect-http") + "/f.bin");
  ASSERT_TRUE(f.failure);
  EXPECT_EQ(f.failure->stage, http::Failure::Stage::Request);
  auto plain = client->get("http://127.0.0.1:9/f.bin");
  ASSERT_TRUE(plain.failure);
  EXPECT_EQ(plain.failure->stage, http::Failure::Stage::Request);
}

TEST_F(DownloadFixture, UnknownCertificateAuthorityIsRefused) {
  server.put("f.bin", "payload");
  Settings s = settings();
  // Without the test CA file the loopback server's certificate cannot be verified. The client
  // refuses it at the request stage, and the text mentions the certificate.
  s.ca_file.reset();
  FakeApp app(s);
  auto client = http::Client::create(app, 60s);
  ASSERT_TRUE(client);
  auto f = client->get(server.base() + "/f.bin");
  ASSERT_TRUE(f.failure);
  EXPECT_EQ(f.failure->stage, http::Failure::Stage::Request);
  EXPECT_NE(f.failure->text.find("certificate"), std::string::npos) << f.failure->text;
}

TEST_F(DownloadFixture, ClientToldApartRequestAndBodyFailures) {
  server.put("f.bin", pattern(50000));
  FakeApp app(settings());
  auto client = http::Client::create(app, 60s);
  ASSERT_TRUE(client);
  // A body cut after the head is a Body-stage failure, while a server slower than the 2 s limit is
  // a Request-stage failure whose text mentions time.
  auto dropped = client->get(server.base("/_drop=1000") + "/f.bin");
  ASSERT_TRUE(dropped.failure);
  EXPECT_EQ(dropped.failure->stage, http::Failure::Stage::Body);
  auto impatient = http::Client::create(app, 2s);
  ASSERT_TRUE(impatient);
  auto late = impatient->get(server.base("/_delay=8") + "/f.bin");
  ASSERT_TRUE(late.failure);
  EXPECT_EQ(late.failure->stage, http::Failure::Stage::Request);
  EXPECT_NE(late.failure->text.find("time"), std::string::npos) << late.failure->text;
  // An error status is no failure: the status and the full 50000-byte body come back.
  auto ok = client->get(server.base("/_status=503") + "/f.bin");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.response.status, 503);
  EXPECT_EQ(ok.response.body.size(), 50000u);
}

TEST_F(DownloadFixture, StatusIsTheServersBehindAnHttpsProxy) {
  // The proxy's own "200 Connection established" must not stand for the server's answer.
  test::TestProxy proxy;
  // These documents exist, but the publisher base includes the 404 modifier, so every publisher
  // request is answered with 404.
  server.put("corvel/version.json", R"({"app":{"version":"9.0.0"}})");
  server.put("corvel/announcement.json", R"({"id":"a"})");
  auto kivoctl = [&](const std::string& command) {
    // Unsetting the no-proxy and all-proxy variables leaves https_proxy as the only proxy setting,
    // so each command has to tunnel through the test proxy.
    return test::run_shell(
               "env -u NO_PROXY -u no_proxy -u ALL_PROXY -u all_proxy https_proxy=" + proxy.url() +
               " '" + KIVO_KIVOCTL + "' --data-dir '" + (dir / "data").string() +
               "' --endpoint publisher=" + server.base("/_status=404") + " --ca-file '" +
               server.ca_file().string() + "' " + command)
        .out;
  };
  // The check reports the server's 404 and not the proxy's 200.
  std::string check = kivoctl("check_app_update");
  EXPECT_EQ(
      check.rfind("{\"err\":\"버전 정보 응답 오류: HTTP status client error (404 Not Found)", 0),
      0u)
      << check;
  // A 404 announcement gives ok with null instead of an error.
  EXPECT_EQ(kivoctl("fetch_announcement"), "{\"ok\":null}\n");
  // Two tunnels, one for each command run above.
  EXPECT_EQ(proxy.tunnels().size(), 2u);
}

}  // namespace
}  // namespace kivo::provision
