// The engine's and ffmpeg's output lines: progress, the multi-part line, the closing line and
// every other line, the percent held within one item, ffmpeg's "-progress" lines, ffprobe's
// duration, the print file's paths and the error tail.
// The first byte picks the piece size the pipe delivers the rest in.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/json_syntax.h"
#include "base/text.h"
#include "fuzz.h"
#include "media/convert.h"
#include "media/download.h"
#include "media/line_reader.h"
#include "media/progress.h"
#include "media/shorts_source.h"

using namespace kivo;
using namespace kivo::media;
using kivo::fuzz::is_utf8;

namespace {

// Checks that a parsed field was copied out of the line rather than made up.
bool inside(std::string_view part, std::string_view whole) {
  return whole.find(part) != std::string_view::npos;
}

// Holds for every parsed event: text fields are UTF-8, percent is never NaN, and its serialized
// JSON passes the syntax checker.
void check_payload(const DownloadProgress& p) {
  FUZZ_CHECK(is_utf8(p.speed) && is_utf8(p.eta) && is_utf8(p.total_size) && is_utf8(p.message));
  FUZZ_CHECK(!std::isnan(p.percent));
  FUZZ_CHECK(!check_json_syntax(dump_json(serialize_download_progress(p))));
}

void check_line(std::string_view line) {
  if (auto p = parse_progress_line(line)) {
    check_payload(*p);
    // Parsing one line alone never fills the multi-part fields.
    FUZZ_CHECK(p->current_part == 0 && p->total_parts == 0);
    if (p->status == kStatusDownloading) {
      FUZZ_CHECK(inside("[download]", line) && p->message.empty() && p->percent >= 0);
      FUZZ_CHECK(!p->speed.empty() && !p->eta.empty() && !p->total_size.empty());
      FUZZ_CHECK(inside(p->speed, line) && inside(p->eta, line) && inside(p->total_size, line));
      FUZZ_CHECK(p->speed.ends_with("/s"));
    } else {
      FUZZ_CHECK(p->speed.empty() && p->eta.empty() && p->total_size.empty() &&
                 !p->message.empty());
      // A non-download status carries only a message, at 99 or 99.5 percent.
      FUZZ_CHECK(p->percent == 99 || p->percent == 99.5);
    }
  }
  if (auto p = parse_completion_line(line)) {
    check_payload(*p);
    FUZZ_CHECK(line.starts_with("[download]") && p->percent == 100 &&
               p->status == kStatusDownloading);
    FUZZ_CHECK(p->eta.empty() && p->message.empty());
    FUZZ_CHECK(inside(p->speed, line) && inside(p->total_size, line));
    FUZZ_CHECK(p->speed.empty() || p->speed.ends_with("/s"));
  }
  if (parse_item_line(line)) FUZZ_CHECK(inside("Downloading item ", line));
  if (auto e = source_progress_event(line)) {
    check_payload(*e);
    FUZZ_CHECK(e->percent >= 5 && e->percent <= 50);
  }
  // Zero checks that a line parses without a known duration; the 0 to 99.9 bound is checked only
  // for positive durations, 1e300 included.
  for (double duration : {0.0, 0.5, 200.0, 1e300}) {
    auto p = prores_progress_line(line, duration);
    if (!p) continue;
    FUZZ_CHECK(line.starts_with("out_time=") && line.size() > 9);
    check_payload(*p);
    FUZZ_CHECK(p->status == kStatusConverting);
    if (duration > 0) FUZZ_CHECK(p->percent >= 0 && p->percent <= 99.9);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    if (size == 0) return;
    // Piece size 1 to 16; e.g. a first byte of 35 feeds the rest 4 bytes at a time.
    const std::size_t piece = 1 + data[0] % 16;
    std::string_view raw = fuzz::text(data + 1, size - 1);

    // However the pipe cuts the stream, the lines are the same.
    std::vector<std::string> lines;
    LineSplitter splitter;
    for (std::size_t at = 0; at < raw.size(); at += piece)
      splitter.feed(raw.substr(at, piece), [&](std::string_view l) { lines.emplace_back(l); });
    // finish hands over a last line with no newline, so the count matches split_lines.
    splitter.finish([&](std::string_view l) { lines.emplace_back(l); });
    auto whole = split_lines(raw);
    FUZZ_CHECK(lines.size() == whole.size());
    for (std::size_t i = 0; i < lines.size(); ++i) FUZZ_CHECK(lines[i] == whole[i]);

    // Keeps three lines, so the joined tail holds at most two newlines.
    LineTail tail(3);
    ItemPercent item;
    double last = 0;
    for (const auto& l : lines) {
      // Readers get UTF-8 text, while the tail gets the raw line and must clean its bytes itself.
      const std::string line = lossy_utf8(l);
      check_line(line);
      tail.add(l);
      // Within one item the percent shown never falls below any the engine printed for it.
      item.see(line);
      // A new destination or item line starts a new item, so the floor resets to zero.
      if (line.starts_with("[download] Destination: ") || parse_item_line(line)) last = 0;
      if (auto p = parse_progress_line(line); p && p->status == kStatusDownloading) {
        // Printed 40 and then 12 within one item must still show at least 40.
        const double shown = item.shown(p->percent);
        FUZZ_CHECK(shown >= last && shown >= p->percent);
        last = shown;
      }
    }
    std::string kept = tail.joined();
    FUZZ_CHECK(is_utf8(kept));
    FUZZ_CHECK(std::count(kept.begin(), kept.end(), '\n') <= 2);

    auto paths = printed_paths(raw);
    for (const auto& p : paths) FUZZ_CHECK(is_utf8(p) && !p.empty() && trim(p) == p);
    auto result = result_path_from_print_file(raw);
    // A result path exists exactly when some path was printed, and it is the last one.
    FUZZ_CHECK(result.has_value() == !paths.empty());
    if (result) FUZZ_CHECK(*result == paths.back());

    if (auto d = parse_probe_duration(raw)) FUZZ_CHECK(*d > 0 && std::isfinite(*d));
  });
}
