// What the real engine cannot be made to do here (a crash, a hang, blank error output, chosen
// JSON or print-file contents), through small scripts in its place.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/command.h"
#include "app/tools.h"
#include "media/commands.h"
#include "media/convert.h"
#include "media/download.h"
#include "media/work_folder.h"
#include "media_env.h"

namespace kivo::media {
namespace {

using namespace kivo::test;

// Shell lines that find the print file and the temporary path ("$w", relative to the folder the
// engine runs in) among the engine's arguments.
const std::string kFindPrintFile = R"(
pf=""; w=""; prev=""; prev2=""
for a in "$@"; do
  if [ "$prev2" = "--print-to-file" ]; then pf="$a"; fi
  case "$prev $a" in "--paths temp:"*) w="${a#temp:}";; esac
  prev2="$prev"; prev="$a"
done
)";

CommandResult run(App& app, Handler h, const std::string& args) {
  return run_handler(h, app, Json::parse(args));
}

class FakeEngine : public ::testing::Test {
 protected:
  ToolEnv env;
  FakeApp app{env.settings()};
  std::string opts(const std::string& format, const std::string& extra = "") {
    return R"({"opts":{"url":"https://example.com/v","format_id":")" + format +
           R"(","output_dir":")" + env.out.string() + "\"" + extra + "}}";
  }
};

TEST_F(FakeEngine, VideoInfoAnswers) {
  struct Case {
    const char* script;
    bool ok;
    const char* answer;  // the error text, or the title
  };
  const Case cases[] = {
      {"exit 1", false, ""},
      {"echo '  ERROR: gone  ' >&2; exit 2", false, "ERROR: gone"},
      {"echo 'half' >&2; kill -9 $$", false, "half"},
      {"printf 'notice\\r\\n{\"title\":\"t1\"}\\r\\n{\"title\":\"t2\"}\\n'", true, "t1"},
      {"printf '{\"title\":\"cut'", false, "EOF while parsing a string at line 1 column 13"},
      {"printf '{\"title\":\"cut\\n{\"title\":\"whole\"}\\n'", false,
       "EOF while parsing a string at line 1 column 13"},
      {"echo 'no json here'", false, "엔진이 영상 정보를 반환하지 않았습니다"},
  };
  for (const auto& c : cases) {
    env.fake_engine(std::string("#!/bin/sh\n") + c.script + "\n");
    auto r = run(app, cmd_get_video_info, R"({"url":"https://example.com/v"})");
    ASSERT_EQ(r.ok(), c.ok) << c.script << ": " << (r ? dump_json(*r) : r.error());
    if (c.ok)
      EXPECT_EQ((*r)["title"], c.answer);
    else
      EXPECT_EQ(r.error(), c.answer) << c.script;
  }
}

TEST_F(FakeEngine, ArgumentsAndWorkingFolder) {
  fs::path record = env.root / "record";
  env.fake_engine("#!/bin/sh\npwd > '" + record.string() +
                  "'\nfor a in \"$@\"; do echo \"$a\" >> '" + record.string() + "'; done\n");
  fs::path folder = env.out / "a%(title)s $HOME";
  auto r =
      run(app, cmd_download_video,
          R"({"opts":{"url":"-x","format_id":"webm","output_dir":")" + folder.string() + R"("}})");
  ASSERT_TRUE(r) << r.error();
  auto lines = split_lines_copy(read_file(record));
  // The folder, 27 head items, the abort on holes, "--no-update", "--", the address.
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[0], folder.string());  // the engine runs in the output folder, made for it
  EXPECT_EQ(lines[lines.size() - 2], "--");
  EXPECT_EQ(lines.back(), "-x");
  auto at = [&](const std::string& flag) {
    auto it = std::find(lines.begin(), lines.end(), flag);
    return it == lines.end() || it + 1 == lines.end() ? std::string() : *(it + 1);
  };
  EXPECT_EQ(at("-o"), "%(title)s.%(ext)s");
  EXPECT_EQ(at("--ffmpeg-location"), env.tools.string());
  EXPECT_EQ(fs::path(at("after_move:%(filepath)s")).parent_path(), env.temp);
  EXPECT_EQ(fs::path(at("after_move:%(filepath)s")).filename().string().rfind("trelq-fp-", 0), 0u);
  // The job's work folder, relative to the folder the engine runs in, is gone once it is done.
  const std::string temp = at("--paths");
  EXPECT_EQ(temp.rfind("temp:.kivo-work-", 0), 0u) << temp;
  EXPECT_TRUE(files_in(folder).empty());
}

// Every engine run, whatever the command, ends its options the same way: the engine never adds
// its own update advice to what the page shows, and an address is never read as an option.
TEST_F(FakeEngine, EveryRunEndsWithNoUpdateAndTheAddress) {
  fs::path record = env.root / "record";
  env.fake_engine(
      "#!/bin/sh\nx=; y=; z=\nfor a in \"$@\"; do x=$y; y=$z; z=$a; done\n"
      "printf '%s %s %s\\n' \"$x\" \"$y\" \"$z\" >> '" +
      record.string() +
      "'\n[ \"$1\" = -j ] || exit 1\necho '{\"title\": \"t\", \"duration\": 10}'\n");
  const std::string out = env.out.string();
  EXPECT_TRUE(run(app, cmd_get_video_info, R"({"url":"-v"})"));
  EXPECT_FALSE(run(app, cmd_download_video,
                   R"({"opts":{"url":"-v","format_id":"mp3","output_dir":")" + out + "\"}}"));
  EXPECT_FALSE(run(
      app, cmd_generate_shorts,
      R"({"opts":{"url":"-v","shorts_count":1,"clip_duration":5,"output_dir":")" + out + "\"}}"));
  // The lookup, the download, and the shorts' lookup and source download.
  EXPECT_EQ(split_lines_copy(read_file(record)), std::vector<std::string>(4, "--no-update -- -v"));
}

TEST_F(FakeEngine, ExitAndTailRules) {
  struct Case {
    const char* script;
    const char* answer;
  };
  const Case cases[] = {
      {"printf '  \\n\\n \\n' >&2; exit 1", "다운로드 실패 (출력 없음)"},
      {"exit 1", "다운로드 실패 (출력 없음)"},
      {"printf 'a\\r\\n ERROR: b \\n' >&2; exit 1", "a\n ERROR: b "},
      // Killed by a signal: no exit code, so never a success.
      {"echo 'killed' >&2; kill -9 $$", "killed"},
  };
  for (const auto& c : cases) {
    env.fake_engine(std::string("#!/bin/sh\n") + c.script + "\n");
    auto r = run(app, cmd_download_video, opts("mp4-720"));
    ASSERT_FALSE(r) << c.script;
    EXPECT_EQ(r.error(), c.answer) << c.script;
  }
  EXPECT_TRUE(app.payloads("download-progress").empty());
  EXPECT_TRUE(files_in(env.temp).empty());
  EXPECT_FALSE(current_pid());
}

TEST_F(FakeEngine, NoPrintFile) {
  env.fake_engine("#!/bin/sh\nexit 0\n");
  EXPECT_EQ(*run(app, cmd_download_video, opts("mp4-720")), "ok");
  EXPECT_EQ(*run(app, cmd_download_video, opts("gif")), "ok");
  EXPECT_EQ(app.payloads("download-progress").size(), 2u);  // two "finished", no conversion
  EXPECT_EQ(run(app, cmd_download_video, opts("premiere-720")).error(),
            "다운로드 결과 파일 경로를 확인할 수 없어 ProRes 변환을 진행할 수 없습니다. (같은 "
            "영상을 이미 받았다면 "
            "기존 파일을 지우고 다시 시도해주세요)");
}

TEST_F(FakeEngine, EngineFindsItsRuntimeAndToolsInTheToolFolder) {
  write_file(env.tools / "deno", "#!/bin/sh\necho deno 2.9.6\n", 0755);
  fs::path record = env.root / "record";
  // ffmpeg is on the system's PATH too: the tool folder's comes first.
  env.fake_engine(
      "#!/bin/sh\n{ command -v deno; deno; command -v ffmpeg; echo \"$PYTHONUTF8 "
      "$PYTHONIOENCODING\"; } > '" +
      record.string() + "'\necho '{\"title\":\"t\"}'\n");
  const std::string expected = (env.tools / "deno").string() + "\ndeno 2.9.6\n" +
                               (env.tools / "ffmpeg").string() + "\n1 utf-8\n";
  struct Case {
    Handler handler;
    std::string args;
  } cases[] = {{cmd_get_video_info, R"({"url":"https://example.com/v"})"},
               {cmd_download_video, opts("mp4-720")}};
  for (const auto& c : cases) {
    fs::remove(record);
    auto r = run(app, c.handler, c.args);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(record), expected) << c.args;
  }
}

TEST_F(FakeEngine, OutputFolderWithNulMakesNoFolder) {
  env.fake_engine("#!/bin/sh\nexit 0\n");
  OrderedJson args;
  args["opts"] = {{"url", "u"},
                  {"output_dir", (env.out / "cut").string() + std::string(1, '\0') + "rest"}};
  auto r = run(app, cmd_download_video, args.dump());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid argument");
  EXPECT_FALSE(fs::exists(env.out / "cut"));
  EXPECT_TRUE(app.payloads("download-progress").empty());
}

// A relative output folder would be one in the program's working folder: both jobs refuse it
// before any tool starts or any folder is made there.
TEST_F(FakeEngine, RelativeOutputFolderIsRefusedBeforeAnything) {
  const fs::path started = env.root / "engine started";
  env.fake_engine("#!/bin/sh\ntouch '" + started.string() + "'\nexit 1\n");
  const fs::path work = env.root / "work";
  fs::create_directories(work);
  for (const char* command : {"download_video", "generate_shorts"}) {
    for (const std::string folder : {"rel/out", "../x", "-o", "", "./", "~/Videos"}) {
      SCOPED_TRACE(std::string(command) + " \"" + folder + "\"");
      OrderedJson args;
      args["opts"] = {{"url", "https://example.com/v"}, {"output_dir", folder}};
      platform::Command cmd;
      cmd.program = KIVO_KIVOCTL;
      cmd.args = {"--data-dir",      env.data.string(), "--temp-dir",
                  env.temp.string(), command,           args.dump()};
      cmd.cwd = work;
      auto out = platform::run(cmd, std::chrono::minutes(2));
      ASSERT_TRUE(out) << out.error();
      EXPECT_FALSE(out->status.success());
      OrderedJson answer;
      answer["err"] = "저장 폴더는 절대 경로여야 합니다: " + folder;
      EXPECT_EQ(out->out, dump_json(answer) + "\n");
      EXPECT_TRUE(files_in(work).empty());
      EXPECT_EQ(files_in(env.root.path()),
                (std::vector<fs::path>{env.root / "data", env.root / "temp", work}));
      EXPECT_TRUE(files_in(env.temp).empty());
    }
  }
}

// The engine's download: a copy made while it runs (a file already there is the user's).
std::string engine_writes(const fs::path& from, const fs::path& to) {
  return "cp '" + from.string() + "' '" + to.string() + "'\n";
}

TEST_F(FakeEngine, ResultPathIsTheLastPrintedLine) {
  fs::path first = env.out / "first.mp4", second = env.out / "second clip.mp4";
  env.fake_engine(
      "#!/bin/sh\n" + kFindPrintFile + engine_writes(media_dir() / "small.mp4", second) +
      "printf '%s\\n\\n  %s  \\n' '" + first.string() + "' '" + second.string() + "' >> \"$pf\"\n");
  auto r = run(app, cmd_download_video, opts("gif", R"(,"gif_fps":24,"gif_width":64)"));
  ASSERT_TRUE(r) << r.error();
  auto files = files_in(env.out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "second clip.gif");
  EXPECT_NE(probe(files[0], "stream=width").find("width=64"), std::string::npos);
  EXPECT_TRUE(files_in(env.temp).empty());
}

TEST_F(FakeEngine, GifThatFfmpegDidNotWriteKeepsTheSource) {
  // ffmpeg succeeds but writes nothing (a null output): the source must stay.
  fs::path source = env.out / "clip.mp4";
  env.fake_engine("#!/bin/sh\n" + kFindPrintFile +
                  engine_writes(media_dir() / "small.mp4", source) + "echo '" + source.string() +
                  "' >> \"$pf\"\n");
  fs::remove(env.tools / "ffmpeg");
  write_file(env.tools / "ffmpeg", "#!/bin/sh\necho 'wrote nothing' >&2\nexit 0\n", 0755);
  auto r = run(app, cmd_download_video, opts("gif"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "GIF 변환 실패: wrote nothing");
  EXPECT_TRUE(fs::exists(source));
}

TEST_F(FakeEngine, ProresOfAMovReplacesItInPlace) {
  fs::path source = env.out / "clip.mov", download = env.root / "clip.mov";
  platform::Command cut;
  cut.program = "/usr/bin/ffmpeg";
  cut.args = {"-nostdin", "-v", "error", "-i",   (media_dir() / "small.mp4").string(),
              "-t",       "2",  "-c",    "copy", download.string()};
  ASSERT_TRUE(platform::run(cut)->status.success());
  env.fake_engine("#!/bin/sh\n" + kFindPrintFile + engine_writes(download, source) + "echo '" +
                  source.string() + "' >> \"$pf\"\n");
  auto r = run(app, cmd_download_video, opts("premiere-480"));
  ASSERT_TRUE(r) << r.error();
  auto files = files_in(env.out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], source);
  EXPECT_NE(probe(source, "stream=codec_name").find("codec_name=prores"), std::string::npos);
}

TEST_F(FakeEngine, CancelEndsAHangingEngineAndItsChildren) {
  fs::path pids = env.root / "pids";
  env.fake_engine("#!/bin/sh\nsleep 1000 &\necho $! > '" + pids.string() + "'\nwait\n");
  std::optional<CommandResult> result;
  std::thread job([&] { result = run(app, cmd_download_video, opts("mp4-720")); });
  ASSERT_TRUE(eventually([&] { return current_pid().has_value() && !read_file(pids).empty(); }));
  pid_t engine = static_cast<pid_t>(*current_pid());
  EXPECT_EQ(*run(app, cmd_cancel_download, "{}"), true);
  job.join();
  EXPECT_EQ(result->error(), "다운로드 실패 (출력 없음)");
  EXPECT_TRUE(eventually([&] { return group_gone(engine); }));
  EXPECT_EQ(*run(app, cmd_cancel_download, "{}"), false);
}

// The engine writes its unfinished files in the job's work folder, and only finished ones in the
// output folder, where other programs write too. A cancel removes the work folder and nothing
// else; a run that failed by itself keeps it, and the retry of the same job is given it again.
TEST_F(FakeEngine, TheJobsUnfinishedFilesStayInItsWorkFolder) {
  const std::vector<std::string> users{"예전 영상.mp4.part", "old.f137.mp4", "notes.txt"};
  // Written while the job runs, by a browser and by the user.
  const std::vector<std::string> others{"x.iso.part", "x.iso", "편지.txt"};
  const std::vector<std::string> unfinished{
      "clip.mp4.part", "clip.f137.mp4",       "clip.f140.m4a.part",
      "clip.mp4.ytdl", "clip.mp4.part-Frag3", "clip.temp.mp4",
      "clip.jpg"};
  auto names_in = [](const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& p : files_in(dir)) names.push_back(p.filename().string());
    return names;
  };
  struct Case {
    const char* what;
    const char* ending;  // of the engine's script
    bool cancel;
    bool kept;  // the work folder stays for a retry
  };
  const Case cases[] = {
      {"cancelled", "sleep 1000 & wait\n", true, false},
      {"failed by itself", "echo 'ERROR: gone' >&2; exit 1\n", false, true},
      {"killed by another hand", "kill -9 $$\n", false, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(env.out);
    fs::create_directories(env.out);
    for (const auto& n : users) write_file(env.out / n, "user");
    std::string script = "#!/bin/sh\n" + kFindPrintFile + "cd '" + env.out.string() + "'\n" +
                         "echo \"$w\" >> ../work-folders\n";
    // The first item of a list finished, under a name of a format file.
    script += ": > first.f1.mp4\nprintf '%s\\n' \"$PWD/first.f1.mp4\" >> \"$pf\"\n";
    for (const auto& n : others) script += "echo other > '" + n + "'\n";
    // Last, so that the cancel below, which waits for the last of them, comes after all the rest.
    for (const auto& n : unfinished) script += ": > \"$w/" + n + "\"\n";
    script += c.ending;
    env.fake_engine(script);
    fs::remove(env.root / "work-folders");
    for (int run_number = 0; run_number < (c.kept ? 2 : 1); ++run_number) {
      std::optional<CommandResult> result;
      std::thread job([&] { result = run(app, cmd_download_video, opts("mp4-720")); });
      if (c.cancel) {
        ASSERT_TRUE(eventually([&] {
          auto works = split_lines_copy(read_file(env.root / "work-folders"));
          return current_pid().has_value() && !works.empty() &&
                 fs::exists(env.out / works.back() / unfinished.back());
        })) << c.what;
        EXPECT_EQ(*run(app, cmd_cancel_download, "{}"), true) << c.what;
      }
      job.join();
      ASSERT_TRUE(result && !*result) << c.what;
    }
    auto works = split_lines_copy(read_file(env.root / "work-folders"));
    std::vector<std::string> left = users;
    left.insert(left.end(), others.begin(), others.end());
    left.push_back("first.f1.mp4");
    if (c.kept) {
      ASSERT_EQ(works.size(), 2u) << c.what;
      EXPECT_EQ(works[0], works[1]) << c.what << ": the retry was given another work folder";
      EXPECT_EQ(works[0].rfind(".kivo-work-", 0), 0u) << works[0];
      left.push_back(works[0]);
      auto in_work = names_in(env.out / works[0]);
      auto expected = unfinished;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(in_work, expected) << c.what;
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(env.out), left) << c.what;
    for (const auto& n : users) EXPECT_EQ(read_file(env.out / n), "user") << c.what;
    for (const auto& n : others) EXPECT_EQ(read_file(env.out / n), "other\n") << c.what;
  }
  // The program's end removes what was kept for a retry.
  remove_kept_work_folders();
  for (const auto& f : files_in(env.out))
    EXPECT_EQ(f.filename().string().rfind(".kivo-work-", 0), std::string::npos) << f;
}

// A cancel is how a live recording is stopped: the engine is interrupted and closes what it
// recorded as a finished file; one that does not end within the grace is killed, and what it
// recorded stays all the same.
TEST_F(FakeEngine, CancelledLiveRecordingKeepsWhatItRecorded) {
  const std::string recording = R"(
cd ")" + env.out.string() + R"("
echo "[download] Destination: $w/live.mp4"
echo "[info] Writing video thumbnail 0 to: $w/live.jpg"
: > "$w/live.jpg"
)";
  const std::string loop = R"(
echo ready > ../ready
while :; do echo recorded >> "$w/live.mp4.part"; echo '[download]   1.0% of ~ 10.00MiB at 1.00MiB/s ETA 00:10'; sleep 0.05; done
)";
  struct Case {
    const char* what;
    const char* on_interrupt;
    bool answered;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"closed by the engine",
       "trap 'mv \"$w/live.mp4.part\" live.mp4; echo \"$PWD/live.mp4\" >> \"$pf\"; "
       "rm \"$w/live.jpg\"; exit 0' INT",
       true,
       {"live.mp4"}},
      {"killed after the grace", "trap '' INT", false, {"live.jpg", "live.mp4.part"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(env.out);
    fs::create_directories(env.out);
    fs::remove(env.root / "ready");
    env.fake_engine("#!/bin/sh\n" + kFindPrintFile + recording + c.on_interrupt + "\n" + loop);
    FakeApp job_app{env.settings()};
    std::optional<CommandResult> result;
    std::thread job([&] {
      result = run(job_app, cmd_download_video, opts("mp4-720", R"(,"live_from_start":true)"));
    });
    ASSERT_TRUE(eventually([&] { return current_pid() && fs::exists(env.root / "ready"); }))
        << c.what;
    const auto engine = static_cast<pid_t>(*current_pid());
    EXPECT_EQ(*run(job_app, cmd_cancel_download, "{}"), true) << c.what;
    job.join();
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(bool(*result), c.answered) << c.what << ": " << (*result ? "ok" : result->error());
    std::vector<std::string> names;
    for (const auto& f : files_in(env.out)) names.push_back(f.filename().string());
    EXPECT_EQ(names, c.left) << c.what;
    EXPECT_NE(read_file(env.out / c.left.back()).find("recorded"), std::string::npos) << c.what;
    EXPECT_TRUE(eventually([&] { return group_gone(engine); })) << c.what;
  }
}

TEST_F(FakeEngine, HelperLeftRunningDoesNotHoldTheJob) {
  // The engine ends but a helper of its group still holds its output pipes: the job must not
  // wait for it (it could not be cancelled any more), and the helper must not outlive it.
  fs::path pids = env.root / "pids";
  env.fake_engine("#!/bin/sh\nsleep 1000 &\necho $! > '" + pids.string() +
                  "'\necho done\nexit 0\n");
  // The answer is handed over through a future: the job thread writes it while this one polls.
  std::future<CommandResult> result =
      std::async(std::launch::async, [&] { return run(app, cmd_download_video, opts("mp4-720")); });
  bool answered = eventually(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::seconds(60));
  if (!answered && !read_file(pids).empty()) ::kill(std::stoi(read_file(pids)), SIGKILL);
  CommandResult answer = result.get();
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answer, "ok");
  pid_t helper = std::stoi(read_file(pids));
  EXPECT_TRUE(eventually([&] {
    ProcInfo info;
    return !read_proc(helper, info) || info.state == 'Z';
  }));
  EXPECT_FALSE(current_pid());
}

// The ProRes result rules through a stand-in ffmpeg that writes a work file of a chosen size
// and ends with a chosen code, beside a stand-in ffprobe.
TEST(FakeFfmpeg, ProresResultRules) {
  struct Case {
    const char* name;
    int bytes;
    int code;
    const char* probe;  // ffprobe's output
    bool ok;
    double progress;           // percent of the event for out_time=00:01:40 (duration_seconds 200)
    bool keep_source = false;  // a source the user had before the job
    bool read_only = false;    // the earlier result made read-only
  };
  const char* const kFailed = "ProRes 변환 실패 (원본 파일은 그대로 남아 있음): last line";
  const Case cases[] = {
      {"work file of 1024 bytes", 1024, 0, "N/A\n", false, 50},
      {"work file of 1025 bytes", 1025, 0, "0\n", true, 50},
      {"exit code 1", 5000, 1, "123.456\n", false, 100 / 123.456 * 100},
      {"a source the user had", 1025, 0, "0\n", true, 50, true},
      {"a read-only earlier result", 1025, 0, "0\n", false, 50, false, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path tools = dir / "tools", source = dir / "clip.mp4", target = dir / "clip.mov",
             work = dir / "work";
    fs::create_directories(work);
    write_file(tools / "ffmpeg",
               "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\necho out_time=00:01:40.000000\n"
               "echo progress=continue\necho first >&2\necho 'last line' >&2\nhead -c " +
                   std::to_string(c.bytes) + " /dev/zero > \"$last\"\nexit " +
                   std::to_string(c.code) + "\n",
               0755);
    write_file(tools / "ffprobe", std::string("#!/bin/sh\nprintf '") + c.probe + "'\n", 0755);
    write_file(source, "source");
    write_file(target, "an earlier job's result");
    if (c.read_only) fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
    FakeApp app;
    Status st = convert_to_prores(app, source, 200, tools / "ffmpeg", c.keep_source, work);
    EXPECT_EQ(st.ok(), c.ok) << c.name;
    EXPECT_TRUE(files_in(work).empty()) << c.name;
    if (c.ok) {
      EXPECT_EQ(fs::file_size(target), 1025u) << c.name;
      EXPECT_EQ(fs::exists(source), c.keep_source) << c.name;
    } else {
      EXPECT_EQ(st.error(), c.read_only ? "변환 파일 이동 실패: Permission denied" : kFailed)
          << c.name;
      EXPECT_EQ(read_file(source), "source") << c.name;
      EXPECT_EQ(read_file(target), "an earlier job's result") << c.name;
    }
    auto events = app.payloads("download-progress");
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(
        dump_json(events[0]),
        R"({"percent":0.0,"speed":"","eta":"","total_size":"","status":"converting","message":"Premiere용 ProRes 변환 시작...","current_part":0,"total_parts":0})");
    EXPECT_DOUBLE_EQ(events[1]["percent"].get<double>(), c.progress) << c.name;
    EXPECT_FALSE(current_pid());
  }
  FakeApp app;
  EXPECT_EQ(
      convert_to_prores(app, "/nonexistent/clip.mp4", 0, "/usr/bin/ffmpeg", false, "/tmp").error(),
      "변환할 원본 파일을 찾을 수 없습니다");
  // A MOV the user had would be replaced by its own conversion: refused before ffmpeg runs.
  TempDir dir;
  write_file(dir / "clip.mov", "the user's");
  EXPECT_EQ(
      convert_to_prores(app, dir / "clip.mov", 0, "/nonexistent/ffmpeg", true, dir.path()).error(),
      "ProRes 변환 결과가 기존 파일을 덮어쓰게 되어 변환하지 않았습니다. 기존 파일을 "
      "옮기거나 이름을 바꾼 뒤 "
      "다시 시도해주세요: " +
          (dir / "clip.mov").string());
  EXPECT_EQ(read_file(dir / "clip.mov"), "the user's");
  EXPECT_TRUE(app.payloads("download-progress").empty());
}

// A length from an ffprobe that failed is not trusted: the download's own length stands.
TEST(FakeFfmpeg, ProresIgnoresAFailedProbe) {
  TempDir dir;
  fs::path tools = dir / "tools", source = dir / "clip.mp4";
  write_file(tools / "ffmpeg",
             "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\necho out_time=00:01:40.000000\n"
             "head -c 2000 /dev/zero > \"$last\"\n",
             0755);
  write_file(tools / "ffprobe", "#!/bin/sh\nprintf '123.456\\n'\nexit 1\n", 0755);
  write_file(source, "source");
  FakeApp app;
  ASSERT_TRUE(convert_to_prores(app, source, 200, tools / "ffmpeg", false, dir.path()));
  auto events = app.payloads("download-progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_DOUBLE_EQ(events[1]["percent"].get<double>(), 50);
}

TEST(Commands, AnswersBeforeAnyTool) {
  struct Case {
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"opts":{"format_id":"premiere-1080","split_chapters":true}})",
       "Premiere 편집용 형식은 챕터별 분할과 함께 쓸 수 없습니다. 챕터 분할을 끄거나 MP4 형식을 "
       "사용해주세요."},
      {R"({"opts":{"format_id":"mp4-1080","split_chapters":true}})",
       "필요한 도구가 아직 설치되지 않았습니다. 앱을 재시작하여 초기 설정을 완료해주세요."},
      {R"({"opts":{"format_id":"premiere-1080","split_chapters":1}})",
       "invalid args `opts` for command `download_video`: invalid type: integer `1`, expected a "
       "boolean"},
      {R"({"opts":{}})",
       "필요한 도구가 아직 설치되지 않았습니다. 앱을 재시작하여 초기 설정을 완료해주세요."},
      {R"({})",
       "invalid args `opts` for command `download_video`: command download_video missing required "
       "key opts"},
  };
  TempDir data;
  Settings s;
  s.data_dir = data.path();
  FakeApp app(s);
  for (const auto& c : cases) {
    auto r = run(app, cmd_download_video, c.args);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error(), c.answer) << c.args;
  }
  EXPECT_EQ(*run(app, cmd_cancel_download, R"({"any":"thing"})"), false);
}

}  // namespace
}  // namespace kivo::media
