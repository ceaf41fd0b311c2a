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

// A browser's download, growing under a partial name and renamed once done, and a letter the user
// saves, both while the job runs; checked byte for byte after the end.
class OtherWriters {
 public:
  explicit OtherWriters(const fs::path& dir) : dir_(dir) {
    std::string iso;
    for (int i = 0; i < 16; ++i) {
      iso += std::string(4096, static_cast<char>('a' + i));
      write_file(dir_ / "x.iso.part", iso);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fs::rename(dir_ / "x.iso.part", dir_ / "x.iso");
    write_file(dir_ / "편지.txt", "편지의 내용");
    iso_ = iso;
  }
  void expect_whole() const {
    EXPECT_EQ(read_file(dir_ / "x.iso"), iso_);
    EXPECT_EQ(read_file(dir_ / "편지.txt"), "편지의 내용");
  }

 private:
  fs::path dir_;
  std::string iso_;
};

bool work_folder_holds(const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it.depth() == 1 && it->path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

void end_during_download(const OrderedJson& extra, const std::string& written,
                         const std::vector<std::string>& left) {
  ToolEnv env;
  MediaServer server{media_dir()};
  FakeApp app{env.settings()};
  fs::create_directories(env.out);
  write_file(env.out / "예전 영상.mp4.part", "the user's");
  write_file(env.out / "clip_faststart.gif", "an earlier GIF");
  OrderedJson opts = {{"url", server.url("slow/clip.mp4")},
                      {"format_id", "mp4-720"},
                      {"output_dir", env.out.string()}};
  for (const auto& [key, value] : extra.items()) opts[key] = value;
  if (extra.contains("url")) opts["url"] = server.url(extra["url"].get<std::string>());
  OrderedJson args;
  args["opts"] = opts;
  std::optional<CommandResult> result;
  std::thread job(
      [&] { result = run_handler(media::cmd_download_video, app, Json::parse(args.dump())); });
  ASSERT_TRUE(eventually([&] { return media_job_running(); }, std::chrono::minutes(1)));
  OtherWriters others(env.out);
  // Mid-run: the engine, its ffmpeg or the conversion has written into the job's work folder.
  ASSERT_TRUE(
      eventually([&] { return work_folder_holds(env.out, written); }, std::chrono::minutes(1)));
  EXPECT_TRUE(media_job_running());
  const auto tool = current_pid();

  stop_tool_work();
  EXPECT_FALSE(media_job_running()) << "the end did not wait for the job";
  job.join();
  ASSERT_TRUE(result && !*result);
  if (tool) {
    EXPECT_TRUE(group_gone(static_cast<pid_t>(*tool)));
  }
  for (const auto& p : all_processes())
    EXPECT_EQ(p.cmdline.find(env.tools.string()), std::string::npos) << p.cmdline;
  std::vector<std::string> names;
  for (const auto& f : files_in(env.out)) names.push_back(f.filename().string());
  EXPECT_EQ(names, left);
  others.expect_whole();
  EXPECT_EQ(read_file(env.out / "예전 영상.mp4.part"), "the user's");
  EXPECT_EQ(read_file(env.out / "clip_faststart.gif"), "an earlier GIF");
  EXPECT_TRUE(files_in(env.temp).empty());

  auto refused = platform::run(new_tool_command(env.tools / "ffmpeg"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), platform::kToolsRefused);
}

const std::vector<std::string> kOthers{"clip_faststart.gif", "x.iso", "예전 영상.mp4.part",
                                       "편지.txt"};

TEST(InChild, DISABLED_EndDuringADownload) { end_during_download({}, "clip", kOthers); }
// The engine hands a section to its own ffmpeg, a child of its group.
TEST(InChild, DISABLED_EndDuringASectionDownload) {
  end_during_download({{"download_section", "0:01-0:09"}}, "clip", kOthers);
}
// ffmpeg renders a large GIF for a while; the downloaded MP4 it reads is a finished file.
TEST(InChild, DISABLED_EndDuringAGifConversion) {
  std::vector<std::string> left = kOthers;
  left.insert(left.begin() + 1, "clip_faststart.mp4");
  end_during_download(
      {{"url", "clip_faststart.mp4"}, {"format_id", "gif"}, {"gif_fps", 60}, {"gif_width", 3840}},
      "clip_faststart.gif", left);
}

TEST(ProgramEnd, StopsTheJobsToolsAndCleansUp) {
  for (const char* name :
       {"InChild.DISABLED_EndDuringADownload", "InChild.DISABLED_EndDuringASectionDownload",
        "InChild.DISABLED_EndDuringAGifConversion"}) {
    auto r = run_test_in_child(name, {});
    EXPECT_TRUE(r.passed) << name << "\n" << r.output;
  }
}

}  // namespace
}  // namespace kivo::shell
