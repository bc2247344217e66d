// The application's language and the standard menu labels that follow it.
// When the system's languages change, the core negotiates the language the
// application speaks (the user's preferred languages against the locales
// the application's translations cover) and hands the window shell the
// labels of the standard menu items in that language (desktop platforms),
// or the language itself (phone platforms); text is measured again when
// the negotiated language changed. Engine thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_core/i18n/translations.h"

namespace qel_core::core {
struct CoreState;
}

namespace qel_core::core::components::inline services {

// The application's translations: what it added, and the locales they
// cover in the order they were first added. A fresh state has neither.
struct LanguageState {
  std::vector<std::string> locales;
  i18n::TranslationsRef translations;
};
using LanguageStateRef = std::shared_ptr<const LanguageState>;

struct AppLanguageState {
  // The signal holding the LanguageStateRef; made on first use, with no
  // owner, in the core's reactive runtime (it lives as long as that).
  std::optional<element::reactive::ReactiveHandle> state_signal;
  // The language last negotiated; empty before the first negotiation.
  std::string app_language;
  // The language last handed to a phone platform.
  std::optional<std::string> phone_language;
};

// The language state signal, made on first use with a fresh state.
element::reactive::ReactiveHandle language_state_signal(CoreState& core);
// The state in the signal; a tracked read subscribes the current observer.
LanguageStateRef language_state(CoreState& core, bool tracked);

// The language the application speaks with `state`'s locales, from the
// core's environment (its preferred languages, its locale as fallback).
std::string negotiated_language(const CoreState& core, const LanguageState& state);

// Stores a new state; when the language negotiated before and after
// differs, the menus and the text follow (localize_app_menu, then
// watch_app_language).
void set_language_state(CoreState& core, LanguageStateRef state);
// Lays a table (locale, key, text) over the current translations; an empty
// table changes nothing.
void add_translations(CoreState& core, const i18n::Translations& table);
// The state in the signal was replaced by someone else: the menus and the
// text follow when the language negotiated for `previous` differs from the
// current one's.
void language_state_replaced(CoreState& core, const LanguageState& previous);

// Desktop platforms (macOS, Windows, not in terminal mode): the menu labels
// as a window command (kind 71, form 12) for node 1, applied at once as a
// node command. Phone platforms: the language as a text-locale command
// (kind 37) for node 1 when it changed. Other platforms: nothing.
void localize_app_menu(CoreState& core);

// Negotiates again; a language that changed is stored and every text and
// input element is measured again.
void watch_app_language(CoreState& core);

}  // namespace qel_core::core::components::services
