/*
 * Keeps the language the application speaks in step with its translations and the platform's
 * environment. The current LanguageState sits in one reactive signal as an immutable shared
 * snapshot, and writers replace the whole snapshot instead of editing it. A write compares the
 * language negotiated before and after, and only a difference sends new menu labels and measures
 * text again. The last results are remembered in core.language, so repeated calls on phones and
 * for text do no work.
 */
#include "qel_core/state/app_language.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_core/i18n/menu_strings.h"
#include "qel_util/panic.h"

namespace qel_core::core::components::inline services {

namespace {

namespace ambient = element::ambient;
namespace r = element::reactive;

inline constexpr std::string_view kStateWord = "the language state";

bool phone(ambient::PlatformOs os) { return os == ambient::PlatformOs::Ios || os == ambient::PlatformOs::Android; }

// The menus and the text after a change of the negotiated language.
void follow_language(CoreState& core) {
  localize_app_menu(core);
  watch_app_language(core);
}

}  // namespace

r::ReactiveHandle language_state_signal(CoreState& core) {
  r::ReactiveRuntime& runtime = *core.reactive_runtime;
  std::optional<r::ReactiveHandle>& slot = core.language.state_signal;
  // A handle that is no longer alive in this runtime counts as missing, so a new signal with a
  // fresh state takes its slot.
  if (slot && runtime.alive(*slot)) return *slot;
  r::RuntimeScope scope(runtime);
  // The signal is created under an empty owner, so it does not belong to whichever component
  // happens to ask first and is not disposed with it.
  const r::OwnerBatchGuard guard = r::enter_owner_batch(r::OptionalHandle{});
  slot = r::create_signal(r::make_value<LanguageStateRef>(std::make_shared<const LanguageState>()),
                          r::Equality::Always, nullptr);
  r::leave_owner_batch(guard);
  return *slot;
}

LanguageStateRef language_state(CoreState& core, bool tracked) {
  const r::ReactiveHandle signal = language_state_signal(core);
  r::RuntimeScope scope(*core.reactive_runtime);
  std::expected<LanguageStateRef, r::Failure> state = r::get<LanguageStateRef>(signal, kStateWord, tracked);
  if (!state || !*state) qel_util::invariant_stop(kStateWord);
  return *state;
}

std::string negotiated_language(const CoreState& core, const LanguageState& state) {
  const ambient::AmbientEnvironment& env = core.environment;
  std::vector<std::string> preferred;
  const ambient::LocaleSettings& settings = env.locale_settings;
  // Both bounds are needed: a count larger than the array still reads only entries that exist. The
  // order is kept because it is the user's order of preference.
  for (std::size_t i = 0; i < settings.language_count && i < settings.languages.size(); ++i) {
    preferred.emplace_back(settings.languages[i].view());
  }
  return i18n::negotiate_language(state.locales, preferred, env.locale.view());
}

void set_language_state(CoreState& core, LanguageStateRef state) {
  // Has to be read before the write below, which replaces the state it is computed from.
  const std::string before = negotiated_language(core, *language_state(core, false));
  const std::string after = negotiated_language(core, *state);
  {
    r::RuntimeScope scope(*core.reactive_runtime);
    (void)r::write_typed<LanguageStateRef>(language_state_signal(core), std::move(state), kStateWord);
  }
  // Comes after the write because both followers read the state back from the signal.
  if (before != after) follow_language(core);
}

void add_translations(CoreState& core, const i18n::Translations& table) {
  if (table.locales.empty()) return;
  const LanguageStateRef current = language_state(core, false);
  // Copied because holders of the current snapshot share its table; they keep seeing the old
  // labels.
  auto merged = std::make_shared<i18n::Translations>(current->translations ? *current->translations
                                                                             : i18n::Translations{});
  auto next = std::make_shared<LanguageState>(*current);
  for (const auto& [locale, labels] : table.locales) {
    i18n::Translations::Labels& into = merged->locales[locale];
    for (const auto& [key, text] : labels) into.insert_or_assign(key, text);
    // Each locale is listed once, in the order first added: "it" followed by a table with "de" and
    // "fr" gives it, de, fr. A locale without labels is still listed and so takes part in the
    // negotiation.
    if (std::find(next->locales.begin(), next->locales.end(), locale) == next->locales.end()) {
      next->locales.push_back(locale);
    }
  }
  next->translations = std::move(merged);
  set_language_state(core, std::move(next));
}

void language_state_replaced(CoreState& core, const LanguageState& previous) {
  const std::string before = negotiated_language(core, previous);
  const std::string after = negotiated_language(core, *language_state(core, false));
  if (before != after) follow_language(core);
}

void localize_app_menu(CoreState& core) {
  const ambient::PlatformOs os = core.environment.os;
  const bool desktop = os == ambient::PlatformOs::Macos || os == ambient::PlatformOs::Windows;
  // Leaves before the tracked read, so on other platforms the caller gets no subscription to the
  // language state.
  if (!phone(os) && !(desktop && core.environment.idiom != ambient::Idiom::Terminal)) return;
  const std::string language = negotiated_language(core, *language_state(core, true));
  if (phone(os)) {
    // An unset phone_language differs from any string, so the first language is sent even if it is
    // empty. The desktop path has no such check and queues labels on each call.
    if (core.language.phone_language == language) return;
    core.language.phone_language = language;
    op_record::ViewCommand command;
    command.kind = op_record::ViewCommandKind::TextLocale;
    command.node = node_id::kRootNode;
    command.data = op_record::TextLocaleCommand{language};
    (void)core.dispatcher.apply_op({std::move(command)});
    return;
  }
  op_record::WindowCommand window;
  window.form = op_record::kMenuStringsForm;
  window.menu_strings = std::make_shared<const i18n::MenuStrings>(
      i18n::menu_strings(i18n::menu_locale(language), os == ambient::PlatformOs::Windows));
  op_record::ViewCommand command;
  command.kind = op_record::ViewCommandKind::Desktop;
  command.node = node_id::kRootNode;
  command.data = std::move(window);
  // The result is not read: the command only queues the labels.
  (void)core.dispatcher.apply_op({std::move(command)});
}

void watch_app_language(CoreState& core) {
  std::string language = negotiated_language(core, *language_state(core, false));
  if (language == core.language.app_language) return;
  core.language.app_language = std::move(language);
  remeasure_text_nodes(core);
}

}  // namespace qel_core::core::components::services
