#include "qel_core/events/reports/environment_apply.h"

#include <cmath>
#include <utility>

#include "qel_core/commands/prop_forms.h"
#include "qel_core/state/environment.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/tree/classes/node_style.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::events::reports {

namespace ambient = ambient;

namespace {

inline constexpr std::string_view kDirectionCommandFailed = "the layout direction command failed: ";

// The application's language goes first; the platform's languages follow
// without it, cut to the list's capacity.
void put_forced_language_first(state::CoreState& core, ambient::LocaleSettings& settings) {
  if (settings.language_count > settings.languages.size()) qel_util::invariant_stop(kTooManyLanguages);
  if (!core.forced_language) return;
  std::array<ambient::ShortText<15>, 8> out{};
  std::size_t n = 0;
  out[n++] = *core.forced_language;
  for (std::size_t i = 0; i < settings.language_count && n < out.size(); ++i) {
    if (settings.languages[i] != *core.forced_language) out[n++] = settings.languages[i];
  }
  settings.languages = out;
  settings.language_count = static_cast<std::uint8_t>(n);
}

// A new font scale measures the text again and rebuilds the menus (their
// item titles are drawn at the scale).
void apply_font_scale(state::CoreState& core, float& reported) {
  const float scale = state::usable_ratio(reported);
  // Components and the script see the scale in use, not an unusable one
  // (a NaN would also never compare equal and notify on every record).
  reported = scale;
  if (scale == core.font_scale) return;
  core.font_scale = scale;
  state::remeasure_text_nodes(core);
  state::rebuild_app_menus(core);
}

// The safe-area insets in use; floats compare by value, so -0 equals 0
// and a NaN never equals anything.
void apply_insets(state::CoreState& core, const ambient::Edges& area) {
  const std::array<float, 4> insets{area.top, area.right, area.bottom, area.left};
  std::array<float, 4>& in_use = core.components.window_insets;
  if (insets == in_use) return;
  in_use = insets;
  core.layout_needed = true;
}

}  // namespace


void apply_environment(state::ScriptDelivery* host, state::CoreState& core, ambient::AmbientEnvironment record) {
  core.environment_stored = record;
  ++core.environment_applications;
  put_forced_language_first(core, record.locale_settings);
  apply_font_scale(core, record.font_scale);
  apply_insets(core, record.safe_area);
  publish_environment(core, record);
  if (host) host->environment_snapshot(core.environment, core.environment_applications);
}

void publish_environment(state::CoreState& core, ambient::AmbientEnvironment environment) {
  reactive::RuntimeScope scope(*core.reactive_runtime);
  // The layout direction: sent to the root, or the root's own choice (when
  // it does not follow the window) lays over the platform's.
  if (core.direction_by_command) {
    messages::PropValue value;
    value.kind = messages::to_byte(messages::PropKind::LayoutDirectionRtl);
    value.payload = environment.rtl;
    if (commands::OpResult result =
            core.dispatcher.apply_op(messages::OpRecord{messages::SetNativeProp(records::kRootNode, std::move(value))});
        !result) {
      QEL_ERROR(kLogTarget, "{}{}", kDirectionCommandFailed, commands::to_string(result.error()));
    }
  } else {
    const std::uint8_t setting = core.tree().element(core.root_key).class_state.direction_setting;
    if (setting != tree::classes::kInheritDirection) environment.rtl = setting == tree::classes::kRightToLeft;
  }
  // The application's appearance wins over the system's.
  commands::RootSettings& root = core.dispatcher.root_settings();
  root.system_dark = environment.color_scheme;
  if (root.appearance != 0) environment.color_scheme = root.appearance != 1;
  set_environment(core, environment);
}

}  // namespace qel_core::events::reports
