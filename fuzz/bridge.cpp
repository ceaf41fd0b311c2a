// The bridge's reader of page messages: whatever the page posts, a message with an id is
// answered exactly once with a reply the page can read, and one without an id is dropped.
#include "desktop/bridge.h"

#include <string>
#include <vector>

#include "base/json_syntax.h"
#include "fuzz.h"
#include "shell/context.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    if (size == 0) return;
    const bool local = data[0] & 1;
    const int answers = data[0] >> 1 & 3;  // how often a command answers: 0 to 3 times
    std::string_view text = fuzz::text(data + 1, size - 1);

    std::vector<std::string> sent;
    desktop::OutboundQueue queue([](std::function<void()> fn) { fn(); },
                                 [&](std::vector<std::string> texts) {
                                   for (auto& t : texts) sent.push_back(std::move(t));
                                 });
    desktop::Bridge::Routes routes;
    bool started = false;
    shell::ReplyFn held;
    routes.command = [&](std::string_view command, Json, shell::ReplyFn reply) {
      started = true;
      if (command == "throws") throw std::runtime_error("thrown");
      if (command == "get_video_info") {
        held = reply;  // answered later
        return true;
      }
      for (int k = 0; k < answers; ++k) reply(OrderedJson(k));
      return answers > 0 || command != "unknown";
    };
    routes.facility = [&](std::string_view, const Json&, shell::ReplyFn reply) {
      reply(OrderedJson("done"));
      return true;
    };
    desktop::Bridge bridge(queue, shell::WindowConfig{}.label, routes);
    bridge.on_message(text, local);
    if (held) {
      held(OrderedJson("late"));
      held(OrderedJson("later"));
    }

    Json msg;
    if (!parse_json(text, msg)) {
      // An unreadable message is never run; when its id can be read it is answered with the
      // reader's fault, so that the page's call settles.
      FUZZ_CHECK(!started && sent.size() <= 1);
      for (const auto& reply : sent) {
        FUZZ_CHECK(fuzz::is_utf8(reply) && !check_json_syntax(reply));
        Json r = Json::parse(reply);
        FUZZ_CHECK(r["kind"] == "reply" && r["id"].is_number_integer() && !r.contains("ok"));
        FUZZ_CHECK(r["err"].is_string() &&
                   r["err"].get<std::string>().rfind("invalid message: ", 0) == 0);
      }
      return;
    }
    bool has_id = msg.is_object() && msg.contains("id") && msg["id"].is_number_integer();
    if (!has_id) {
      FUZZ_CHECK(sent.empty() && !started);
      return;
    }
    if (!started || held || answers > 0) FUZZ_CHECK(sent.size() == 1);
    FUZZ_CHECK(sent.size() <= 1);
    for (const auto& reply : sent) {
      FUZZ_CHECK(fuzz::is_utf8(reply) && !check_json_syntax(reply));
      Json r = Json::parse(reply);
      FUZZ_CHECK(r["kind"] == "reply" && r["id"] == msg["id"]);
      FUZZ_CHECK(r.contains("ok") != r.contains("err"));
    }
  });
}
