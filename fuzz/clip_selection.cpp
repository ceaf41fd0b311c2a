// Heatmap to clips, as the shorts generator asks: a count of 1 to 10, a length of 5 to 120
// seconds, a video of known length. The first two bytes are the count and the length; the
// rest is the engine's information document.
#include "media/clip_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fuzz.h"

using namespace kivo;
using namespace kivo::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run([&] {
    if (size < 2) return;
    const std::uint32_t count = 1 + data[0] % 10;
    const std::uint32_t length = 5 + data[1] % 116;
    Json info;
    if (!parse_json(fuzz::text(data + 2, size - 2), info)) return;
    auto clips = select_clips(info, count, length);
    FUZZ_CHECK(!clips.empty() && clips.size() <= count);
    for (std::size_t i = 1; i < clips.size(); ++i) FUZZ_CHECK(clips[i - 1].start <= clips[i].start);

    const double duration = info_duration(info);
    if (!(duration > 0) || !std::isfinite(duration)) return;
    for (const auto& c : clips) {
      // Inside the video, never longer than asked but for rounding, which far into a very long
      // video is the spacing of doubles there (8 s at 5e16 s), not a share of the length.
      FUZZ_CHECK(c.start >= 0 && c.start <= c.end && c.end <= duration);
      const double rounding = 4 * std::numeric_limits<double>::epsilon() * c.end;
      FUZZ_CHECK(c.end - c.start <= length * (1 + 1e-12) + rounding);
    }
    if (heatmap_segments(info).empty()) return;  // even spacing may repeat a range by design
    for (std::size_t i = 1; i < clips.size(); ++i) FUZZ_CHECK(clips[i - 1].end <= clips[i].start);
  });
}
