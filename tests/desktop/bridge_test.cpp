/*
 * Tests the desktop bridge in two settings: with a manual loop whose scheduled work runs only when
 * the test calls run(), and through bridge.js in a real web view. OutboundQueue takes a scheduler
 * and a sender. Texts pushed from any thread wait for one scheduled drain, which hands them to the
 * sender in order. Bridge::on_message reads a page message and checks it against the ACL, using
 * whether the page is of the local origin. It then traces the name, routes the call to the command
 * or facility route, and answers once through the queue with a reply_text. The page tests use
 * test_commands, which emits events from a worker thread before it replies, to check how events
 * and replies are ordered on the page side.
 */
#include "desktop/bridge.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "page_fixture.h"
#include "shell/acl.h"
#include "shell/context.h"
#include "support/fake_app.h"

namespace kivo::desktop {
namespace {

// A main loop stand-in: scheduled work runs when the test says so.
struct ManualLoop {
  // The mutex guards work and schedules, because the scheduler is called from the pushing threads.
  // delivered is written only by the sender, which here runs inside run() on the test's thread.
  std::mutex mutex;
  std::vector<std::function<void()>> work;
  std::vector<std::string> delivered;
  // Counts calls to the scheduler, so the first test can check that many pushes share one pending
  // drain.
  int schedules = 0;

  // Scheduled work is stored, not run, so nothing is delivered until run(). The lambda captures
  // this, so the loop must outlive every use of the queue.
  OutboundQueue::Scheduler scheduler() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex);
      ++schedules;
      work.push_back(std::move(fn));
    };
  }
  // Appends each batch's texts in the order given, so delivered keeps the queue's hand-over order.
  OutboundQueue::Sender sender() {
    return [this](std::vector<std::string> texts) {
      for (auto& t : texts) delivered.push_back(std::move(t));
    };
  }
  // The pending list is swapped out under the lock and then run unlocked. If the lock were still
  // held, a function that pushes and so schedules again would block on the mutex, which is not
  // recursive. With the swap, such new work lands in the fresh list for the next run.
  void run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(work);
    }
    for (auto& fn : now) fn();
  }
};

// Parsing both sides makes key order and spacing irrelevant to comparisons. Text that is not JSON
// fails the current test without aborting it.
Json parsed(const std::string& text) {
  Json j;
  EXPECT_TRUE(parse_json(text, j)) << text;
  return j;
}

// Eight threads push 500 texts each, named "thread:index". The test checks that all 8 × 500 = 4000
// arrive after one run and that each thread's indices come in order. Interleaving between threads
// is free.
TEST(OutboundQueue, KeepsEachThreadsOrderAndLosesNothing) {
  ManualLoop loop;
  OutboundQueue queue(loop.scheduler(), loop.sender());
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) queue.push(std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  loop.run();
  ASSERT_EQ(loop.delivered.size(), size_t{kThreads * kEach});
  std::vector<int> next(kThreads, 0);
  // next[t] is the index expected next from thread t. For example, after "3:0" and "3:1" it is 2,
  // so a "3:5" arriving next fails.
  for (const auto& text : loop.delivered) {
    int t = std::stoi(text.substr(0, text.find(':')));
    int i = std::stoi(text.substr(text.find(':') + 1));
    EXPECT_EQ(i, next[t]++) << text;
  }
  // One drain was pending at a time, not one per text.
  EXPECT_EQ(loop.schedules, 1);
  // A push after the drain has run must schedule again, taking the count from 1 to 2. A drain
  // covers only what was pushed while it was pending.
  queue.push("later");
  loop.run();
  EXPECT_EQ(loop.delivered.back(), "later");
  EXPECT_EQ(loop.schedules, 2);
}

// The routes record which names reach them. "twice" replies two times, to check that only the
// first answer is sent. "throws" checks that an exception becomes an err reply, and "echo" returns
// its args as dumped JSON. Any other name returns false, which yields "not found". The facility
// route answers only resolve_directory.
TEST(Bridge, ChecksEveryMessageAndAnswersOnce) {
  ManualLoop loop;
  OutboundQueue queue(loop.scheduler(), loop.sender());
  std::vector<std::string> traced, commands;
  Bridge::Routes routes;
  routes.command = [&](std::string_view c, Json args, shell::ReplyFn reply) {
    commands.emplace_back(c);
    if (c == "twice") {
      reply(OrderedJson("first"));
      reply(OrderedJson("second"));
      return true;
    }
    if (c == "throws") throw std::runtime_error("boom");
    if (c == "echo") {
      reply(OrderedJson(dump_json(args)));
      return true;
    }
    return false;
  };
  routes.facility = [](std::string_view c, const Json&, shell::ReplyFn reply) {
    if (c != "plugin:path|resolve_directory") return false;
    reply(OrderedJson("/home/u/Downloads"));
    return true;
  };
  routes.trace = [&](std::string_view c) { traced.emplace_back(c); };
  Bridge bridge(queue, shell::WindowConfig{}.label, routes);

  // Each case gives a raw message, whether it comes from the local origin, and the expected reply.
  struct Case {
    const char* message;
    bool local;
    const char* answer;  // the reply as sent, or "" for none
  };
  // Ids 1–11 cover routing outcomes and 12–13 readable messages with a bad command name. Ids 15–18
  // are texts the JSON reader refuses, whose id is still recovered. For id 18 that is the
  // top-level 18, not the 99 nested in args. The last group gets no reply: no id, a fractional id,
  // a string id or a non-object.
  const Case cases[] = {
      {R"({"id":1,"cmd":"twice","args":{}})", true, R"({"kind":"reply","id":1,"ok":"first"})"},
      {R"({"id":2,"cmd":"nope","args":{}})", true,
       R"({"kind":"reply","id":2,"err":"Command nope not found"})"},
      {R"({"id":3,"cmd":"plugin:window|close","args":{}})", true,
       R"({"kind":"reply","id":3,"err":"Command plugin:window|close not allowed by ACL"})"},
      {R"({"id":4,"cmd":"plugin:path|resolve_directory","args":{"directory":"Download"}})", true,
       R"({"kind":"reply","id":4,"ok":"/home/u/Downloads"})"},
      {R"({"id":5,"cmd":"plugin:window|title"})", true,
       R"({"kind":"reply","id":5,"err":"Command plugin:window|title is not available in this application"})"},
      // A page of another origin reaches nothing, neither commands nor facilities.
      {R"({"id":6,"cmd":"twice","args":{}})", false,
       R"({"kind":"reply","id":6,"err":"Command twice not allowed by ACL"})"},
      {R"({"id":7,"cmd":"plugin:path|resolve_directory","args":{}})", false,
       R"({"kind":"reply","id":7,"err":"Command plugin:path|resolve_directory not allowed by ACL"})"},
      {R"({"id":8,"cmd":"throws"})", true, R"({"kind":"reply","id":8,"err":"내부 오류: boom"})"},
      // Absent or null arguments read as an empty object.
      {R"({"id":9,"cmd":"echo"})", true, R"({"kind":"reply","id":9,"ok":"{}"})"},
      {R"({"id":10,"cmd":"echo","args":null})", true, R"({"kind":"reply","id":10,"ok":"{}"})"},
      {R"({"id":11,"cmd":"echo","args":{"b":1,"a":"\u00e9"}})", true,
       R"({"kind":"reply","id":11,"ok":"{\"a\":\"é\",\"b\":1}"})"},
      {R"({"id":12})", true,
       R"({"kind":"reply","id":12,"err":"invalid message: no command name"})"},
      {R"({"id":13,"cmd":5})", true,
       R"({"kind":"reply","id":13,"err":"invalid message: no command name"})"},
      // A message the reader refuses is still answered when its id can be read.
      {R"({"id":15,"cmd":"get_video_info","args":{"url":"https://youtu.be/a\ud800"}})", true,
       R"({"kind":"reply","id":15,"err":"invalid message: unexpected end of hex escape at line 1 column 72"})"},
      {R"({"id":16,"cmd":"twice","args":{"a":"\udc00b"}})", true,
       R"({"kind":"reply","id":16,"err":"invalid message: lone leading surrogate in hex escape at line 1 column 42"})"},
      {R"({"id":17,"cmd":"twice","args":{"a":)", true,
       R"({"kind":"reply","id":17,"err":"invalid message: EOF while parsing a value at line 1 column 35"})"},
      {R"({"cmd":"twice","args":{"id":99,"u":["\ud800",{"x":"}"}]}, "id" : 18})", true,
       R"({"kind":"reply","id":18,"err":"invalid message: unexpected end of hex escape at line 1 column 44"})"},
      // Nothing to answer without an id.
      {R"({"cmd":"twice","args":{"u":"\ud800"},"id")", true, ""},
      {R"({"id":1.5,"cmd":"twice","args":{"u":"\ud800"}})", true, ""},
      {R"({"id":"19","args":"\ud800"})", true, ""},
      {R"([{"id":20},"\ud800"])", true, ""},
      {"not json", true, ""},
      {"[1,2]", true, ""},
      {R"({"cmd":"twice"})", true, ""},
      {R"({"id":"14","cmd":"twice"})", true, ""},
      {"", true, ""},
  };
  // Each message is checked alone. delivered is cleared first, and run() drains whatever the
  // bridge queued for that message.
  for (const Case& c : cases) {
    loop.delivered.clear();
    bridge.on_message(c.message, c.local);
    loop.run();
    // An empty answer means no reply may be sent. Otherwise exactly one reply must arrive, and it
    // is compared as parsed JSON.
    if (*c.answer) {
      ASSERT_EQ(loop.delivered.size(), 1u) << c.message;
      EXPECT_EQ(parsed(loop.delivered[0]), parsed(c.answer)) << c.message;
    } else {
      EXPECT_TRUE(loop.delivered.empty()) << c.message;
    }
  }
  // Only calls that passed the permission check were traced and routed.
  EXPECT_EQ(traced,
            (std::vector<std::string>{"twice", "nope", "plugin:path|resolve_directory",
                                      "plugin:window|title", "throws", "echo", "echo", "echo"}));
  // Only names without the "plugin:" prefix reach routes.command. resolve_directory and
  // window|title were traced but went elsewhere. "twice" appears once, because the foreign-origin
  // call (id 6) was refused before routing.
  EXPECT_EQ(commands,
            (std::vector<std::string>{"twice", "nope", "throws", "echo", "echo", "echo"}));
}

// The result goes under "ok" or, for an error, under "err", and an ok of null is still written
// out. A stray byte in an error text comes out as U+FFFD, so the reply stays valid UTF-8.
// event_text is compared as exact text, which fixes its key order as kind, event, payload.
TEST(Bridge, MessageTextsAreJson) {
  EXPECT_EQ(parsed(reply_text(Json(3), CommandResult(OrderedJson(true)))),
            parsed(R"({"kind":"reply","id":3,"ok":true})"));
  EXPECT_EQ(parsed(reply_text(Json(4), CommandResult(OrderedJson(nullptr)))),
            parsed(R"({"kind":"reply","id":4,"ok":null})"));
  EXPECT_EQ(parsed(reply_text(Json(5), CommandResult(error("실패: \xff")))),
            parsed("{\"kind\":\"reply\",\"id\":5,\"err\":\"실패: \xef\xbf\xbd\"}"));
  OrderedJson payload;
  payload["percent"] = 12.5;
  EXPECT_EQ(event_text("download-progress", payload),
            R"({"kind":"event","event":"download-progress","payload":{"percent":12.5}})");
  EXPECT_EQ(event_text("update-progress", OrderedJson("받는 중")),
            R"({"kind":"event","event":"update-progress","payload":"받는 중"})");
}

// Program commands of the page tests: "emit_then_reply" emits `count` events named `event`
// from its own thread and then replies; every other name goes to the real dispatcher.
std::function<bool(std::string_view, Json, shell::ReplyFn)> test_commands(OutboundQueue*& queue,
                                                                          App& app) {
  // queue is a reference to a pointer because the fixture that owns the queue is built after this
  // call returns. BridgePage's constructor fills the pointer in before any command can run.
  return [&queue, &app](std::string_view c, Json args, shell::ReplyFn reply) {
    if (c != "emit_then_reply")
      return shell::dispatch_command(app, c, std::move(args), std::move(reply));
    // The worker copies args and reply, pushes every event through the queue and replies last.
    // Events and the reply thus leave one thread in order. The thread is detached, so each page
    // script must await the reply before the fixture goes away.
    std::thread([&queue, args, reply] {
      // With no count no events are sent. With no event name, "test-progress" is used.
      int count = args.value("count", 0);
      std::string event = args.value("event", "test-progress");
      for (int i = 0; i < count; ++i) {
        OrderedJson payload;
        payload["i"] = i;
        queue->push(event_text(event, payload));
      }
      reply(OrderedJson(event + " done"));
    }).detach();
    return true;
  };
}

// bridge.js in a real view, with the test commands behind it.
class BridgePage : public testing::Test {
 protected:
  // queue_ can be set only once page exists. Members are built in declaration order, so app_ and
  // queue_ exist before page, whose command function holds references to both.
  BridgePage() { queue_ = &page.queue(); }

  test::FakeApp app_;
  OutboundQueue* queue_ = nullptr;
  test::PageFixture page{test::bridge_page(), test_commands(queue_, app_)};
};

// Both listeners must see all 300 events before the reply resolves, so atReply is 2 × 300 = 600.
// offA is called twice to check that a second removal is harmless. After both listeners are
// removed, the 5 further events reach nobody.
TEST_F(BridgePage, EveryListenerGetsEveryEventBeforeTheReply) {
  Json out = page.run(R"js(
    const {invoke, listen} = window.bridge;
    const seen = [];
    const offA = await listen('test-progress', (e) => seen.push('a' + e.payload.i));
    const offB = await listen('test-progress', (e) => seen.push('b' + e.payload.i));
    const reply = await invoke('emit_then_reply', {count: 300});
    const atReply = seen.length;
    offA(); offA(); offB();
    await invoke('emit_then_reply', {count: 5});
    return {reply, atReply, seen, after: seen.length};)js");
  EXPECT_EQ(out["reply"], "test-progress done");
  EXPECT_EQ(out["atReply"], 600);
  EXPECT_EQ(out["after"], 600);  // unlistened, once or twice alike
  ASSERT_EQ(out["seen"].size(), 600u);
  // For each event, listeners run in the order they were registered, so the entries alternate a0,
  // b0, a1, b1, and so on.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(out["seen"][2 * i], "a" + std::to_string(i));
    EXPECT_EQ(out["seen"][2 * i + 1], "b" + std::to_string(i));
  }
}

// Six jobs run at once on their own threads, each emitting 200 events of its own name. Each job's
// count at its reply must be exactly 200, so a reply never overtakes its own job's events even
// while the jobs' texts interleave.
TEST_F(BridgePage, ConcurrentJobsEachSeeTheirLastEventBeforeTheirReply) {
  Json out = page.run(R"js(
    const {invoke, listen} = window.bridge;
    const counts = {}, atReply = {};
    const jobs = [];
    for (let j = 0; j < 6; ++j) {
      const name = 'job-' + j;
      counts[name] = 0;
      await listen(name, () => counts[name]++);
      jobs.push(invoke('emit_then_reply', {event: name, count: 200})
        .then(() => { atReply[name] = counts[name]; }));
    }
    await Promise.all(jobs);
    return atReply;)js");
  ASSERT_EQ(out.size(), 6u);
  for (const auto& [name, count] : out.items()) EXPECT_EQ(count, 200) << name;
}

// Every failed invoke must reject with a plain string, not an Error object. The cases cover an
// unknown name (Open_URL, since names are case-sensitive), a missing key, a null argument, an ACL
// refusal, and an invalid or missing event name.
TEST_F(BridgePage, RejectionsAreTheBareTexts) {
  Json out = page.run(R"js(
    const {invoke} = window.bridge;
    const out = [];
    for (const [cmd, args] of [['Open_URL', {}], ['open_url', {}], ['get_video_info', {url: null}],
                               ['plugin:window|close', {}], ['plugin:event|listen', {event: 'bad name'}],
                               ['plugin:event|listen', {}]]) {
      try { out.push(['resolved', await invoke(cmd, args)]); }
      catch (e) { out.push([typeof e, e]); }
    }
    return out;)js");
  const char* expected[] = {
      "Command Open_URL not found",
      "invalid args `url` for command `open_url`: command open_url missing required key url",
      "invalid args `url` for command `get_video_info`: invalid type: null, expected a string",
      "Command plugin:window|close not allowed by ACL",
      "invalid args `event` for command `listen`: Event name must include only alphanumeric "
      "characters, `-`, `/`, `:` and `_`.",
      "invalid args `event` for command `listen`: command listen missing required key event",
  };
  ASSERT_EQ(out.size(), std::size(expected));
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i][0], "string") << i;
    EXPECT_EQ(out[i][1], expected[i]) << i;
  }
  // What passed the permission check reached the back end; the refused call did not.
  for (const char* c : {"Open_URL", "open_url", "get_video_info"})
    EXPECT_NE(std::find(page.trace().begin(), page.trace().end(), c), page.trace().end()) << c;
  EXPECT_EQ(std::find(page.trace().begin(), page.trace().end(), "plugin:window|close"),
            page.trace().end());
}

// A lone surrogate reaches the back end as U+FFFD from bridge.js; a message posted with one
// as it stands is answered with the reader's fault, not left pending.
TEST_F(BridgePage, LoneSurrogatesNeverLeaveACallPending) {
  Json out = page.run(R"js(
    const out = {};
    try { await window.bridge.invoke('nope\ud800', {url: 'https://youtu.be/a\udc00'}); }
    catch (e) { out.named = e; }
    out.raw = await new Promise((resolve) => {
      const bridge = window.__kivoBridge, receive = bridge.receive;
      bridge.receive = (t) => {
        if (JSON.parse(t).id !== 77) return receive(t);
        bridge.receive = receive;
        resolve(JSON.parse(t));
      };
      window.webkit.messageHandlers.kivo.postMessage(
        '{"id":77,"cmd":"get_video_info","args":{"url":"https://youtu.be/a\\ud800"}}');
    });
    return out;)js");
  EXPECT_EQ(out["named"], "Command nope\uFFFD not found");
  EXPECT_EQ(out["raw"],
            parsed(R"({"kind":"reply","id":77,"err":)"
                   R"("invalid message: unexpected end of hex escape at line 1 column 72"})"));
}

// A reload starts the page's bridge afresh: a reply still owed to the page before it must not
// settle a call of the page after it.
TEST(BridgeReload, RepliesOwedToTheOldPageNeverSettleTheNewOnesCalls) {
  // Reply functions are kept past the call, so the test decides when each one is answered.
  std::vector<shell::ReplyFn> held;  // main loop only
  test::PageFixture page{test::bridge_page(),
                         [&held](std::string_view c, Json, shell::ReplyFn reply) {
                           if (c != "hold") return false;
                           held.push_back(std::move(reply));
                           return true;
                         }};
  // This call is never awaited. Its reply is owed to the page that the reload discards.
  page.run("window.bridge.invoke('hold'); return null;");
  ASSERT_TRUE(test::spin_until([&] { return held.size() == 1; }));
  page.reload();
  page.run(R"js(
    window.settled = null;
    window.bridge.invoke('hold').then((v) => { window.settled = 'resolved ' + v; },
                                      (e) => { window.settled = 'rejected ' + e; });
    return null;)js");
  ASSERT_TRUE(test::spin_until([&] { return held.size() == 2; }));
  // The old page's reply is sent first. A bridge that let it through would settle the new call
  // with "stale" before "fresh" arrives.
  held[0](OrderedJson("stale"));
  held[1](OrderedJson("fresh"));
  Json settled;
  // The page is polled until the promise settles. It must have resolved with the fresh reply, not
  // been rejected.
  ASSERT_TRUE(test::spin_until([&] {
    settled = page.run("return window.settled;");
    return !settled.is_null();
  }));
  EXPECT_EQ(settled, "resolved fresh");
}

}  // namespace
}  // namespace kivo::desktop
