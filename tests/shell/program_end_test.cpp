// The program's end with a job running, as the window's quit road runs it: no tool of the job
// outlives it, its partial files go as after a cancel, and no tool starts afterwards. Each case
// runs in a child of its own, since the end cannot be undone in a process.
#include "shell/program_end.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "app/command.h"
#include "app/jobs.h"
#include "media/commands.h"
#include "media/media_env.h"

namespace kivo::shell {
namespace {

using namespace kivo::test;

void end_during_download(const OrderedJson& extra) {
  ToolEnv env;
  MediaServer server{media_dir()};
  FakeApp app{env.settings()};
  fs::create_directories(env.out);
  write_file(env.out / "예전 영상.mp4.part", "the user's");
  OrderedJson opts = {{"url", server.url("slow/clip.mp4")},
                      {"format_id", "mp4-720"},
                      {"output_dir", env.out.string()}};
  for (const auto& [key, value] : extra.items()) opts[key] = value;
  OrderedJson args;
  args["opts"] = opts;
  std::optional<CommandResult> result;
  std::thread job(
      [&] { result = run_handler(media::cmd_download_video, app, Json::parse(args.dump())); });
  ASSERT_TRUE(eventually([&] {
    auto pid = current_pid();
    if (!pid) return false;
    // Mid-download: the engine, and for a section its ffmpeg, have written a partial file.
    for (const auto& f : files_in(env.out))
      if (f.filename().string().rfind("clip", 0) == 0) return true;
    return false;
  }));
  const auto engine = static_cast<pid_t>(*current_pid());
  EXPECT_TRUE(media_job_running());

  stop_tool_work();
  EXPECT_FALSE(media_job_running()) << "the end did not wait for the job";
  job.join();
  ASSERT_TRUE(result && !*result);
  EXPECT_TRUE(group_gone(engine));
  for (const auto& p : all_processes())
    EXPECT_EQ(p.cmdline.find(env.tools.string()), std::string::npos) << p.cmdline;
  EXPECT_EQ(files_in(env.out), std::vector<fs::path>{env.out / "예전 영상.mp4.part"});
  EXPECT_TRUE(files_in(env.temp).empty());

  auto refused = platform::run(new_tool_command(env.tools / "ffmpeg"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), platform::kToolsRefused);
}

TEST(InChild, DISABLED_EndDuringADownload) { end_during_download({}); }
// The engine hands a section to its own ffmpeg, a child of its group.
TEST(InChild, DISABLED_EndDuringASectionDownload) {
  end_during_download({{"download_section", "0:01-0:09"}});
}

TEST(ProgramEnd, StopsTheJobsToolsAndCleansUp) {
  for (const char* name :
       {"InChild.DISABLED_EndDuringADownload", "InChild.DISABLED_EndDuringASectionDownload"}) {
    auto r = run_test_in_child(name, {});
    EXPECT_TRUE(r.passed) << name << "\n" << r.output;
  }
}

}  // namespace
}  // namespace kivo::shell
