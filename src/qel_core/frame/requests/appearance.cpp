#include "qel_core/frame/requests/appearance.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "qel_core/events/reports/environment_apply.h"
#include "qel_core/i18n/translations.h"
#include "qel_core/services/calls.h"
#include "qel_core/state/app_language.h"
#include "qel_core/state/environment.h"
#include "qel_core/state/theme_application.h"

namespace qel_core::frame {

namespace {

using Kind = executor::TaskRecord::Kind;

// Kind 46. The classes follow at once and so does the environment the
// components read; the script hears the record after the next op batch.
// Before the first environment record there is nothing to work out again:
// that record lays the choice over the system's scheme.
void set_color_scheme(state::CoreState& core, std::uint8_t scheme) {
  if (!core.dispatcher.set_appearance(scheme)) return;
  if (core.environment_applications == 0) return;
  ambient::AmbientEnvironment environment = core.environment;
  environment.color_scheme = core.dispatcher.root_settings().dark();
  state::set_environment(core, environment);
  core.environment_again = true;
}

// Runs `change` on the application's translations; when the language the
// application speaks is another afterwards, the menus are rebuilt too (the
// labels and the text already followed in `set_language_state`).
template <class Change>
void change_translations(state::CoreState& core, Change change) {
  const std::string before = state::negotiated_language(core, *state::language_state(core, false));
  change();
  if (state::negotiated_language(core, *state::language_state(core, false)) != before) state::rebuild_app_menus(core);
}

// Kind 48: the set and its locales (in the set's order) replace the
// application's.
void replace_translations(state::CoreState& core, i18n::TranslationsRef translations) {
  auto next = std::make_shared<state::LanguageState>();
  if (translations) {
    for (const auto& entry : translations->locales) next->locales.push_back(entry.first);
  }
  next->translations = std::move(translations);
  change_translations(core, [&] { state::set_language_state(core, std::move(next)); });
}

// Kind 50. The application's own list of languages, when it forced one,
// stays in force; otherwise the last record applied (and one held back)
// takes the system's list, applied again after the next op batch.
void set_system_languages(state::CoreState& core, const std::vector<std::string>& languages) {
  if (core.environment_overrides.languages) return;
  ambient::LocaleSettings list;
  for (const std::string& tag : languages) {
    if (list.language_count == list.languages.size()) break;
    list.languages[list.language_count++] = ambient::ShortText<15>::of(tag);
  }
  auto put = [&](ambient::AmbientEnvironment& record) {
    record.locale_settings.languages = list.languages;
    record.locale_settings.language_count = list.language_count;
  };
  if (core.environment_pending) put(*core.environment_pending);
  put(core.environment_stored);
  core.environment_again = true;
}

}  // namespace

bool run_appearance_record(state::CoreState& core, executor::TaskRecord& record) {
  if (record.kind < Kind::ColorScheme || record.kind > Kind::LanguageOverride) return false;
  auto* payload = std::get_if<records::AppearanceRequest>(&record.payload);
  if (payload == nullptr) return false;
  switch (record.kind) {
    case Kind::ColorScheme:
      if (const auto* r = std::get_if<records::ColorSchemeRequest>(&payload->request)) set_color_scheme(core, r->scheme);
      break;
    case Kind::Theme:
      if (auto* r = std::get_if<records::ThemeRequest>(&payload->request)) state::set_base_tokens(core, std::move(r->tokens));
      break;
    case Kind::ReplaceTranslations:
      if (auto* r = std::get_if<records::TranslationsRequest>(&payload->request)) {
        replace_translations(core, std::move(r->translations));
      }
      break;
    case Kind::MergeTranslations:
      if (const auto* r = std::get_if<records::TranslationsRequest>(&payload->request); r && r->translations) {
        change_translations(core, [&] { state::add_translations(core, *r->translations); });
      }
      break;
    case Kind::SystemLanguages:
      if (const auto* r = std::get_if<records::SystemLanguagesRequest>(&payload->request)) {
        set_system_languages(core, r->languages);
      }
      break;
    case Kind::LanguageOverride:
      if (const auto* r = std::get_if<records::LanguageOverrideRequest>(&payload->request)) {
        core.held_language = r->put_first ? std::optional(ambient::ShortText<15>::of(r->tag)) : std::nullopt;
      }
      break;
    default: break;
  }
  return true;
}

void request_now(state::CoreState& core, records::TaskKind kind, records::AppearanceRequest request) {
  if (!core.executor) return;
  executor::TaskRecord record;
  record.kind = kind;
  record.payload = std::move(request);
  core.executor->enqueue_and_notify(std::move(record));
  services::run_queued_core_tasks(core);
}

void apply_environment_again(state::ScriptDelivery* host, state::CoreState& core) {
  if (core.held_language) core.forced_language = *std::exchange(core.held_language, std::nullopt);
  else if (!core.environment_again) return;
  core.environment_again = false;
  if (core.environment_applications == 0) return;
  events::reports::apply_environment(host, core, core.environment_stored);
}

}  // namespace qel_core::frame
