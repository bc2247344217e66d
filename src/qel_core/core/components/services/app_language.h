// The application's language and the standard menu labels that follow it.
// When the system's languages change, the core negotiates the language the
// application speaks (the user's preferred languages against the locales
// the application's translations cover) and hands the window shell the
// labels of the standard menu items in that language (desktop platforms),
// or the language itself (phone platforms); text is measured again when
// the negotiated language changed. Engine thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qel_core::core {
struct CoreState;
}

namespace qel_core::core::components::inline services {

struct AppLanguageState {
  // The locales the application's translations cover; empty until the
  // application adds translations.
  std::vector<std::string> locales;
  // The language last negotiated; empty before the first negotiation.
  std::string app_language;
  // The language last handed to a phone platform.
  std::optional<std::string> phone_language;
};

// The language the application speaks now, from the core's environment.
std::string negotiated_language(const CoreState& core);

// Desktop platforms (macOS, Windows, not in terminal mode): the menu labels
// as a window command (kind 71, form 12) for node 1, applied at once as a
// node command. Phone platforms: the language as a text-locale command
// (kind 37) for node 1 when it changed. Other platforms: nothing.
void localize_app_menu(CoreState& core);

// Negotiates again; a language that changed is stored and every text and
// input element is measured again.
void watch_app_language(CoreState& core);

}  // namespace qel_core::core::components::services
