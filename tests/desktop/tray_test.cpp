// The tray where no StatusNotifier watcher answers (these tests have no session bus): the
// library's fallback icon stands in, and it carries the tray's tooltip and icon.
#include "desktop/tray.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "page_fixture.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace kivo::desktop {
namespace {

namespace fs = std::filesystem;

TEST(Tray, FallbackIconCarriesTheTooltip) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  auto tray = Tray::create(shell::default_icon(), "Kivo 유튜브 다운로더", TrayActions{});
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(test::spin_until([&] { return (*tray)->fallback_tooltip().has_value(); }))
      << "no fallback icon";
  EXPECT_EQ((*tray)->fallback_tooltip(), "Kivo 유튜브 다운로더");
}

std::string icon_file(std::uint64_t pid) {
  return "kivo-main-tray-" + std::to_string(pid) + ".png";
}

// Without the package's icon the compiled-in one is written for this run and goes at its end;
// with it, the name alone is given and nothing is written. Either way the files that runs which
// have gone left are removed at the start, and a running copy's stays.
TEST(Tray, IconIsTheInstalledOneByNameElseAFileOfThisRun) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  auto temp = platform::private_temp_dir();
  ASSERT_TRUE(temp) << temp.error();
  std::uint64_t pid_max = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
  ASSERT_GT(pid_max, 0u);
  const fs::path own = *temp / icon_file(static_cast<std::uint64_t>(::getpid()));
  const fs::path gone = *temp / icon_file(pid_max + 1);  // no process has that id
  const fs::path gone_midway = *temp / (icon_file(pid_max + 1) + ".tmp");
  const fs::path running = *temp / icon_file(static_cast<std::uint64_t>(::getppid()));
  const fs::path other = *temp / "kivo-main-tray-notes.png";
  const fs::path themes = fs::path(std::getenv("XDG_DATA_HOME")) / "icons";

  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed" : "not installed");
    if (installed) {
      fs::create_directories(themes);
      fs::copy(fs::path(KIVO_BINARY_DIR) / "icons" / "hicolor", themes / "hicolor",
               fs::copy_options::recursive);
      gtk_icon_theme_rescan_if_needed(gtk_icon_theme_get_default());
    }
    for (const auto& leftover : {own, gone, gone_midway, running, other})
      test::write_file(leftover, "png");

    auto made = Tray::create(shell::default_icon(), "Kivo 유튜브 다운로더", TrayActions{});
    ASSERT_TRUE(made) << made.error();
    Tray* tray = *made;
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(gone_midway));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
    if (installed) {
      EXPECT_EQ(tray->icon_name(), "kivo-downloader");
      EXPECT_EQ(tray->icon_folder(), "");
      EXPECT_FALSE(fs::exists(own));
    } else {
      EXPECT_EQ(tray->icon_name(), own.stem().string());
      EXPECT_EQ(tray->icon_folder(), temp->string());
      GError* err = nullptr;
      GdkPixbuf* picture = gdk_pixbuf_new_from_file(own.c_str(), &err);
      ASSERT_NE(picture, nullptr) << (err ? err->message : "");
      EXPECT_EQ(gdk_pixbuf_get_width(picture), 32);
      EXPECT_EQ(gdk_pixbuf_get_height(picture), 32);
      g_object_unref(picture);
    }
    ASSERT_TRUE(test::spin_until([&] { return tray->fallback_icon_name().has_value(); }))
        << "no fallback icon";
    EXPECT_EQ(tray->fallback_icon_name(), tray->icon_name());

    tray->remove_icon_file();
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(running));
    for (const auto& file : {running, other}) fs::remove(file);
  }
  fs::remove_all(themes);
}

}  // namespace
}  // namespace kivo::desktop
