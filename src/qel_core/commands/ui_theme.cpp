#include "qel_core/commands/ui_theme.h"

#include "qel_core/tree/element_tree.h"
#include "qel_util/log.h"

namespace qel_core::core::components::inline services {

void replace_theme_record(ElementTree& tree, UiThemeState& state, ThemeRecord record) {
  state.record = std::move(record);
  tree.class_context().shared_styles.clear();
}

void apply_ui_theme(ElementTree& tree, UiThemeState& state, std::string_view text) {
  ThemeReadResult result = state.reader ? state.reader(text) : ThemeReadResult{ThemeDeclined{}};
  if (std::holds_alternative<ThemeDeclined>(result)) {
    QEL_WARN(kUiThemeLogTarget, "{}", kNoThemeReader);
    return;
  }
  if (auto* failed = std::get_if<ThemeFailed>(&result)) {
    QEL_WARN(kUiThemeLogTarget, "{}{}", kThemePrefix, failed->message);
    return;
  }
  ThemeRead& read = std::get<ThemeRead>(result);
  for (const std::string& w : read.warnings) QEL_WARN(kUiThemeLogTarget, "{}{}, ignored", kThemePrefix, w);
  replace_theme_record(tree, state, std::move(read.record));
}

}  // namespace qel_core::core::components::services
