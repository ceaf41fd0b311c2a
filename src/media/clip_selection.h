// Where the shorts are cut: the most replayed moments of a video from the engine's "heatmap",
// kept one clip length apart, inside the video and never overlapping, or evenly spaced moments
// without one.
#pragma once

#include <cstdint>
#include <vector>

#include "base/json.h"

namespace kivo::media {

struct HeatmapSegment {
  double start_time = 0;
  double end_time = 0;
  double value = 0;
};

struct ClipRange {
  double start = 0;
  double end = 0;
  bool operator==(const ClipRange&) const = default;
};

// The information's "duration" when it is a number of any form, else 0.
double info_duration(const Json& info);

// The usable elements of the information's "heatmap" (objects whose three members are all
// numbers), in array order; empty when there is no heatmap array.
std::vector<HeatmapSegment> heatmap_segments(const Json& info);

// Whether the information carries a "heatmap" array with at least one element, usable or not.
bool has_heatmap(const Json& info);

// The clips, ascending by start: at least one and at most `clip_count` (which must be >= 1).
std::vector<ClipRange> select_clips(const Json& info, std::uint32_t clip_count,
                                    std::uint32_t clip_length);

}  // namespace kivo::media
