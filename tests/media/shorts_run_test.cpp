// generate_shorts end to end: the real engine and ffmpeg against the loopback media server, and
// fake engine or ffmpeg scripts for what they cannot do here (a heatmap, a hang, a crash).
#include <gtest/gtest.h>

#include <thread>

#include "app/command.h"
#include "app/tools.h"
#include "media/commands.h"
#include "media/shorts_generator.h"
#include "media/shorts_source.h"
#include "media_env.h"
#include "platform/process_id.h"

namespace kivo::media {
namespace {

using namespace kivo::test;

using namespace std::chrono_literals;

// Stem that clips made from info.html must carry; names_in is compared with it exactly, so any
// change in how titles become file names shows up here.
const std::string kInfoTitle = "테스트 영상_ _특수_ 문자 _ 100% & _태그_";

// One progress event cut down to the three fields that expect_steps compares.
struct Step {
  double percent;
  std::string status;
  std::string message;
};

// Every event but the source download's own progress lines, which depend on the transfer.
std::vector<Step> steps(const FakeApp& app) {
  // Only "download-progress" payloads are read; other event names are ignored.
  std::vector<Step> list;
  for (auto& p : app.payloads("download-progress")) {
    std::string message = p["message"];
    // rfind(prefix, 0) == 0 is a prefix test. Merging events and the source download's progress
    // lines come from the transfer's timing, so counting them would make the expected list
    // unstable.
    if (p["status"] == "merging" || message.rfind("원본 다운로드 · ", 0) == 0) continue;
    list.push_back({p["percent"].get<double>(), p["status"], message});
  }
  return list;
}

// The sizes are asserted first, so a missing or extra event stops the check before the indexes can
// run out of range.
void expect_steps(const std::vector<Step>& got, const std::vector<Step>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // A tolerance of 0.01 lets written values like 66.67 match 50 + 50/3.
    EXPECT_NEAR(got[i].percent, want[i].percent, 0.01) << i << " " << got[i].message;
    EXPECT_EQ(got[i].status, want[i].status) << i;
    EXPECT_EQ(got[i].message, want[i].message) << i;
  }
}

// The clip's video size, audio codec and length, as ffprobe sees them.
struct ClipFacts {
  std::string video;  // "h264 1080x1920"
  bool aac = false;
  double seconds = 0;
};

// probe prints one line per section, with key=value pairs split by '|'. field returns the text
// after "key=" up to the next '|' or the line's end, or "" when the key is absent. For example,
// "stream|codec_name=h264|codec_type=video|width=1080|height=1920" gives "h264 1080x1920".
ClipFacts facts(const fs::path& clip) {
  std::string out = probe(clip, "stream=codec_type,codec_name,width,height:format=duration");
  ClipFacts f;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    auto field = [&](const std::string& key) {
      auto at = line.find(key + "=");
      if (at == std::string::npos) return std::string();
      auto end = line.find('|', at);
      return line.substr(at + key.size() + 1,
                         end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
    };
    // With several video or audio streams, the last one seen wins.
    if (line.find("codec_type=video") != std::string::npos)
      f.video = field("codec_name") + " " + field("width") + "x" + field("height");
    if (line.find("codec_type=audio") != std::string::npos) f.aac = field("codec_name") == "aac";
    // A missing or unreadable duration leaves seconds at atof's 0.
    if (line.rfind("format|", 0) == 0) f.seconds = std::atof(field("duration").c_str());
  }
  return f;
}

// Every clip must be an h264 1080x1920 frame with AAC sound, and its length may differ from the
// wanted one by at most 0.2 s.
void expect_vertical_clip(const fs::path& clip, double seconds) {
  SCOPED_TRACE(clip.filename().string());
  ClipFacts f = facts(clip);
  EXPECT_EQ(f.video, "h264 1080x1920");
  EXPECT_TRUE(f.aac);
  EXPECT_NEAR(f.seconds, seconds, 0.2);
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& f : files_in(dir)) names.push_back(f.filename().string());
  return names;
}

// Numbering starts at 1: clip_names("t", 2) gives "t - Short 1.mp4" and "t - Short 2.mp4".
std::vector<std::string> clip_names(const std::string& title, int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back(title + " - Short " + std::to_string(i) + ".mp4");
  return names;
}

// Polls until the file holds a positive pid. If that never happens, 0 is returned, which callers
// catch with ASSERT_GT.
pid_t read_pid(const fs::path& file) {
  pid_t pid = 0;
  eventually([&] {
    std::ifstream in(file);
    return static_cast<bool>(in >> pid) && pid > 0;
  });
  return pid;
}

// Shell fragment: $out is the engine's "-o" value.
constexpr const char* kFindOutput =
    R"(out=; prev=; for a in "$@"; do [ "$prev" = "-o" ] && out=$a; prev=$a; done
)";

// Members are built in declaration order, so env exists before server and app, and app is built
// from env's settings. Each test gets its own folders, server and recorded events.
class Shorts : public ::testing::Test {
 protected:
  ToolEnv env;
  MediaServer server{media_dir()};
  FakeApp app{env.settings()};

  // Only the address, output folder, count, length and crop text are set; every other field keeps
  // its default.
  ShortsOptions opts(const std::string& path, std::uint32_t count, std::uint32_t length,
                     const std::string& mode) {
    ShortsOptions o;
    o.url = server.url(path);
    o.output_dir = env.out.string();
    o.shorts_count = count;
    o.clip_duration = length;
    o.crop_mode = mode;
    return o;
  }

  // A fake engine: `info` answers "-j", `download` the rest (both shell code).
  void fake_engine(const std::string& info, const std::string& download) const {
    // The script ends right after the info code when called with -j. Any other call runs
    // kFindOutput first, so the download code can write to $out.
    env.fake_engine("#!/bin/sh\nif [ \"$1\" = -j ]; then\n" + info + "\nexit 0\nfi\n" +
                    kFindOutput + download + "\n");
  }
  void fake_ffmpeg(const std::string& script) const {
    // Removing first means a link left at this name, such as the one to the system ffmpeg used
    // later, is replaced rather than written through.
    fs::remove(env.tools / "ffmpeg");
    write_file(env.tools / "ffmpeg", "#!/bin/sh\n" + script + "\n", 0755);
  }
  // Source files of this process in the temporary folder start with the prefix, this process id
  // and a dot.
  std::string own_prefix() const {
    return std::string(kShortsSourcePrefix) + std::to_string(platform::current_process_id()) + ".";
  }
  bool own_files_left() const {
    for (auto& name : names_in(env.temp))
      if (name.rfind(own_prefix(), 0) == 0) return true;
    return false;
  }
};

// What the real engine does, with each engine under test; the fixture's fakes stand in for the
// rest.
class ShortsWithTheEngine : public Shorts {};

// For three 5 s clips of a 10 s video, the source ends at 50%. Each clip then starts 1 point above
// the previous end and ends at 50 + 50·i/3: 51 to 66.67, 67.67 to 83.33, then 84.33 to 100.
TEST_F(ShortsWithTheEngine, BlurClipsOfAPageWithADuration) {
  auto r = generate_shorts(app, opts("info.html", 3, 5, "blur"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "3개 생성");
  ASSERT_EQ(names_in(env.out), clip_names(kInfoTitle, 3));
  for (auto& clip : files_in(env.out)) expect_vertical_clip(clip, 5);
  EXPECT_EQ(names_in(env.temp), std::vector<std::string>{}) << "source left behind";
  expect_steps(steps(app), {
                               {0, "downloading", "영상 정보 분석 중..."},
                               {2, "downloading", "균등 분할로 3개 구간 선정 (heatmap 없음)"},
                               {3, "downloading", "원본 720p 다운로드 (0분 영상, 예상 ~4MB)"},
                               {50, "converting", "✅ 원본 받기 완료 (쇼츠 변환 시작)"},
                               {51, "converting", "쇼츠 1/3 변환 중 (00:00:00~00:00:05)"},
                               {66.67, "converting", "쇼츠 1/3 완료"},
                               {67.67, "converting", "쇼츠 2/3 변환 중 (00:00:02~00:00:07)"},
                               {83.33, "converting", "쇼츠 2/3 완료"},
                               {84.33, "converting", "쇼츠 3/3 변환 중 (00:00:05~00:00:10)"},
                               {100, "converting", "쇼츠 3/3 완료"},
                               {100, "finished", "✨ 쇼츠 3개 생성 완료!"},
                           });
  // The source download's own progress lies between its first event and its last.
  for (auto& p : app.payloads("download-progress"))
    if (p["message"].get<std::string>().rfind("원본 다운로드 · ", 0) == 0) {
      // Source progress is mapped into the band from 5 to 50, so it can never run past the 50%
      // step that follows it.
      EXPECT_GE(p["percent"].get<double>(), 5);
      EXPECT_LE(p["percent"].get<double>(), 50);
    }
}

// Runs the kivoctl program as its own process with this test's data and temp folders and the
// argument as one JSON text. Each output line is one JSON value: events first, then the final
// {"ok": ...} line.
TEST_F(ShortsWithTheEngine, CentreClipsThroughKivoctl) {
  platform::Command cmd;
  cmd.program = KIVO_KIVOCTL;
  // OrderedJson keeps the keys in the order written here.
  OrderedJson args;
  args["opts"] = {{"url", server.url("info.html")},
                  {"output_dir", env.out.string()},
                  {"shorts_count", 3},
                  {"clip_duration", 5},
                  {"crop_mode", "center"}};
  cmd.args = {"--data-dir",      env.data.string(), "--temp-dir",
              env.temp.string(), "generate_shorts", args.dump()};
  // The run is allowed four minutes.
  auto out = platform::run(cmd, std::chrono::minutes(4));
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(out->status.success()) << out->out << out->err;
  std::vector<Json> lines;
  std::istringstream text(out->out);
  for (std::string line; std::getline(text, line);) lines.push_back(Json::parse(line));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), Json::parse(R"({"ok":"3개 생성"})"));
  EXPECT_EQ(lines[lines.size() - 2]["payload"]["status"], "finished");
  EXPECT_EQ(lines.front()["payload"]["message"], "영상 정보 분석 중...");
  ASSERT_EQ(names_in(env.out), clip_names(kInfoTitle, 3));
  for (auto& clip : files_in(env.out)) expect_vertical_clip(clip, 5);
  EXPECT_EQ(names_in(env.temp), std::vector<std::string>{});
}

// A direct media file has no duration in its information: the clips come from the source's own
// length, measured once it is downloaded, never as a copy of the whole video. The temporary
// folder's name holds what the engine would read as a template.
TEST_F(ShortsWithTheEngine, DirectFileWithoutDurationUsesTheSourceLength) {
  Settings settings = env.settings();
  settings.temp_dir = env.root / "t %(title)s $HOME ~";
  FakeApp odd_temp{settings};
  fs::create_directories(*settings.temp_dir);
  auto r = generate_shorts(odd_temp, opts("clip.mp4", 1, 5, "center"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "1개 생성");
  ASSERT_EQ(names_in(env.out), clip_names("clip", 1));
  expect_vertical_clip(files_in(env.out)[0], 5);
  // Here the step that picks the segments (2%) comes after the source is finished (50%), because
  // the length is only known once the file is on disk.
  expect_steps(steps(odd_temp), {
                                    {0, "downloading", "영상 정보 분석 중..."},
                                    {3, "downloading", "원본 720p 다운로드 (0분 영상, 예상 ~1MB)"},
                                    {50, "converting", "✅ 원본 받기 완료 (쇼츠 변환 시작)"},
                                    {2, "downloading", "균등 분할로 1개 구간 선정 (heatmap 없음)"},
                                    {51, "converting", "쇼츠 1/1 변환 중 (00:00:02~00:00:07)"},
                                    {100, "converting", "쇼츠 1/1 완료"},
                                    {100, "finished", "✨ 쇼츠 1개 생성 완료!"},
                                });
  EXPECT_EQ(names_in(*settings.temp_dir), std::vector<std::string>{});
  EXPECT_EQ(names_in(env.root.path()),
            (std::vector<std::string>{"data", "out", "t %(title)s $HOME ~", "temp"}));
}

TEST_F(ShortsWithTheEngine, NoLengthToBeHadFailsClearly) {
  // Without ffprobe, the downloaded source's length cannot be measured.
  fs::remove(env.tools / "ffprobe");
  auto r = generate_shorts(app, opts("clip.mp4", 3, 5, "center"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "영상 길이를 알 수 없어 쇼츠를 만들 수 없습니다");
  EXPECT_TRUE(files_in(env.out).empty());
  EXPECT_EQ(names_in(env.temp), std::vector<std::string>{});
  // The failure comes after the source stage, so the last event is the source-finished step.
  EXPECT_EQ(steps(app).back().message, "✅ 원본 받기 완료 (쇼츠 변환 시작)");

  // An address is never read as an option of the engine.
  ShortsOptions o = opts("clip.mp4", 1, 5, "");
  // An address starting with "--" must be refused as a URL rather than handed to the engine, where
  // it would read as an option.
  o.url = "--exec=touch";
  auto refused = generate_shorts(app, o);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("is not a valid URL"), std::string::npos) << refused.error();
}

// The heatmap's peaks, the second moved forward to the start and touching the first; the engine
// left its source under another extension than ".mp4", beside names that are not a finished
// source.
TEST_F(Shorts, HeatmapPeaksAndASourceUnderAnotherExtension) {
  // The info answer has a notice line before the JSON, and tr joins the JSON into one line. One
  // heatmap value is the string "x", which must not stop the peaks from being read. The download
  // writes the real source as .mkv, plus a .f1.mp4, a .temp.mp4 and a .mkv.part decoy beside it.
  // The ffmpeg log then shows that only the .mkv was taken.
  fake_engine(
      R"(echo '[generic] a notice line'
echo '{"title": "히트맵: 영상?", "duration": 10, "heatmap": [
 {"start_time": 0, "end_time": 1, "value": 0.1}, {"start_time": 7, "end_time": 8, "value": 1.0},
 {"start_time": 1, "end_time": 2, "value": 0.9}, {"start_time": 8, "end_time": 9, "value": "x"}]}' | tr -d '\n'
echo)",
      "base=${out%.mp4}\ncp '" + (media_dir() / "small.mp4").string() +
          "' \"$base.mkv\"\n: > \"$base.f1.mp4\"; : > \"$base.temp.mp4\"; : > \"$base.mkv.part\"\n"
          "echo '[download]  50.0% of 1.00MiB at 1.00MiB/s ETA 00:01'");
  // Logs each ffmpeg call's arguments, then runs the real ffmpeg with them.
  fake_ffmpeg("echo \"$@\" >> '" + (env.root / "ffmpeg.log").string() +
              "'\nexec /usr/bin/ffmpeg \"$@\"");
  // The fake engine ignores the address, so its path does not matter.
  auto r = generate_shorts(app, opts("ignored.mp4", 2, 5, "blur"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "2개 생성");
  // The colon and question mark in the title become underscores in the file names.
  ASSERT_EQ(names_in(env.out), clip_names("히트맵_ 영상_", 2));
  for (auto& clip : files_in(env.out)) expect_vertical_clip(clip, 5);
  auto s = steps(app);
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(s[1].message, "유튜브 다시본 구간 데이터로 2개 피크 선정");
  EXPECT_EQ(s[2].message, "원본 720p 다운로드 (0분 영상, 예상 ~4MB)");
  EXPECT_EQ(s[4].message, "쇼츠 1/2 변환 중 (00:00:00~00:00:05)");
  EXPECT_EQ(s[6].message, "쇼츠 2/2 변환 중 (00:00:05~00:00:10)");
  std::string log = read_file(env.root / "ffmpeg.log");
  // The first clip must be cut from second 0 for 5 s out of the .mkv source, whose name is this
  // process's prefix plus "mkv".
  EXPECT_NE(log.find("-ss 0 -t 5 -i " + (env.temp / own_prefix()).string() + "mkv"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("-ss 5 -t 5 -i "), std::string::npos) << log;
  auto progress = app.payloads("download-progress");
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](auto& p) {
    // 50.0% of the source maps to 5 + 45 × 0.5 = 27.5.
    return p["message"] == "원본 다운로드 · 50.0% · 1.00MiB/s · 00:01 남음" && p["percent"] == 27.5;
  }));
  EXPECT_EQ(names_in(env.temp), std::vector<std::string>{}) << "source or leftovers kept";
}

TEST_F(Shorts, FailuresAnswerTheirTexts) {
  const std::string info = R"(echo '{"title": "t", "duration": 10}')";
  struct Case {
    const char* name;
    std::string info;
    std::string download;
    std::string error;
  };
  // Expected behaviour case by case: the last line starting with upper-case "ERROR:" is chosen,
  // with its trailing \r removed, even though the engine died by a signal; lower-case "error:" is
  // never chosen, which leaves the generic exit-code text; the trailing space of "ERROR: nope " is
  // trimmed; and a cut-off JSON answer reports the parser's own message.
  const Case cases[] = {
      {"engine error lines", info,
       "printf 'WARNING: a\\nERROR: b\\nERROR: c\\r\\nerror: d\\n' >&2; : > \"$out.part\"; kill "
       "-SEGV $$",
       "원본 다운로드 실패: ERROR: c"},
      {"no error line", info, "echo 'error: lower case only' >&2; exit 3",
       "원본 다운로드 실패: 엔진 종료 코드 비정상"},
      {"no source written", info, "exit 0", "원본 임시 파일을 찾을 수 없습니다"},
      {"only unfinished files", info,
       "base=${out%.mp4}; : > \"$out.part\"; : > \"$base.f137.mp4\"; : > \"$out.ytdl\"",
       "원본 임시 파일을 찾을 수 없습니다"},
      {"information refused", "echo 'ERROR: nope ' >&2; exit 1", "", "ERROR: nope"},
      {"information without a document", "echo '[info] nothing'", "",
       "엔진이 영상 정보를 반환하지 않았습니다"},
      {"information cut short", "printf '{\"title\": \"t'", "",
       "EOF while parsing a string at line 1 column 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_engine(c.info + (c.info.find("exit 1") != std::string::npos ? "\nexit 1" : ""),
                c.download);
    // Each failure must leave no clip, no temporary source of this process, and no recorded child
    // pid.
    auto r = generate_shorts(app, opts("x", 1, 5, ""));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(files_in(env.out).empty());
    EXPECT_FALSE(own_files_left());
    EXPECT_FALSE(current_pid());
  }
}

// An output folder with a NUL is refused before anything is made, asked or downloaded.
TEST_F(Shorts, OutputFolderWithNulMakesNothing) {
  // The marker file appears only if the engine ever runs.
  const fs::path started = env.root / "engine started";
  fake_engine("touch '" + started.string() + "'\necho '{\"title\": \"t\", \"duration\": 10}'",
              "cp '" + (media_dir() / "small.mp4").string() + "' \"$out\"");
  ShortsOptions o = opts("x", 1, 5, "");
  // The NUL byte is built with std::string(1, '\0') because a string literal would end at it.
  o.output_dir = (env.root / "cut").string() + std::string(1, '\0') + "rest";
  auto r = generate_shorts(app, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid argument");
  EXPECT_FALSE(fs::exists(env.root / "cut"));
  EXPECT_FALSE(fs::exists(started));
  EXPECT_EQ(names_in(env.temp), std::vector<std::string>{});
  EXPECT_TRUE(steps(app).empty());
}

TEST_F(Shorts, FailedClipKeepsTheEarlierOnesAndDropsTheSource) {
  // A count file persists between calls, so only the second ffmpeg call fails, after a progress
  // line that uses \r. The reported text is then the last line, "Conversion failed!", not
  // "size=2".
  fake_ffmpeg(
      "n=$(cat '" + (env.root / "count").string() +
      "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + (env.root / "count").string() +
      "'\nif [ $n -eq 2 ]; then printf 'frame=1\\rsize=2\\nConversion failed!\\n' >&2; exit 1; fi\n"
      "exec /usr/bin/ffmpeg \"$@\"");
  auto r = generate_shorts(app, opts("info.html", 3, 5, "center"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "쇼츠 2/3 변환 실패: Conversion failed!");
  ASSERT_EQ(names_in(env.out), clip_names(kInfoTitle, 1));
  expect_vertical_clip(files_in(env.out)[0], 5);
  EXPECT_EQ(names_in(env.temp), std::vector<std::string>{});
  // No event follows the failed clip's start event.
  EXPECT_TRUE(app.payloads("download-progress").back()["message"] ==
              "쇼츠 2/3 변환 중 (00:00:02~00:00:07)");
}

// A render that does not end whole leaves nothing under the clip's name and no temporary, and an
// earlier clip of that name as it was; the one that does end whole replaces it.
TEST_F(Shorts, ClipIsRenderedAsideAndPutInPlaceOnlyWhole) {
  const std::string earlier = "an earlier clip of the same name";
  const fs::path clip = env.out / "t - Short 1.mp4";
  // Another program's file, under the name the clip was once rendered as beside its own.
  const fs::path part = env.out / "t - Short 1.mp4.part";
  const std::vector<std::string> both{"t - Short 1.mp4", "t - Short 1.mp4.part"};
  // Shell fragment: $out is ffmpeg's last argument, its output.
  const std::string find_output = "for a in \"$@\"; do out=$a; done\n";
  struct Case {
    const char* name;
    std::string ffmpeg;
    int mode;
    ShortsLimits limits;
    std::string error;
  };
  // The cases cover: a partial write with a nonzero exit, a zero exit with no output (whose stderr
  // line becomes the error text), a hang that the 5 s clip limit cuts off, and a mode of 0644,
  // which makes the script impossible to start.
  const Case cases[] = {
      {"fails after writing",
       find_output + "printf 'half a clip' > \"$out\"; echo 'No space left on device' >&2; exit 1",
       0755,
       {},
       "쇼츠 1/1 변환 실패: No space left on device"},
      {"succeeds without writing",
       "echo 'wrote nothing' >&2; exit 0",
       0755,
       {},
       "쇼츠 1/1 변환 실패: wrote nothing"},
      {"hangs after writing",
       find_output + "printf 'half a clip' > \"$out\"; sleep 1000 & wait",
       0755,
       {.info = 60s, .clip = 5s, .source = std::nullopt},
       "쇼츠 1/1 ffmpeg 변환 5분 초과"},
      {"cannot start", "", 0644, {}, "Permission denied"},
  };
  fake_engine(R"(echo '{"title": "t", "duration": 10}')",
              "cp '" + (media_dir() / "small.mp4").string() + "' \"$out\"");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(env.tools / "ffmpeg");
    write_file(env.tools / "ffmpeg", "#!/bin/sh\n" + c.ffmpeg + "\n", c.mode);
    // The earlier clip and the other program's .part file are rewritten before every case, so each
    // case starts from the same folder.
    write_file(clip, earlier);
    write_file(part, "another program's");
    auto r = generate_shorts(app, opts("x", 1, 5, ""), c.limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // Only the two files written above remain, so the render was written under some other name and
    // removed.
    EXPECT_EQ(names_in(env.out), both);
    EXPECT_EQ(read_file(clip), earlier);
    EXPECT_EQ(read_file(part), "another program's");
  }

  fs::remove(env.tools / "ffmpeg");
  fs::create_symlink("/usr/bin/ffmpeg", env.tools / "ffmpeg");
  // A whole render that cannot take the name (a folder holds it) is dropped, the folder kept.
  fs::remove(clip);
  // A folder now holds the clip's name, so a finished render cannot be moved there.
  write_file(clip / "inside", earlier);
  auto blocked = generate_shorts(app, opts("x", 1, 5, "center"));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "쇼츠 1/1 파일 이동 실패: Is a directory");
  EXPECT_EQ(names_in(env.out), both);
  EXPECT_EQ(read_file(clip / "inside"), earlier);
  EXPECT_FALSE(own_files_left());

  // An earlier clip the user made read-only is not replaced, as a write onto it was refused.
  fs::remove_all(clip);
  write_file(clip, earlier);
  // The clip now has only read bits set, for owner, group and others.
  fs::permissions(clip, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto read_only = generate_shorts(app, opts("x", 1, 5, "center"));
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error(), "쇼츠 1/1 파일 이동 실패: Permission denied");
  EXPECT_EQ(names_in(env.out), both);
  EXPECT_EQ(read_file(clip), earlier);

  // Once write permission is back, the finished render replaces the earlier clip and leaves the
  // .part file alone.
  fs::permissions(clip, fs::perms::owner_write, fs::perm_options::add);
  auto r = generate_shorts(app, opts("x", 1, 5, "center"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(names_in(env.out), both);
  EXPECT_EQ(read_file(part), "another program's");
  expect_vertical_clip(clip, 5);
}

// At each limit the hung child is killed with everything it started; nothing is left running.
TEST_F(Shorts, HungChildrenAreKilledAtTheLimits) {
  const std::string pid_file = (env.root / "hung.pid").string();
  // The shell writes its own pid and then waits on a backgrounded sleep. The hung child therefore
  // has a child of its own, which is only gone if the whole group is killed.
  const std::string hang = "echo $$ > '" + pid_file + "'; sleep 1000 & wait";
  const std::string info = R"(echo '{"title": "t", "duration": 10}')";
  const std::string copy = "cp '" + (media_dir() / "small.mp4").string() + "' \"$out\"";
  struct Case {
    const char* name;
    std::string info, download, ffmpeg;
    ShortsLimits limits;
    std::string error;
    bool source_kept;
  };
  const Case cases[] = {
      {"information",
       hang,
       "",
       "",
       {.info = 5s, .clip = 300s, .source = std::nullopt},
       "영상 정보 가져오기 60초 초과",
       false},
      {"source download",
       info,
       ": > \"$out.part\"; " + hang,
       "",
       {.info = 60s, .clip = 300s, .source = 5s},
       "원본 다운로드 0분 초과 (네트워크/yt-dlp 응답 없음)",
       false},
      {"clip",
       info,
       copy,
       hang,
       {.info = 60s, .clip = 5s, .source = std::nullopt},
       "쇼츠 1/1 ffmpeg 변환 5분 초과",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pid_file);
    fake_engine(c.info, c.download);
    // ffmpeg is faked only in the case that hangs there; the other cases fail before any clip is
    // made.
    if (!c.ffmpeg.empty()) fake_ffmpeg(c.ffmpeg);
    auto r = generate_shorts(app, opts("x", 1, 5, ""), c.limits);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    pid_t pid = read_pid(pid_file);
    ASSERT_GT(pid, 0);
    // eventually polls, because the group may take a moment to disappear after the kill.
    EXPECT_TRUE(eventually([&] { return group_gone(pid); }))
        << "process group " << pid << " still running";
    EXPECT_FALSE(current_pid());
    // A source kept after a failed clip goes at the next run's start.
    EXPECT_EQ(own_files_left(), c.source_kept);
  }
}

TEST_F(Shorts, CancelDuringTheSourceDownload) {
  const std::string pid_file = (env.root / "engine.pid").string();
  fake_engine(
      R"(echo '{"title": "t", "duration": 10}')",
      ": > \"$out.part\"; echo $$ > '" + pid_file +
          "'; echo '[download]   1.0% of 1.00MiB at 1.00KiB/s ETA 16:40'; sleep 1000 & wait");
  std::optional<Result<std::string>> result;
  // result is written by the job thread and read only after join.
  std::thread job([&] { result = generate_shorts(app, opts("x", 1, 5, "")); });
  pid_t pid = read_pid(pid_file);
  // Cancelling waits until the engine has written its pid and the run has recorded a current
  // child.
  ASSERT_TRUE(eventually([&] { return current_pid().has_value(); }));
  auto cancelled = run_handler(cmd_cancel_download, app, Json::object());
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(*cancelled, true);
  job.join();
  ASSERT_TRUE(result && !*result);
  // A cancelled download reports the same text as an engine that exited abnormally.
  EXPECT_EQ(result->error(), "원본 다운로드 실패: 엔진 종료 코드 비정상");
  EXPECT_TRUE(eventually([&] { return group_gone(pid); }));
  EXPECT_FALSE(own_files_left());
  EXPECT_FALSE(current_pid());
}

// The clean-up leaves the source files of running copies of the program alone.
TEST_F(Shorts, CleanUpSparesRunningCopies) {
  // One child stays alive and one has already ended, so their pids stand for a running copy and a
  // gone one.
  platform::Command sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"1000"};
  auto live = platform::Child::spawn(sleeper);
  ASSERT_TRUE(live) << live.error();
  platform::Command quick;
  quick.program = "true";
  auto ended = platform::Child::spawn(quick);
  ASSERT_TRUE(ended);
  ended->wait();
  const std::string live_pid = std::to_string(live->pid()), dead_pid = std::to_string(ended->pid());
  const std::string self = std::to_string(platform::current_process_id());
  // Expected outcome of the clean-up: this process's own files, the gone pid's .mp4 and the name
  // without a pid are removed; the live pid's files, the gone pid's folder and the unrelated name
  // stay.
  for (const std::string& name :
       {"kivoshorts_src_" + self + ".mp4", "kivoshorts_src_" + self + ".mp4.part",
        "kivoshorts_src_" + live_pid + ".mp4", "kivoshorts_src_" + live_pid + ".f1.mp4.part",
        "kivoshorts_src_" + dead_pid + ".mp4", std::string("kivoshorts_src_junk"),
        std::string("other.mp4")})
    write_file(env.temp / name, "x");
  fs::create_directory(env.temp / ("kivoshorts_src_" + dead_pid + ".d"));

  fake_engine(R"(echo '{"title": "t", "duration": 10}')", "exit 1");
  auto r = generate_shorts(app, opts("x", 1, 5, ""));
  // The sleeper is killed only after the run, so it was alive during the clean-up.
  live->kill_group();
  live->wait();
  ASSERT_FALSE(r);
  std::vector<std::string> left{"kivoshorts_src_" + dead_pid + ".d",
                                "kivoshorts_src_" + live_pid + ".f1.mp4.part",
                                "kivoshorts_src_" + live_pid + ".mp4", "other.mp4"};
  // names_in is compared with the expected list sorted.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(env.temp), left);
}

TEST_F(Shorts, CommandReadsItsArgumentFirst) {
  // A malformed argument is rejected before any progress event is sent.
  auto r = run_handler(cmd_generate_shorts, app, Json::parse(R"({"opts": {"shorts_count": "3"}})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `opts` for command `generate_shorts`: invalid type: string \"3\", "
            "expected u32");
  EXPECT_TRUE(app.payloads("download-progress").empty());
  // Once the data folder is removed, a well-formed argument fails with kToolNotInstalled. The
  // argument is read first, so only a well-formed one reaches the tool check.
  fs::remove_all(env.data);
  auto missing = run_handler(cmd_generate_shorts, app, Json::parse(R"({"opts": {}})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kToolNotInstalled);
}

}  // namespace
}  // namespace kivo::media
