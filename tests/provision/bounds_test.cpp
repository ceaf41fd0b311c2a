// The byte bounds of the HTTP client, the fetch helper, the streamed download and the archive
// extraction, each given a small bound against a loopback server or an archive that sends more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "archives.h"
#include "fetch/helper_path.h"
#include "fetch/http_frames.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "provision/download.h"
#include "provision/extract.h"
#include "provision/http.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "test_server.h"
#include "tool_folder.h"

namespace kivo::provision {
namespace {

using namespace std::chrono_literals;
using http::Failure;
using test::FakeApp;
using test::names_in;
using test::TempDir;
using test::TestServer;

// Where the client looks for it: the test programs lie one folder below the build's root, as
// the program does.
std::filesystem::path helper() {
  auto dir = platform::own_program_dir();
  EXPECT_TRUE(dir) << dir.error();
  return dir ? (*dir / fetch::kHelperPath).lexically_normal() : std::filesystem::path();
}

struct BoundsFixture : ::testing::Test {
  TestServer server;
  TempDir dir;
  FakeApp app{test::server_settings(server, dir)};

  std::vector<test::ProcInfo> helpers_left() { return test::helpers_left(server); }
};

TEST_F(BoundsFixture, WholeReadStopsAtItsBound) {
  server.put("doc", std::string(2048, 'x'));
  const std::string too_large_1k = "응답이 너무 큼 (1 KiB 초과)";
  struct Case {
    std::string modifiers;
    std::uint64_t max_body;
    bool refuse_error_status;
    std::optional<Failure::Stage> stage;  // none: the whole body arrives
    std::string text;
  } cases[] = {
      {"", 2048, false, std::nullopt, ""},                    // exactly the bound
      {"", 1024, false, Failure::Stage::Body, too_large_1k},  // declared longer
      {"/_nolength", 2048, false, std::nullopt, ""},
      {"/_nolength", 1024, false, Failure::Stage::Body, too_large_1k},  // longer as it arrives
      {"/_endless", 64 * 1024, false, Failure::Stage::Body, "응답이 너무 큼 (64 KiB 초과)"},
      {"/_length=5000000000", 1 << 20, false, Failure::Stage::Body, "응답이 너무 큼 (1 MiB 초과)"},
      {"/_status=500/_endless", 1 << 20, false, Failure::Stage::Body,
       "응답이 너무 큼 (1 MiB 초과)"},
      // A refused status goes before a refused length, as its step comes first.
      {"/_status=404/_length=5000000000", 1 << 20, true, Failure::Stage::Status,
       "HTTP status client error (404 Not Found) for url (" + server.base() +
           "/_status=404/_length=5000000000/doc)"},
  };
  auto client = http::Client::create(app, 60s);
  ASSERT_TRUE(client);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifiers + " " + std::to_string(c.max_body));
    http::Fetched f =
        client->get(server.base(c.modifiers) + "/doc",
                    {.max_body = c.max_body, .refuse_error_status = c.refuse_error_status});
    if (!c.stage) {
      ASSERT_TRUE(f.ok()) << f.failure->text;
      EXPECT_EQ(f.response.body, std::string(2048, 'x'));
    } else {
      ASSERT_FALSE(f.ok());
      EXPECT_EQ(f.failure->stage, *c.stage);
      EXPECT_EQ(f.failure->text, c.text);
      EXPECT_TRUE(f.response.body.empty());
      EXPECT_EQ(f.response.body.capacity(), std::string().capacity());  // what it read is freed
    }
    EXPECT_TRUE(helpers_left().empty());
  }
}

// The helper run directly, frames read back: it passes no byte beyond its bound and ends.
struct HelperRun {
  platform::ExitStatus status;
  std::vector<std::pair<fetch::frames::Tag, std::string>> frames;
  std::uint64_t body_bytes = 0;
};

HelperRun run_helper(const std::vector<std::string>& args) {
  platform::Command cmd;
  cmd.program = helper();
  cmd.args = args;
  cmd.err = platform::Stdio::Null;
  HelperRun run;
  auto out = platform::run(cmd, 60s);
  if (!out) return run;
  run.status = out->status;
  fetch::frames::Reader reader;
  reader.feed(out->out);
  while (auto f = reader.next()) {
    if (f->tag == fetch::frames::Tag::Body) run.body_bytes += f->payload.size();
    if (f->tag != fetch::frames::Tag::Body || run.frames.empty() ||
        run.frames.back().first != fetch::frames::Tag::Body)
      run.frames.emplace_back(f->tag, f->tag == fetch::frames::Tag::Body ? "" : f->payload);
  }
  return run;
}

TEST_F(BoundsFixture, HelperPassesNothingBeyondItsBound) {
  using Tag = fetch::frames::Tag;
  const std::string me = std::to_string(::getpid());
  const std::string ca = server.ca_file().string();
  server.put("doc", "x");

  HelperRun endless = run_helper({server.base("/_endless") + "/doc", "60000", "65536", me, ca});
  EXPECT_EQ(endless.status.code, 1);
  EXPECT_LE(endless.body_bytes, 65536u);
  ASSERT_EQ(endless.frames.size(), 3u);
  EXPECT_EQ(endless.frames[0].first, Tag::Head);
  EXPECT_EQ(endless.frames[1].first, Tag::Body);
  EXPECT_EQ(endless.frames[2],
            std::make_pair(Tag::Failed, std::string("B응답이 너무 큼 (64 KiB 초과)")));

  // A declared length above the bound: the head, then the refusal, and no byte of the body.
  HelperRun declared =
      run_helper({server.base("/_length=5000000000") + "/doc", "60000", "65536", me, ca});
  ASSERT_EQ(declared.frames.size(), 2u);
  EXPECT_EQ(declared.frames[0].first, Tag::Head);
  EXPECT_EQ(declared.frames[1],
            std::make_pair(Tag::Failed, std::string("B응답이 너무 큼 (64 KiB 초과)")));
  EXPECT_EQ(declared.body_bytes, 0u);

  // Started for a program that is no longer its parent (here: a process that never was): it
  // ends before any request.
  platform::Command sleeper;
  sleeper.program = "sleep";
  sleeper.args = {"60"};
  auto other = platform::Child::spawn(sleeper);
  ASSERT_TRUE(other);
  size_t before = server.requests().size();
  HelperRun orphan =
      run_helper({server.base() + "/doc", "60000", "65536", std::to_string(other->pid()), ca});
  other->kill_group();
  other->wait();
  EXPECT_EQ(orphan.status.code, 3);
  EXPECT_TRUE(orphan.frames.empty());
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(BoundsFixture, DownloadStopsAtItsBound) {
  server.put("f.bin", std::string(300 * 1024, 'y'));
  const std::filesystem::path dest = dir / "out.bin";
  auto download = [&](const std::string& modifiers, std::uint64_t max_bytes) {
    return download_with_progress(
        app, {server.base(modifiers) + "/f.bin", dest, "ffmpeg", "ffmpeg 압축 파일", max_bytes});
  };
  ASSERT_TRUE(download("", 300 * 1024));  // exactly the bound
  EXPECT_EQ(std::filesystem::file_size(dest), 300u * 1024);
  std::filesystem::remove(dest);

  // Declared above the bound: refused before the file is made.
  Status declared = download("", 256 * 1024);
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.error(), "응답이 너무 큼 (256 KiB 초과)");
  EXPECT_FALSE(std::filesystem::exists(dest));

  // Without a length: stopped where the bound is passed, with no final event.
  FakeApp endless_app(test::server_settings(server, dir));
  Status endless = download_with_progress(endless_app, {server.base("/_endless") + "/f.bin", dest,
                                                        "ffmpeg", "ffmpeg 압축 파일", 256 * 1024});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), "응답이 너무 큼 (256 KiB 초과)");
  EXPECT_LE(std::filesystem::file_size(dest), 256u * 1024);
  for (auto& e : endless_app.payloads("setup-progress"))
    EXPECT_LT(e["percent"].get<double>(), 100.0);
  EXPECT_TRUE(helpers_left().empty());
}

struct ExtractBoundsFixture : ::testing::Test {
  TempDir dir;
  FakeApp app;
  std::filesystem::path tools = dir / "binaries";
  void SetUp() override { std::filesystem::create_directories(tools); }
  void make(const std::string& args) {
    ASSERT_EQ(
        test::run_shell("python3 '" + test::fixture("hostile_archives.py") + "' " + args).code, 0);
  }
};

TEST_F(ExtractBoundsFixture, MemberAboveItsBoundIsNotWritten) {
  const std::string top = test::kBuildFolder;
  const std::filesystem::path archive = dir / "ffmpeg.tar.xz.tmp";
  test::ffmpeg_build(std::string(4096, 'f'), std::string(4096, 'p')).write_tar_xz(archive);
  ASSERT_TRUE(extract_ffmpeg_archive(app, archive, tools, real_clock(), 4096));  // exactly
  std::filesystem::remove_all(tools);
  std::filesystem::create_directories(tools);

  struct Case {
    std::string what, make_args;
    std::uint64_t bound;
  } cases[] = {
      {"one byte more than the bound", "", 4095},
      // The entry states 1 GiB and holds a few bytes: refused on what it states.
      {"declared", "declared-tar '" + archive.string() + "' " + top + "/bin/ffmpeg 1073741824",
       512 << 20},
      // The entry states 100 bytes and inflates to 2 MiB: stopped as it is written.
      {"lying", "lying-zip '" + archive.string() + "' " + top + "/bin/ffmpeg 2097152 100", 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make_args.empty()) make(c.make_args);
    FakeApp events;
    Status s = extract_ffmpeg_archive(events, archive, tools, real_clock(), c.bound);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "압축 파일 항목이 너무 큼 (" + bounds::text(c.bound) + " 초과)");
    EXPECT_TRUE(names_in(tools).empty());  // no program, no temporary file
  }
}

TEST_F(ExtractBoundsFixture, RuntimeAboveItsBoundIsNotWritten) {
  const std::filesystem::path zip = dir / "deno.zip.tmp";
  const std::filesystem::path temp = tools / "deno.tmp";
  test::ArchiveBuilder().file("deno", std::string(4096, 'd')).write_zip(zip);
  auto exact = extract_member(zip, "deno", temp, 4096);
  ASSERT_TRUE(exact && *exact);
  std::filesystem::remove(temp);

  struct Case {
    std::string what, make_args;
    std::uint64_t bound;
  } cases[] = {
      {"one byte more than the bound", "", 4095},
      // The entry states 100 bytes and inflates to 2 MiB: stopped as it is written.
      {"lying", "lying-zip '" + zip.string() + "' deno 2097152 100", 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make_args.empty()) make(c.make_args);
    auto r = extract_member(zip, "deno", temp, c.bound);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "압축 파일 항목이 너무 큼 (" + bounds::text(c.bound) + " 초과)");
    EXPECT_TRUE(names_in(tools).empty());
  }
}

}  // namespace
}  // namespace kivo::provision
