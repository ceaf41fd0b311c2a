/*
 * Checks two input-method helpers against tables. im_module_to_choose gets a situation and returns
 * the GTK module to set, or none to leave things as they are. im_module_ids gets text shaped like
 * GTK's immodules cache and returns the module ids it lists. The id lists below take the place of
 * that cache's output as the last field of each situation.
 */
#include "desktop/input_method.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kivo::desktop {
namespace {

// No ibus, fcitx or uim module here, so every case that names one of those with kStock expects the
// simple context.
const std::vector<std::string> kStock{"am_et", "xim", "wayland", "gtk-im-context-simple"};
const std::vector<std::string> kWithIbus{"xim", "ibus", "gtk-im-context-simple"};
// Both ids are present, yet the "fcitx5 through fcitx's module" case expects "fcitx".
const std::vector<std::string> kWithFcitx{"xim", "fcitx", "fcitx5", "gtk-im-context-simple"};
const std::vector<std::string> kWithUim{"xim", "uim", "gtk-im-context-simple"};

// Going by the cases' names, each ImSituation gives, in order: GTK_IM_MODULE, the desktop's
// setting, whether the display is X11, the locale, XMODIFIERS and the module ids on hand.
TEST(InputMethod, ModuleChosenOnlyWhereGtkWouldFallBackToXim) {
  const std::optional<std::string> none = std::nullopt;
  const std::string simple = "gtk-im-context-simple";
  struct Case {
    const char* what;
    ImSituation in;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      // Nothing chosen, X11, a locale GTK gives XIM: never XIM.
      {"Korean, no input method",
       {std::nullopt, "", true, "ko_KR.UTF-8", std::nullopt, kStock},
       simple},
      {"Japanese", {std::nullopt, "", true, "ja_JP.UTF-8", std::nullopt, kStock}, simple},
      {"Chinese", {std::nullopt, "", true, "zh_CN.UTF-8", std::nullopt, kStock}, simple},
      {"Thai", {std::nullopt, "", true, "th_TH.UTF-8", std::nullopt, kStock}, simple},
      {"GTK compares two letters, in any case",
       {std::nullopt, "", true, "KO_kr.utf8", std::nullopt, kStock},
       simple},
      {"and so takes Konkani for Korean",
       {std::nullopt, "", true, "kok_IN", std::nullopt, kStock},
       simple},
      {"an empty GTK_IM_MODULE chooses nothing",
       {"", "", true, "ko_KR.UTF-8", std::nullopt, kStock},
       simple},
      // XMODIFIERS names the input method that runs: its module, when GTK has it.
      {"ibus running", {std::nullopt, "", true, "ko_KR.UTF-8", "@im=ibus", kWithIbus}, "ibus"},
      {"ibus named but its GTK module missing",
       {std::nullopt, "", true, "ko_KR.UTF-8", "@im=ibus", kStock},
       simple},
      {"fcitx", {std::nullopt, "", true, "ja_JP.UTF-8", "@im=fcitx", kWithFcitx}, "fcitx"},
      {"fcitx5 through fcitx's module",
       {std::nullopt, "", true, "ko_KR.UTF-8", "@im=fcitx5", kWithFcitx},
       "fcitx"},
      {"another input method with a GTK module",
       {std::nullopt, "", true, "ko_KR.UTF-8", "@im=uim", kWithUim},
       "uim"},
      {"an XIM-only input method",
       {std::nullopt, "", true, "ko_KR.UTF-8", "@im=nabi", kStock},
       simple},
      {"XMODIFIERS naming XIM itself",
       {std::nullopt, "", true, "ko_KR.UTF-8", "@im=xim", kStock},
       simple},
      {"XMODIFIERS without an input method",
       {std::nullopt, "", true, "ko_KR.UTF-8", "@foo=bar", kWithIbus},
       simple},
      {"an empty XMODIFIERS", {std::nullopt, "", true, "zh_TW.UTF-8", "", kWithIbus}, simple},
      {"another modifier after it",
       {std::nullopt, "", true, "ko_KR.UTF-8", "@im=ibus@x=y", kWithIbus},
       "ibus"},
      // A choice already made, Wayland and every other locale stay as they are.
      {"GTK_IM_MODULE chosen", {"ibus", "", true, "ko_KR.UTF-8", "@im=ibus", kWithIbus}, none},
      {"GTK_IM_MODULE=xim, for XIM-only input methods",
       {"xim", "", true, "ko_KR.UTF-8", std::nullopt, kStock},
       none},
      {"the desktop's setting",
       {std::nullopt, "ibus", true, "ko_KR.UTF-8", std::nullopt, kWithIbus},
       none},
      {"Wayland", {std::nullopt, "", false, "ko_KR.UTF-8", std::nullopt, kStock}, none},
      {"the C locale", {std::nullopt, "", true, "C.UTF-8", "@im=ibus", kWithIbus}, none},
      {"English", {std::nullopt, "", true, "en_US.UTF-8", std::nullopt, kStock}, none},
      {"a one-letter locale", {std::nullopt, "", true, "k", std::nullopt, kStock}, none},
      {"no locale", {std::nullopt, "", true, "", std::nullopt, kStock}, none},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rest, and `what` names the row
  // that failed.
  for (const Case& c : cases) EXPECT_EQ(im_module_to_choose(c.in), c.chosen) << c.what;
}

TEST(InputMethod, ModuleIdsOfGtksCache) {
  // Path lines hold one quoted string and comment lines start with '#'. Neither gives an id in the
  // expectation. Trailing spaces, an indented line and escaped quotes test the field reading.
  const std::string cache = R"cache(# GTK+ Input Method Modules file
# ModulesPath = /usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules
#
"/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-am-et.so" 
"am_et" "Amharic (EZ+)" "gtk30" "/usr/share/locale" "am" 

"/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-ibus.so" 
"ibus" "IBus (Intelligent Input Bus)" "ibus" "/usr/share/locale" "ja:ko:zh:*" 

"/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-fcitx5.so" 
"fcitx" "Fcitx5 (Flexible Input Method Framework5)" "fcitx5-gtk" "/usr/share/locale" "ja:ko:zh:*" 
"fcitx5" "Fcitx5 (Flexible Input Method Framework5)" "fcitx5-gtk" "/usr/share/locale" "ja:ko:zh:*" 
  "odd\"id" "With \"quotes\"" "d" "/x" "" 
"/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-xim.so" 
"xim" "X Input Method" "gtk30" "/usr/share/locale" "ko:ja:th:zh"
"cut" "short" "line"
"unclosed" "a" "b" "c" "d
)cache";
  // Each line with five quoted fields gives its first field, in file order. The fcitx5 library's
  // two lines give two ids, and the escaped quote stays in "odd\"id". The three-field line and the
  // line whose last quote never closes give nothing.
  EXPECT_EQ(im_module_ids(cache),
            (std::vector<std::string>{"am_et", "ibus", "fcitx", "fcitx5", "odd\"id", "xim"}));
  EXPECT_TRUE(im_module_ids("").empty());
  // A '#' line with five quoted fields still yields nothing, so comment lines are dropped whatever
  // they contain.
  EXPECT_TRUE(im_module_ids("# only a comment \"a\" \"b\" \"c\" \"d\" \"e\"\n").empty());
}

}  // namespace
}  // namespace kivo::desktop
