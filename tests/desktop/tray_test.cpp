// The tray where no StatusNotifier watcher answers (these tests have no session bus): the
// library's fallback icon stands in, and it carries the tray's tooltip.
#include "desktop/tray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "page_fixture.h"

namespace kivo::desktop {
namespace {

TEST(Tray, FallbackIconCarriesTheTooltip) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  auto tray = Tray::create(shell::default_icon(), "Kivo 유튜브 다운로더", TrayActions{});
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(test::spin_until([&] { return (*tray)->fallback_tooltip().has_value(); }))
      << "no fallback icon";
  EXPECT_EQ((*tray)->fallback_tooltip(), "Kivo 유튜브 다운로더");
}

}  // namespace
}  // namespace kivo::desktop
