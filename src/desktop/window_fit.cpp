/*
 * Clamps wanted inner and minimum sizes to the work area less the frame, never under one pixel,
 * and slides a frame edge into a span.
 */
#include "desktop/window_fit.h"

#include <algorithm>

namespace kivo::desktop {

WindowFit fit_window(Extent wanted, Extent wanted_minimum, Extent work, Extent frame) {
  const Extent room{std::max(1, work.width - frame.width), std::max(1, work.height - frame.height)};
  auto within = [&](Extent e) {
    return Extent{std::clamp(e.width, 1, room.width), std::clamp(e.height, 1, room.height)};
  };
  return {within(wanted), within(wanted_minimum)};
}

int fit_position(int at, int length, int start, int span) {
  if (length >= span) return start;
  // At 900 with length 300 in a span from 0 of 1000, the edge moves to 700.
  return std::clamp(at, start, start + span - length);
}

}  // namespace kivo::desktop
