// The main window's sizes on the screen it opens on: the configured ones wherever they fit, and
// never more than the monitor's work area (what its panels leave) with the window's frame.
#pragma once

namespace kivo::desktop {

struct Extent {
  int width = 0;
  int height = 0;
  bool operator==(const Extent&) const = default;
};

struct WindowFit {
  Extent size;     // the first inner size
  Extent minimum;  // the smallest the user can make it
  bool operator==(const WindowFit&) const = default;
};

// All in logical pixels: `frame` is what the decorations add to the inner size (the title bar
// and the borders), `work` the work area. An inner size never goes below one pixel.
WindowFit fit_window(Extent wanted, Extent wanted_minimum, Extent work, Extent frame);

// Where the frame's left or top edge goes so that a frame of `length` at `at` lies inside the
// work area's span from `start` of `span`: moved in as little as it takes, and to the start when
// it is longer than the span.
int fit_position(int at, int length, int start, int span);

}  // namespace kivo::desktop
