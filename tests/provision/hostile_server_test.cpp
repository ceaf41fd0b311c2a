// The commands against a loopback server that sends without end, declares too much, or writes
// an endless reason phrase, run through kivoctl so that its peak memory can be read, helpers
// included; and a program killed mid-request leaves no fetch helper behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archives.h"
#include "base/json.h"
#include "provision/bounds.h"
#include "provision/checksums.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "test_server.h"
#include "tool_folder.h"

extern char** environ;

namespace kivo::provision {
namespace {

using test::names_in;
using test::TempDir;
using test::TestServer;

const std::string& kEnginePath = test::kEngineDownload;
const std::string& kFfmpegPath = test::kFfmpegDownload;
const std::string kArchive = "ffmpeg-master-latest-linux64-gpl.tar.xz";
const std::string kEngine = "#!/bin/sh\necho 2025.01.15\n";

// The peak allowed to kivoctl, whose own is some 14 MiB, for a command that holds a body of at
// most `held` bytes (the helper it waits for counts too). Without the bounds these commands
// reach gigabytes. Under a sanitizer the figure is mostly the sanitizer's.
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's shadow memory comes to some four times what the program touches.
constexpr long kHeldFactor = 6, kMarginMiB = 512;
#elif defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps up to 256 MiB of freed blocks in quarantine (a long transfer's TLS
// buffers, a body's growth copies), plus their shadow.
constexpr long kHeldFactor = 2, kMarginMiB = 512;
#else
constexpr long kHeldFactor = 1, kMarginMiB = 64;
#endif
constexpr long peak_allowed_mib(std::uint64_t held) {
  return static_cast<long>(held >> 20) * kHeldFactor + kMarginMiB;
}

struct KivoctlRun {
  pid_t pid = -1;
  std::string out;     // every line kivoctl printed
  long peak_mib = -1;  // its peak resident memory, that of the helpers it waited for included
  std::string answer() const {
    auto lines = out.substr(0, out.empty() ? 0 : out.size() - 1);
    return lines.substr(lines.rfind('\n') + 1);
  }
};

// Starts kivoctl with `args`, its standard output on a pipe; -1 on failure.
pid_t start_kivoctl(const std::vector<std::string>& args, int& out) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, p[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv_text = {KIVO_KIVOCTL};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(p[1]);
  out = p[0];
  return pid;
}

KivoctlRun run_kivoctl(const std::vector<std::string>& args) {
  KivoctlRun run;
  int out = -1;
  run.pid = start_kivoctl(args, out);
  if (run.pid < 0) return run;
  char buf[65536];
  for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;)
    run.out.append(buf, static_cast<size_t>(n));
  ::close(out);
  int status = 0;
  rusage usage{};
  if (::wait4(run.pid, &status, 0, &usage) == run.pid) run.peak_mib = usage.ru_maxrss / 1024;
  return run;
}

struct HostileServerFixture : ::testing::Test {
  TestServer server;
  TempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path tools = data / "com.dorvane.clipferry" / "binaries";
  std::string archive_bytes;

  void SetUp() override {
    std::filesystem::create_directories(dir / "tmp");
    server.put(kEnginePath + "yt-dlp_linux", kEngine);
    server.put(kEnginePath + "SHA2-256SUMS", sha256_hex(kEngine) + "  yt-dlp_linux\n");
    test::ffmpeg_build("ffmpeg", "ffprobe").write_tar_xz(dir / "build.tar.xz");
    publish_archive(test::read_file(dir / "build.tar.xz"));
    server.put("repos/yt-dlp/yt-dlp/releases/latest", R"({"tag_name":"2025.02.02"})");
    server.put("corvel/version.json", R"({"app":{"version":"1.0.0"}})");
    server.put("corvel/announcement.json", R"({"id":"a"})");
  }
  void publish_archive(const std::string& bytes) {
    archive_bytes = bytes;
    server.put(kFfmpegPath + kArchive, bytes);
    server.put(kFfmpegPath + "checksums.sha256", sha256_hex(bytes) + "  " + kArchive + "\n");
  }
  // Requests of `path` misbehave as the modifier segments say.
  void misbehave(const std::string& path, const std::string& modifiers) {
    server.put("_mods/" + path, modifiers);
  }
  void install_engine() { test::write_file(tools / "yt-dlp", kEngine, 0755); }
  std::vector<std::string> args(const std::string& command,
                                const std::string& publisher_modifiers = "") {
    return {"--data-dir", data.string(),
            "--temp-dir", (dir / "tmp").string(),
            "--endpoint", "github=" + server.base(),
            "--endpoint", "github-api=" + server.base(),
            "--endpoint", "publisher=" + server.base(publisher_modifiers),
            "--ca-file",  server.ca_file().string(),
            command};
  }
  std::vector<test::ProcInfo> helpers_left() { return test::helpers_left(server); }
};

TEST_F(HostileServerFixture, EndlessDocumentsStopAtTheirBound) {
  struct Case {
    std::string command, path;
    bool engine_installed;
    std::string answer;
  } cases[] = {
      {"setup_binaries", kEnginePath + "SHA2-256SUMS", false,
       R"j({"err":"응답이 너무 큼 (1 MiB 초과)"})j"},
      {"setup_binaries", kFfmpegPath + "checksums.sha256", true,
       R"j({"err":"응답이 너무 큼 (1 MiB 초과)"})j"},
      {"update_yt_dlp", kEnginePath + "SHA2-256SUMS", true,
       R"j({"err":"응답이 너무 큼 (1 MiB 초과)"})j"},
      {"check_app_update", "corvel/version.json", false,
       R"j({"err":"버전 정보 파싱 실패: 응답이 너무 큼 (1 MiB 초과)"})j"},
      {"fetch_announcement", "corvel/announcement.json", false, R"j({"ok":null})j"},
      {"check_yt_dlp_update", "repos/yt-dlp/yt-dlp/releases/latest", true,
       R"j({"err":"깃허브 응답 파싱 실패: 응답이 너무 큼 (1 MiB 초과)"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.path);
    std::filesystem::remove_all(data);
    if (c.engine_installed) install_engine();
    misbehave(c.path, "_endless");
    KivoctlRun run = run_kivoctl(args(c.command));
    std::filesystem::remove(server.root() / "_mods" / c.path);
    EXPECT_EQ(run.answer(), c.answer) << run.out;
    EXPECT_GT(run.peak_mib, 0);
    EXPECT_LE(run.peak_mib, peak_allowed_mib(bounds::kDocument));
    EXPECT_TRUE(helpers_left().empty());
    // Nothing but the engine it started with, if any: no temporary file stays behind.
    EXPECT_EQ(names_in(tools),
              c.engine_installed ? std::vector<std::string>{"yt-dlp"} : std::vector<std::string>{});
  }
}

TEST_F(HostileServerFixture, EndlessEngineStopsAtItsBoundOnDisk) {
  misbehave(kEnginePath + "yt-dlp_linux", "_endless");

  // The update streams the engine to its temporary file: the memory stays flat, the file goes.
  install_engine();
  KivoctlRun update = run_kivoctl(args("update_yt_dlp"));
  EXPECT_EQ(update.answer(), R"j({"err":"응답이 너무 큼 (256 MiB 초과)"})j") << update.out;
  EXPECT_GT(update.peak_mib, 0);
  EXPECT_LE(update.peak_mib, peak_allowed_mib(0));
  EXPECT_EQ(names_in(tools), std::vector<std::string>{"yt-dlp"});
  EXPECT_EQ(test::read_file(tools / "yt-dlp"), kEngine);

  // The first run streams it to disk: the memory stays flat, the temporary file goes.
  std::filesystem::remove_all(data);
  KivoctlRun setup = run_kivoctl(args("setup_binaries"));
  EXPECT_EQ(setup.answer(), R"j({"err":"응답이 너무 큼 (256 MiB 초과)"})j") << setup.out;
  EXPECT_GT(setup.peak_mib, 0);
  EXPECT_LE(setup.peak_mib, peak_allowed_mib(0));
  EXPECT_TRUE(names_in(tools).empty());
  EXPECT_TRUE(helpers_left().empty());
}

TEST_F(HostileServerFixture, DeclaredLengthAboveTheBoundIsRefusedBeforeTheBody) {
  const std::string installer = "pkg/kivo_99.0.0_amd64.deb";
  server.put(installer, "package");
  server.put("corvel/version.json", R"({"app":{"version":"99.0.0","download_url":")" +
                                        server.base() + "/" + installer + R"(","sha256":")" +
                                        sha256_hex("package") + R"("}})");
  auto over = [](std::uint64_t bound) { return "_length=" + std::to_string(bound + 1); };
  struct Case {
    std::string command, path, modifiers;
    bool engine_installed;
    std::string answer;
  } cases[] = {
      {"setup_binaries", kEnginePath + "yt-dlp_linux", over(bounds::kEngine), false,
       R"j({"err":"응답이 너무 큼 (256 MiB 초과)"})j"},
      {"setup_binaries", kFfmpegPath + kArchive, over(bounds::kFfmpegArchive), true,
       R"j({"err":"응답이 너무 큼 (1 GiB 초과)"})j"},
      {"update_yt_dlp", kEnginePath + "yt-dlp_linux", over(bounds::kEngine), true,
       R"j({"err":"응답이 너무 큼 (256 MiB 초과)"})j"},
      {"install_app_update", installer, over(bounds::kInstaller), false,
       R"j({"err":"응답이 너무 큼 (256 MiB 초과)"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.path);
    std::filesystem::remove_all(data);
    if (c.engine_installed) install_engine();
    misbehave(c.path, c.modifiers);
    KivoctlRun run = run_kivoctl(args(c.command));
    std::filesystem::remove(server.root() / "_mods" / c.path);
    EXPECT_EQ(run.answer(), c.answer) << run.out;
    EXPECT_LE(run.peak_mib, peak_allowed_mib(0));
    EXPECT_EQ(names_in(tools),
              c.engine_installed ? std::vector<std::string>{"yt-dlp"} : std::vector<std::string>{});
    EXPECT_TRUE(names_in(dir / "tmp").empty());
  }
  EXPECT_TRUE(helpers_left().empty());
}

TEST_F(HostileServerFixture, RuntimeZipAboveItsBoundIsRefusedBeforeTheBody) {
  const std::string runtime_path = "denoland/deno/releases/latest/download/";
  const std::string zip_name = "deno-x86_64-unknown-linux-gnu.zip";
  const std::string zip = test::runtime_zip("#!/bin/sh\n");
  server.put(runtime_path + zip_name, zip);
  server.put(runtime_path + zip_name + ".sha256sum", "Hash : " + sha256_hex(zip) + "\n");
  for (const char* tool : {"yt-dlp", "ffmpeg", "ffprobe"})
    test::write_file(tools / tool, "x", 0755);
  misbehave(runtime_path + zip_name, "_length=" + std::to_string(bounds::kRuntimeArchive + 1));
  KivoctlRun run = run_kivoctl(args("setup_binaries"));
  EXPECT_EQ(run.answer(), R"j({"err":"응답이 너무 큼 (512 MiB 초과)"})j") << run.out;
  EXPECT_LE(run.peak_mib, peak_allowed_mib(0));
  EXPECT_EQ(names_in(tools), (std::vector<std::string>{"ffmpeg", "ffprobe", "yt-dlp"}));
  EXPECT_TRUE(helpers_left().empty());
}

TEST_F(HostileServerFixture, ArchiveDeclaringAHugeProgramWritesNothing) {
  // A stated 1 GiB ffmpeg (the archive itself holds a few bytes of it).
  const std::filesystem::path crafted = dir / "crafted.tar.xz";
  ASSERT_EQ(
      test::run_shell("python3 '" + test::fixture("hostile_archives.py") + "' declared-tar '" +
                      crafted.string() + "' " + test::kBuildFolder + "/bin/ffmpeg 1073741824")
          .code,
      0);
  publish_archive(test::read_file(crafted));
  install_engine();
  KivoctlRun run = run_kivoctl(args("setup_binaries"));
  EXPECT_EQ(run.answer(), R"j({"err":"압축 파일 항목이 너무 큼 (512 MiB 초과)"})j") << run.out;
  EXPECT_LE(run.peak_mib, peak_allowed_mib(0));
  EXPECT_EQ(names_in(tools), std::vector<std::string>{"yt-dlp"});
}

TEST_F(HostileServerFixture, LongReasonPhraseIsCutForThePage) {
  const std::string modifiers = "/_status=404/_reason=45000";
  KivoctlRun run = run_kivoctl(args("check_app_update", modifiers));
  std::string shown;
  for (int i = 0; i < 100; ++i) shown += "ab가";  // the server's first 300 characters
  OrderedJson expected;
  expected["err"] = "버전 정보 응답 오류: HTTP status client error (404 " + shown + "…) for url (" +
                    server.base(modifiers) + "/corvel/version.json)";
  EXPECT_EQ(run.answer(), dump_json(expected));
}

TEST_F(HostileServerFixture, ProgramKilledMidRequestLeavesNoHelper) {
  // Orphans of this test come to it, so the helper's end can be seen and its status read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // An answer that is slow to come: the helper has nothing to write, so no broken pipe tells it
  // that its program is gone, and the download's limit is 900 s.
  misbehave(kEnginePath + "yt-dlp_linux", "_delay=120");
  int out = -1;
  pid_t program = start_kivoctl(args("setup_binaries"), out);
  ASSERT_GT(program, 0);
  pid_t helper = 0;
  ASSERT_TRUE(test::eventually([&] {
    for (auto& p : test::children_of(program))
      if (p.cmdline.find("kivo-fetch") != std::string::npos &&
          p.cmdline.find("/yt-dlp_linux") != std::string::npos)
        helper = p.pid;
    return helper != 0;
  }));
  // Mid-request: the server has the request.
  ASSERT_TRUE(test::eventually([&] {
    for (auto& r : server.requests())
      if (r.path.ends_with("/yt-dlp_linux")) return true;
    return false;
  }));

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  ::close(out);
  // The helper, now this test's child, ends with the signal its parent's death sent; a
  // helper that outlived its program would still be running when this gives up.
  int helper_status = 0;
  EXPECT_TRUE(test::eventually([&] { return ::waitpid(helper, &helper_status, WNOHANG) == helper; },
                               std::chrono::seconds(60)));
  EXPECT_TRUE(WIFSIGNALED(helper_status) && WTERMSIG(helper_status) == SIGKILL) << helper_status;
  EXPECT_TRUE(helpers_left().empty());
  if (!helpers_left().empty()) ::kill(helper, SIGKILL);
}

}  // namespace
}  // namespace kivo::provision
