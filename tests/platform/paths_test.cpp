#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kivo::platform {
namespace {

// The paths read the environment, so each case runs in a child with its own; the child compares
// with KIVO_EXPECT (a path, or "error: TEXT").
std::string shown(const Result<std::filesystem::path>& r) {
  return r ? r->string() : "error: " + r.error();
}

TEST(InChild, DISABLED_UserDataDir) {
  EXPECT_EQ(shown(user_data_dir()), std::getenv("KIVO_EXPECT"));
}
TEST(InChild, DISABLED_DownloadDir) {
  EXPECT_EQ(shown(download_dir()), std::getenv("KIVO_EXPECT"));
}
TEST(InChild, DISABLED_PrivateTempDir) {
  EXPECT_EQ(shown(private_temp_dir()), std::getenv("KIVO_EXPECT"));
}

void expect_in_child(const std::string& test, std::vector<std::string> env,
                     const std::string& expect) {
  env.push_back("KIVO_EXPECT=" + expect);
  auto r = test::run_test_in_child(test, env);
  EXPECT_TRUE(r.passed) << r.output;
}

TEST(Paths, UserDataDir) {
  struct Case {
    std::vector<std::string> env;
    std::string expect;
  } cases[] = {
      {{"XDG_DATA_HOME=/srv/data", "HOME=/home/u"}, "/srv/data"},
      {{"XDG_DATA_HOME=relative/data", "HOME=/home/u"}, "/home/u/.local/share"},
      {{"-u", "XDG_DATA_HOME", "HOME=/home/u"}, "/home/u/.local/share"},
      {{"XDG_DATA_HOME=", "HOME=/home/u"}, "/home/u/.local/share"},
      {{"-u", "XDG_DATA_HOME", "-u", "HOME"}, "error: unknown path"},
      {{"-u", "XDG_DATA_HOME", "HOME="}, "error: unknown path"},
  };
  for (const auto& c : cases) expect_in_child("InChild.DISABLED_UserDataDir", c.env, c.expect);
}

TEST(Paths, DownloadDir) {
  test::TempDir home;
  std::string h = home.path().string();
  std::filesystem::path dirs = home / ".config/user-dirs.dirs";
  struct Case {
    const char* file;  // user-dirs.dirs, or nullptr for none
    std::string expect;
  } cases[] = {
      {nullptr, h + "/Downloads"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/받은 파일\"\n",
       h + "/받은 파일"},
      {"# written by xdg-user-dirs-update\n  XDG_DOWNLOAD_DIR=\"/srv/dl\"\r\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", h + "/b"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/say \\\"hi\\\"\"\n", h + "/say \"hi\""},
      // The home folder itself means "none"; "$HOMEX" is no $HOME; relative is not allowed.
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", h + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", h + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"dl\"\n", h + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=/srv/unquoted\n", h + "/Downloads"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    std::filesystem::remove(dirs, ec);
    if (c.file) test::write_file(dirs, c.file);
    expect_in_child("InChild.DISABLED_DownloadDir", {"-u", "XDG_CONFIG_HOME", "HOME=" + h},
                    c.expect);
  }
  // XDG_CONFIG_HOME says where the file is.
  test::write_file(home / "cfg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/from-cfg\"\n");
  expect_in_child("InChild.DISABLED_DownloadDir", {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/cfg"},
                  h + "/from-cfg");
  expect_in_child("InChild.DISABLED_DownloadDir", {"-u", "HOME"}, "error: unknown path");
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Paths, PrivateTempDir) {
  test::TempDir tmp;
  const std::string own = "kivo-" + std::to_string(::getuid());
  std::filesystem::path dir = tmp / own;
  const std::string t = "TMPDIR=" + tmp.path().string();

  // Made on first use, private, and found again.
  expect_in_child("InChild.DISABLED_PrivateTempDir", {t}, dir.string());
  EXPECT_EQ(mode_of(dir), 0700u);
  expect_in_child("InChild.DISABLED_PrivateTempDir", {t}, dir.string());

  // One this user made too open is tightened.
  ::chmod(dir.c_str(), 0777);
  expect_in_child("InChild.DISABLED_PrivateTempDir", {t}, dir.string());
  EXPECT_EQ(mode_of(dir), 0700u);

  // A symlink planted under the name is refused, and what it points to is left alone.
  std::filesystem::remove(dir);
  std::filesystem::create_directory(tmp / "elsewhere");
  ::chmod((tmp / "elsewhere").c_str(), 0755);
  std::filesystem::create_directory_symlink(tmp / "elsewhere", dir);
  const std::string refused = "error: temporary folder " + dir.string() + " is not this user's own";
  expect_in_child("InChild.DISABLED_PrivateTempDir", {t}, refused);
  EXPECT_EQ(mode_of(tmp / "elsewhere"), 0755u);

  // A plain file under the name is refused as well.
  std::filesystem::remove(dir);
  test::write_file(dir, "x");
  expect_in_child("InChild.DISABLED_PrivateTempDir", {t}, refused);

  // Another user's folder (needs root to make one).
  if (::getuid() == 0) {
    std::filesystem::remove(dir);
    std::filesystem::create_directory(dir);
    ASSERT_EQ(::chown(dir.c_str(), 4321, 4321), 0);
    expect_in_child("InChild.DISABLED_PrivateTempDir", {t}, refused);
  }

  // No usable TMPDIR: /tmp.
  expect_in_child("InChild.DISABLED_PrivateTempDir", {"TMPDIR=" + tmp.path().string() + "/none"},
                  "/tmp/" + own);
}

}  // namespace
}  // namespace kivo::platform
