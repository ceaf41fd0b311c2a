// check_yt_dlp_update and update_yt_dlp against a loopback GitHub stand-in.
#include <gtest/gtest.h>

#include "app/command.h"
#include "provision/checksums.h"
#include "provision/commands.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "test_server.h"
#include "tool_folder.h"

namespace kivo::provision {
namespace {

using test::FakeApp;
using test::mode_of;
using test::names_in;
using test::TempDir;
using test::TestServer;

// Path prefix under which the release files are served.
const std::string& kDownload = test::kEngineDownload;
const std::string kOldEngine = "#!/bin/sh\necho 2025.01.15\n";
// The new engine prints its version padded with spaces, so running the installed file afterwards
// shows that the published bytes are what got installed.
const std::string kNewEngine = "#!/bin/sh\necho '  2025.02.02 '\n";

struct EngineUpdateFixture : ::testing::Test {
  TestServer server;
  TempDir dir;
  std::filesystem::path tools = dir / "data" / "com.dorvane.clipferry" / "binaries";
  std::filesystem::path engine = tools / "yt-dlp";

  // Each test starts with the old engine installed as an executable, a latest-release document
  // naming 2025.02.02, and the new engine published together with its checksum list.
  void SetUp() override {
    test::write_file(engine, kOldEngine, 0755);
    server.put("repos/yt-dlp/yt-dlp/releases/latest",
               R"({"tag_name":"2025.02.02","name":"yt-dlp 2025.02.02"})");
    publish(kNewEngine);
  }
  // The list's yt-dlp_linux entry is always kNewEngine's hash, whatever bytes are published, and
  // an unrelated line comes before it, so the engine entry has to be found by its name.
  void publish(const std::string& engine_bytes) {
    server.put(kDownload + "yt-dlp_linux", engine_bytes);
    server.put(kDownload + "SHA2-256SUMS",
               sha256_hex("win") + "  yt-dlp.exe\n" + sha256_hex(kNewEngine) + "  yt-dlp_linux\n");
  }
  Settings settings(const std::string& modifiers = "") {
    return test::server_settings(server, dir, modifiers);
  }
  // Runs the handler with an empty object. Success is dumped as JSON and failure is prefixed with
  // "error: ", so both kinds of result compare as one string.
  std::string run(Handler h, FakeApp& app) {
    auto r = run_handler(h, app, Json::object());
    return r ? dump_json(*r) : "error: " + r.error();
  }
  // Collects the update-progress payloads, which are plain strings.
  std::vector<std::string> progress(const FakeApp& app) {
    std::vector<std::string> out;
    for (auto& p : app.payloads("update-progress")) out.push_back(p.get<std::string>());
    return out;
  }
};

TEST_F(EngineUpdateFixture, CheckComparesTheEngineWithTheLatestTag) {
  FakeApp app(settings());
  EXPECT_EQ(
      run(cmd_check_yt_dlp_update, app),
      R"({"current_version":"2025.01.15","latest_version":"2025.02.02","update_available":true})");
  // The check makes exactly one request, to the latest-release path, and it carries the client's
  // User-Agent.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/repos/yt-dlp/yt-dlp/releases/latest");
  EXPECT_EQ(server.requests()[0].user_agent, "Kivo-YT-Downloader");
}

TEST_F(EngineUpdateFixture, KivoctlChecksAndUpdates) {
  // Both the github and github-api endpoints point at the same loopback server, and the CA file
  // lets kivoctl trust it.
  std::string cmd = std::string(KIVO_KIVOCTL) + " --data-dir '" + (dir / "data").string() +
                    "' --endpoint github=" + server.base() +
                    " --endpoint github-api=" + server.base() + " --ca-file '" +
                    server.ca_file().string() + "' ";
  EXPECT_EQ(
      test::run_shell(cmd + "check_yt_dlp_update").out,
      R"({"ok":{"current_version":"2025.01.15","latest_version":"2025.02.02","update_available":true}})"
      "\n");
  auto update = test::run_shell(cmd + "update_yt_dlp");
  EXPECT_EQ(update.code, 0);
  // Events are printed as JSON lines before the result line, so the output ends with the last
  // progress step followed by the ok value.
  EXPECT_TRUE(
      update.out.ends_with("{\"event\":\"update-progress\",\"payload\":\"파일 교체 중...\"}\n"
                           "{\"ok\":\"2025.02.02\"}\n"))
      << update.out;
  // The file now in place prints the new engine's version.
  EXPECT_EQ(test::run_shell("'" + engine.string() + "'").out, "  2025.02.02 \n");
}

TEST_F(EngineUpdateFixture, CheckCases) {
  struct Case {
    std::string engine, document, expected;
  } cases[] = {
      // Not compared as versions: an older tag still offers an update.
      {kOldEngine, R"({"tag_name":"2024.12.01"})",
       R"({"current_version":"2025.01.15","latest_version":"2024.12.01","update_available":true})"},
      {kOldEngine, R"({"tag_name":"2025.01.15"})",
       R"({"current_version":"2025.01.15","latest_version":"2025.01.15","update_available":false})"},
      {kOldEngine, R"({"message":"API rate limit exceeded"})",
       R"({"current_version":"2025.01.15","latest_version":"","update_available":false})"},
      {kOldEngine, R"({"tag_name":20250202})",
       R"({"current_version":"2025.01.15","latest_version":"","update_available":false})"},
      {"#!/bin/sh\necho broken >&2\nexit 3\n", R"({"tag_name":"2025.02.02"})",
       R"({"current_version":"","latest_version":"2025.02.02","update_available":false})"},
      {"#!/bin/sh\nprintf '\\377 x\\n'\n", R"({"tag_name":"x"})",
       R"({"current_version":"� x","latest_version":"x","update_available":true})"},
      {kOldEngine, "<html>rate limited</html>",
       "error: 깃허브 응답 파싱 실패: expected value at line 1 column 1"},
  };
  // Each case rewrites the engine and the release document before a new app runs the check. The
  // cases show that update_available is true only when both versions are known and differ as
  // strings, that a byte which is not UTF-8 comes back as U+FFFD, and that a body that is not JSON
  // is an error.
  for (const auto& c : cases) {
    test::write_file(engine, c.engine, 0755);
    server.put("repos/yt-dlp/yt-dlp/releases/latest", c.document);
    FakeApp app(settings());
    EXPECT_EQ(run(cmd_check_yt_dlp_update, app), c.expected) << c.engine << c.document;
  }
}

TEST_F(EngineUpdateFixture, CheckReadsTheRealEngine) {
  // A real engine's version output is read the same way as the script's.
  std::filesystem::copy_file("/usr/bin/yt-dlp", engine,
                             std::filesystem::copy_options::overwrite_existing);
  FakeApp app(settings());
  EXPECT_EQ(
      run(cmd_check_yt_dlp_update, app),
      R"({"current_version":"2023.03.04","latest_version":"2025.02.02","update_available":true})");
}

// With no engine, both commands fail with the same text before any request or event.
TEST_F(EngineUpdateFixture, NoEngineAnswersTheNotInstalledTextBeforeAnyRequest) {
  std::filesystem::remove(engine);
  const std::string not_installed =
      "error: 필요한 도구가 아직 설치되지 않았습니다. 앱을 재시작하여 초기 설정을 완료해주세요.";
  FakeApp app(settings());
  EXPECT_EQ(run(cmd_check_yt_dlp_update, app), not_installed);
  EXPECT_EQ(run(cmd_update_yt_dlp, app), not_installed);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(app.events().empty());
}

TEST_F(EngineUpdateFixture, UnreachableApiIsARequestFailure) {
  Settings s = settings();
  // Nothing listens on this port, so the check fails with the API request prefix.
  s.endpoints["github-api"] = "https://127.0.0.1:9";
  FakeApp app(s);
  std::string r = run(cmd_check_yt_dlp_update, app);
  EXPECT_EQ(r.rfind("error: 깃허브 API 요청 실패: ", 0), 0u) << r;
}

TEST_F(EngineUpdateFixture, UpdateReplacesTheEngineWithTheVerifiedOne) {
  // A leftover yt-dlp.new must not block the update, and it is gone afterwards.
  test::write_file(tools / "yt-dlp.new", "left by an earlier failed attempt");
  FakeApp app(settings());
  EXPECT_EQ(run(cmd_update_yt_dlp, app), "\"2025.02.02\"");
  // The four steps arrive in this order, and the replaced engine keeps mode 0755.
  EXPECT_EQ(progress(app), (std::vector<std::string>{"체크섬 다운로드 중...", "엔진 다운로드 중...",
                                                     "체크섬 검증 중...", "파일 교체 중..."}));
  EXPECT_EQ(test::read_file(engine), kNewEngine);
  EXPECT_EQ(mode_of(engine), 0755u);
  EXPECT_FALSE(std::filesystem::exists(tools / "yt-dlp.new"));
}

// What a killed update or first run left goes before the update's first request, whether the
// update then succeeds or not; the engine and what is not a temporary stay.
TEST_F(EngineUpdateFixture, LeftoverTemporariesAreRemovedAtTheStart) {
  // One case succeeds and one fails, and leftovers are cleared in both. The expected listing shows
  // which of the seeded names count as temporaries and get removed; the file outside the tool
  // folder is never touched.
  struct Case {
    const char* name;
    std::string list;
    std::string answer;
    std::string engine_after;
  } cases[] = {
      {"an update", sha256_hex(kNewEngine) + "  yt-dlp_linux\n", "\"2025.02.02\"", kNewEngine},
      {"a list without the engine", sha256_hex(kNewEngine) + "  yt-dlp_linux.zip\n",
       "error: SHA256SUMS에서 다운로드 엔진 항목을 찾을 수 없습니다", kOldEngine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(engine, kOldEngine, 0755);
    test::seed_leftovers(tools, dir / "elsewhere");
    server.put(kDownload + "SHA2-256SUMS", c.list);
    FakeApp app(settings());
    EXPECT_EQ(run(cmd_update_yt_dlp, app), c.answer);
    EXPECT_EQ(names_in(tools), (std::vector<std::string>{"kept.tmp", "notes.txt", "yt-dlp"}));
    EXPECT_EQ(test::read_file(engine), c.engine_after);
    EXPECT_EQ(test::read_file(tools / "notes.txt"), "the user's");
    EXPECT_EQ(test::read_file(dir / "elsewhere"), "not in the tool folder");
  }
}

TEST_F(EngineUpdateFixture, TamperedEngineLeavesTheOldOneUntouched) {
  // Extra bytes make the hash differ. The error gives the expected hash and the actual one,
  // progress stops after the verify step, the old engine stays, and no temporary is left.
  server.put(kDownload + "yt-dlp_linux", kNewEngine + "rm -rf ~\n");
  FakeApp app(settings());
  EXPECT_EQ(run(cmd_update_yt_dlp, app),
            "error: ⚠ 체크섬 불일치! 파일이 변조됐을 수 있어 적용을 거부합니다.\n예상: " +
                sha256_hex(kNewEngine) + "\n실제: " + sha256_hex(kNewEngine + "rm -rf ~\n"));
  EXPECT_EQ(progress(app), (std::vector<std::string>{"체크섬 다운로드 중...", "엔진 다운로드 중...",
                                                     "체크섬 검증 중..."}));
  EXPECT_EQ(test::read_file(engine), kOldEngine);
  EXPECT_EQ(names_in(tools), std::vector<std::string>{"yt-dlp"});
}

TEST_F(EngineUpdateFixture, ListWithoutTheEngineEndsAfterTheFirstEvent) {
  // The list names only the .zip, so no entry matches yt-dlp_linux, and the update stops before
  // the engine download.
  server.put(kDownload + "SHA2-256SUMS", sha256_hex(kNewEngine) + "  yt-dlp_linux.zip\n");
  FakeApp app(settings());
  EXPECT_EQ(run(cmd_update_yt_dlp, app),
            "error: SHA256SUMS에서 다운로드 엔진 항목을 찾을 수 없습니다");
  EXPECT_EQ(progress(app), std::vector<std::string>{"체크섬 다운로드 중..."});
}

TEST_F(EngineUpdateFixture, FailedRenameLeavesNoTemporaryFile) {
  // An engine that cannot be replaced: a folder with something in it.
  std::filesystem::remove(engine);
  // A folder that is not empty cannot be replaced by a rename. The temporary is removed and the
  // folder's content stays.
  test::write_file(engine / "keep", "x");
  FakeApp app(settings());
  std::string r = run(cmd_update_yt_dlp, app);
  EXPECT_EQ(r.rfind("error: 파일 교체 실패 (다운로드 중이면 종료 후 다시 시도): ", 0), 0u) << r;
  EXPECT_FALSE(std::filesystem::exists(tools / "yt-dlp.new"));
  EXPECT_EQ(test::read_file(engine / "keep"), "x");
}

TEST_F(EngineUpdateFixture, DownloadFailuresAreTold) {
  FakeApp unreachable([&] {
    Settings s = settings();
    // An unreachable download host fails at the first step, with the checksum-download prefix.
    s.endpoints["github"] = "https://127.0.0.1:9";
    return s;
  }());
  std::string r = run(cmd_update_yt_dlp, unreachable);
  EXPECT_EQ(r.rfind("error: 체크섬 다운로드 실패: ", 0), 0u) << r;

  server.put(kDownload + "yt-dlp_linux", std::string(100000, 'x'));
  // Every request in this app goes through the drop modifier.
  FakeApp dropped(settings("/_drop=5000"));
  r = run(cmd_update_yt_dlp, dropped);
  // The list is short enough to arrive before the drop; the engine's body is cut, which is the
  // client's own text, not a request failure.
  EXPECT_EQ(r.rfind("error: ", 0), 0u) << r;
  // None of the command's own failure prefixes appears, and the old engine stays.
  EXPECT_EQ(r.find("실패"), std::string::npos) << r;
  EXPECT_EQ(progress(dropped),
            (std::vector<std::string>{"체크섬 다운로드 중...", "엔진 다운로드 중..."}));
  EXPECT_EQ(test::read_file(engine), kOldEngine);
}

}  // namespace
}  // namespace kivo::provision
