// The `uiTheme` prop: the application's UI theme text, read by the theme
// reader that the UI component set installs in the core. The core only
// passes the text on, logs what the reader says and installs the theme
// record it returns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qel_core::core {
class ElementTree;
}

namespace qel_core::core::components::inline services {

inline constexpr std::string_view kUiThemeLogTarget = "qel_core::core::components::services";
inline constexpr std::string_view kNoThemeReader = "theme: no UI set reads themes";
inline constexpr std::string_view kThemePrefix = "theme: ";

// The component set's theme record; its content is the set's own.
using ThemeRecord = std::shared_ptr<const void>;

// What a reader answers: it reads no themes, it failed with a message, or
// it read a record (with warnings about the parts it refused).
struct ThemeDeclined {};
struct ThemeFailed {
  std::string message;
};
struct ThemeRead {
  ThemeRecord record;
  std::vector<std::string> warnings;
};
using ThemeReadResult = std::variant<ThemeDeclined, ThemeFailed, ThemeRead>;
using UiThemeReader = std::function<ThemeReadResult(std::string_view text)>;

// The core's UI theme: the installed reader (none without a UI set) and the
// record last read.
struct UiThemeState {
  UiThemeReader reader;
  ThemeRecord record;
};

// Installs a theme record and empties the shared-style cache, whose
// results may follow the theme.
void replace_theme_record(ElementTree& tree, UiThemeState& state, ThemeRecord record);

// Hands the text to the reader and logs its answer; a read record is
// installed, anything else leaves the previous one.
void apply_ui_theme(ElementTree& tree, UiThemeState& state, std::string_view text);

}  // namespace qel_core::core::components::services
