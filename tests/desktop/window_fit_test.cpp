/*
 * Checks the two pure helpers that place a window: fit_window shrinks the wanted and minimum sizes
 * to the room the work area leaves once the frame is taken off, and fit_position moves one axis
 * back into a span. Each table row is labelled so a failure names itself.
 */
#include "desktop/window_fit.h"

#include <gtest/gtest.h>

namespace kivo::desktop {
namespace {

TEST(WindowFit, ConfiguredSizesHoldWhereTheyFitAndShrinkWhereNot) {
  const Extent wanted{760, 920}, minimum{640, 720};
  struct Case {
    const char* screen;
    Extent work, frame;
    WindowFit fit;
  };
  // Room is the work area less the frame: 1366x736 with a 2x26 frame leaves 1364x710, so both
  // heights drop to 710 while the widths still fit; a frame larger than the work area floors both
  // sizes at 1.
  const Case cases[] = {
      {"1920x1080 with a panel", {1920, 1040}, {0, 30}, {{760, 920}, {640, 720}}},
      {"1280x1024 without decorations", {1280, 1024}, {0, 0}, {{760, 920}, {640, 720}}},
      {"1366x768 with a 32-pixel panel", {1366, 736}, {2, 26}, {{760, 710}, {640, 710}}},
      {"1920x1080 at scale 2", {960, 540}, {0, 40}, {{760, 500}, {640, 500}}},
      {"a narrow one", {600, 400}, {4, 24}, {{596, 376}, {596, 376}}},
      {"no room at all", {10, 10}, {20, 40}, {{1, 1}, {1, 1}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_window(wanted, minimum, c.work, c.frame), c.fit) << c.screen;
}

TEST(WindowFit, PositionMovesInAsLittleAsItTakes) {
  struct Case {
    int at, length, start, span, placed;
  };
  // A window past the end is pulled back just far enough: 0 + 1366 - 500 = 866.
  const Case cases[] = {
      {100, 500, 0, 1366, 100},   // inside: left alone
      {-20, 500, 0, 1366, 0},     // past the start
      {1000, 500, 0, 1366, 866},  // past the end
      {50, 800, 32, 736, 32},     // longer than the span: from its start
      {0, 300, 32, 736, 32},      // under a panel at the top
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_position(c.at, c.length, c.start, c.span), c.placed)
        << c.at << " " << c.length << " " << c.start << " " << c.span;
}

}  // namespace
}  // namespace kivo::desktop
