// The page's own background (its --bg-0), in which the window and the view start, so that the
// first frame on screen is already the page's dark and not the toolkit's light grey or the
// view's white while the page loads.
#pragma once

#include <cstdint>

namespace kivo::desktop {

struct Rgb {
  std::uint8_t red, green, blue;
};

inline constexpr Rgb kPageBackground{0x0a, 0x06, 0x12};

}  // namespace kivo::desktop
