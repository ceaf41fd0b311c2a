#include "media/progress.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "base/numbers.h"

namespace kivo::media {
namespace {

// The engine's patterns use Unicode classes: \s is White_Space, \d is Nd, \w is a word
// character. RE2's own \s, \d and \w are ASCII only, so the classes are spelled out.
#define KIVO_S "[\\t\\n\\x0B\\f\\r\\x{85}\\p{Z}]"
#define KIVO_NS "[^\\t\\n\\x0B\\f\\r\\x{85}\\p{Z}]"
#define KIVO_D "\\p{Nd}"
#define KIVO_W "[\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}]"

constexpr const char* kDownloadPattern =
    "\\[download\\]" KIVO_S "+([" KIVO_D ".]+)%" KIVO_S "+of" KIVO_S "+~?" KIVO_S "*([" KIVO_D
    ".]+" KIVO_W "+)" KIVO_S "+at" KIVO_S "+([" KIVO_D ".]+" KIVO_W "+/s)" KIVO_S "+ETA" KIVO_S
    "+(" KIVO_NS "+)";

// Anchored at the tag: the closing line is the engine's own, from its first character.
constexpr const char* kCompletionPattern =
    "^\\[download\\]" KIVO_S "+100%(?:" KIVO_S "+of" KIVO_S "+~?" KIVO_S "*([" KIVO_D ".]+" KIVO_W
    "+))?(?:" KIVO_S "+in" KIVO_S "+" KIVO_NS "+)?(?:" KIVO_S "+at" KIVO_S "+([" KIVO_D ".]+" KIVO_W
    "+/s))?(?:" KIVO_S "|$)";

constexpr const char* kItemPattern = "Downloading item (" KIVO_D "+) of (" KIVO_D "+)";

const RE2& download_re() {
  static const RE2 re(kDownloadPattern);
  return re;
}

const RE2& completion_re() {
  static const RE2 re(kCompletionPattern);
  return re;
}

const RE2& item_re() {
  static const RE2 re(kItemPattern);
  return re;
}

std::string_view view(const re2::StringPiece& p) { return {p.data(), p.size()}; }

// A decimal number made of ASCII digits and at most one point, as a float reader takes it:
// "42.5", "42." and ".5" read; "." and "1.2.3" (and digits of other scripts) do not.
std::optional<double> read_decimal(std::string_view text) {
  size_t digits = 0, points = 0, integer_digits = 0;
  bool leading_zero_run = true;
  for (char c : text) {
    if (c == '.') {
      ++points;
      leading_zero_run = false;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (points == 0 && !(leading_zero_run && c == '0')) {
        leading_zero_run = false;
        ++integer_digits;
      }
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  double value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc::result_out_of_range)
    return integer_digits > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::uint32_t read_u32(std::string_view text) {
  std::uint32_t n = 0;
  return parse_integer(text, n) ? n : 0;
}

struct Marker {
  std::string_view text;
  std::string_view status;
  std::string_view message;
  double percent;
};

constexpr std::array<Marker, 7> kMarkers{{
    {"[Merger]", kStatusMerging, "영상+음원 병합 중...", 99},
    {"[Concat]", kStatusMerging, "파트 합치는 중...", 99.5},
    {"[ExtractAudio]", kStatusConverting, "오디오 추출 중...", 99},
    {"[EmbedThumbnail]", kStatusTagging, "메타데이터 입력 중...", 99.5},
    {"[Metadata]", kStatusTagging, "메타데이터 입력 중...", 99.5},
    {"[Fixup", kStatusConverting, "최종 처리 중...", 99.5},
    {"[VideoConvertor]", kStatusConverting, "최종 처리 중...", 99.5},
}};

}  // namespace

void emit_progress(App& app, const DownloadProgress& progress) {
  app.emit(kProgressEvent, serialize_download_progress(progress));
}

DownloadProgress progress_message(std::string_view status, std::string_view message,
                                  double percent) {
  DownloadProgress p;
  p.status = status;
  p.message = message;
  p.percent = percent;
  return p;
}

std::optional<DownloadProgress> parse_progress_line(std::string_view line) {
  re2::StringPiece percent, total, speed, eta;
  const RE2& re = download_re();
  if (!re.ok()) return std::nullopt;
  // A match starts at a "[download]" tag, so the search may start at the first one; lines
  // without the tag never reach the pattern.
  if (size_t tag = line.find("[download]");
      tag != std::string_view::npos &&
      RE2::PartialMatch(re2::StringPiece(line.data() + tag, line.size() - tag), re, &percent,
                        &total, &speed, &eta)) {
    auto value = read_decimal(view(percent));
    if (!value) return std::nullopt;
    DownloadProgress p;
    p.percent = *value;
    p.total_size = view(total);
    p.speed = view(speed);
    p.eta = view(eta);
    p.status = kStatusDownloading;
    return p;
  }
  for (const auto& m : kMarkers)
    if (line.find(m.text) != std::string_view::npos)
      return progress_message(m.status, m.message, m.percent);
  return std::nullopt;
}

std::optional<DownloadProgress> parse_completion_line(std::string_view line) {
  re2::StringPiece total, speed;
  const RE2& re = completion_re();
  if (!re.ok() ||
      !RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), re, &total, &speed))
    return std::nullopt;
  DownloadProgress p;
  p.percent = 100;
  p.total_size = view(total);
  p.speed = view(speed);
  p.status = kStatusDownloading;
  return p;
}

void ItemPercent::see(std::string_view line) {
  if (line.substr(0, 24) == "[download] Destination: " || parse_item_line(line)) highest_ = 0;
}

double ItemPercent::shown(double percent) {
  highest_ = std::max(highest_, percent);
  return highest_;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_item_line(std::string_view line) {
  re2::StringPiece current, total;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), item_re(), &current, &total))
    return std::nullopt;
  return std::pair{read_u32(view(current)), read_u32(view(total))};
}

}  // namespace kivo::media
