// Action names of the key map: "namespace::Name", such as "editor::Rename".
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qel_core::actions {

inline constexpr std::string_view kNotAnActionName =
    "{} is not an action name: write it as namespace::Name, such as \"editor::Rename\"";

// The name as given when it is an ASCII namespace of letters, digits and
// "_", "::", and a name of the same characters starting with a capital
// letter; else the refusal, which quotes the text.
std::expected<std::string, std::string> parse_action_name(std::string_view text);

}  // namespace qel_core::actions
