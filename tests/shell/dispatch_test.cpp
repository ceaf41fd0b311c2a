/*
 * Tests the command dispatcher. call() sends one command with arguments parsed from JSON text,
 * then blocks until the reply callback fires, which may be on another thread. The tests check that
 * the command table has unique names in the same order as the page's fake back end. They also
 * check the exact error texts for unknown or badly typed arguments, that handler exceptions become
 * errors, and that a command still gets one answer when no thread can start; that last case runs
 * in a child process with a lowered address-space limit. The helpers for float formatting, lossy
 * UTF-8 and JSON dumping are tested too.
 */
#include "shell/dispatch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/args.h"
#include "support/child_process.h"
#include "support/fake_app.h"

namespace kivo::shell {
namespace {

// Runs one command through the dispatcher and waits for its one answer.
struct Call {
  // started is dispatch_command's return value; result is filled only if the callback ran.
  bool started = false;
  std::optional<CommandResult> result;
};

// The reply may come on a worker thread, so the result and reply count are guarded by a mutex and
// awaited on a condition variable; nothing is awaited for a command that did not start.
Call call(App& app, std::string_view name, const std::string& args_text) {
  Json args;
  // A parse failure is recorded, but the command is still sent with whatever args holds.
  EXPECT_TRUE(parse_json(args_text, args));
  std::mutex m;
  std::condition_variable cv;
  Call c;
  int replies = 0;
  c.started = dispatch_command(app, name, args, [&](CommandResult r) {
    std::lock_guard lock(m);
    c.result = std::move(r);
    ++replies;
    cv.notify_all();
  });
  if (c.started) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return replies > 0; });
  }
  EXPECT_LE(replies, 1);
  return c;
}

// Compares every pair, so a duplicate anywhere in the table fails.
TEST(Dispatch, TableHasDistinctNames) {
  auto table = command_table();
  ASSERT_FALSE(table.empty());
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].name, table[j].name);
}

// The page's tests run against a stand-in back end that knows the contract's commands by
// name; the table must hold exactly those, in the same order.
TEST(Dispatch, TableIsTheCommandsThePageKnows) {
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/web/src/testing/fakeBackend.js");
  ASSERT_TRUE(in) << "web/src/testing/fakeBackend.js";
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Takes every single-quoted string between "const COMMANDS = [" and the next "];" in order, e.g.
  // "['a', 'b']" gives {"a", "b"}; double-quoted entries are not seen.
  auto start = source.find("const COMMANDS = [");
  ASSERT_NE(start, std::string::npos);
  auto end = source.find("];", start);
  ASSERT_NE(end, std::string::npos);
  std::vector<std::string> page;
  // at moves past each closing quote; once no quote is left, find returns npos, which is past end
  // and stops the loop.
  for (auto at = source.find('\'', start); at < end; at = source.find('\'', at)) {
    auto close = source.find('\'', at + 1);
    ASSERT_LT(close, end);
    page.emplace_back(source.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  std::vector<std::string> table;
  for (const auto& entry : command_table()) table.emplace_back(entry.name);
  EXPECT_EQ(table, page);
}

TEST(Dispatch, UnknownNamesStartNothing) {
  test::FakeApp app;
  // Matching is exact, so case changes, a trailing space, the empty name and plugin-form names are
  // all unknown; the not-found text echoes the name as given.
  for (const char* name : {"Open_URL", "open_url ", "", "plugin:dialog|open", "OPEN_FOLDER"}) {
    Call c = call(app, name, "{}");
    EXPECT_FALSE(c.started) << name;
    EXPECT_EQ(command_not_found_text(name), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatch, ArgumentTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* text;
  };
  // Texts take the form "invalid args `key` for command `cmd`: detail"; objects, arrays and null
  // without the key all report a missing key, wrong types are named by JSON kind, and an unrelated
  // key does not hide a missing one.
  const Case cases[] = {
      {"open_url", "{}",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", "[]",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", "null",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"get_video_info", R"({"url":null})",
       "invalid args `url` for command `get_video_info`: invalid type: null, expected a string"},
      {"get_video_info", R"({"url":true})",
       "invalid args `url` for command `get_video_info`: invalid type: boolean `true`, expected a "
       "string"},
      {"get_video_info", R"({"url":5})",
       "invalid args `url` for command `get_video_info`: invalid type: integer `5`, expected a "
       "string"},
      {"get_video_info", R"({"url":-5})",
       "invalid args `url` for command `get_video_info`: invalid type: integer `-5`, expected a "
       "string"},
      // The reader keeps "-0" as a float.
      {"get_video_info", R"({"url":-0})",
       "invalid args `url` for command `get_video_info`: invalid type: floating point `-0.0`, "
       "expected a string"},
      {"get_video_info", R"({"url":1.5})",
       "invalid args `url` for command `get_video_info`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"get_video_info", R"({"url":[1]})",
       "invalid args `url` for command `get_video_info`: invalid type: sequence, expected a "
       "string"},
      {"get_video_info", R"({"url":{"a":1}})",
       "invalid args `url` for command `get_video_info`: invalid type: map, expected a string"},
      {"open_folder", R"({"url":"x"})",
       "invalid args `path` for command `open_folder`: command open_folder missing required key "
       "path"},
  };
  // Every case names a known command, so each must start and then answer with an error.
  test::FakeApp app;
  for (const auto& c : cases) {
    Call r = call(app, c.command, c.args);
    ASSERT_TRUE(r.started) << c.command;
    ASSERT_TRUE(r.result && !r.result->ok()) << c.command << " " << c.args;
    EXPECT_EQ(r.result->error(), c.text);
  }
}

TEST(Dispatch, HandlerExceptionBecomesText) {
  test::FakeApp app;
  // The unary + turns the captureless lambda into a plain function pointer for run_handler.
  auto throwing = [](App&, const Json&) -> CommandResult { throw std::runtime_error("boom"); };
  CommandResult r = run_handler(+throwing, app, Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("boom"), std::string::npos);
}

// The process's address space in bytes (VmSize).
long long address_space() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long long kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// With no room left for a thread's stack the command cannot start; it still answers, once.
TEST(InChild, DISABLED_CommandThreadCannotStart) {
  // The DISABLED_ prefix keeps gtest from running this by default; AnswersWhenNoThreadCanStart
  // runs it by name in a child, so the lowered limit never affects other tests.
  test::FakeApp app;
  struct Answers {
    std::mutex mutex;
    std::vector<CommandResult> results;
  };
  auto answers = std::make_shared<Answers>();  // a thread that did start may outlive the test
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
  long long used = address_space();
  ASSERT_GT(used, 0);
  // Room for small allocations, none for a thread's 8 MiB stack.
  rlimit tight{static_cast<rlim_t>(used + (2 << 20)), old.rlim_max};
  // The soft limit is current use plus 2 << 20 (2 MiB) and the hard limit is kept, e.g. 200 MiB in
  // use gives a 202 MiB limit, too little for an 8 MiB stack.
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  bool started =
      dispatch_command(app, "cancel_download", Json::object(), [answers](CommandResult r) {
        std::lock_guard lock(answers->mutex);
        answers->results.push_back(std::move(r));
      });
  ::setrlimit(RLIMIT_AS, &old);
  // The old limit is restored right after the dispatch, before any check allocates.
  EXPECT_TRUE(started);
  std::lock_guard lock(answers->mutex);
  ASSERT_EQ(answers->results.size(), 1u);  // answered at once, on the calling thread
  ASSERT_FALSE(answers->results[0].ok());
  // rfind(prefix, 0) == 0 is a starts-with test, so the text after the fixed prefix may vary.
  EXPECT_EQ(answers->results[0].error().rfind("작업을 시작할 수 없습니다: ", 0), 0u)
      << answers->results[0].error();
}

// The child's pass flag decides this test, and its output is shown on failure.
TEST(Dispatch, AnswersWhenNoThreadCanStart) {
  auto r = test::run_test_in_child("InChild.DISABLED_CommandThreadCannotStart", {});
  EXPECT_TRUE(r.passed) << r.output;
}

// Always prints at least one fractional digit and never uses exponents, even for 1e21 and 1e-7.
TEST(FloatFormat, MatchesReaderForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{1.5, "1.5"},
                        {12.5, "12.5"},
                        {5.0, "5.0"},
                        {-0.25, "-0.25"},
                        {1e21, "1000000000000000000000.0"},
                        {1e-7, "0.0000001"},
                        {0.1, "0.1"},
                        {123456.789, "123456.789"}};
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text);
}

// r is the UTF-8 encoding of the replacement character; a truncated but well-started sequence
// becomes one replacement, while bytes that can never begin a valid sequence are each replaced on
// their own.
TEST(LossyUtf8, ReplacesEachMaximalInvalidPart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xED\x95\x9C", "\xED\x95\x9C"},  // 한
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated sequence: one replacement
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xC0\xAF", r + r},          // overlong: each byte invalid
      {"\xED\xA0\x80", r + r + r},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

// Invalid bytes inside a string are replaced, not thrown on, so dumping always yields text.
TEST(DumpJson, InvalidUtf8NeverThrows) {
  OrderedJson j = std::string("bad \xFF text");
  EXPECT_EQ(dump_json(j), "\"bad \xEF\xBF\xBD text\"");
}

}  // namespace
}  // namespace kivo::shell
