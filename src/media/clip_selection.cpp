/*
 * Reads a video's duration and heatmap from its information and chooses the ranges of the clips.
 * With usable heatmap segments, peaks takes them highest value first and skips any whose centre
 * lies within one clip length of a chosen clip's centre, or whose range overlaps a chosen one once
 * moved inside the video. It stops at the requested count and sorts by start. Without usable
 * segments, evenly spaces the clips across the duration instead.
 */
#include "media/clip_selection.h"

#include <algorithm>
#include <cmath>

namespace kivo::media {
namespace {

bool number(const Json& v, double& out) {
  if (!v.is_number()) return false;
  // Integers pass too, read as doubles.
  out = v.get<double>();
  return true;
}

double centre(const ClipRange& r) { return (r.start + r.end) / 2; }

// Ranges that only touch do not overlap.
bool overlap(const ClipRange& a, const ClipRange& b) { return a.start < b.end && b.start < a.end; }

std::vector<ClipRange> peaks(std::vector<HeatmapSegment> segments, double duration,
                             std::uint32_t count, double length) {
  // Stable, so among equal values the earlier segment in the array is tried first.
  std::stable_sort(
      segments.begin(), segments.end(),
      [](const HeatmapSegment& a, const HeatmapSegment& b) { return a.value > b.value; });
  const double half = length / 2;
  // Start of a clip that ends with the video; 0 when the video is shorter than one clip.
  const double tail = std::max(duration - length, 0.0);
  std::vector<ClipRange> chosen;
  for (const auto& s : segments) {
    const double c = (s.start_time + s.end_time) / 2;
    // Spacing is measured to the chosen ranges as stored, after they were moved back inside.
    bool too_close = std::any_of(chosen.begin(), chosen.end(), [&](const ClipRange& r) {
      // With length 30 and a chosen range centred at 45, a segment centred at 70 is 25 away and
      // skipped, one at 80 is 35 away and kept.
      return length > std::abs(c - centre(r));
    });
    if (too_close) continue;
    ClipRange r{std::max(c - half, 0.0), 0};
    r.end = r.start + length;
    // With duration 100 and length 30, centre 95 gives 80 to 110, moved back to 70 to 100; centre
    // 5 gives 0 to 30 because the start is clamped first.
    if (duration < r.end) r = {tail, duration};
    // Moved inside the video, a range can land on one already chosen although the segment's
    // centre was far enough from it: clips never overlap.
    if (std::any_of(chosen.begin(), chosen.end(),
                    [&](const ClipRange& o) { return overlap(r, o); }))
      continue;
    chosen.push_back(r);
    if (chosen.size() == count) break;
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const ClipRange& a, const ClipRange& b) { return a.start < b.start; });
  return chosen;
}

std::vector<ClipRange> evenly(double duration, std::uint32_t count, double length) {
  const double half = length / 2;
  // Duration 100, count 3 and length 20 give spacing 25, centres 25, 50 and 75, and ranges 15 to
  // 35, 40 to 60 and 65 to 85. Near either end a range is clamped to the video and comes out
  // shorter.
  const double spacing = duration / (static_cast<double>(count) + 1);
  std::vector<ClipRange> ranges;
  ranges.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    double start = std::max((static_cast<double>(i) + 1) * spacing - half, 0.0);
    ranges.push_back({start, std::min(start + length, duration)});
  }
  return ranges;
}

}  // namespace

double info_duration(const Json& info) {
  double d = 0;
  if (info.is_object()) {
    auto it = info.find("duration");
    // A duration that is not a number leaves 0.
    if (it != info.end()) number(*it, d);
  }
  return d;
}

std::vector<HeatmapSegment> heatmap_segments(const Json& info) {
  std::vector<HeatmapSegment> list;
  if (!info.is_object()) return list;
  auto it = info.find("heatmap");
  if (it == info.end() || !it->is_array()) return list;
  for (const Json& e : *it) {
    if (!e.is_object()) continue;
    auto s = e.find("start_time"), t = e.find("end_time"), v = e.find("value");
    HeatmapSegment seg;
    // An element missing any of the three members, or holding a non-number, is dropped without
    // error.
    if (s != e.end() && t != e.end() && v != e.end() && number(*s, seg.start_time) &&
        number(*t, seg.end_time) && number(*v, seg.value))
      list.push_back(seg);
  }
  return list;
}

bool has_heatmap(const Json& info) {
  if (!info.is_object()) return false;
  auto it = info.find("heatmap");
  return it != info.end() && it->is_array() && !it->empty();
}

std::vector<ClipRange> select_clips(const Json& info, std::uint32_t clip_count,
                                    std::uint32_t clip_length) {
  const double duration = info_duration(info);
  const double length = clip_length;
  auto segments = heatmap_segments(info);
  // A heatmap whose elements are all unusable falls through to evenly spaced clips, although
  // has_heatmap still reports it.
  if (!segments.empty()) return peaks(std::move(segments), duration, clip_count, length);
  return evenly(duration, clip_count, length);
}

}  // namespace kivo::media
