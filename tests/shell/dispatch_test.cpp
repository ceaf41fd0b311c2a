#include "shell/dispatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "shell/args.h"
#include "support/fake_app.h"

namespace kivo {
namespace {

// Runs one command through the dispatcher and waits for its one answer.
struct Call {
  bool started = false;
  std::optional<CommandResult> result;
};

Call call(App& app, std::string_view name, const std::string& args_text) {
  Json args;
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

TEST(Dispatch, TableHasThirteenDistinctNames) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 13u);
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].name, table[j].name);
}

TEST(Dispatch, UnknownNamesStartNothing) {
  test::FakeApp app;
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
       "invalid args `url` for command `get_video_info`: invalid type: boolean `true`, expected a string"},
      {"get_video_info", R"({"url":5})",
       "invalid args `url` for command `get_video_info`: invalid type: integer `5`, expected a string"},
      {"get_video_info", R"({"url":-5})",
       "invalid args `url` for command `get_video_info`: invalid type: integer `-5`, expected a string"},
      // The reader keeps "-0" as a float.
      {"get_video_info", R"({"url":-0})",
       "invalid args `url` for command `get_video_info`: invalid type: floating point `-0.0`, expected a string"},
      {"get_video_info", R"({"url":1.5})",
       "invalid args `url` for command `get_video_info`: invalid type: floating point `1.5`, expected a string"},
      {"get_video_info", R"({"url":[1]})",
       "invalid args `url` for command `get_video_info`: invalid type: sequence, expected a string"},
      {"get_video_info", R"({"url":{"a":1}})",
       "invalid args `url` for command `get_video_info`: invalid type: map, expected a string"},
      {"open_folder", R"({"url":"x"})",
       "invalid args `path` for command `open_folder`: command open_folder missing required key path"},
  };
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
  auto throwing = [](App&, const Json&) -> CommandResult { throw std::runtime_error("boom"); };
  CommandResult r = run_handler(+throwing, app, Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("boom"), std::string::npos);
}

TEST(FloatFormat, MatchesReaderForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{1.5, "1.5"},   {12.5, "12.5"},  {5.0, "5.0"},   {-0.25, "-0.25"},
                        {1e21, "1000000000000000000000.0"}, {1e-7, "0.0000001"},
                        {0.1, "0.1"},   {123456.789, "123456.789"}};
  for (const auto& c : cases) EXPECT_EQ(format_float(c.value), c.text);
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidPart) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xED\x95\x9C", "\xED\x95\x9C"},  // 한
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                        // truncated sequence: one replacement
      {"\xE2\x82" "A", r + "A"},
      {"\xC0\xAF", r + r},                    // overlong: each byte invalid
      {"\xED\xA0\x80", r + r + r},            // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

TEST(DumpJson, InvalidUtf8NeverThrows) {
  OrderedJson j = std::string("bad \xFF text");
  EXPECT_EQ(dump_json(j), "\"bad \xEF\xBF\xBD text\"");
}

}  // namespace
}  // namespace kivo
