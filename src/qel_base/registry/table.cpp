/*
 * Describes component types as data and turns a row into the schema callbacks and the factory that
 * a component library works with. Small makers pair a prop name with a value type and a closure
 * that produces its default; `build_rows` joins them in a fixed order and then attaches the
 * families' view functions by matching type names. The finished vector sits in a function-local
 * static, and lookups, callbacks and factories hold plain pointers into it, so a row must not move
 * while something made from it is in use. Row order and prop order carry meaning, since they
 * become registration order and schema order.
 */
#include "qel_base/registry/table.h"

#include <memory>
#include <utility>

#include "qel_base/accordion/accordion.h"
#include "qel_base/avatar/avatar.h"
#include "qel_base/avatar/group.h"
#include "qel_base/button/button.h"
#include "qel_base/checkbox/checkbox.h"
#include "qel_base/collapsible/collapsible.h"

#include "qel_base/hover_card/hover_card.h"
#include "qel_base/link/link.h"
#include "qel_base/pagination/view.h"
#include "qel_base/popover/popover.h"
#include "qel_base/progress/progress.h"
#include "qel_base/radio/radio.h"
#include "qel_base/registry/component.h"
#include "qel_base/scrollbar/scrollbar.h"
#include "qel_base/sheet/sheet.h"
#include "qel_base/slider/slider.h"
#include "qel_base/switch/switch.h"
#include "qel_base/tabs/tabs.h"
#include "qel_base/title_bar/title_bar.h"
#include "qel_base/toggle/toggle.h"
#include "qel_base/toolbar/toolbar.h"
#include "qel_base/tooltip/tooltip.h"

namespace qel_base::registry {
namespace {

namespace m = messages;
namespace r = reactive;
using library::PropKind;

// The closure keeps `v` by copy and boxes it on each call, so one row can serve many instances and
// resets. `T` is deduced from the argument and fixes the type inside the box: `value(false)` boxes
// a bool, whereas a bare `value(3)` would box an int and not the `uint32_t` a count needs. The
// typed parameters of the makers below convert the literal before it gets here.
template <class T>
std::function<r::ValueRef()> value(T v) {
  return [v] { return r::make_value<T>(v); };
}

// The name is copied into the row, but the type is kept by address, so the `PropType` has to
// outlive the table. Passing 0 for `optional` marks the prop as required; the row still needs a
// default, because the prop's signal holds one from the start.
PropRow typed(std::string_view name, const PropType& type, std::function<r::ValueRef()> make_default,
              uint8_t optional = 1, PropKind kind = PropKind::Plain) {
  return PropRow{std::string(name), &type, std::move(make_default), optional, kind};
}

// A prop whose type follows from its name: texts for the labels, classes
// and the few named texts, styles, the children, the hit slop, the
// described-by reference, and a boolean (false) for every other name.
PropRow p(std::string_view name) {
  // Exact names are tested first, then endings, and whatever is left becomes a boolean without
  // complaint. A prop of another type must therefore be built with its own maker: `p("limit")`
  // would give a boolean, and `p("itemStyle")` a plain style, which is why Pagination names
  // `kItemStyleType` itself.
  if (name == "children") return typed(name, kChildrenType, value(m::ChildrenMarker{}), 1, PropKind::Children);
  if (name == "hitSlop") return typed(name, kHitSlopType, value(m::HitSlop{}));
  if (name == "accessibilityDescribedBy") return typed(name, kNodeRefType, value(m::PropNodeRef{}));
  if (name.ends_with("Style")) return typed(name, kStyleType, value(m::StyleProp{}));
  if (name.ends_with("Class") || name.ends_with("Label") || name == "name" || name == "href" || name == "title" ||
      name == "accessibilityHint" || name == "accessibilityDescription") {
    return typed(name, kTextType, value(m::PropText{}));
  }
  return typed(name, kBoolType, value(false));
}
// `p` can only give a boolean that starts false; a prop such as `closeOnEscape`, which starts
// true, has to be written with `flag`.
PropRow flag(std::string_view name, bool on) { return typed(name, kBoolType, value(on)); }
PropRow count(std::string_view name, uint32_t n, uint8_t optional = 1) {
  return typed(name, kCountType, value(n), optional);
}
// This boxes a float and `number` below boxes a double. Code that reads the signal names the box's
// type, so the two makers are not interchangeable: a popover's `offset` is read as float, a
// slider's `max` as double.
PropRow f32(std::string_view name, float n) { return typed(name, kF32Type, value(n)); }
PropRow number(std::string_view name, double n) { return typed(name, kNumberType, value(n)); }
// An element is not sent as a value: the component is told whether the slot is filled. The row
// therefore carries the `Slot` kind, and its default stands for an element that was not given.
PropRow element(std::string_view name) {
  return typed(name, kElementType, value(ElementProp{}), 1, PropKind::Slot);
}
// `None` is a third state beside true and false, so a view can tell a prop that was left out from
// one set to false.
PropRow opt_bool(std::string_view name) { return typed(name, kOptionalBoolType, value(m::OptionalBool::None)); }
PropRow axis(std::string_view name, m::Axis a) { return typed(name, kAxisType, value(a)); }
PropRow opt_axis(std::string_view name) { return typed(name, kOptionalAxisType, value(m::OptionalAxis::None)); }
PropRow placement(std::string_view name, m::Placement at) { return typed(name, kPlacementType, value(at)); }
PropRow align() { return typed("align", kAlignType, value(m::Align::Center)); }
PropRow spring() { return typed("revealSpring", kSpringType, value(m::SpringConfig{})); }
PropRow role() { return typed("role", kRoleType, value(m::AccessibilityRole{})); }

// A braced list of `PropRow` values picks this overload, a braced list of string literals the next
// one, because a literal does not convert to a `PropRow`. One list cannot mix the two, so a plain
// name standing beside typed rows is wrapped in `p`.
std::vector<PropRow> props(std::initializer_list<PropRow> rows) { return rows; }
std::vector<PropRow> props(std::initializer_list<std::string_view> names) {
  std::vector<PropRow> out;
  for (std::string_view name : names) out.push_back(p(name));
  return out;
}
// Rows of explicit props, then props that follow their names.
std::vector<PropRow> props(std::vector<PropRow> rows, std::initializer_list<std::string_view> names,
                           std::vector<PropRow> after = {}) {
  // The result runs `rows`, then `names`, then `after`, and that is the schema order. For
  // AvatarGroup this gives `limit` and `total`, the four named props, then `overflow` and
  // `children`: eight in all.
  for (std::string_view name : names) rows.push_back(p(name));
  for (PropRow& row : after) rows.push_back(std::move(row));
  return rows;
}

// The flag set here later becomes the payload name in the event's descriptor, and `bare` leaves
// that name empty. Both keep a view of the name, so the text must live as long as the row; string
// literals do.
constexpr EventRow with(std::string_view name) { return {name, true}; }
constexpr EventRow bare(std::string_view name) { return {name, false}; }

// Works in two passes: first the rows are appended in registration order, then the views are
// attached. Moving an `add` call changes the registration order, and moving a prop inside one
// changes its place in the schema and thus what `index_of` returns.
std::vector<TypeRow> build_rows() {
  using m::Axis;
  using m::Placement;
  std::vector<TypeRow> rows;
  // The view starts null and is filled in at the end of `build_rows`; a type absent from the list
  // there would keep the placeholder. The type name is stored as a view, so it must be a literal.
  // The parameter `props` hides the function of that name only inside the lambda, as the callers'
  // arguments are built outside it.
  auto add = [&](std::string_view type_name, std::vector<PropRow> props, std::vector<EventRow> events) {
    rows.push_back(TypeRow{type_name, std::move(props), std::move(events), nullptr});
  };

  add("qel_base::accordion::Accordion",
      props({typed("value", kTextListType, value(m::PlainTextList{}))}, {"multiple", "disabled", "children"}),
      {with("change")});
  // `value` is a single required text here, while the Accordion row above uses the same prop name
  // for an optional list of texts.
  add("qel_base::accordion::AccordionItem",
      props({typed("value", kPlainTextType, value(m::PlainText{}), 0)}, {"disabled", "children"}), {});
  add("qel_base::accordion::AccordionHeader", props({count("level", 3)}, {"children"}), {});
  add("qel_base::accordion::AccordionTrigger", props({"expandedStyle", "accessibilityLabel", "children"}), {});
  add("qel_base::accordion::AccordionPanel",
      props({p("reveal"), spring(), p("keepMounted"), p("accessibilityLabel"), p("children")}), {});
  // `fallbackDelay` and `fallback` need their own makers and must come after the named props, so
  // they arrive as the third argument. The plain names around them go through `p` to keep their
  // places in the order.
  add("qel_base::avatar::Avatar",
      props({typed("src", kAvatarSourceType, value(m::AvatarSource{}))}, {"name", "accessibilityLabel"},
            props({number("fallbackDelay", 0), p("imageClass"), p("imageStyle"), p("fallbackClass"),
                   p("fallbackStyle"), element("fallback"), p("children")})),
      {with("statusChange")});
  add("qel_base::avatar::AvatarGroup",
      props({count("limit", 3), typed("total", kOptionalCountType, value(m::OptionalCount{}))},
            {"accessibilityLabel", "overflowClass", "overflowStyle", "overflowAccessibilityLabel"},
            props({element("overflow"), p("children")})),
      {});
  add("qel_base::button::Button",
      props({p("disabled"), p("selected"), p("selectedStyle"), p("busy"), opt_bool("expanded"), p("hasPopup"),
             p("accessibilityLabel"), p("accessibilityHint"), role(), p("hitSlop"), p("children")}),
      {bare("press"), bare("pressDown"), bare("pressUp")});
  add("qel_base::link::Link",
      props({p("href"), p("title"), typed("openWith", kOpenWithType, value(m::OpenWith::System)), p("disabled"),
             p("current"), p("accessibilityLabel"), p("accessibilityHint"), p("hitSlop"), p("children")}),
      {with("open"), bare("press")});
  add("qel_base::checkbox::Checkbox",
      props({p("checked"), p("indeterminate"), p("disabled"), p("checkedStyle"), p("indeterminateStyle"),
             p("accessibilityLabel"), p("accessibilityHint"), p("invalid"), p("accessibilityDescribedBy"), role(),
             p("hitSlop"), p("indicatorClass"), p("indicatorStyle"), element("indicator"), p("children")}),
      {with("change")});
  // `open` is a plain boolean here and starts false; the overlays further down use the three-state
  // `opt_bool` for it, next to a `defaultOpen`.
  add("qel_base::collapsible::Collapsible",
      props({p("open"), p("reveal"), spring(), element("content"), p("children")}), {});
  // `page` and `totalPages` are required yet still start at 0 in their signals, whereas
  // `visiblePages` may be left out and is then 5.
  add("qel_base::pagination::Pagination",
      props({count("page", 0, 0), count("totalPages", 0, 0), count("visiblePages", 5)},
            {"compact", "disabled", "accessibilityLabel", "previousAccessibilityLabel", "nextAccessibilityLabel",
             "itemClass"},
            props({typed("itemStyle", kItemStyleType, value(m::ItemStyle{})),
                   typed("renderItem", kRenderItemType, value(m::RenderItemCallback{}), 1, PropKind::Render),
                   p("children")})),
      {with("change")});
  add("qel_base::radio::Radio",
      props({"checked", "disabled", "checkedStyle", "accessibilityLabel", "hitSlop", "children"}),
      {with("change")});
  add("qel_base::radio::RadioGroup",
      props({opt_axis("axis")}, {"accessibilityLabel", "accessibilityDescribedBy", "children"}), {});
  // Seven typed rows, twelve names and two closing rows make 21 props. `value` can be empty, while
  // `defaultValue` always holds a concrete slider value.
  add("qel_base::slider::Slider",
      props({typed("value", kOptionalSliderValueType, value(m::OptionalSliderValue{})),
             typed("defaultValue", kSliderValueType, value(m::SliderValue{})), number("min", 0),
             number("max", 100), number("step", 1),
             typed("scale", kScaleType, value(m::SliderScale::Linear)), axis("axis", Axis::Horizontal)},
            {"disabled", "accessibilityLabel", "startAccessibilityLabel", "accessibilityDescribedBy", "trackClass",
             "trackStyle", "indicatorClass", "indicatorStyle", "rangeClass", "rangeStyle", "thumbClass",
             "thumbStyle"},
            props({typed("renderThumb", kRenderThumbType, value(m::RenderThumbCallback{}), 1, PropKind::Render),
                   p("children")})),
      {with("change"), with("changeEnd")});
  add("qel_base::scrollbar::Scrollbar",
      props({typed("scroll", kScrollTargetType, value(m::ScrollTarget{})), axis("axis", Axis::Vertical),
             typed("mode", kModeType, value(m::ScrollbarMode::Scrolling)),
             typed("motion", kMotionType, value(m::ScrollbarMotion{})), f32("minThumbLength", 48)},
            {"thumbClass", "thumbStyle", "accessibilityLabel"}),
      {});
  // The type name contains `switch`, which C++ reserves, so the family's namespace is
  // `switch_control`. Its `kTypeName` must still equal this text for the view to be attached.
  add("qel_base::switch::Switch",
      props({"checked", "disabled", "checkedStyle", "accessibilityLabel", "accessibilityHint",
             "accessibilityDescribedBy", "hitSlop", "trackClass", "trackStyle", "thumbClass", "thumbStyle",
             "children"}),
      {with("change")});
  add("qel_base::progress::Progress",
      props({typed("value", kProgressValueType, value(m::ProgressValue{}))},
            {"indeterminate", "accessibilityLabel", "trackClass", "trackStyle", "indicatorClass", "indicatorStyle",
             "children"}),
      {});
  add("qel_base::tabs::Tab",
      props({"selected", "disabled", "selectedStyle", "accessibilityLabel", "accessibilityDescription", "hitSlop",
             "children"}),
      {bare("press")});
  add("qel_base::tabs::Tabs",
      props({opt_axis("orientation")}, {"indicatorClass", "indicatorStyle", "accessibilityLabel", "children"}), {});
  add("qel_base::toggle::Toggle",
      props({"pressed", "disabled", "pressedStyle", "accessibilityLabel", "hitSlop", "children"}),
      {with("change"), bare("pressDown"), bare("pressUp")});
  add("qel_base::toggle::ToggleGroup", props({opt_axis("axis")}, {"disabled", "children"}), {});
  add("qel_base::title_bar::TitleBar", props({"children"}), {});
  add("qel_base::toolbar::Toolbar",
      props({axis("axis", Axis::Horizontal)}, {"disabled", "accessibilityLabel", "children"}), {});
  add("qel_base::toolbar::ToolbarGroup", props({"disabled", "accessibilityLabel", "children"}), {});
  // With no props, a component of this type gets an owner but no signals, and there is no
  // `children` slot to report to.
  add("qel_base::toolbar::ToolbarSeparator", {}, {});

  // The overlays, which the runner's entry registers (with their flags,
  // lib.h).
  add("qel_base::popover::Popover",
      props({opt_bool("open"), p("defaultOpen"), placement("placement", Placement::Bottom), align(),
             f32("offset", 0), f32("margin", 0), flag("closeOnEscape", true), flag("closeOnPressOutside", true),
             p("popupClass"), p("popupStyle"), typed("anchor", kNodeRefType, value(m::PropNodeRef{})),
             p("popupStartingClass"), p("popupStartingStyle"), p("popupEndingClass"), p("popupEndingStyle"),
             element("trigger"), p("children")}),
      {with("openChange"), bare("open"), bare("close"), bare("cancel"), with("position")});
  add("qel_base::hover_card::HoverCard",
      props({opt_bool("open"), p("defaultOpen"), number("openDelay", 600), number("closeDelay", 300),
             placement("placement", Placement::Bottom), align(), f32("offset", 0), f32("margin", 0)},
            {"popupClass", "popupStyle", "popupStartingClass", "popupStartingStyle", "popupEndingClass",
             "popupEndingStyle"},
            props({element("trigger"), p("children")})),
      {with("openChange"), bare("open"), bare("close"), with("position")});
  // `side` borrows the placement type, so it decodes the same words as a popover's `placement`.
  // Booleans written with `flag` start true here; `closeOnSwipe` and `grabber` go through `p` and
  // start false.
  add("qel_base::sheet::Sheet",
      props({opt_bool("open"), p("defaultOpen"), placement("side", Placement::Bottom), flag("closeOnEscape", true),
             flag("closeOnBackdropPress", true), p("closeOnSwipe"), flag("autoFocus", true),
             typed("detents", kDetentListType, value(m::DetentList{})),
             typed("detent", kOptionalDetentType, value(m::OptionalDetent{})),
             typed("defaultDetent", kOptionalDetentType, value(m::OptionalDetent{})), p("grabber"),
             p("grabberClass"), p("grabberStyle"), element("grabberContent"), p("grabberAccessibilityLabel"),
             element("footer"), p("footerClass"), p("footerStyle"), p("popupClass"), p("popupStyle"),
             p("backdropClass"), p("backdropStyle"), p("accessibilityLabel"), p("children")}),
      {with("openChange"), bare("open"), bare("close"), bare("cancel"), with("detentChange")});
  // Unlike the popover and the hover card, which start at `Bottom` with `offset` and `margin` 0,
  // the tooltip starts at `Top` with 4 for both.
  add("qel_base::tooltip::Tooltip",
      props({opt_bool("open"), p("defaultOpen"), placement("placement", Placement::Top), align(),
             f32("offset", 4), f32("margin", 4), number("delay", 500)},
            {"disabled", "startingClass", "startingStyle", "endingClass", "endingStyle", "children"}),
      {with("openChange"), bare("open"), bare("close")});
  // The families' views.
  const std::pair<std::string_view, ViewHook> views[] = {
      {button::kTypeName, &button::view},
      {checkbox::kTypeName, &checkbox::view},
      {switch_control::kTypeName, &switch_control::view},
      {progress::kTypeName, &progress::view},
      {toggle::kToggleTypeName, &toggle::toggle_view},
      {toggle::kGroupTypeName, &toggle::group_view},
      {popover::kTypeName, &popover::view},
      {sheet::kTypeName, &sheet::view},
      {link::kTypeName, &link::view},
      {avatar::kTypeName, &avatar::view},
      {avatar::kGroupTypeName, &avatar::group_view},
      {pagination::kTypeName, &pagination::view},
      {tabs::kTabsTypeName, &tabs::tabs_view},
      {tabs::kTabTypeName, &tabs::tab_view},
      {toolbar::kToolbarTypeName, &toolbar::toolbar_view},
      {toolbar::kGroupTypeName, &toolbar::group_view},
      {toolbar::kSeparatorTypeName, &toolbar::separator_view},
      {slider::kTypeName, &slider::view},
      {radio::kRadioTypeName, &radio::radio_view},
      {radio::kGroupTypeName, &radio::group_view},
      {collapsible::kTypeName, &collapsible::view},
      {accordion::kAccordionTypeName, &accordion::accordion_view},
      {accordion::kItemTypeName, &accordion::item_view},
      {accordion::kHeaderTypeName, &accordion::header_view},
      {accordion::kTriggerTypeName, &accordion::trigger_view},
      {accordion::kPanelTypeName, &accordion::panel_view},
      {tooltip::kTypeName, &tooltip::view},
      {hover_card::kTypeName, &hover_card::view},
      {title_bar::kTypeName, &title_bar::view},
      {scrollbar::kTypeName, &scrollbar::view},
  };
  // Rows and views are joined by comparing full type names, so the order of the views list does
  // not matter. A name that matches no row is passed over silently, which makes an exact match
  // between a family's constant and the text given to `add` essential.
  for (const auto& [type_name, hook] : views)
    for (TypeRow& row : rows)
      if (row.type_name == type_name) row.view = hook;
  for (TypeRow& row : rows)
    if (row.type_name == popover::kTypeName) row.late_props_target = "js";
  return rows;
}

}  // namespace

// The pointer leads into the row's own vector and is valid only while that row exists and its
// props are not changed.
const PropRow* TypeRow::prop(std::string_view name) const {
  std::optional<size_t> at = index_of(name);
  return at ? &props[*at] : nullptr;
}

// Compares names exactly, including case, and returns the first match. The result is zero-based:
// `max` in the Slider row is at 3, after `value`, `defaultValue` and `min`.
std::optional<size_t> TypeRow::index_of(std::string_view name) const {
  for (size_t i = 0; i < props.size(); ++i) {
    if (props[i].name == name) return i;
  }
  return std::nullopt;
}

std::span<const TypeRow> type_rows() {
  // The language runs this initialisation once, even when several threads arrive together. Since
  // the vector is const from then on, spans and row pointers handed out earlier stay valid until
  // the program's statics are destroyed.
  static const std::vector<TypeRow> rows = build_rows();
  return rows;
}

// A linear search that returns a pointer into the static table, so repeated calls with one name
// give the same address.
const TypeRow* find_row(std::string_view type_name) {
  for (const TypeRow& row : type_rows()) {
    if (row.type_name == type_name) return &row;
  }
  return nullptr;
}

library::DescriptorCallbacks descriptor_callbacks(const TypeRow& row) {
  // The callbacks capture this pointer, not a copy of the row, so the row must outlive the
  // returned object. Rows from `type_rows` do; a caller with its own row has to keep it alive and
  // in place.
  const TypeRow* at = &row;
  return {
      .props =
          [at](std::vector<library::PropSchemaEntry>& out, library::NameMap&) {
            // Entries are appended to whatever `out` already holds. The decoder comes from the
            // prop's type and may be null, as it is for element and children props; defaults are
            // not part of the schema and stay in the row.
            for (const PropRow& prop : at->props) {
              out.push_back({.note = {},
                             .name = prop.name,
                             .detail = {},
                             .decoder = prop.type->decoder,
                             .optional = prop.optional,
                             .kind = prop.kind});
            }
          },
      .events =
          [at](std::vector<library::EventSpec>& out, library::NameMap&) {
            for (const EventRow& event : at->events) {
              out.push_back({.note = {},
                             .name = std::string(event.name),
                             .payload = event.payload ? "event" : "",
                             .detail = {}});
            }
          },
      .extra = [](std::vector<std::string>&, library::NameMap&) {},
  };
}

library::ComponentFactory factory(const TypeRow& row) {
  // As with the callbacks, the factory remembers the row's address. It can be called many times,
  // and each call hands the caller a new component that it owns.
  const TypeRow* at = &row;
  return [at] { return std::unique_ptr<qel_core::components::ComponentObject>(new TableComponent(*at)); };
}

}  // namespace qel_base::registry
