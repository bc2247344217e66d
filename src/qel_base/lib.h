// The component library `qel/base`: the registration of its component
// types, its two modules and its view-scrollbar hook, in a fixed order, into
// a library that the caller made and named.
//
// Each type is registered from its row of the registration table
// (registry/table.h): its props, events and factory. What a type shows and
// does is its family's, given through its row; the module functions'
// bodies and the hook are the families' too.
#pragma once

#include <array>
#include <string_view>

#include "qel_core/components/library/library.h"

namespace qel_base {

inline constexpr std::string_view kModuleName = "qel/base";
// The names the library exports besides its components and modules.
inline constexpr std::array<std::string_view, 5> kExtraExports = {"NavStack", "NavPage", "Dialog", "createNavStack",
                                                                  "Input"};

// The 26 component types `register_library` registers, in order.
inline constexpr std::array<std::string_view, 26> kComponentTypes = {
    "qel_base::accordion::Accordion",     "qel_base::accordion::AccordionItem", "qel_base::accordion::AccordionHeader",
    "qel_base::accordion::AccordionTrigger", "qel_base::accordion::AccordionPanel", "qel_base::avatar::Avatar",
    "qel_base::avatar::AvatarGroup",      "qel_base::button::Button",          "qel_base::link::Link",
    "qel_base::checkbox::Checkbox",       "qel_base::collapsible::Collapsible", "qel_base::pagination::Pagination",
    "qel_base::radio::Radio",             "qel_base::radio::RadioGroup",       "qel_base::slider::Slider",
    "qel_base::scrollbar::Scrollbar",     "qel_base::switch::Switch"  ,         "qel_base::progress::Progress",
    "qel_base::tabs::Tab",                "qel_base::tabs::Tabs",              "qel_base::toggle::Toggle",
    "qel_base::toggle::ToggleGroup",      "qel_base::title_bar::TitleBar",     "qel_base::toolbar::Toolbar",
    "qel_base::toolbar::ToolbarGroup",    "qel_base::toolbar::ToolbarSeparator",
};

// The overlay types that the runner's entry adds after `register_library`,
// with their descriptor flags.
struct OverlayType {
  std::string_view type_name;
  uint8_t flag;
};
inline constexpr std::array<OverlayType, 4> kOverlayTypes = {{
    {"qel_base::popover::Popover", 1},
    {"qel_base::hover_card::HoverCard", 1},
    {"qel_base::sheet::Sheet", 1},
    {"qel_base::tooltip::Tooltip", 0},
}};

inline constexpr std::string_view kScrollbarModule = "Scrollbar";
inline constexpr std::string_view kScrollbarModulePath = "qel_base::scrollbar::Scrollbar";
inline constexpr std::string_view kAlertDialogModule = "AlertDialog";
inline constexpr std::string_view kAlertDialogModulePath = "qel_base::alert_dialog::AlertDialog";

// The 26 component types, the Scrollbar module (after Scrollbar), the
// view-scrollbar hook, and the AlertDialog module (last).
void register_library(qel_core::components::library::ComponentLibrary& library);

// The four overlay types, in order.
void register_overlays(qel_core::components::library::ComponentLibrary& library);

// The 128-bit identity of one of the library's types, by its full name.
qel_core::reactive::TypeId type_identity(std::string_view type_name);

}  // namespace qel_base
