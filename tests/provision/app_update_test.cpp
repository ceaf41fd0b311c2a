// check_app_update and install_app_update: the rules as tables, the commands against a loopback
// publisher, and the hand-over through kivoctl with a fake desktop opener.
#include "provision/app_update.h"

#include <gtest/gtest.h>

#include "app/command.h"
#include "provision/checksums.h"
#include "provision/commands.h"
#include "support/child_process.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "test_server.h"

namespace kivo::provision {
namespace {

using test::FakeApp;
using test::TempDir;
using test::TestServer;

// Surrounding whitespace, including the escaped leading bytes and the trailing newline, is
// removed, then every leading lowercase `v`; an uppercase `V` stays and so does what follows the
// `v`.
TEST(AppUpdateRules, PublishedVersionText) {
  EXPECT_EQ(published_version_text(" v1.4.0 "), "1.4.0");
  EXPECT_EQ(published_version_text("vv1.4.0"), "1.4.0");
  EXPECT_EQ(published_version_text("\xE3\x80\x80v1.4.0\n"), "1.4.0");
  EXPECT_EQ(published_version_text("V1.4.0"), "V1.4.0");
  EXPECT_EQ(published_version_text("v 1.4.0"), " 1.4.0");  // nothing is trimmed after the "v"
  // A parse error names the text it was given in parentheses, followed by the parser's own
  // message.
  EXPECT_EQ(parse_published_version("1.2").error(),
            "버전 형식 오류(1.2): unexpected end of input while parsing minor version number");
}

// An address passes only when it starts with the lowercase-scheme base followed by `/`, has no
// query or fragment, and ends in `.deb` in any letter case. A host that only begins with the
// base's host, the base repeated later in the path, the bare base and `base.deb` without a slash
// all fail.
TEST(AppUpdateRules, InstallerAddressMustLieOnThePublisherAndEndInDeb) {
  const std::string base = "https://updates.example.com";
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://updates.example.com/kivo/Kivo_1.4.0_amd64.deb", true},
      {"https://updates.example.com/Kivo.DEB", true},
      {"https://updates.example.com/a/b/c.Deb", true},
      {"https://updates.example.com.evil.net/kivo.deb", false},
      {"https://evil.net/https://updates.example.com/kivo.deb", false},
      {"HTTPS://updates.example.com/kivo.deb", false},
      {"http://updates.example.com/kivo.deb", false},
      {"https://updates.example.com/kivo.deb?x=1", false},
      {"https://updates.example.com/kivo.deb#top", false},
      {"https://updates.example.com/kivo.exe", false},
      {"https://updates.example.com", false},
      {"https://updates.example.com.deb", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installer_address_allowed(c.address, base), c.allowed) << c.address;
}

// The digest is trimmed and lowercased before its length and digits are checked, so `d` is 32 `a`s
// and 32 `0`s, exactly 64 digits; 63 or 65 digits, a non-hex digit or empty text give `nullopt`.
TEST(AppUpdateRules, PublishedDigestIs64HexDigits) {
  const std::string d = std::string(32, 'a') + std::string(32, '0');
  std::string upper = d;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(published_digest(d), d);
  EXPECT_EQ(published_digest("  " + upper + "\n"), d);
  EXPECT_EQ(published_digest(d.substr(1)), std::nullopt);
  EXPECT_EQ(published_digest(d + "0"), std::nullopt);
  EXPECT_EQ(published_digest("g" + d.substr(1)), std::nullopt);
  EXPECT_EQ(published_digest(""), std::nullopt);
  EXPECT_TRUE(is_hex_digits("09afAF"));
  EXPECT_FALSE(is_hex_digits("0x"));
}

// The name is the last segment of the address with every character outside letters, digits, dots
// and underscores dropped; percent escapes are not decoded, so `%2F` leaves a plain `2F` and never
// a path separator.
TEST(AppUpdateRules, InstallerFileNameKeepsOnlySafeCharacters) {
  EXPECT_EQ(installer_file_name("https://h/dl/Kivo_1.4.0_amd64.deb"), "Kivo_1.4.0_amd64.deb");
  EXPECT_EQ(installer_file_name("https://h/dl/Kivo%20(new)%20설치 'x'.deb"), "Kivo20new20x.deb");
  EXPECT_EQ(installer_file_name("https://h/..%2F..%2Fetc.deb"), "..2F..2Fetc.deb");
  EXPECT_EQ(sanitize_installer_file_name("a/b\\c:d;e$f`g\"h"), "abcdefgh");
}

// The tests publish this content's own SHA-256 as the digest, so a download of it verifies and any
// other content does not.
const std::string kInstaller = "!<arch>\ndebian-binary   this stands for a Debian package\n";

struct AppUpdateFixture : ::testing::Test {
  TestServer server;
  TempDir dir;
  // Each case replaces the whole version document, with the app entry under `app` next to
  // `schema`.
  void publish(const std::string& app_entry) {
    server.put("corvel/version.json", R"({"schema":1,"app":)" + app_entry + "}");
  }
  // Built with `OrderedJson` so the key order of the published entry is fixed from case to case.
  std::string entry(const std::string& version, const std::string& url, const std::string& sha) {
    OrderedJson j;
    j["version"] = version;
    j["download_url"] = url;
    j["sha256"] = sha;
    j["release_notes_url"] = "https://notes.example/1.4.0";
    return dump_json(j);
  }
  std::string installer_url(const std::string& name = "kivo_1.4.0_amd64.deb") {
    return server.base() + "/dl/" + name;
  }
  // A successful result is dumped as JSON and a failure is prefixed with `error: `, so both kinds
  // of outcome compare as plain strings.
  std::string run(Handler h, FakeApp& app) {
    auto r = run_handler(h, app, Json::object());
    return r ? dump_json(*r) : "error: " + r.error();
  }
  size_t installer_requests() {
    size_t n = 0;
    // `rfind(prefix, 0) == 0` is a starts-with test: it only looks for the prefix at position 0.
    for (auto& r : server.requests()) n += r.path.rfind("/dl/", 0) == 0;
    return n;
  }
};

// The running version is 1.0.2. A pre-release such as `1.0.2-beta` ranks below it, `1.0.10` ranks
// above it because the parts compare as numbers, and build metadata in `1.0.2+2` still counts as
// an update. A non-string version, or an `app` that is not an object, is reported as empty text.
TEST_F(AppUpdateFixture, CheckReadsThePublishedVersion) {
  struct Case {
    std::string app_entry, expected;
  } cases[] = {
      {R"({"version":" v1.4.0 ","release_notes_url":"https://n/1"})",
       R"({"current_version":"1.0.2","latest_version":"1.4.0","update_available":true,"release_notes_url":"https://n/1"})"},
      {R"({"version":"1.0.2"})",
       R"({"current_version":"1.0.2","latest_version":"1.0.2","update_available":false,"release_notes_url":""})"},
      {R"({"version":"1.0.2-beta"})",
       R"({"current_version":"1.0.2","latest_version":"1.0.2-beta","update_available":false,"release_notes_url":""})"},
      {R"({"version":"1.0.2+2"})",
       R"({"current_version":"1.0.2","latest_version":"1.0.2+2","update_available":true,"release_notes_url":""})"},
      {R"({"version":"1.0.10"})",
       R"({"current_version":"1.0.2","latest_version":"1.0.10","update_available":true,"release_notes_url":""})"},
      {R"({"version":"V1.4.0"})",
       "error: 버전 형식 오류(V1.4.0): unexpected character 'V' while parsing major version "
       "number"},
      {R"({"version":"1.4"})",
       "error: 버전 형식 오류(1.4): unexpected end of input while parsing minor version number"},
      {R"({"version":2})", "error: 버전 형식 오류(): empty string, expected a semver version"},
      {R"("1.4.0")", "error: 버전 형식 오류(): empty string, expected a semver version"},
  };
  // A new `FakeApp` per case, so events and exit requests from one case cannot carry over.
  for (const auto& c : cases) {
    publish(c.app_entry);
    FakeApp app(test::server_settings(server, dir));
    EXPECT_EQ(run(cmd_check_app_update, app), c.expected) << c.app_entry;
  }
}

// Only the start of each message is compared, since the rest holds the server's port and transport
// wording; the check's 10 s limit is what the 13 s delay passes.
TEST_F(AppUpdateFixture, VersionDocumentFailures) {
  publish(R"({"version":"1.4.0"})");
  struct Case {
    std::string modifiers, prefix;
  } cases[] = {
      {"/_status=404",
       "error: 버전 정보 응답 오류: HTTP status client error (404 Not Found) for url "
       "(https://127.0.0.1:"},
      {"/_status=503",
       "error: 버전 정보 응답 오류: HTTP status server error (503 Service Unavailable)"},
      {"/_html", "error: 버전 정보 파싱 실패: expected value at line 1 column 1"},
      {"/_delay=13", "error: 버전 정보 요청 실패: "},  // past the 10 s limit
  };
  for (const auto& c : cases) {
    FakeApp app(test::server_settings(server, dir, c.modifiers));
    std::string r = run(cmd_check_app_update, app);
    EXPECT_EQ(r.rfind(c.prefix, 0), 0u) << r;
  }
}

// The checks run in a fixed order before any download: the version first, then the address, then
// the digest. The second case passes the version check on build metadata, so it is the empty
// address that refuses it, before its empty digest is looked at.
TEST_F(AppUpdateFixture, InstallRefusesBeforeDownloading) {
  const std::string digest = sha256_hex(kInstaller);
  struct Case {
    std::string app_entry, expected;
  } cases[] = {
      {entry("1.0.2", installer_url(), digest),
       "error: 이미 최신 버전입니다 (현재 v1.0.2, 배포 v1.0.2)"},
      {entry("v1.0.2+0", "", ""), "error: 허용되지 않는 다운로드 주소입니다: "},
      {entry("1.4.0", "https://elsewhere.example/kivo.deb", digest),
       "error: 허용되지 않는 다운로드 주소입니다: https://elsewhere.example/kivo.deb"},
      {entry("1.4.0", installer_url("kivo.deb?mirror=1"), digest),
       "error: 허용되지 않는 다운로드 주소입니다: " + installer_url("kivo.deb?mirror=1")},
      {entry("1.4.0", installer_url(), digest.substr(1)),
       "error: version.json에 유효한 sha256(64자리 hex)이 없어 설치를 진행하지 않습니다"},
      {entry("1.4.0", installer_url(), ""),
       "error: version.json에 유효한 sha256(64자리 hex)이 없어 설치를 진행하지 않습니다"},
  };
  for (const auto& c : cases) {
    publish(c.app_entry);
    FakeApp app(test::server_settings(server, dir));
    EXPECT_EQ(run(cmd_install_app_update, app), c.expected) << c.app_entry;
    // A refusal sends no progress event and asks for no exit.
    EXPECT_TRUE(app.events().empty());
    EXPECT_FALSE(app.exit_code());
  }
  // Summed over all cases: none of them requested anything under `/dl/`.
  EXPECT_EQ(installer_requests(), 0u);
}

// The published digest has spaces around it, which the digest check trims. The mismatch message
// gives the expected digest first and then the actual one, and only the download and verify
// progress steps are reported.
TEST_F(AppUpdateFixture, InstallRefusesABadDownload) {
  server.put("dl/kivo_1.4.0_amd64.deb", kInstaller + "tampered");
  publish(entry("1.4.0", installer_url(), " " + sha256_hex(kInstaller) + " "));
  FakeApp app(test::server_settings(server, dir));
  EXPECT_EQ(run(cmd_install_app_update, app),
            "error: 설치 파일 체크섬 불일치. 파일이 변조됐을 수 있어 설치를 거부합니다.\n예상: " +
                sha256_hex(kInstaller) + "\n실제: " + sha256_hex(kInstaller + "tampered"));
  EXPECT_EQ(app.payloads("update-progress"),
            (std::vector<OrderedJson>{"새 버전 설치 파일 다운로드 중...", "체크섬 검증 중..."}));
  // The rejected file is removed, leaving the temporary folder empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));

  // A missing installer fails on its HTTP status and, like a bad digest, asks for no exit.
  publish(entry("1.4.0", installer_url("missing.deb"), sha256_hex(kInstaller)));
  FakeApp missing(test::server_settings(server, dir));
  std::string r = run(cmd_install_app_update, missing);
  EXPECT_EQ(r.rfind("error: 설치 파일 응답 오류: HTTP status client error (404 Not Found)", 0), 0u)
      << r;
  EXPECT_FALSE(missing.exit_code());
}

// 200000 bytes is well above the file size limit, so the write is cut off part way through.
TEST_F(AppUpdateFixture, InstallerThatCannotBeWrittenWholeIsNotLeftBehind) {
  const std::string big(200000, 'p');
  server.put("dl/kivo_1.4.0_amd64.deb", big);
  publish(entry("1.4.0", installer_url(), sha256_hex(big)));
  std::filesystem::create_directories(dir / "tmp");
  // A file size limit of 64 KiB makes the write fail part way (EFBIG, its signal ignored).
  auto r =
      test::run_shell("sh -c \"trap '' XFSZ; ulimit -f 128; exec '" + std::string(KIVO_KIVOCTL) +
                      "' --data-dir '" + (dir / "data").string() + "' --temp-dir '" +
                      (dir / "tmp").string() + "' --endpoint publisher=" + server.base() +
                      " --ca-file '" + server.ca_file().string() + "' install_app_update\"");
  // The limit is set inside a shell of its own so that only that `kivoctl` run is bound by it, and
  // not the test process.
  EXPECT_TRUE(r.out.ends_with("{\"err\":\"설치 파일 저장 실패: File too large\"}\n")) << r.out;
  EXPECT_EQ(r.out.find("exit_requested"), std::string::npos);
  // The part written before the failure is removed and no exit is asked for.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
}

// A directory of fake desktop programs put first on PATH: xdg-mime answers `handler`, and
// xdg-open records its arguments and whether kivoctl (whose pid is in `pidfile`) had ended.
std::filesystem::path fake_desktop(const TempDir& dir, const std::string& handler) {
  // These are put first on `PATH` by `kivoctl_install`, so the program finds them before any real
  // desktop tools.
  auto bin = dir / "fakebin";
  // An empty `handler` makes `xdg-mime` print an empty line, which stands for no program being set
  // for the package type.
  test::write_file(bin / "xdg-mime", "#!/bin/sh\necho '" + handler + "'\n", 0755);
  // The state is the first character after the last `) ` of `/proc/<pid>/stat`, since the program
  // name in parentheses may itself contain spaces. The record is written to `opened.tmp` and then
  // renamed, so the test never reads half a record.
  test::write_file(bin / "xdg-open",
                   "#!/bin/sh\n"
                   "pid=$(cat '" +
                       (dir / "kivoctl.pid").string() +
                       "')\n"
                       "state=$(sed 's/.*) //' /proc/$pid/stat 2>/dev/null | cut -c1)\n"
                       "{ printf '%s\\n' \"$#\" \"$1\"; echo \"${state:-gone}\"; } > '" +
                       (dir / "opened.tmp").string() +
                       "'\n"
                       "mv '" +
                       (dir / "opened.tmp").string() + "' '" + (dir / "opened").string() + "'\n",
                   0755);
  return bin;
}

// Runs `install_app_update` through `kivoctl`'s standard input, with the fake desktop tools and
// the test server as publisher.
test::ShellResult kivoctl_install(const TestServer& server, const TempDir& dir,
                                  const std::filesystem::path& fakebin) {
  std::filesystem::create_directories(dir / "tmp");
  // kivoctl reads its commands from a pipe that stays open for two more seconds, so it is still
  // running well after the hand-over has started.
  std::string inner = "echo $$ > '" + (dir / "kivoctl.pid").string() + "'; exec " + KIVO_KIVOCTL +
                      " --data-dir '" + (dir / "data").string() + "' --temp-dir '" +
                      (dir / "tmp").string() + "' --endpoint publisher=" + server.base() +
                      " --ca-file '" + server.ca_file().string() + "' -";
  // Every single quote is turned into `'\''` so that `inner` survives being wrapped in `sh -c
  // '...'`.
  std::string quoted;
  for (char c : inner) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  // The inner shell writes its own pid and then `exec`s `kivoctl`, so the pid file holds
  // `kivoctl`'s pid. `sleep 2` keeps the pipe open after the command line has been sent.
  return test::run_shell("(echo install_app_update; sleep 2) | PATH='" + fakebin.string() +
                         "':\"$PATH\" sh -c '" + quoted + "'");
}

// The percent signs are dropped from the published name, so the package is saved as
// `Kivo20Downloader_1.4.0_amd64.deb`. The exit request comes before the reply to command 1.
TEST_F(AppUpdateFixture, InstallHandsTheVerifiedPackageOverAfterTheProgramHasEnded) {
  const std::string name = "Kivo%20Downloader_1.4.0_amd64.deb";
  server.put("dl/" + name, kInstaller);
  publish(entry("1.4.0", installer_url(name), sha256_hex(kInstaller)));
  auto bin = fake_desktop(dir, "kivo-installer.desktop");
  auto r = kivoctl_install(server, dir, bin);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "{\"event\":\"update-progress\",\"payload\":\"새 버전 설치 파일 다운로드 중...\"}\n"
            "{\"event\":\"update-progress\",\"payload\":\"체크섬 검증 중...\"}\n"
            "{\"event\":\"update-progress\",\"payload\":\"설치 프로그램 실행 중...\"}\n"
            "{\"exit_requested\":0}\n"
            "{\"id\":1,\"ok\":\"installing\"}\n");
  // `xdg-open` only runs after `kivoctl` has ended, so the test waits for its record instead of
  // reading it at once.
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(dir / "opened"); }));
  std::string opened = test::read_file(dir / "opened");
  const std::string installer = (dir / "tmp" / "Kivo20Downloader_1.4.0_amd64.deb").string();
  // One argument, the absolute path, opened only once kivoctl had ended.
  EXPECT_TRUE(opened == "1\n" + installer + "\ngone\n" || opened == "1\n" + installer + "\nZ\n")
      << opened;
  // The handed-over file is the verified package, byte for byte.
  EXPECT_EQ(sha256_hex(test::read_file(installer)), sha256_hex(kInstaller));
}

// With no program set for the package type, the command fails with exit code 1, asks for no exit,
// and leaves the downloaded package where it was saved.
TEST_F(AppUpdateFixture, InstallWithoutAPackageHandlerKeepsRunning) {
  server.put("dl/kivo_1.4.0_amd64.deb", kInstaller);
  publish(entry("1.4.0", installer_url(), sha256_hex(kInstaller)));
  auto bin = fake_desktop(dir, "");
  auto r = kivoctl_install(server, dir, bin);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(
      r.out.ends_with("{\"id\":1,\"err\":\"설치 헬퍼 실행 실패: no application is set to open "
                      "application/vnd.debian.binary-package\"}\n"))
      << r.out;
  EXPECT_EQ(r.out.find("exit_requested"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "tmp" / "kivo_1.4.0_amd64.deb"));
}

}  // namespace
}  // namespace kivo::provision
