// The accordion family: Accordion (the root, holding the list of open
// item values), AccordionItem (one section), AccordionHeader (its heading),
// AccordionTrigger (the pressable that opens and closes the section) and
// AccordionPanel (the section's content region).
//
// The family is controlled: a trigger's press proposes the next open list
// through the root's "change" event, `{ value: [...] }`, and the
// application makes it current by setting `value`. An item is open while
// its value is in the root's list (two items of one value open together).
// The root gives its items `AccordionContext`; each item gives its
// trigger and panel `AccordionItemContext`. A trigger or panel outside an
// item, or an item outside an Accordion, acts closed and enabled, and its
// press does nothing. The panel's spring reveal is the Collapsible's
// reveal controller. In text mode a trigger shows "▸ " closed and "▾ "
// open before its content, and a panel indents its content by two cells.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/style/style_value.h"

namespace qel_base::registry {
class TableComponent;
}

namespace qel_base::accordion {

namespace m = qel_core::messages;
namespace r = qel_core::reactive;

inline constexpr std::string_view kAccordionTypeName = "qel_base::accordion::Accordion";
inline constexpr std::string_view kItemTypeName = "qel_base::accordion::AccordionItem";
inline constexpr std::string_view kHeaderTypeName = "qel_base::accordion::AccordionHeader";
inline constexpr std::string_view kTriggerTypeName = "qel_base::accordion::AccordionTrigger";
inline constexpr std::string_view kPanelTypeName = "qel_base::accordion::AccordionPanel";

inline constexpr std::string_view kClosedGlyph = "\u25B8 ";
inline constexpr std::string_view kOpenGlyph = "\u25BE ";

// What the Accordion gives its items, looked up by its own type.
struct AccordionContext {
  // Queues "change" for the Accordion with the proposed list.
  std::shared_ptr<const std::function<void(const m::PlainTextList&)>> emit;
  r::ReactiveHandle value;     // the open list
  r::ReactiveHandle multiple;  // a boolean
  r::ReactiveHandle disabled;  // a boolean
};

// What an AccordionItem gives its trigger and panel.
struct AccordionItemContext {
  // Proposes the list with this item toggled; nothing without an Accordion.
  std::shared_ptr<const std::function<void()>> toggle;
  r::ReactiveHandle open;      // a boolean memo
  r::ReactiveHandle disabled;  // a boolean memo: the item's, else the root's
};

// The list a press on the item of `value` proposes: its first occurrence
// removed when it is open; otherwise, with `multiple`, appended, and
// without, the list of that value alone.
m::PlainTextList toggled(const m::PlainTextList& list, std::string_view value, bool multiple);

// The panel's declarations for its reveal, open and presence state.
qel_core::style::StyleEntries closed_styles(bool reveal, bool open, bool present);

std::optional<qel_core::components::ElementBuilder> accordion_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> item_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> header_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> trigger_view(registry::TableComponent& component);
std::optional<qel_core::components::ElementBuilder> panel_view(registry::TableComponent& component);

}  // namespace qel_base::accordion
