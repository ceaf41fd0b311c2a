// The pure rules of provisioning: checksum lists, white space, archive entry names, throttle.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "provision/checksums.h"
#include "provision/extract.h"
#include "provision/progress.h"

namespace kivo::provision {
namespace {

using namespace std::chrono_literals;

const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ChecksumList, FindsTheFirstTwoFieldLineForTheExactName) {
  struct Case {
    std::string list;
    std::optional<std::string> expected;
  } cases[] = {
      {kDigest + "  yt-dlp_linux\n", kDigest},
      {"aaa  yt-dlp\r\n" + kDigest + "  yt-dlp_linux\r\n", kDigest},  // CRLF
      {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF yt-dlp_linux", kDigest},
      {"\t " + kDigest + "\t\tyt-dlp_linux  \n", kDigest},     // surrounding white space
      {kDigest + "\xE3\x80\x80yt-dlp_linux\n", kDigest},       // U+3000 separates fields
      {"first yt-dlp_linux\nsecond yt-dlp_linux\n", "first"},  // the first line wins
      {"\xC3\x89\xC3\x80 yt-dlp_linux", "\xC3\xA9\xC3\xA0"},   // Unicode lower case
      {"NotHex yt-dlp_linux", "nothex"},                       // any first field is taken
      {kDigest + "  yt-dlp_linux extra\n", std::nullopt},      // three fields
      {"yt-dlp_linux\n", std::nullopt},                        // one field
      {kDigest + "  YT-DLP_LINUX\n", std::nullopt},            // case matters
      {kDigest + " *yt-dlp_linux\n", std::nullopt},            // binary-mode marker
      {kDigest + " ./yt-dlp_linux\n", std::nullopt},           // a folder before it
      {kDigest + "  yt-dlp_linux.zip\n", std::nullopt},
      {"<html><body>Not Found</body></html>", std::nullopt},
      {"", std::nullopt},
  };
  // The cases pin down find_checksum. A line counts only with exactly two fields, split on any
  // Unicode white space. Its second field must equal the name byte for byte, and the first such
  // line wins. The first field comes back lower-cased, Unicode included, and is not checked for
  // being hexadecimal.
  for (const auto& c : cases)
    EXPECT_EQ(find_checksum(c.list, "yt-dlp_linux"), c.expected) << c.list;
}

TEST(RuntimeChecksum, ReadsTheListFormAndTheSha256sumForm) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  const std::string zip = "deno-x86_64-unknown-linux-gnu.zip";
  // Wraps one hash line in the release's layout, with blank lines around it, and uses `eol` so
  // that both line ends are tried.
  auto listed = [&](const std::string& hash_line, const std::string& eol) {
    return eol + "Algorithm : SHA256" + eol + hash_line + eol +
           "Path      : D:\\a\\deno\\deno\\target\\release\\" + zip + eol + eol + eol;
  };
  struct Case {
    std::string file;
    std::optional<std::string> expected;
  } cases[] = {
      {listed("Hash      : " + upper, "\r\n"), kDigest},  // as the release writes it
      {listed("Hash      : " + upper, "\n"), kDigest},
      {listed("Hash:" + upper, "\n"), kDigest},  // any white space around the colon
      {listed("\tHash \t:  " + kDigest + " ", "\n"), kDigest},
      {"Path      : /build/" + zip + "\nHash      : " + upper + "\n", kDigest},
      {kDigest + "  " + zip + "\n", kDigest},               // sha256sum's form
      {upper + " *" + zip + "\r\n", kDigest},               // its binary-mode marker
      {"Hash : " + upper.substr(1) + "\n", std::nullopt},   // 63 digits
      {"Hash : " + upper + "0\n", std::nullopt},            // 65
      {"Hash : " + upper.substr(1) + "g\n", std::nullopt},  // not hexadecimal
      {"Hash : " + upper + " extra\n", std::nullopt},
      {"Hash\n" + kDigest + "\n", std::nullopt},
      {"hash : " + upper + "\n", std::nullopt},  // the key as PowerShell spells it
      {"Algorithm : SHA256\nPath : " + zip + "\n", std::nullopt},
      {kDigest + "  deno-x86_64-pc-windows-msvc.zip\n", std::nullopt},  // another build
      {kDigest + "  ./" + zip + "\n", std::nullopt},
      {"nothex  " + zip + "\n", std::nullopt},
      {"<html><body>Not Found</body></html>", std::nullopt},
      {"", std::nullopt},
  };
  // find_runtime_checksum reads two forms. One is key-value lines with a case-sensitive "Hash"
  // key, any white space around the colon and the lines in any order. The other is sha256sum's
  // digest-and-name line, here with its `*` marker allowed. Either way the digest must be exactly
  // 64 hex digits, and it comes back lower-case.
  for (const auto& c : cases) EXPECT_EQ(find_runtime_checksum(c.file, zip), c.expected) << c.file;
}

TEST(Digest, IsLowerCaseHexAndComparedExactly) {
  // sha256_hex returns lower-case hex, and digest_matches compares exactly, so a missing last
  // digit or a trailing space both fail.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 h;
  // Two updates of "ab" and "c" must give the same digest as one pass over "abc".
  h.update("ab");
  h.update("c");
  std::string abc = h.hex_digest();
  EXPECT_EQ(abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(digest_matches(abc, sha256_hex("abc")));
  EXPECT_FALSE(digest_matches(abc.substr(0, 63), sha256_hex("abc")));
  EXPECT_FALSE(digest_matches(abc + " ", sha256_hex("abc")));
}

TEST(Digest, OnItsOwnThreadEqualsTheOnePassDigest) {
  // The buffer is 3 MiB plus 77 bytes, so 77 leaves a short last piece for the smaller piece
  // sizes. The i / 4099 term keeps the bytes from repeating every 256 positions.
  std::string data(3 * 1048576 + 77, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 4099);
  // A 5000000-byte piece is larger than the buffer, so substr clamps it to a single update.
  for (size_t piece : {1u, 16384u, 1048576u, 5000000u}) {
    BackgroundSha256 h;
    for (size_t i = 0; i < data.size(); i += piece)
      h.update(std::string_view(data).substr(i, piece));
    EXPECT_EQ(h.hex_digest(), sha256_hex(data)) << piece;
  }
  // An object that never received an update must still give the digest of empty input.
  BackgroundSha256 empty;
  EXPECT_EQ(empty.hex_digest(), sha256_hex(""));
  BackgroundSha256 unused;  // destroyed without a digest
  unused.update("abc");
}

TEST(UnicodeSpace, SplitsOnEveryWhiteSpaceCharacter) {
  // Leading and repeated white space produce no empty fields. The 0xFF byte, not valid UTF-8, is
  // kept as a field of its own.
  auto f = split_unicode_space(
      "  a\xC2\x85"
      "b  c\xE2\x80\xA8\xE2\x80\x8B \xE3\x80\x80\xFF");
  EXPECT_EQ(f, (std::vector<std::string_view>{"a", "b", "c", "\xE2\x80\x8B",
                                              "\xFF"}));  // ZWSP is no space
}

TEST(ArchiveEntries, SelectOnlyTheProgramsByTheirExactName) {
  struct Case {
    const char* name;
    std::optional<std::string> target;
  } cases[] = {
      {"ffmpeg-master-latest-linux64-gpl/bin/ffmpeg", "ffmpeg"},
      {"ffmpeg-master-latest-linux64-gpl/bin/ffprobe", "ffprobe"},
      {"ffmpeg", "ffmpeg"},
      {"a/b/c/ffprobe", "ffprobe"},
      {"bin/ffplay", std::nullopt},
      {"bin/xffmpeg", std::nullopt},
      {"bin/FFmpeg", std::nullopt},
      {"bin\\ffmpeg", std::nullopt},
      {"bin/ffmpeg/", std::nullopt},
      {"bin/ffmpeg.1", std::nullopt},
      {"doc/ffmpeg.html", std::nullopt},
      {"", std::nullopt},
  };
  // The target is the part after the last '/', and it must be exactly ffmpeg or ffprobe. A
  // backslash is no separator, and case matters. A trailing '/' leaves an empty last part, so a
  // folder is never chosen.
  for (const auto& c : cases) EXPECT_EQ(archive_entry_target(c.name), c.target) << c.name;
}

TEST(Throttle, SendsOnlyAfterMoreThan50WholeMilliseconds) {
  auto start = std::chrono::steady_clock::time_point{} + 1h;
  auto now = start;
  // The clock is the lambda, so moving `now` drives the throttle without sleeping. The first check
  // shows that the throttle counts from its construction at `start`.
  ProgressThrottle t([&] { return now; });
  now = start + 50900us;
  // Elapsed time is cut to whole milliseconds before the comparison: 50.9 ms counts as 50, which
  // is not more than 50.
  EXPECT_FALSE(t.due());
  now = start + 51ms;
  EXPECT_TRUE(t.due());
  t.sent();  // the last event is now at 51 ms
  now = start + 101900us;
  // 101.9 ms is 50.9 ms after the send at 51 ms, again 50 whole milliseconds, while 102 ms is 51.
  EXPECT_FALSE(t.due());
  now = start + 102ms;
  EXPECT_TRUE(t.due());
}

TEST(Figures, HaveExactlyOneDecimal) {
  EXPECT_EQ(one_decimal(0), "0.0");
  EXPECT_EQ(one_decimal(17.9), "17.9");
  // 3.25 is exact in binary, so it is a true tie and rounds to the even 2; 3.26 lies above the
  // tie.
  EXPECT_EQ(one_decimal(3.25), "3.2");  // ties go to the even digit, as the binary value is exact
  EXPECT_EQ(one_decimal(3.26), "3.3");
  EXPECT_EQ(one_decimal(1024.0), "1024.0");
  // 3355443 / 1048576 is 3.19999980926513671875, just under 3.2, and the result is compared
  // exactly.
  EXPECT_EQ(to_mb(3355443), 3.1999998092651367);
}

}  // namespace
}  // namespace kivo::provision
