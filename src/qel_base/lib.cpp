/*
 * Fills a component library from tables keyed by full type name. For each name, register_type
 * brings together the registration row, a descriptor built from that row's callbacks, and the type
 * id found in kIdentities. The public registration functions walk the name arrays of the header;
 * register_library also adds the modules, the scrollbar hook and the theme provider. A name
 * missing from a table stops the thread instead of being skipped.
 */
#include "qel_base/lib.h"

#include <utility>

#include "qel_base/alert_dialog/alert_dialog.h"
#include "qel_base/registry/table.h"
#include "qel_base/scrollbar/set_theme.h"
#include "qel_base/scrollbar/view_scrollbar.h"
#include "qel_base/theme/theme.h"
#include "qel_base/types.h"
#include "qel_util/panic.h"

namespace qel_base {
namespace {

namespace lib = qel_core::components::library;
namespace r = qel_core::reactive;

struct Identity {
  std::string_view type_name;
  r::TypeId id;
};

// Usable in a constant expression, so the whole identity table is built at compile time and needs
// no start-up order.
template <class T>
constexpr Identity identity(std::string_view name) {
  return {name, r::type_id<T>()};
}

// Holds 30 entries: the 26 component types and the four overlays. Their order is free, since
// lookup is by name, but a type added to either array in the header needs an entry here too, or
// its registration stops in type_identity. The C++ namespace is `switch_` because `switch` is a
// keyword; the name string has no underscore.
constexpr Identity kIdentities[] = {
    identity<accordion::Accordion>("qel_base::accordion::Accordion"),
    identity<accordion::AccordionItem>("qel_base::accordion::AccordionItem"),
    identity<accordion::AccordionHeader>("qel_base::accordion::AccordionHeader"),
    identity<accordion::AccordionTrigger>("qel_base::accordion::AccordionTrigger"),
    identity<accordion::AccordionPanel>("qel_base::accordion::AccordionPanel"),
    identity<avatar::Avatar>("qel_base::avatar::Avatar"),
    identity<avatar::AvatarGroup>("qel_base::avatar::AvatarGroup"),
    identity<button::Button>("qel_base::button::Button"),
    identity<link::Link>("qel_base::link::Link"),
    identity<checkbox::Checkbox>("qel_base::checkbox::Checkbox"),
    identity<collapsible::Collapsible>("qel_base::collapsible::Collapsible"),
    identity<pagination::Pagination>("qel_base::pagination::Pagination"),
    identity<radio::Radio>("qel_base::radio::Radio"),
    identity<radio::RadioGroup>("qel_base::radio::RadioGroup"),
    identity<slider::Slider>("qel_base::slider::Slider"),
    identity<scrollbar::Scrollbar>("qel_base::scrollbar::Scrollbar"),
    identity<switch_::Switch>("qel_base::switch::Switch"),
    identity<progress::Progress>("qel_base::progress::Progress"),
    identity<tabs::Tab>("qel_base::tabs::Tab"),
    identity<tabs::Tabs>("qel_base::tabs::Tabs"),
    identity<toggle::Toggle>("qel_base::toggle::Toggle"),
    identity<toggle::ToggleGroup>("qel_base::toggle::ToggleGroup"),
    identity<title_bar::TitleBar>("qel_base::title_bar::TitleBar"),
    identity<toolbar::Toolbar>("qel_base::toolbar::Toolbar"),
    identity<toolbar::ToolbarGroup>("qel_base::toolbar::ToolbarGroup"),
    identity<toolbar::ToolbarSeparator>("qel_base::toolbar::ToolbarSeparator"),
    identity<popover::Popover>("qel_base::popover::Popover"),
    identity<hover_card::HoverCard>("qel_base::hover_card::HoverCard"),
    identity<sheet::Sheet>("qel_base::sheet::Sheet"),
    identity<tooltip::Tooltip>("qel_base::tooltip::Tooltip"),
};

// A type with its table row: the descriptor from the row's callbacks and
// the row's factory.
void register_type(lib::ComponentLibrary& library, std::string_view type_name, uint8_t flag) {
  const registry::TypeRow* row = registry::find_row(type_name);
  // Checked before the row is dereferenced below for its callbacks and factory.
  if (row == nullptr) qel_util::invariant_stop("qel/base has no table row of that name");
  lib::register_component(library, lib::build_descriptor(type_name, registry::descriptor_callbacks(*row), flag),
                          registry::factory(*row), type_identity(type_name));
}

// The module's one function: its call kind (1 for Scrollbar, 2 for
// AlertDialog) also fills its kind byte.
lib::ModuleFunction module_function(std::string_view name, uint64_t call_kind, int64_t call_word,
                                    lib::FunctionArg argument) {
  lib::ModuleFunction f;
  f.call_kind = call_kind;
  f.arguments.push_back(std::move(argument));
  f.call_word = call_word;
  f.name = std::string(name);
  f.kind_byte = static_cast<uint8_t>(call_kind);
  return f;
}

}  // namespace

r::TypeId type_identity(std::string_view type_name) {
  for (const Identity& known : kIdentities) {
    if (known.type_name == type_name) return known.id;
  }
  // There is no fallback id: a misspelt name ends here instead of registering a type under a wrong
  // identity.
  qel_util::invariant_stop("qel/base has no type of that name");
}

void register_library(lib::ComponentLibrary& library) {
  // Scrollbar has index 15 in kComponentTypes, so a count of 16 includes it and its module follows
  // directly. Adding or removing a type ahead of it moves the split, and this number has to move
  // too.
  constexpr size_t kBeforeScrollbarModule = 16;  // through Scrollbar
  for (size_t i = 0; i < kBeforeScrollbarModule; ++i) register_type(library, kComponentTypes[i], 0);
  // The call hands the core the library's own hook, named here rather than
  // read from the record: the record is still being filled, and the hook is
  // installed after the module.
  lib::ModuleFunction set_theme = module_function("setTheme", 1, -1, {.name = "theme", .optional = 1});
  set_theme.call = [](std::span<const qel_core::decode::Input> arguments) {
    return scrollbar::set_theme(arguments, &scrollbar::view_scrollbar_hook);
  };
  lib::add_module(library, kScrollbarModule, kScrollbarModulePath, {std::move(set_theme)});
  library.view_scrollbar = &scrollbar::view_scrollbar_hook;
  // Goes on at index 16, Switch, and ends with ToolbarSeparator at 25.
  for (size_t i = kBeforeScrollbarModule; i < kComponentTypes.size(); ++i) {
    register_type(library, kComponentTypes[i], 0);
  }
  // Call kind 2 goes with a body in `async_call`, where setTheme has kind 1 and fills `call`.
  lib::ModuleFunction show = module_function("show", 2, 0, {.name = "options", .optional = 0});
  show.async_call = &alert_dialog::show;
  lib::add_module(library, kAlertDialogModule, kAlertDialogModulePath, {std::move(show)});
  // Converts the theme result to the core's form. A failure passes on its message alone; a success
  // moves the tokens into a shared constant object and may still carry warnings, so a caller has
  // to look at both.
  library.theme_provider = [](std::optional<std::string_view> text) -> std::expected<lib::ProvidedTheme, std::string> {
    auto provided = theme::provide_theme(text);
    if (!provided) return std::unexpected(std::move(provided.error().message));
    return lib::ProvidedTheme{std::make_shared<const qel_core::tokens::Tokens>(std::move(provided->tokens)),
                              std::move(provided->warnings)};
  };
}

// Takes each flag from the table, whereas the component types above are all registered with 0.
void register_overlays(lib::ComponentLibrary& library) {
  for (const OverlayType& overlay : kOverlayTypes) register_type(library, overlay.type_name, overlay.flag);
}

}  // namespace qel_base
