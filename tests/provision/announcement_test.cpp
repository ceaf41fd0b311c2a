// fetch_announcement against a loopback publisher server.
#include <gtest/gtest.h>

#include "app/command.h"
#include "provision/commands.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "test_server.h"

namespace kivo::provision {
namespace {

using test::FakeApp;
using test::TempDir;
using test::TestServer;

// Each test gets a fresh loopback server and temporary folder, so documents put by one test are
// never seen by another.
struct AnnouncementFixture : ::testing::Test {
  TestServer server;
  TempDir dir;
  // The program's own 5 s limit only where the case is about it: a loaded machine can take
  // longer than that for a request the server answers at once.
  std::string fetch(const std::string& document, const std::string& modifiers = "",
                    bool own_limit = false) {
    // Every call replaces the one document the handler requests, so a loop of cases can reuse the
    // same server.
    server.put("corvel/announcement.json", document);
    Settings settings = test::server_settings(server, dir, modifiers);
    // Without its own limit, a case only fails on what the document or the response holds, not on
    // how long the machine took to answer.
    if (!own_limit) settings.request_limit = std::chrono::minutes(2);
    FakeApp app(settings);
    auto r = run_handler(cmd_fetch_announcement, app, Json::object());
    return r ? dump_json(*r) : "error: " + r.error();
  }
};

// The record always has these nine keys in this order; a missing, null or non-string field becomes
// an empty string, except `button_text`, which gets its default text. A string that is present,
// even an empty one, is kept exactly, spaces and line breaks included, and unknown keys such as
// `extra` are dropped.
TEST_F(AnnouncementFixture, DocumentBecomesTheRecordInItsOrder) {
  EXPECT_EQ(fetch(R"({"id":"a"})"),
            R"({"id":"a","title":"","body":"","image_url":"","link_url":"",)"
            R"("button_text":"자세히 보기","show_from":"","show_until":"","accent":""})");
  EXPECT_EQ(fetch(R"({"accent":"#f00","show_until":"2000-01-01","show_from":"1999-01-01",
                     "button_text":"","link_url":"https://x/","image_url":"https://x/p.png",
                     "body":" 줄\n바꿈 ","title":"  공지 ","id":"n-1","extra":[1,2]})"),
            R"({"id":"n-1","title":"  공지 ","body":" 줄\n바꿈 ","image_url":"https://x/p.png",)"
            R"("link_url":"https://x/","button_text":"","show_from":"1999-01-01",)"
            R"("show_until":"2000-01-01","accent":"#f00"})");
  EXPECT_EQ(fetch(R"({"id":"b","title":5,"body":null,"button_text":null,"accent":{"c":1}})"),
            R"({"id":"b","title":"","body":"","image_url":"","link_url":"",)"
            R"("button_text":"자세히 보기","show_from":"","show_until":"","accent":""})");
}

// None of these reach the caller as an error; the handler answers JSON `null`, whether the id is
// not a non-empty string, the top level is not an object, the text does not parse, or the response
// fails.
TEST_F(AnnouncementFixture, AnythingUnusableIsNoAnnouncement) {
  struct Case {
    std::string document, modifiers;
  } cases[] = {
      {R"({"id":5,"title":"x"})", ""},
      {R"({"id":"","title":"x"})", ""},
      {R"({"title":"x"})", ""},
      {R"({"id":null})", ""},
      {R"(["id","a"])", ""},
      {R"({"id":"a"} trailing)", ""},
      {R"({"id":"a"})", "/_status=404"},
      {R"({"id":"a"})", "/_status=500"},
      {"", "/_html"},                  // 200 with an HTML page
      {R"({"id":"a"})", "/_delay=6"},  // answered after the 5 s limit
      {R"({"id":"a"})", "/_drop=5"},
  };
  // Only the delayed case keeps the program's own 5 s limit, since that limit is what it is about.
  for (const auto& c : cases)
    EXPECT_EQ(fetch(c.document, c.modifiers, c.modifiers.starts_with("/_delay")), "null")
        << c.document << c.modifiers;
  // An endpoint that is not the test server's address still ends in `null`, not an error.
  Settings s = test::server_settings(server, dir);
  s.endpoints["publisher"] = "https://127.0.0.1:9";
  FakeApp app(s);
  EXPECT_EQ(dump_json(*run_handler(cmd_fetch_announcement, app, Json::object())), "null");
}

}  // namespace
}  // namespace kivo::provision
