// The HTTP client against fetch helpers that misbehave: missing, hung, dying mid-answer or
// writing bytes that are no frames. Each request ends with a clear text, the helper's standard
// error carried in it, and no process of the helper's group left running.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "provision/http.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace kivo::provision {
namespace {

using namespace std::chrono_literals;
using http::Failure;
using test::FakeApp;
using test::TempDir;

constexpr const char* kUrl = "https://127.0.0.1:1/doc";  // never asked: the helpers are fakes

// Processes of the group `pgid` that have not ended (a zombie has).
std::vector<pid_t> running_in_group(pid_t pgid) {
  std::vector<pid_t> left;
  for (const auto& p : test::all_processes()) {
    std::string stat = test::read_proc_file("/proc/" + std::to_string(p.pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = '?';
    pid_t ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != 'Z') left.push_back(p.pid);
  }
  return left;
}

struct FakeHelperFixture : ::testing::Test {
  TempDir dir;
  const std::filesystem::path helper = dir / "fake-fetch";
  const std::filesystem::path pid_file = dir / "fake-fetch.pid";

  // A helper that records its process id (its group's, as the client starts it in a group of
  // its own) and then runs `body`.
  void write_helper(const std::string& body) {
    test::write_file(helper, "#!/bin/sh\necho $$ > \"$0.pid\"\n" + body + "\n", 0755);
  }

  http::Fetched get(std::chrono::milliseconds limit = 60s) {
    Settings settings;
    settings.fetch_helper = helper;
    FakeApp app{settings};
    auto client = http::Client::create(app, limit);
    EXPECT_TRUE(client) << client.error();
    if (!client) return {};
    return client->get(kUrl);
  }

  // The helper was reaped and nothing of its group still runs.
  void expect_nothing_left() {
    std::error_code ec;
    if (!std::filesystem::exists(pid_file, ec)) return;  // it never started
    pid_t pgid = std::stoi(test::read_file(pid_file));
    EXPECT_EQ(::waitpid(pgid, nullptr, WNOHANG), -1) << "the helper is an unreaped child";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(test::eventually([&] { return running_in_group(pgid).empty(); }))
        << "a process of the helper's group still runs";
  }
};

TEST_F(FakeHelperFixture, EachFaultGivesItsTextAndLeavesNothing) {
  // Frames as the helper writes them: a head of 200 with a length of 5, then a body frame
  // announcing 10 bytes of which 3 come.
  const std::string head = R"(printf 'H\000\000\000\010200\n5\nOK')";
  const std::string part = R"(printf 'B\000\000\000\012abc')";
  struct Case {
    std::string name;
    std::string body;  // empty: no helper at all
    Failure::Stage stage;
    std::string text;
  } cases[] = {
      {"missing", "", Failure::Stage::Request, helper.string() + ": No such file or directory"},
      {"ends at once", "exit 3", Failure::Stage::Request,
       "the HTTP helper ended before the answer did (exit status: 3)"},
      {"dies mid-answer", head + "; " + part + "; echo 'fake-fetch: cut short' >&2; kill -9 $$",
       Failure::Stage::Body,
       "the HTTP helper ended before the answer did (signal: 9 (SIGKILL)); the HTTP helper "
       "wrote: fake-fetch: cut short"},
      {"ends after a head", head + "; exit 0", Failure::Stage::Body,
       "the HTTP helper ended before the answer did (exit status: 0)"},
      // Writes what is no frame and then waits: the client ends it rather than waiting.
      {"writes garbage", "printf '<html>not frames</html>'; sleep 1000 & wait",
       Failure::Stage::Request, "the HTTP helper's answer was not understood"},
      {"a head that is none", R"(printf 'H\000\000\000\003abc'; sleep 1000 & wait)",
       Failure::Stage::Request, "the HTTP helper's answer was not understood"},
      {"a body before its head", R"(printf 'B\000\000\000\003abc'; sleep 1000 & wait)",
       Failure::Stage::Request, "the HTTP helper's answer was not understood"},
      {"a frame longer than any", R"(printf 'B\377\377\377\377'; sleep 1000 & wait)",
       Failure::Stage::Request, "the HTTP helper's answer was not understood"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(helper);
    std::filesystem::remove(pid_file);
    if (!c.body.empty()) write_helper(c.body);
    http::Fetched f = get();
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.failure->stage, c.stage);
    EXPECT_EQ(f.failure->text, c.text);
    EXPECT_TRUE(f.response.body.empty());
    expect_nothing_left();
  }
}

TEST_F(FakeHelperFixture, HungHelperIsKilledPastItsLimit) {
  // Neither an answer nor an end: the client gives up once the limit and its grace have passed.
  write_helper("echo 'fake-fetch: waiting' >&2; sleep 1000 & wait");
  http::Fetched f = get(1s);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.failure->stage, Failure::Stage::Request);
  EXPECT_EQ(f.failure->text,
            "Operation timed out after 1000 milliseconds; the HTTP helper wrote: fake-fetch: "
            "waiting");
  expect_nothing_left();
}

TEST_F(FakeHelperFixture, LongStandardErrorLeavesItsLastLinesValidAndBounded) {
  // Far more than a pipe holds, with bytes that are no UTF-8 and a character that a cut could
  // split: the client reads it as it comes, keeps its end, and the text stays valid.
  write_helper(
      "i=0; while [ $i -lt 20000 ]; do printf 'line %d \\377 가\\n' $i >&2; i=$((i+1)); done\n"
      "printf '\\tthe end\\r\\n\\n' >&2; exit 1");
  http::Fetched f = get();
  ASSERT_FALSE(f.ok());
  const std::string prefix =
      "the HTTP helper ended before the answer did (exit status: 1); the HTTP helper wrote: …";
  const std::string& text = f.failure->text;
  ASSERT_EQ(text.substr(0, prefix.size()), prefix) << text;
  std::string written = text.substr(prefix.size());
  EXPECT_LE(written.size(), 2048u);
  EXPECT_GT(written.size(), 1024u);
  EXPECT_EQ(lossy_utf8(text), text);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_TRUE(written.ends_with("line 19999 \xEF\xBF\xBD 가 | the end")) << written;
  // It starts at a line: the one cut at its start is dropped.
  EXPECT_EQ(written.substr(0, 5), "line ") << written;
  expect_nothing_left();
}

}  // namespace
}  // namespace kivo::provision
