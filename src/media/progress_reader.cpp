/*
 * Drains the engine's two pipes while a download runs. Standard output becomes progress events,
 * each tagged with the last item counters seen. Standard error is kept only as its newest lines,
 * for an error message.
 */
#include <fmt/format.h>

#include <tuple>

#include "media/line_reader.h"
#include "media/progress.h"

namespace kivo::media {

void read_ytdlp_stdout_progress(platform::UniqueFd out, App& app) {
  std::uint32_t current = 0, total = 0;
  ItemPercent item;
  read_lines(out.get(), [&](std::string_view raw) {
    std::string line = lossy_utf8(raw);
    item.see(line);
    // An item line has already reset the percent floor in item.see. It is announced as its own
    // event at 0% and never reaches the progress parsers.
    if (auto counters = parse_item_line(line)) {
      std::tie(current, total) = *counters;
      DownloadProgress p =
          progress_message(kStatusDownloading, fmt::format("파트 {}/{} 시작", current, total), 0);
      p.current_part = current;
      p.total_parts = total;
      emit_progress(app, p);
      return;
    }
    auto p = parse_progress_line(line);
    if (!p) p = parse_completion_line(line);
    if (p) {
      // Only download percents pass through the floor. Marker percents such as 99 or 99.5 go out
      // as they are and do not raise it.
      if (p->status == kStatusDownloading) p->percent = item.shown(p->percent);
      p->current_part = current;
      p->total_parts = total;
      emit_progress(app, *p);
    }
  });
}

std::string read_ytdlp_stderr_tail(platform::UniqueFd err) {
  return read_tail(err.get(), kEngineErrorTailLines);
}

}  // namespace kivo::media
