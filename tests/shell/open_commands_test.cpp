// open_url and open_folder as a user gets them: through kivoctl, with a fake xdg-open first on PATH
// that records its arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.h"
#include "platform/process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kivo::shell {
namespace {

using namespace std::chrono_literals;
using test::eventually;

class FakeOpener {
 public:
  FakeOpener() {
    std::filesystem::create_directories(dir_ / "log");
    // Each call writes its arguments (NUL-separated) in one rename, then stays until released:
    // kivoctl must answer while it is still running.
    test::write_file(
        script(),
        "#!/bin/sh\n"
        "log=\"$KIVO_OPEN_LOG\"\n"
        "printf '%s\\0' \"$@\" > \"$log/$$.tmp\" && mv \"$log/$$.tmp\" \"$log/$$.args\"\n"
        "while [ ! -e \"$log/../release\" ]; do sleep 0.02; done\n",
        0755);
  }
  ~FakeOpener() {
    release();
    eventually([&] { return !running(); });
  }

  std::filesystem::path script() const { return dir_ / "bin/xdg-open"; }
  std::filesystem::path dir() const { return dir_.path(); }

  platform::Command kivoctl(std::vector<std::string> args) const {
    platform::Command c;
    c.program = KIVO_KIVOCTL;
    c.args = std::move(args);
    const char* path = std::getenv("PATH");
    c.env = {{"PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
             {"KIVO_OPEN_LOG", (dir_ / "log").string()}};
    return c;
  }

  // The arguments of every call so far.
  std::vector<std::vector<std::string>> records() const {
    std::vector<std::vector<std::string>> all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "log", ec)) {
      if (e.path().extension() != ".args") continue;
      std::string text = test::read_file(e.path());
      std::vector<std::string> args;
      for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos;
           start = end + 1)
        args.push_back(text.substr(start, end - start));
      all.push_back(args);
    }
    return all;
  }

  bool running() const {
    for (const auto& p : test::all_processes())
      if (p.state != 'Z' && p.cmdline.find(script().string()) != std::string::npos) return true;
    return false;
  }

  void release() const { test::write_file(dir_ / "release", ""); }

 private:
  test::TempDir dir_;
};

std::string args_json(const char* key, const std::string& value) {
  OrderedJson j;
  j[key] = value;
  return dump_json(j);
}

// One kivoctl call: its last line, parsed, and whether it exited 0.
struct Answer {
  Json line;
  bool exit_ok = false;
  std::string raw;
};

Answer call(const FakeOpener& opener, const char* command, const char* key,
            const std::string& value,
            const std::optional<std::filesystem::path>& cwd = std::nullopt) {
  platform::Command c = opener.kivoctl({command, args_json(key, value)});
  c.cwd = cwd;
  auto r = platform::run(c, 2min);
  Answer a;
  if (!r) {
    a.raw = r.error();
    return a;
  }
  a.raw = r->out + r->err;
  a.exit_ok = r->status.success();
  std::string out = r->out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  parse_json(out.substr(out.rfind('\n') + 1), a.line);
  return a;
}

TEST(OpenUrl, RefusedAddressesStartNothing) {
  FakeOpener opener;
  for (const char* url : {"HTTPS://x", " https://x", "ftp://x", "file:///etc/passwd", "",
                          "javascript:alert(1)", "http:/x", "Http://x"}) {
    Answer a = call(opener, "open_url", "url", url);
    EXPECT_FALSE(a.exit_ok) << url;
    EXPECT_EQ(a.line, Json::parse(R"({"err":"URL이 http(s)로 시작해야 합니다"})")) << a.raw;
  }
  // A child wrongly started has run its script by the time kivoctl answered: it is either still
  // running or has written its record.
  EXPECT_FALSE(opener.running());
  EXPECT_TRUE(opener.records().empty());
}

TEST(OpenUrl, AcceptedAddressIsOneArgument) {
  FakeOpener opener;
  std::vector<std::vector<std::string>> expected;
  for (const char* url : {"http://", "https://a b", "https://example.com/?q=1&x=$(id)"}) {
    Answer a = call(opener, "open_url", "url", url);
    EXPECT_TRUE(a.exit_ok) << a.raw;
    EXPECT_EQ(a.line, Json::parse(R"({"ok":null})")) << a.raw;
    expected.push_back({url});
    EXPECT_TRUE(eventually([&] { return opener.records().size() == expected.size(); })) << url;
  }
  EXPECT_TRUE(opener.running()) << "kivoctl answered before the opener ended";
  auto got = opener.records();
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST(OpenFolder, OnlyAnExistingFolderIsOpened) {
  FakeOpener opener;
  test::TempDir place;
  const auto folder = place / "저장 폴더 with space";
  std::filesystem::create_directory(folder);
  test::write_file(place / "video.mp4", "x");
  test::write_file(place / "run.sh", "#!/bin/sh\n", 0755);

  // Not a folder: null, and nothing started.
  for (const auto& p :
       {place / "video.mp4", place / "run.sh", place / "missing", std::filesystem::path()}) {
    Answer a = call(opener, "open_folder", "path", p.string());
    EXPECT_TRUE(a.exit_ok) << a.raw;
    EXPECT_EQ(a.line, Json::parse(R"({"ok":null})")) << a.raw;
  }
  EXPECT_FALSE(opener.running());
  EXPECT_TRUE(opener.records().empty());

  Answer a = call(opener, "open_folder", "path", folder.string());
  EXPECT_TRUE(a.exit_ok) << a.raw;
  EXPECT_EQ(a.line, Json::parse(R"({"ok":null})")) << a.raw;
  ASSERT_TRUE(eventually([&] { return opener.records().size() == 1; }));
  EXPECT_EQ(opener.records()[0], std::vector<std::string>{folder.string()});
}

// A relative path would reach the opener as it is, and one beginning with "-" would be read as
// its option: each is refused, even when it names a folder in kivoctl's working folder.
TEST(OpenFolder, OnlyAnAbsolutePathIsHandedOver) {
  FakeOpener opener;
  test::TempDir place;
  for (const char* folder : {"-x", "rel/dir", "--help", "-x y"})
    std::filesystem::create_directories(place / folder);
  for (const char* p : {"-x", "rel/dir", "--help", "-x y", "./-x", "../"}) {
    Answer a = call(opener, "open_folder", "path", p, place.path());
    EXPECT_FALSE(a.exit_ok) << p;
    OrderedJson refused;
    refused["err"] = std::string("폴더 경로는 절대 경로여야 합니다: ") + p;
    EXPECT_EQ(a.line, refused) << a.raw;
  }
  EXPECT_FALSE(opener.running());
  EXPECT_TRUE(opener.records().empty());

  // The same folders named absolutely are opened, each as one argument.
  std::vector<std::vector<std::string>> expected;
  for (const char* folder : {"-x", "-x y"}) {
    const std::string p = (place / folder).string();
    Answer a = call(opener, "open_folder", "path", p, place.path());
    EXPECT_TRUE(a.exit_ok) << a.raw;
    EXPECT_EQ(a.line, Json::parse(R"({"ok":null})")) << a.raw;
    expected.push_back({p});
    EXPECT_TRUE(eventually([&] { return opener.records().size() == expected.size(); })) << p;
  }
  auto got = opener.records();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST(OpenCommands, NoOpenerOnPath) {
  test::TempDir empty;
  platform::Command c;
  c.program = KIVO_KIVOCTL;
  c.args = {"open_url", R"({"url":"https://x"})"};
  c.env = {{"PATH", empty.path().string()}};
  auto r = platform::run(c, 2min);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->out, "{\"err\":\"No such file or directory\"}\n");
  EXPECT_FALSE(r->status.success());
}

// Reads whole lines from `fd` until `count` have come, or the limit passes.
std::vector<std::string> read_lines(int fd, size_t count, std::chrono::milliseconds limit = 60s) {
  std::vector<std::string> lines;
  std::string pending;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      lines.push_back(pending.substr(0, nl));
  }
  return lines;
}

TEST(OpenCommands, NoZombiesAfterTwentyCalls) {
  FakeOpener opener;
  opener.release();  // each opener ends as soon as it has recorded
  test::TempDir place;
  const auto fifo = place / "in";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // kivoctl reading its lines from the fifo stays alive between them.
  platform::Command c = opener.kivoctl({});
  c.args = {"-c", "exec \"$0\" - < \"$1\"", KIVO_KIVOCTL, fifo.string()};
  c.program = "/bin/sh";
  auto child = platform::Child::spawn(c);
  ASSERT_TRUE(child.ok()) << child.error();
  platform::UniqueFd in;
  ASSERT_TRUE(eventually([&] {
    in.reset(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    return bool(in);
  }));
  ::fcntl(in.get(), F_SETFL, 0);

  std::string input;
  for (int i = 0; i < 10; ++i) {
    input += "open_folder " + args_json("path", place.path().string()) + "\n";
    input += "open_url " + args_json("url", "https://example.com/" + std::to_string(i)) + "\n";
  }
  ASSERT_EQ(::write(in.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));

  platform::UniqueFd out = child->take_stdout();
  auto lines = read_lines(out.get(), 20);
  ASSERT_EQ(lines.size(), 20u);
  for (const auto& l : lines) EXPECT_NE(l.find("\"ok\":null"), std::string::npos) << l;
  EXPECT_TRUE(eventually([&] { return opener.records().size() == 20; }));

  // Every opener has ended and been reaped while kivoctl still runs.
  const pid_t kivoctl = child->pid();
  bool none_left = eventually([&] { return test::children_of(kivoctl).empty(); });
  std::string left;
  for (const auto& p : test::children_of(kivoctl))
    left += std::string(1, p.state) + " " + p.cmdline + "\n";
  EXPECT_TRUE(none_left) << left;
  test::ProcInfo self;
  ASSERT_TRUE(test::read_proc(kivoctl, self));
  EXPECT_NE(self.state, 'Z') << "kivoctl must still be running for this to show anything";

  in.reset();  // end of input: kivoctl ends
  EXPECT_TRUE(child->wait().success());
}

}  // namespace
}  // namespace kivo::shell
