// download_video, get_video_info and cancel_download end to end: the real engine and ffmpeg
// against the loopback media server.
#include "media/download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "app/command.h"
#include "app/tools.h"
#include "media/commands.h"
#include "media/work_folder.h"
#include "media_env.h"
#include "platform/files.h"

namespace kivo::media {
namespace {

using namespace kivo::test;

CommandResult download(App& app, const OrderedJson& opts) {
  OrderedJson args;
  args["opts"] = opts;
  return run_handler(cmd_download_video, app, Json::parse(args.dump()));
}

CommandResult video_info(App& app, const std::string& url) {
  return run_handler(cmd_get_video_info, app, Json{{"url", url}});
}

std::vector<OrderedJson> with_status(const FakeApp& app, const std::string& status) {
  std::vector<OrderedJson> list;
  for (auto& p : app.payloads("download-progress"))
    if (p["status"] == status) list.push_back(p);
  return list;
}

class Download : public ::testing::Test {
 protected:
  ToolEnv env;
  MediaServer server{media_dir()};
  FakeApp app{env.settings()};
};

TEST_F(Download, VideoInfoFromManifestAndPage) {
  auto dash = video_info(app, server.url("dash/manifest.mpd"));
  ASSERT_TRUE(dash) << dash.error();
  EXPECT_EQ((*dash)["max_height"], 720);
  EXPECT_EQ((*dash)["max_vcodec"], "H.264");
  EXPECT_EQ((*dash)["max_acodec"], "AAC");

  auto page = video_info(app, server.url("info.html"));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["title"], "테스트 영상: \"특수\" 문자 / 100% & <태그>");
  EXPECT_EQ((*page)["duration"], 10);
  EXPECT_EQ((*page)["view_count"], 1234);
  EXPECT_EQ((*page)["uploader"], "키보 채널");
  EXPECT_EQ((*page)["chapter_count"], 2);
  EXPECT_EQ(dump_json(*page).find("\"title\""), 1u);  // written in declaration order

  auto refused = video_info(app, "http://127.0.0.1:1/x.mp4");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("ERROR: ", 0), 0u) << refused.error();
}

TEST_F(Download, Mp4WithEmbeddedSubtitles) {
  auto r = download(app, {{"url", server.url("subs.html")},
                          {"format_id", "mp4-720"},
                          {"output_dir", env.out.string()},
                          {"subtitles_enabled", true},
                          {"subtitle_embed", true},
                          {"rate_limit", "150K"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "ok");

  // The subtitle files come first, each with its own progress; the video's lines come last.
  auto downloading = with_status(app, "downloading");
  size_t start = 0;
  for (size_t i = 1; i < downloading.size(); ++i)
    if (downloading[i]["percent"].get<double>() < downloading[i - 1]["percent"].get<double>())
      start = i;
  EXPECT_GE(downloading.size() - start, 3u);
  EXPECT_EQ(downloading.back()["percent"], 100.0);
  auto all = app.payloads("download-progress");
  ASSERT_EQ(with_status(app, "finished").size(), 1u);
  EXPECT_EQ(all.back()["status"], "finished");
  EXPECT_EQ(all.back()["message"], "완료!");
  EXPECT_EQ(all.back()["percent"], 100.0);

  fs::path mp4;
  for (auto& f : files_in(env.out))
    if (f.extension() == ".mp4") mp4 = f;
  ASSERT_FALSE(mp4.empty());
  std::string streams = probe(mp4, "stream=codec_type,codec_name");
  EXPECT_EQ(std::count(streams.begin(), streams.end(), '\n'), 4) << streams;
  EXPECT_NE(streams.find("codec_name=mov_text|codec_type=subtitle"), std::string::npos) << streams;
  EXPECT_TRUE(files_in(env.temp).empty()) << "print file left behind";
}

TEST_F(Download, PremiereMakesProresAndDropsTheSource) {
  auto r = download(app, {{"url", server.url("small.mp4")},
                          {"format_id", "premiere-720"},
                          {"output_dir", env.out.string()},
                          {"duration_seconds", 10}});
  ASSERT_TRUE(r) << r.error();
  auto files = files_in(env.out);
  ASSERT_EQ(files.size(), 1u) << (files.empty() ? "" : files[0].string());
  EXPECT_EQ(files[0].filename(), "small.mov");
  std::string streams = probe(files[0], "stream=codec_name,profile,sample_rate");
  EXPECT_NE(streams.find("codec_name=prores|profile=HQ"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=pcm_s16le|profile=unknown|sample_rate=48000"),
            std::string::npos)
      << streams;
  auto converting = with_status(app, "converting");
  ASSERT_FALSE(converting.empty());
  EXPECT_EQ(converting.front()["message"], "Premiere용 ProRes 변환 시작...");
  EXPECT_EQ(app.payloads("download-progress").back()["status"], "finished");
}

TEST_F(Download, GifWithDefaultRate) {
  auto r = download(app, {{"url", server.url("small.mp4")},
                          {"format_id", "gif"},
                          {"output_dir", env.out.string()},
                          {"gif_fps", 0}});
  ASSERT_TRUE(r) << r.error();
  auto files = files_in(env.out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "small.gif");
  EXPECT_NE(probe(files[0], "stream=codec_name,width").find("codec_name=gif|width=480"),
            std::string::npos);
}

TEST_F(Download, Mp3IntoAFolderNamedLikeATemplate) {
  // "%", "$" and "~" in the folder's name reach the engine only as its working folder.
  fs::path folder = env.out / "x%(id)s $HOME" / "~";
  auto r = download(
      app,
      {{"url", server.url("small.mp4")}, {"format_id", "mp3"}, {"output_dir", folder.string()}});
  ASSERT_TRUE(r) << r.error();
  auto files = files_in(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "small.mp3");
  EXPECT_NE(probe(files[0], "stream=codec_name").find("codec_name=mp3"), std::string::npos);
  auto converting = with_status(app, "converting");
  ASSERT_FALSE(converting.empty());
  EXPECT_EQ(converting.front()["message"], "오디오 추출 중...");
}

// An HLS download, whose size the current engine re-estimates at each fragment: the percent shown
// never falls, and the engine's closing line takes it to 100 before the file is fixed up.
TEST_F(Download, HlsPercentNeverFallsAndReaches100) {
  auto r = download(app, {{"url", server.url("hls/master.m3u8")},
                          {"format_id", "mp4-720"},
                          {"output_dir", env.out.string()},
                          {"rate_limit", "150K"}});
  ASSERT_TRUE(r) << r.error();
  auto all = app.payloads("download-progress");
  std::vector<double> percents;
  size_t at = 0;
  for (; at < all.size() && all[at]["status"] == "downloading"; ++at)
    percents.push_back(all[at]["percent"]);
  ASSERT_GE(percents.size(), 2u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()))
      << ::testing::PrintToString(percents);
  EXPECT_EQ(percents.back(), 100.0);
  ASSERT_LT(at, all.size());
  EXPECT_EQ(all[at]["status"], "converting");
  EXPECT_EQ(all[at]["message"], "최종 처리 중...");
  EXPECT_EQ(all.back()["status"], "finished");

  ASSERT_EQ(files_in(env.out), std::vector<fs::path>{env.out / "master.mp4"});
  std::string streams = probe(env.out / "master.mp4", "stream=codec_name,height:format=duration");
  EXPECT_NE(streams.find("codec_name=h264|height=720"), std::string::npos) << streams;
  EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
  double seconds = std::stod(streams.substr(streams.find("duration=") + 9));
  EXPECT_NEAR(seconds, 10, 0.5) << streams;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& f : files_in(dir)) names.push_back(f.filename().string());
  return names;
}

// A file that was in the folder before a job is the user's. The engine takes one named as its
// download as already downloaded; whatever the job makes of it, it must stay as it was.
TEST_F(Download, EarlierFilesSurviveALaterJob) {
  struct Case {
    const char* name;
    const char* served;
    const char* first;   // the earlier job's preset
    const char* second;  // the later job's
    std::vector<std::string> after;
    const char* made;   // codec of the later job's new file, if it makes one
    const char* error;  // nullptr: the later job answers "ok"
  };
  const Case cases[] = {
      {"MP4 then MP3", "small.mp4", "mp4-720", "mp3", {"small.mp3", "small.mp4"}, "mp3", nullptr},
      {"WebM then MP3", "small.webm", "webm", "mp3", {"small.mp3", "small.webm"}, "mp3", nullptr},
      // The engine sees the MP4 there and does not download again.
      {"MP4 then another height",
       "small.mp4",
       "mp4-720",
       "mp4-480",
       {"small.mp4"},
       nullptr,
       nullptr},
      {"MP4 then ProRes",
       "small.mp4",
       "mp4-720",
       "premiere-720",
       {"small.mov", "small.mp4"},
       "prores",
       nullptr},
      {"MP4 then GIF", "small.mp4", "mp4-720", "gif", {"small.gif", "small.mp4"}, "gif", nullptr},
      {"MOV then ProRes in place",
       "small.mov",
       "mp4-720",
       "premiere-720",
       {"small.mov"},
       nullptr,
       "ProRes 변환 결과가 기존 파일을 덮어쓰게 되어 변환하지 않았습니다. 기존 파일을 옮기거나 "
       "이름을 바꾼 뒤 다시 "
       "시도해주세요: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path folder = env.out / std::to_string(n++);
    auto first = download(
        app,
        {{"url", server.url(c.served)}, {"format_id", c.first}, {"output_dir", folder.string()}});
    ASSERT_TRUE(first) << c.name << ": " << first.error();
    std::map<fs::path, std::string> earlier;
    for (auto& f : files_in(folder)) earlier[f] = read_file(f);
    ASSERT_EQ(earlier.size(), 1u) << c.name;

    auto second = download(
        app,
        {{"url", server.url(c.served)}, {"format_id", c.second}, {"output_dir", folder.string()}});
    if (c.error) {
      ASSERT_FALSE(second) << c.name;
      EXPECT_EQ(second.error(), c.error + earlier.begin()->first.string()) << c.name;
    } else {
      ASSERT_TRUE(second) << c.name << ": " << second.error();
    }
    EXPECT_EQ(names_in(folder), c.after) << c.name;
    for (auto& [f, content] : earlier)
      EXPECT_TRUE(fs::exists(f) && read_file(f) == content) << c.name << ": " << f;
    for (auto& f : files_in(folder)) {
      if (!c.made || earlier.count(f)) continue;
      EXPECT_NE(probe(f, "stream=codec_name").find(std::string("codec_name=") + c.made),
                std::string::npos)
          << c.name << ": " << f;
    }
  }
  EXPECT_TRUE(files_in(env.temp).empty()) << "print file left behind";
}

// The engine writes the thumbnail it embeds under the title's name, deleting a file of that name
// first: in the work folder, the user's picture of that name is not the one it finds.
TEST_F(Download, Mp3OfATitleLeavesTheUsersPictureOfThatName) {
  const std::string stem = "테스트 영상： ＂특수＂ 문자 ⧸ 100% & ＜태그＞";
  fs::create_directories(env.out);
  write_file(env.out / (stem + ".jpg"), "the user's picture");
  auto r = download(
      app,
      {{"url", server.url("info.html")}, {"format_id", "mp3"}, {"output_dir", env.out.string()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(names_in(env.out), (std::vector<std::string>{stem + ".jpg", stem + ".mp3"}));
  EXPECT_EQ(read_file(env.out / (stem + ".jpg")), "the user's picture");
  EXPECT_NE(probe(env.out / (stem + ".mp3"), "stream=codec_name").find("codec_name=mjpeg"),
            std::string::npos)
      << "no picture embedded";
}

// What a fresh audio job downloads to extract from is still removed, one file per item.
TEST_F(Download, AudioJobsLeaveOnlyTheirMp3) {
  struct Case {
    const char* served;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"small.webm", {"small.mp3"}},
      {"dash/manifest.mpd", {"manifest.mp3"}},
      {"two.html", {"two (1).mp3", "two (2).mp3"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path folder = env.out / std::to_string(n++);
    auto r = download(
        app,
        {{"url", server.url(c.served)}, {"format_id", "mp3"}, {"output_dir", folder.string()}});
    ASSERT_TRUE(r) << c.served << ": " << r.error();
    EXPECT_EQ(names_in(folder), c.after) << c.served;
  }
  EXPECT_TRUE(files_in(env.temp).empty()) << "print file left behind";
}

TEST_F(Download, SectionAndChapters) {
  // A time section is fetched through Range requests; chapter files land in the output folder
  // too, not in the program's working folder.
  auto r = download(app, {{"url", server.url("info.html")},
                          {"format_id", "mp4-480"},
                          {"output_dir", env.out.string()},
                          {"download_section", " 00:00:02-00:00:05 "},
                          {"split_chapters", true}});
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> names;
  for (auto& f : files_in(env.out)) names.push_back(f.filename().string());
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  fs::path whole;
  for (auto& f : files_in(env.out))
    if (f.filename().string().find(" - 00") == std::string::npos) whole = f;
  ASSERT_FALSE(whole.empty()) << ::testing::PrintToString(names);
  std::string duration = probe(whole, "format=duration");
  double seconds = std::stod(duration.substr(duration.find('=') + 1));
  EXPECT_GT(seconds, 2.0) << duration;
  EXPECT_LT(seconds, 4.5) << duration;
}

TEST_F(Download, ItemCountersOfAPageWithTwoVideos) {
  auto r = download(app, {{"url", server.url("two.html")},
                          {"format_id", "mp4-480"},
                          {"output_dir", env.out.string()}});
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> starts;
  for (auto& p : app.payloads("download-progress"))
    if (p["message"].get<std::string>().find("시작") != std::string::npos)
      starts.push_back(p["message"]);
  EXPECT_EQ(starts, (std::vector<std::string>{"파트 1/2 시작", "파트 2/2 시작"}));
  for (auto& p : with_status(app, "downloading")) EXPECT_EQ(p["total_parts"], 2);
}

TEST_F(Download, CancelKillsTheEngineGroupAndRemovesItsPartialFile) {
  fs::create_directories(env.out);
  write_file(env.out / "clip.mp4.part.mp4", "the user's");
  write_file(env.out / "예전 영상.mp4.part", "the user's");
  std::optional<CommandResult> result;
  std::thread job([&] {
    result = download(app, {{"url", server.url("clip.mp4")},
                            {"format_id", "mp4-720"},
                            {"output_dir", env.out.string()},
                            {"rate_limit", "20K"}});
  });
  ASSERT_TRUE(eventually([&] { return !with_status(app, "downloading").empty(); }));
  auto pid = current_pid();
  ASSERT_TRUE(pid);
  auto cancelled = run_handler(cmd_cancel_download, app, Json{{"unrelated", 1}});
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, true);
  job.join();
  ASSERT_TRUE(result && !*result);
  EXPECT_FALSE(result->error().empty());
  EXPECT_TRUE(eventually([&] { return group_gone(static_cast<pid_t>(*pid)); }));
  EXPECT_FALSE(current_pid());
  EXPECT_EQ(*run_handler(cmd_cancel_download, app, Json::object()), false);
  EXPECT_TRUE(with_status(app, "finished").empty());
  EXPECT_TRUE(files_in(env.temp).empty());
  EXPECT_EQ(files_in(env.out),
            (std::vector<fs::path>{env.out / "clip.mp4.part.mp4", env.out / "예전 영상.mp4.part"}));
}

// The output folder is shared with a browser and with the user, who write to it while a job
// runs. Whether the job is cancelled or fails, and whatever its title says (the engine prints a
// playlist's title raw, line breaks included), their files stay byte for byte; nothing of the job
// is left but, after a failure, its work folder for the retry.
TEST_F(Download, OtherWritersFilesSurviveTheJob) {
  enum End { Cancel, Fail };
  struct Case {
    const char* what;
    OrderedJson opts;
    End end;
  };
  const Case cases[] = {
      {"an MP3 with its thumbnail, cancelled",
       {{"url", server.url("info.html")}, {"format_id", "mp3"}},
       Cancel},
      {"subtitles, cancelled",
       {{"url", server.url("subs.html")},
        {"format_id", "mp4-720"},
        {"subtitles_enabled", true},
        {"subtitle_langs", "ko,en"}},
       Cancel},
      {"a title naming the other file, cancelled",
       {{"url", server.url("dest.html")}, {"format_id", "mp4-480"}},
       Cancel},
      {"a title with a line break, cancelled",
       {{"url", server.url("dest-nl.html")}, {"format_id", "mp4-480"}},
       Cancel},
      {"cut off", {{"url", server.url("cut/one.html")}, {"format_id", "mp4-720"}}, Fail},
      {"a title naming the other file, cut off",
       {{"url", server.url("cut/dest.html")}, {"format_id", "mp4-480"}},
       Fail},
      {"a title with a line break, cut off",
       {{"url", server.url("cut/dest-nl.html")}, {"format_id", "mp4-480"}},
       Fail},
  };
  const std::string iso(64 * 1024, 'i');
  const std::string letter = "편지의 내용";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env.out);
    fs::create_directories(env.out);
    write_file(env.out / "예전 사진.jpg", "the user's");
    FakeApp job_app{env.settings()};
    OrderedJson opts = c.opts;
    opts["output_dir"] = env.out.string();
    opts["rate_limit"] = "20K";
    std::optional<CommandResult> result;
    std::thread job([&] { result = download(job_app, opts); });
    // A browser's download, growing under a partial name and then renamed; a letter the user
    // saves.
    ASSERT_TRUE(eventually([] { return current_pid().has_value(); }));
    {
      auto part = platform::OutFile::create(env.out / "x.iso.part");
      ASSERT_TRUE(part);
      for (std::size_t at = 0; at < iso.size(); at += 4096) {
        ASSERT_TRUE(part->write(std::string_view(iso).substr(at, 4096)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(part->close());
      fs::rename(env.out / "x.iso.part", env.out / "x.iso");
      write_file(env.out / "편지.txt", letter);
    }
    if (c.end == Cancel) {
      // Once the engine has written into its work folder.
      ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(env.out, ec), end; !ec && it != end;
             it.increment(ec))
          if (it.depth() == 1 && it->is_regular_file()) return true;
        return false;
      }));
      EXPECT_EQ(*run_handler(cmd_cancel_download, job_app, Json::object()), true);
    }
    job.join();
    ASSERT_TRUE(result && !*result);
    EXPECT_TRUE(with_status(job_app, "finished").empty());
    std::vector<std::string> left;
    std::string work;
    for (const auto& name : names_in(env.out)) {
      if (name.rfind(".kivo-work-", 0) == 0)
        work = name;
      else
        left.push_back(name);
    }
    EXPECT_EQ(left, (std::vector<std::string>{"x.iso", "예전 사진.jpg", "편지.txt"}));
    EXPECT_EQ(read_file(env.out / "x.iso"), iso);
    EXPECT_EQ(read_file(env.out / "편지.txt"), letter);
    EXPECT_EQ(read_file(env.out / "예전 사진.jpg"), "the user's");
    // Kept for the retry after a failure only; what it holds is the job's own.
    EXPECT_EQ(work.empty(), c.end == Cancel) << work;
    if (!work.empty()) {
      EXPECT_FALSE(names_in(env.out / work).empty());
    }
  }
  remove_kept_work_folders();
}

// A retry finds what the failed run fetched: a download the server cut off midway resumes, and a
// stream with a fragment the server could not give, which the engine would otherwise have
// skipped and called done, fails and is whole on its retry.
TEST_F(Download, RetryAfterAFailureMakesAWholeFile) {
  struct Case {
    const char* what;
    const char* url;
    const char* made;
    const char* served;  // the file served whole, when the download is a copy of it
  };
  const Case cases[] = {
      {"a download cut off", "cut/one.html", "one (1).mp4", "clip_faststart.mp4"},
      {"a stream with a fragment missing", "hole/hls/master.m3u8", "master.mp4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env.out);
    MediaServer broken{media_dir()};
    const OrderedJson opts = {
        {"url", broken.url(c.url)}, {"format_id", "mp4-720"}, {"output_dir", env.out.string()}};
    FakeApp first_app{env.settings()};
    auto first = download(first_app, opts);
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().find("ERROR:"), std::string::npos) << first.error();
    EXPECT_TRUE(with_status(first_app, "finished").empty());
    auto names = names_in(env.out);
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0].rfind(".kivo-work-", 0), 0u) << names[0];

    broken.control("heal");
    const std::uint64_t before = std::stoull(broken.control("bytes"));
    FakeApp retry_app{env.settings()};
    auto retry = download(retry_app, opts);
    ASSERT_TRUE(retry) << retry.error();
    ASSERT_EQ(names_in(env.out), std::vector<std::string>{c.made});
    std::string duration = probe(env.out / c.made, "format=duration");
    EXPECT_NEAR(std::stod(duration.substr(duration.find('=') + 1)), 10, 0.5) << duration;
    if (c.served) {
      EXPECT_EQ(read_file(env.out / c.made), read_file(media_dir() / c.served));
      const std::uint64_t fetched = std::stoull(broken.control("bytes")) - before;
      EXPECT_LT(fetched, fs::file_size(media_dir() / c.served)) << "the retry began anew";
    }
  }
}

TEST_F(Download, CancelDuringProresKeepsTheSource) {
  std::optional<CommandResult> result;
  std::thread job([&] {
    result = download(app, {{"url", server.url("clip_faststart.mp4")},
                            {"format_id", "premiere-720"},
                            {"output_dir", env.out.string()}});
  });
  ASSERT_TRUE(
      eventually([&] { return !with_status(app, "converting").empty(); }, std::chrono::minutes(2)));
  // The engine's id was cleared when it ended; the next one is the conversion's ffmpeg.
  ASSERT_TRUE(eventually([] { return current_pid().has_value(); }, std::chrono::minutes(1)));
  EXPECT_EQ(*run_handler(cmd_cancel_download, app, Json::object()), true);
  job.join();
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().rfind("ProRes 변환 실패 (원본 파일은 그대로 남아 있음): ", 0), 0u)
      << result->error();
  auto files = files_in(env.out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "clip_faststart.mp4");
}

}  // namespace
}  // namespace kivo::media
