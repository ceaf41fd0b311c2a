// Which GTK input-method module the window uses. Left to itself, GTK 3 takes its XIM module for
// the ko, ja, th and zh locales when nothing else is chosen; that module asks for the X window of
// the view, GDK makes the view's window native for it, and a view drawn without compositing
// never reaches the screen through a native window again (keys and clicks still arrive).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::desktop {

inline constexpr std::string_view kSimpleImModule = "gtk-im-context-simple";
inline constexpr std::string_view kXimModule = "xim";

// What GTK decides its module from, as this process found it.
struct ImSituation {
  std::optional<std::string> env_module;  // GTK_IM_MODULE
  std::string setting;                    // GtkSettings' gtk-im-module (XSETTINGS, settings.ini)
  bool x11 = true;                        // the display is X11 (not Wayland)
  std::string lc_ctype;                   // the locale's LC_CTYPE, e.g. "ko_KR.UTF-8"
  std::optional<std::string> xmodifiers;  // XMODIFIERS, e.g. "@im=ibus"
  std::vector<std::string> installed;     // the module ids GTK can load
};

// The module to set as this process's gtk-im-module, or none to leave GTK's choice alone: only
// when nothing is chosen, on X11, in a locale where GTK would fall back to XIM. Then the module
// that XMODIFIERS names, when GTK has it ("fcitx" for fcitx5), so that the user's input method
// keeps working, and otherwise the simple context.
std::optional<std::string> im_module_to_choose(const ImSituation& situation);

// The input method XMODIFIERS names ("ibus" for "@im=ibus"); empty when it names none.
std::string xmodifiers_input_method(std::string_view xmodifiers);

// The module ids an immodules.cache lists (the first quoted field of each context line).
std::vector<std::string> im_module_ids(std::string_view cache);

// Settles this process's module by im_module_to_choose, through GtkSettings and never through
// the environment (the programs it starts, such as xdg-open, would inherit it). Call right after
// GTK is initialised and before any view exists: GTK keeps its first choice.
void choose_input_method_module();

}  // namespace kivo::desktop
