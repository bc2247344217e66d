/*
 * Negotiates the application's language from the environment and passes it on in two separate
 * ways. localize_app_menu sends a command to the root node, while watch_app_language has text
 * measured again. Each negotiates for itself and compares with its own stored value, so neither
 * call spares the other.
 */
#include "qel_core/core/components/services/app_language.h"

#include <memory>
#include <string_view>
#include <vector>

#include "qel_core/core/core_state.h"
#include "qel_core/core/layout/text_invalidation.h"
#include "qel_core/i18n/menu_strings.h"

namespace qel_core::core::components::inline services {

namespace {

namespace ambient = element::ambient;

bool phone(ambient::PlatformOs os) { return os == ambient::PlatformOs::Ios || os == ambient::PlatformOs::Android; }

}  // namespace

std::string negotiated_language(const CoreState& core) {
  const ambient::AmbientEnvironment& env = core.environment;
  std::vector<std::string> preferred;
  const ambient::LocaleSettings& settings = env.locale_settings;
  // Both bounds are needed: the count says how many entries are filled, and the array's size keeps
  // a larger count from reading past its end.
  for (std::size_t i = 0; i < settings.language_count && i < settings.languages.size(); ++i) {
    preferred.emplace_back(settings.languages[i].view());
  }
  return i18n::negotiate_language(core.language.locales, preferred, env.locale.view());
}

void localize_app_menu(CoreState& core) {
  const ambient::PlatformOs os = core.environment.os;
  const bool desktop = os == ambient::PlatformOs::Macos || os == ambient::PlatformOs::Windows;
  // Returns before negotiating unless this is a phone or a desktop outside terminal mode.
  if (!phone(os) && !(desktop && core.environment.idiom != ambient::Idiom::Terminal)) return;
  const std::string language = negotiated_language(core);
  if (phone(os)) {
    // The stored value starts as nullopt, which equals no string, so the first call sends the
    // language whatever it is.
    if (core.language.phone_language == language) return;
    core.language.phone_language = language;
    op_record::ViewCommand command;
    command.kind = op_record::ViewCommandKind::TextLocale;
    command.node = node_id::kRootNode;
    command.data = op_record::TextLocaleCommand{language};
    (void)core.dispatcher.apply_op({std::move(command)});
    return;
  }
  // The desktop path keeps no last value: each call builds the labels and sends them again.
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
  std::string language = negotiated_language(core);
  if (language == core.language.app_language) return;
  // Stored before measuring, so code that reads the core's language during the measuring finds the
  // new one.
  core.language.app_language = std::move(language);
  remeasure_text_nodes(core);
}

}  // namespace qel_core::core::components::services
