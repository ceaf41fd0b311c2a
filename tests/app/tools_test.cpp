#include "app/tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace kivo {
namespace {

const std::string kNotInstalled =
    "필요한 도구가 아직 설치되지 않았습니다. 앱을 재시작하여 초기 설정을 완료해주세요.";

test::FakeApp app_with_data(const std::filesystem::path& dir) {
  Settings s;
  s.data_dir = dir;
  return test::FakeApp(std::move(s));
}

TEST(Tools, NotInstalledTextIsExact) {
  EXPECT_EQ(kNotInstalled.size(), 116u);
  EXPECT_EQ(std::string(kToolNotInstalled), kNotInstalled);
}

TEST(Tools, ToolFolderAndResolution) {
  test::TempDir data;
  auto app = app_with_data(data.path());
  const auto bin = data / "com.dorvane.clipferry/binaries";
  auto dir = binaries_dir(app);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, bin);
  EXPECT_EQ(tool_file_name("yt-dlp"), "yt-dlp");

  // No tool folder at all, then an empty one: the not-installed text, not a folder error.
  auto missing = tool_path(app, "yt-dlp");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kNotInstalled);
  std::filesystem::create_directories(bin);
  EXPECT_EQ(tool_path(app, "ffmpeg").error(), kNotInstalled);

  // A file, a folder of the tool's name, a link to a file: each counts as installed.
  test::write_file(bin / "ffmpeg", "#!/bin/sh\n", 0755);
  std::filesystem::create_directory(bin / "yt-dlp");
  std::filesystem::create_symlink(bin / "ffmpeg", bin / "ffprobe");
  for (const char* name : {"ffmpeg", "yt-dlp", "ffprobe"}) {
    auto p = tool_path(app, name);
    ASSERT_TRUE(p.ok()) << name << ": " << p.error();
    EXPECT_EQ(*p, bin / name);
  }
  // Links are followed: a dangling one is not a tool.
  std::filesystem::create_symlink(bin / "gone", bin / "dangling");
  EXPECT_EQ(tool_path(app, "dangling").error(), kNotInstalled);
}

TEST(InChild, DISABLED_NoDataFolder) {
  test::FakeApp app;  // no override: the real per-user folder
  const std::string text = "앱 데이터 폴더 접근 실패: unknown path";
  auto dir = binaries_dir(app);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), text);
  auto p = tool_path(app, "yt-dlp");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), text);
}

TEST(Tools, NoDataFolder) {
  auto r = test::run_test_in_child("InChild.DISABLED_NoDataFolder",
                                   {"-u", "HOME", "-u", "XDG_DATA_HOME"});
  EXPECT_TRUE(r.passed) << r.output;
}

TEST(Tools, ToolCommand) {
  auto c = new_tool_command("/opt/tools/yt-dlp");
  EXPECT_EQ(c.program, "/opt/tools/yt-dlp");
  EXPECT_TRUE(c.args.empty());
  using Env = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(c.env, (Env{{"PYTHONUTF8", "1"}, {"PYTHONIOENCODING", "utf-8"}}));
  EXPECT_EQ(c.path_first, std::vector<std::filesystem::path>{"/opt/tools"});
  EXPECT_TRUE(new_tool_command("python3").path_first.empty());
}

TEST(Tools, CurrentChildCell) {
  set_current_pid(std::nullopt);
  EXPECT_EQ(current_pid(), std::nullopt);
  set_current_pid(std::nullopt);  // nothing on an empty cell stays empty
  EXPECT_EQ(current_pid(), std::nullopt);
  set_current_pid(41);
  set_current_pid(42);  // a single slot: the second store replaces the first
  EXPECT_EQ(current_pid(), 42u);
  set_current_pid(std::nullopt);
  EXPECT_EQ(current_pid(), std::nullopt);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Started from a parent whose own environment says otherwise (see ToolEnvironment).
TEST(InChild, DISABLED_ToolEnvironment) {
  ASSERT_STREQ(std::getenv("PYTHONUTF8"), "0");
  auto r = platform::run(new_tool_command("/usr/bin/env"));
  ASSERT_TRUE(r.ok()) << r.error();
  auto env = lines(r->out);
  std::multiset<std::string> set(env.begin(), env.end());
  EXPECT_EQ(set.count("PYTHONUTF8=1"), 1u);
  EXPECT_EQ(set.count("PYTHONIOENCODING=utf-8"), 1u);
  EXPECT_EQ(set.count("PYTHONUTF8=0"), 0u);
  EXPECT_EQ(set.count("KIVO_INHERITED=kept as is"), 1u);          // the rest is a copy of ours
  EXPECT_EQ(set.count("PATH=/usr/bin:/opt/inherited:/bin"), 1u);  // the tool's folder first

  // What a Python tool makes of it.
  auto py = new_tool_command("python3");
  py.args = {"-c", "import sys; print(sys.flags.utf8_mode, sys.stdout.encoding)"};
  auto p = platform::run(py);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->out, "1 utf-8\n");
}

// Started with no PATH, or an empty one: the child's is the tool's folder and the system default.
TEST(InChild, DISABLED_ToolPathWithoutOurs) {
  auto r = platform::run(new_tool_command("/usr/bin/env"));
  ASSERT_TRUE(r.ok()) << r.error();
  auto env = lines(r->out);
  EXPECT_EQ(std::count(env.begin(), env.end(), "PATH=/usr/bin:/bin:/usr/bin"), 1) << r->out;
}

TEST(Tools, ToolPathFallsBackToTheSystemDefault) {
  for (std::vector<std::string> unset : {std::vector<std::string>{"-u", "PATH"}, {"PATH="}}) {
    auto r = test::run_test_in_child("InChild.DISABLED_ToolPathWithoutOurs", unset);
    EXPECT_TRUE(r.passed) << r.output;
  }
}

TEST(Tools, ToolEnvironmentOverridesOurOwn) {
  auto r = test::run_test_in_child("InChild.DISABLED_ToolEnvironment",
                                   {"PYTHONUTF8=0", "PYTHONIOENCODING=latin-1",
                                    "KIVO_INHERITED=kept as is", "PATH=/opt/inherited:/bin"});
  EXPECT_TRUE(r.passed) << r.output;
}

}  // namespace
}  // namespace kivo
