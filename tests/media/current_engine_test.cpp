// What only the current engine does, against the loopback media server: it reads an HLS
// master's length and a live stream's flag, refuses "live from start" where no format allows it,
// and once 90 days old it would advise about its own updating, which no job passes on to the
// page. Registered with the current engine only; skipped with any other.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "app/command.h"
#include "media/commands.h"
#include "media_env.h"

namespace kivo::media {
namespace {

using namespace kivo::test;

std::vector<std::string> lines_of(const std::string& text) { return split_lines_copy(text); }

class CurrentEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!current_engine_under_test()) GTEST_SKIP() << "Debian 12's engine does not do this";
  }
  CommandResult video_info(const std::string& url) {
    return run_handler(cmd_get_video_info, app, Json{{"url", url}});
  }
  CommandResult download(const OrderedJson& opts) {
    OrderedJson args;
    args["opts"] = opts;
    args["opts"]["output_dir"] = env.out.string();
    return run_handler(cmd_download_video, app, Json::parse(args.dump()));
  }

  ToolEnv env;
  MediaServer server{media_dir()};
  FakeApp app{env.settings()};
};

TEST_F(CurrentEngine, HlsLookupHasTheLengthAndTheLiveFlag) {
  auto vod = video_info(server.url("hls/master.m3u8"));
  ASSERT_TRUE(vod) << vod.error();
  EXPECT_EQ((*vod)["duration"], 10);
  EXPECT_EQ((*vod)["is_live"], false);
  EXPECT_EQ((*vod)["max_height"], 720);
  EXPECT_EQ((*vod)["max_vcodec"], "H.264");
  EXPECT_EQ((*vod)["max_acodec"], "AAC");

  auto live = video_info(server.url("hls/live_master.m3u8"));
  ASSERT_TRUE(live) << live.error();
  EXPECT_EQ((*live)["is_live"], true);
  EXPECT_EQ((*live)["duration"], 0);
}

// A live stream none of whose formats goes back to its start: the engine's own refusal, as it
// words it, and nothing written.
TEST_F(CurrentEngine, LiveFromStartTheStreamCannotGiveIsTheEnginesRefusal) {
  auto r = download({{"url", server.url("hls/live_master.m3u8")},
                     {"format_id", "mp4-720"},
                     {"live_from_start", true}});
  ASSERT_FALSE(r);
  const std::string last = lines_of(r.error()).back();
  EXPECT_EQ(last.rfind("ERROR: [generic] ", 0), 0u) << r.error();
  EXPECT_NE(last.find("--live-from-start is passed, but there are no formats that can be "
                      "downloaded from the start"),
            std::string::npos)
      << r.error();
  EXPECT_TRUE(files_in(env.out).empty());
  EXPECT_TRUE(app.payloads("download-progress").empty());
}

// The engine's clock moved past 90 days after its release: a failing lookup and a failing job
// answer the engine's error alone, without its advice to update itself.
TEST_F(CurrentEngine, PastNinetyDaysAFailureIsTheEnginesErrorAlone) {
  using namespace std::chrono;
  const fs::path engine = engine_under_test();
  const std::string version = read_file(engine.parent_path() / "version");
  int y = 0;
  unsigned m = 0, d = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%d.%u.%u", &y, &m, &d), 3) << version;
  const year_month_day later{sys_days{year{y} / month{m} / day{d}} + days{100}};
  const std::string now = fmt::format("@{:04}-{:02}-{:02} 12:00:00", int(later.year()),
                                      unsigned(later.month()), unsigned(later.day()));
  env.fake_engine("#!/bin/sh\nexec faketime -f '" + now + "' '" + engine.string() + "' \"$@\"\n");

  // The engine left to its defaults gives the advice: the clock has moved.
  platform::Command plain;
  plain.program = (env.tools / "yt-dlp").string();
  plain.args = {"--simulate", "http://127.0.0.1:1/gone.mp4"};
  auto advised = platform::run(plain, minutes(1));
  ASSERT_TRUE(advised) << advised.error();
  ASSERT_NE(advised->err.find("is older than 90 days!"), std::string::npos) << advised->err;

  const std::string gone = "http://127.0.0.1:1/gone.mp4";
  struct Case {
    const char* what;
    CommandResult answer;
  };
  const Case cases[] = {
      {"lookup", video_info(gone)},
      {"download", download({{"url", gone}, {"format_id", "mp4-720"}})},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.answer) << c.what;
    const std::string& error = c.answer.error();
    EXPECT_EQ(error.rfind("ERROR: [generic] ", 0), 0u) << c.what << ": " << error;
    for (const char* advice : {"older than 90 days", "strongly recommended", "--no-update"})
      EXPECT_EQ(error.find(advice), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace kivo::media
