// Developer tool: runs back-end commands through the real dispatcher, without a window.
//   kivoctl [--data-dir D] [--temp-dir T] [--endpoint NAME=URL]... [--ca-file F]
//           COMMAND [JSON-ARGS]
//   kivoctl [options] -    (lines "COMMAND JSON-ARGS" from standard input, run as they arrive)
// Prints every event as {"event":NAME,"payload":...}, then {"ok":VALUE} or {"err":"TEXT"}
// ({"id":N,...} per input line in the second form); exits 0 when every command succeeded.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/app.h"
#include "base/json.h"
#include "platform/this_process.h"
#include "shell/dispatch.h"

namespace {

// Held by print_line so that lines written from different threads, such as event callbacks and
// command answers, never interleave on standard output.
std::mutex g_out_mutex;

// Flushing after every line lets a reader on a pipe act on each event or answer as soon as it is
// printed.
void print_line(const kivo::OrderedJson& line) {
  std::lock_guard lock(g_out_mutex);
  std::string text = kivo::dump_json(line);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Turns the App's emit and request_exit calls into JSON lines on standard output; request_exit
// only prints a line and does not stop the process.
class CliApp final : public kivo::App {
 public:
  using App::App;
  void emit(std::string_view event, const kivo::OrderedJson& payload) noexcept override {
    try {
      kivo::OrderedJson line;
      line["event"] = std::string(event);
      line["payload"] = payload;
      print_line(line);
    } catch (...) {
      // An event that cannot be printed does not stop the command.
    }
  }
  void request_exit(int code) override {
    kivo::OrderedJson line;
    line["exit_requested"] = code;
    print_line(line);
  }
};

// Exit status 2 marks bad usage, apart from status 1 for a failed command.
[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr,
               "kivoctl: %s\nusage: kivoctl [--data-dir D] [--temp-dir T] [--endpoint NAME=URL]... "
               "[--ca-file F] COMMAND [JSON-ARGS]\n       kivoctl [options] -\n",
               why.c_str());
  std::exit(2);
}

// running counts commands that have started but not yet answered; failed, once set, stays set.
struct Tracker {
  std::mutex mutex;
  std::condition_variable cv;
  int running = 0;
  bool failed = false;
};

// The line is printed before running is decremented, so main cannot finish waiting until the last
// answer has been written.
void answer(Tracker& tracker, std::optional<long> id, const kivo::CommandResult& result) {
  kivo::OrderedJson line;
  if (id) line["id"] = *id;
  if (result)
    line["ok"] = result.value();
  else
    line["err"] = result.error();
  print_line(line);
  std::lock_guard lock(tracker.mutex);
  if (!result) tracker.failed = true;
  --tracker.running;
  tracker.cv.notify_all();
}

void start_command(kivo::App& app, Tracker& tracker, std::optional<long> id,
                   const std::string& name, const std::string& args_text) {
  kivo::Json args = kivo::Json::object();
  // An empty JSON-ARGS leaves args as an empty object. Running is raised even on a parse failure,
  // so that the decrement in answer stays balanced.
  if (!args_text.empty() && !kivo::parse_json(args_text, args)) {
    {
      std::lock_guard lock(tracker.mutex);
      ++tracker.running;
    }
    answer(tracker, id, kivo::error("kivoctl: JSON-ARGS is not valid JSON: " + args_text));
    return;
  }
  {
    std::lock_guard lock(tracker.mutex);
    // Counted before dispatch because the callback may answer on another thread before
    // dispatch_command returns; counting afterwards could let main see zero early.
    ++tracker.running;
  }
  bool started = kivo::shell::dispatch_command(
      app, name, std::move(args),
      [&tracker, id](kivo::CommandResult r) { answer(tracker, id, r); });
  if (!started) answer(tracker, id, kivo::error(kivo::shell::command_not_found_text(name)));
}

}  // namespace

int main(int argc, char** argv) {
  kivo::platform::ignore_broken_pipes();

  kivo::Settings settings;
  int i = 1;
  // Advances i past the flag's value, or ends with usage if the flag is the last word.
  auto value = [&](const char* flag) -> std::string {
    if (i + 1 >= argc) usage(std::string(flag) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir") {
      settings.data_dir = value("--data-dir");
    } else if (a == "--temp-dir") {
      settings.temp_dir = value("--temp-dir");
    } else if (a == "--ca-file") {
      settings.ca_file = value("--ca-file");
    } else if (a == "--endpoint") {
      std::string e = value("--endpoint");
      auto eq = e.find('=');
      // find takes the first '=', so "a=b=c" gives NAME "a" and URL "b=c"; "=x" is refused for its
      // empty NAME.
      if (eq == std::string::npos || eq == 0) usage("--endpoint takes NAME=URL");
      settings.endpoints[e.substr(0, eq)] = e.substr(eq + 1);
    } else if (a.rfind("--", 0) == 0) {
      usage("unknown option " + a);
    } else {
      break;
    }
  }
  if (i >= argc) usage("no command");
  std::string command = argv[i++];
  CliApp app(std::move(settings));
  Tracker tracker;

  if (command == "-") {
    std::string line;
    long number = 0;
    while (std::getline(std::cin, line)) {
      ++number;
      // Blank lines are skipped but still counted, so each id equals its input line number.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto start = line.find_first_not_of(" \t");
      auto end = line.find_first_of(" \t", start);
      std::string name =
          line.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // For "  open {}", name is "open" and rest is "{}", which is everything after the one blank
      // that ends the name.
      std::string rest = end == std::string::npos ? "" : line.substr(end + 1);
      start_command(app, tracker, number, name, rest);
    }
  } else {
    if (i + 1 < argc) usage("too many arguments");
    start_command(app, tracker, std::nullopt, command, i < argc ? argv[i] : "");
  }

  std::unique_lock lock(tracker.mutex);
  // In "-" mode, commands start as lines arrive and may still be running when input ends; this
  // waits for all of them.
  tracker.cv.wait(lock, [&] { return tracker.running == 0; });
  bool failed = tracker.failed;
  lock.unlock();
  std::fflush(stdout);
  // Detached command threads may still hold statics; leave without destroying them.
  kivo::platform::leave_now(failed ? 1 : 0);
}
