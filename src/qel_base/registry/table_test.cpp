/*
 * Checks the registration table from its schema down to live components. The first tests turn rows
 * into descriptors and compare them, as compact text, with a hand-written table, then count what
 * the library registers. The fixture makes a reactive runtime current, builds components through
 * the row factories and keeps them until teardown, so tests can hold plain references. With it the
 * remaining tests follow a value's path: from the row's default into a signal, from JSON through
 * the decoder into that signal, and back to the default when cleared.
 */
#include "qel_base/registry/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "qel_base/lib.h"
#include "qel_base/registry/component.h"
#include "qel_util/json.h"

namespace qel_base::registry {
namespace {

namespace m = qel_core::messages;
namespace r = qel_core::reactive;
using library::PropKind;

// Each type's props as "name" with a mark for what differs from a plain
// optional value: "!" required, "*" an element, "^" a render function;
// `children` is the children prop. Events: "+" carries the payload.
struct Expected {
  // The full name, used both to compare the position in the table and to look the row up.
  std::string_view type_name;
  // Space-separated, in schema order. Long entries are split over adjacent literals, which the
  // compiler joins with nothing between them, so the space at the end of a piece is needed.
  std::string_view props;
  std::string_view events;
};
// Entry `i` is compared with row `i`, so this list must keep the registration order and not just
// the same set of types. A new type or prop has to be added here at the same place as in the
// table.
const Expected kTable[] = {
    {"qel_base::accordion::Accordion", "value multiple disabled children", "change+"},
    {"qel_base::accordion::AccordionItem", "value! disabled children", ""},
    {"qel_base::accordion::AccordionHeader", "level children", ""},
    {"qel_base::accordion::AccordionTrigger", "expandedStyle accessibilityLabel children", ""},
    {"qel_base::accordion::AccordionPanel", "reveal revealSpring keepMounted accessibilityLabel children", ""},
    {"qel_base::avatar::Avatar",
     "src name accessibilityLabel fallbackDelay imageClass imageStyle fallbackClass fallbackStyle fallback* children",
     "statusChange+"},
    {"qel_base::avatar::AvatarGroup",
     "limit total accessibilityLabel overflowClass overflowStyle overflowAccessibilityLabel overflow* children", ""},
    {"qel_base::button::Button",
     "disabled selected selectedStyle busy expanded hasPopup accessibilityLabel accessibilityHint role hitSlop "
     "children",
     "press pressDown pressUp"},
    {"qel_base::link::Link", "href title openWith disabled current accessibilityLabel accessibilityHint hitSlop children",
     "open+ press"},
    {"qel_base::checkbox::Checkbox",
     "checked indeterminate disabled checkedStyle indeterminateStyle accessibilityLabel accessibilityHint invalid "
     "accessibilityDescribedBy role hitSlop indicatorClass indicatorStyle indicator* children",
     "change+"},
    {"qel_base::collapsible::Collapsible", "open reveal revealSpring content* children", ""},
    {"qel_base::pagination::Pagination",
     "page! totalPages! visiblePages compact disabled accessibilityLabel previousAccessibilityLabel "
     "nextAccessibilityLabel itemClass itemStyle renderItem^ children",
     "change+"},
    {"qel_base::radio::Radio", "checked disabled checkedStyle accessibilityLabel hitSlop children", "change+"},
    {"qel_base::radio::RadioGroup", "axis accessibilityLabel accessibilityDescribedBy children", ""},
    {"qel_base::slider::Slider",
     "value defaultValue min max step scale axis disabled accessibilityLabel startAccessibilityLabel "
     "accessibilityDescribedBy trackClass trackStyle indicatorClass indicatorStyle rangeClass rangeStyle thumbClass "
     "thumbStyle renderThumb^ children",
     "change+ changeEnd+"},
    {"qel_base::scrollbar::Scrollbar", "scroll axis mode motion minThumbLength thumbClass thumbStyle accessibilityLabel",
     ""},
    {"qel_base::switch::Switch",
     "checked disabled checkedStyle accessibilityLabel accessibilityHint accessibilityDescribedBy hitSlop trackClass "
     "trackStyle thumbClass thumbStyle children",
     "change+"},
    {"qel_base::progress::Progress",
     "value indeterminate accessibilityLabel trackClass trackStyle indicatorClass indicatorStyle children", ""},
    {"qel_base::tabs::Tab", "selected disabled selectedStyle accessibilityLabel accessibilityDescription hitSlop children",
     "press"},
    {"qel_base::tabs::Tabs", "orientation indicatorClass indicatorStyle accessibilityLabel children", ""},
    {"qel_base::toggle::Toggle", "pressed disabled pressedStyle accessibilityLabel hitSlop children",
     "change+ pressDown pressUp"},
    {"qel_base::toggle::ToggleGroup", "axis disabled children", ""},
    {"qel_base::title_bar::TitleBar", "children", ""},
    {"qel_base::toolbar::Toolbar", "axis disabled accessibilityLabel children", ""},
    {"qel_base::toolbar::ToolbarGroup", "disabled accessibilityLabel children", ""},
    {"qel_base::toolbar::ToolbarSeparator", "", ""},
    {"qel_base::popover::Popover",
     "open defaultOpen placement align offset margin closeOnEscape closeOnPressOutside popupClass popupStyle anchor "
     "popupStartingClass popupStartingStyle popupEndingClass popupEndingStyle trigger* children",
     "openChange+ open close cancel position+"},
    {"qel_base::hover_card::HoverCard",
     "open defaultOpen openDelay closeDelay placement align offset margin popupClass popupStyle popupStartingClass "
     "popupStartingStyle popupEndingClass popupEndingStyle trigger* children",
     "openChange+ open close position+"},
    {"qel_base::sheet::Sheet",
     "open defaultOpen side closeOnEscape closeOnBackdropPress closeOnSwipe autoFocus detents detent defaultDetent "
     "grabber grabberClass grabberStyle grabberContent* grabberAccessibilityLabel footer* footerClass footerStyle "
     "popupClass popupStyle backdropClass backdropStyle accessibilityLabel children",
     "openChange+ open close cancel detentChange+"},
    {"qel_base::tooltip::Tooltip",
     "open defaultOpen placement align offset margin delay disabled startingClass startingStyle endingClass endingStyle "
     "children",
     "openChange+ open close"},
};

// Renders the descriptor's props in the notation of `kTable`, so that one string comparison covers
// names, order, required marks and kinds. AccordionItem, for instance, gives `value! disabled
// children`. Along the way it checks properties the notation cannot show, such as which entries
// have a decoder, and reports them with the type and prop name.
std::string schema_text(const library::ComponentDescriptor& d) {
  std::string out;
  for (const library::PropSchemaEntry& e : d.props) {
    // The space is written before an entry and only once something is there, so the text has no
    // leading or trailing space to upset the comparison.
    if (!out.empty()) out += ' ';
    out += e.name;
    if (e.optional == 0) out += '!';
    if (e.kind == PropKind::Slot) out += '*';
    if (e.kind == PropKind::Render) out += '^';
    // Only element and children props go without a decoder, and only
    // the children prop is of the children kind.
    EXPECT_EQ(e.decoder == nullptr, e.kind == PropKind::Slot || e.kind == PropKind::Children) << d.type_name << " " << e.name;
    // Checked in both directions: a prop called `children` of another kind fails, and so does the
    // children kind under another name.
    EXPECT_EQ(e.kind == PropKind::Children, e.name == "children") << d.type_name << " " << e.name;
    EXPECT_TRUE(e.note.empty() && e.detail.empty());
  }
  return out;
}

// The same for events: Link gives `open+ press`. An empty payload text means the event carries
// none.
std::string events_text(const library::ComponentDescriptor& d) {
  std::string out;
  for (const library::EventSpec& e : d.events) {
    if (!out.empty()) out += ' ';
    out += e.name;
    if (!e.payload.empty()) {
      // The `+` says only that there is a payload, so its exact name is checked here before it is
      // reduced to the mark.
      EXPECT_EQ(e.payload, "event") << d.type_name << " " << e.name;
      out += '+';
    }
  }
  return out;
}

TEST(RegistrationTable, EveryTypeHasItsPropsAndEventsInOrder) {
  // Fatal on purpose, since the loop indexes `type_rows()` by positions of `kTable` and must not
  // run past a shorter table.
  ASSERT_EQ(type_rows().size(), std::size(kTable));
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const Expected& want = kTable[i];
    EXPECT_EQ(type_rows()[i].type_name, want.type_name) << "registration order";
    const TypeRow* row = find_row(want.type_name);
    // Has to stop the test, because the next line dereferences the row.
    ASSERT_NE(row, nullptr) << want.type_name;
    // Goes through the row's callbacks instead of reading the row, so an error in translating rows
    // to schema entries shows up as well.
    library::ComponentDescriptor d = library::build_descriptor(want.type_name, descriptor_callbacks(*row), 0);
    EXPECT_EQ(schema_text(d), want.props) << want.type_name;
    EXPECT_EQ(events_text(d), want.events) << want.type_name;
    EXPECT_TRUE(d.extra.empty());
    EXPECT_TRUE(d.names.empty());
  }
}

TEST(RegistrationTable, TheLibraryRegistersEveryTypeWithAFactory) {
  library::ComponentLibrary base;
  base.ui_set_name = std::string(kModuleName);
  register_library(base);
  register_overlays(base);
  // Two calls fill the library: 26 types from `register_library` and the four overlays from
  // `register_overlays`.
  EXPECT_EQ(library::component_entries(base).size(), 30u);
  const auto& slider = base.components->at("qel_base::slider::Slider");
  EXPECT_EQ(slider.descriptor->script_name, "Slider");
  EXPECT_EQ(slider.descriptor->props.size(), 21u);
  // Positions are zero-based: `value`, `defaultValue`, `min`, then `max`. This pins the order in
  // the registered descriptor, not just in the row.
  EXPECT_EQ(slider.descriptor->props[3].name, "max");
}

// Gives each test its own runtime, set as the current one before components are made. Components
// are owned by `made_`, and the references the helpers return stay valid until `TearDown`.
class TableFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  void TearDown() override {
    // The components go first, while the runtime their signals live in is still the current one;
    // clearing the current runtime before them would reverse that.
    made_.clear();
    r::set_current_runtime(nullptr);
  }

  // Runs the same path as the library does: find the row, make its factory, call it. The cast to
  // `TableComponent` gives tests access to slots and prop updates that the base type is not used
  // for here.
  TableComponent& make(std::string_view type_name) {
    const TypeRow* row = find_row(type_name);
    // The non-fatal form is required: googletest's `ASSERT_` macros return without a value, which
    // does not compile in a function that returns a reference.
    EXPECT_NE(row, nullptr) << type_name;
    std::unique_ptr<qel_core::components::ComponentObject> object = factory(*row)();
    auto* component = dynamic_cast<TableComponent*>(object.get());
    EXPECT_NE(component, nullptr);
    // Moves the owning pointer, not the component, so `component` still points to the live object.
    // The same holds when the vector grows later.
    made_.push_back(std::move(object));
    return *component;
  }

  // A component of the type's row with no family view, as a type is until
  // its family gives one.
  TableComponent& make_without_view(std::string_view type_name) {
    const TypeRow* row = find_row(type_name);
    EXPECT_NE(row, nullptr) << type_name;
    // The factory keeps the address of the row it was given, so the copy must stay in place. A
    // deque does not move its elements on `emplace_back`, while a growing vector would. Copying
    // also leaves the shared table, which other tests use, unchanged.
    TypeRow& bare = bare_rows_.emplace_back(*row);
    bare.view = nullptr;
    std::unique_ptr<qel_core::components::ComponentObject> object = factory(bare)();
    auto* component = dynamic_cast<TableComponent*>(object.get());
    EXPECT_NE(component, nullptr);
    made_.push_back(std::move(object));
    return *component;
  }

  // Reads a prop's present value from its signal. `T` must be the type the row boxed, not merely
  // one that converts: `double` for `max`, `float` for `offset`, `uint32_t` for `limit`.
  template <class T>
  T read(const TableComponent& component, std::string_view name) {
    const m::PropSlot* slot = component.slot(name);
    EXPECT_NE(slot, nullptr) << name;
    auto value = r::get<T>(slot->handle(), m::kPropWord, false);
    EXPECT_TRUE(value) << name;
    return *value;
  }

  // Members are destroyed in reverse order, so the runtime outlives the rows and the rows outlive
  // the components built from them.
  r::ReactiveRuntime rt_;
  std::deque<TypeRow> bare_rows_;
  std::vector<std::unique_ptr<qel_core::components::ComponentObject>> made_;
};

TEST_F(TableFactoryTest, EveryFactoryMakesOneOwnSignalPerPropUnderItsOwner) {
  for (const TypeRow& row : type_rows()) {
    TableComponent& component = make(row.type_name);
    // Each prop has a slot, including `children` and element props. The sizes must agree before
    // the slots are looked at one by one.
    ASSERT_EQ(component.slots().size(), row.props.size()) << row.type_name;
    EXPECT_TRUE(component.props_owner().present());
    for (const m::PropSlot& slot : component.slots()) {
      // `OwnSignal` is the state before the view is built; `view()` turns the slots into `Made`,
      // as a later test shows.
      EXPECT_EQ(slot.kind, m::PropSlot::Kind::OwnSignal) << row.type_name;
      EXPECT_TRUE(rt_.alive(slot.handle())) << row.type_name;
    }
  }
}

// Reads defaults through the types their rows box, then changes one of two sliders to show that
// neither the signals nor the defaults are shared.
TEST_F(TableFactoryTest, TwoInstancesShareNothingAndStartFromTheDefaults) {
  TableComponent& a = make("qel_base::slider::Slider");
  TableComponent& b = make("qel_base::slider::Slider");
  EXPECT_EQ(read<double>(a, "max"), 100);
  EXPECT_EQ(read<double>(a, "step"), 1);
  EXPECT_EQ(read<m::Axis>(a, "axis"), m::Axis::Horizontal);
  // The first field tells a range from a single value: the default is a single 0, while the JSON
  // `[10, 20]` later decodes to `{true, 10, 20}`.
  EXPECT_EQ(read<m::SliderValue>(a, "defaultValue"), (m::SliderValue{false, 0, 0}));
  EXPECT_EQ(read<m::OptionalSliderValue>(a, "value"), std::nullopt);
  // Both components come from one row, so equal indexes mean the same prop, and a shared handle
  // would show here.
  for (size_t i = 0; i < a.slots().size(); ++i) EXPECT_NE(a.slots()[i].handle(), b.slots()[i].handle());
  // `update_prop` takes a value that is already boxed, so it must be a double like the default;
  // JSON goes through `set_named_prop` instead.
  ASSERT_TRUE(a.update_prop("max", r::make_value<double>(7.0)));
  EXPECT_EQ(read<double>(a, "max"), 7);
  EXPECT_EQ(read<double>(b, "max"), 100) << "the second instance keeps its own default";

  // Each `make` here builds a new component, so no earlier change can colour these defaults.
  EXPECT_EQ(read<double>(make("qel_base::tooltip::Tooltip"), "delay"), 500);
  EXPECT_EQ(read<m::Placement>(make("qel_base::tooltip::Tooltip"), "placement"), m::Placement::Top);
  EXPECT_EQ(read<float>(make("qel_base::tooltip::Tooltip"), "offset"), 4);
  EXPECT_EQ(read<double>(make("qel_base::hover_card::HoverCard"), "openDelay"), 600);
  EXPECT_EQ(read<double>(make("qel_base::hover_card::HoverCard"), "closeDelay"), 300);
  EXPECT_EQ(read<float>(make("qel_base::scrollbar::Scrollbar"), "minThumbLength"), 48);
  EXPECT_EQ(read<m::Axis>(make("qel_base::scrollbar::Scrollbar"), "axis"), m::Axis::Vertical);
  EXPECT_EQ(read<m::ScrollbarMotion>(make("qel_base::scrollbar::Scrollbar"), "motion"), m::ScrollbarMotion{});
  EXPECT_EQ(read<bool>(make("qel_base::sheet::Sheet"), "autoFocus"), true);
  EXPECT_EQ(read<bool>(make("qel_base::sheet::Sheet"), "closeOnSwipe"), false);
  EXPECT_EQ(read<bool>(make("qel_base::popover::Popover"), "closeOnPressOutside"), true);
  EXPECT_EQ(read<uint32_t>(make("qel_base::pagination::Pagination"), "visiblePages"), 5);
  EXPECT_EQ(read<uint32_t>(make("qel_base::avatar::AvatarGroup"), "limit"), 3);
  EXPECT_EQ(read<m::OptionalBool>(make("qel_base::button::Button"), "expanded"), m::OptionalBool::None);
  EXPECT_EQ(read<m::AccessibilityRole>(make("qel_base::button::Button"), "role").code, 255);
  // A label that was not given is `nullopt`, which is distinct from an empty text.
  EXPECT_EQ(read<m::PropText>(make("qel_base::button::Button"), "accessibilityLabel"), std::nullopt);
  EXPECT_EQ(read<m::StyleProp>(make("qel_base::button::Button"), "selectedStyle"), m::StyleProp{});
  EXPECT_EQ(read<m::OpenWith>(make("qel_base::link::Link"), "openWith"), m::OpenWith::System);
}

// The smallest row: no props means no slots, but the owner is created all the same.
TEST_F(TableFactoryTest, ToolbarSeparatorMakesOnlyItsOwner) {
  TableComponent& separator = make("qel_base::toolbar::ToolbarSeparator");
  EXPECT_TRUE(separator.slots().empty());
  EXPECT_TRUE(separator.props_owner().present());
}

TEST_F(TableFactoryTest, DisposingTheInstanceOwnerDisposesItsSignals) {
  TableComponent& button = make("qel_base::button::Button");
  std::vector<r::ReactiveHandle> handles;
  // The handles are copied before the disposal, so the check afterwards depends only on what the
  // runtime says about them.
  for (const m::PropSlot& slot : button.slots()) handles.push_back(slot.handle());
  // Disposes the owner alone; that the signals die with it shows they were created beneath it and
  // need no separate release.
  r::dispose_node(button.props_owner().index);
  for (r::ReactiveHandle h : handles) EXPECT_FALSE(rt_.alive(h));
}

// Named props as the script sends them: JSON text, or none for a cleared
// prop.
struct NamedCase {
  std::string_view type_name;
  std::string_view prop;
  // No value is different from the JSON text `null`: the first passes a null pointer and clears
  // the prop, the second is a value the decoder has to judge.
  std::optional<std::string_view> json;
  // Compared as a prefix, so a case may stop before the part of a message that prints the refused
  // value.
  std::string_view error;  // empty: accepted
};

// Covers accepted and refused input for many value types. The prefix in the message names the
// prop, and for a list also the entry: in `["medium", "huge"]` the error is at `[1]`, the second
// one.
TEST_F(TableFactoryTest, NamedPropsDecodeThroughTheirRowsDecoder) {
  // Element and children props are refused as unknown even though they are in the schema, since
  // they are not set by value. Render props are different: they accept `true` or `null` and refuse
  // a number. Names are case-sensitive, so `Open` is unknown. Among detents, a height of -0.0
  // passes because it compares equal to 0, and a fraction of 1.5 fails because it lies above 1.
  const NamedCase cases[] = {
      {"qel_base::button::Button", "disabled", "true", ""},
      {"qel_base::button::Button", "disabled", "5", "`disabled`: expected a boolean, got 5"},
      {"qel_base::button::Button", "nope", "1", "unknown prop `nope`"},
      {"qel_base::button::Button", "children", "true", "unknown prop `children`"},
      {"qel_base::pagination::Pagination", "renderItem", "null", ""},
      {"qel_base::pagination::Pagination", "renderItem", "true", ""},
      {"qel_base::pagination::Pagination", "renderItem", "5", "`renderItem`: expected a function, got 5"},
      {"qel_base::slider::Slider", "renderThumb", "\"thumb\"", "`renderThumb`: expected a function, got "},
      {"qel_base::popover::Popover", "trigger", "null", "unknown prop `trigger`"},
      {"qel_base::button::Button", "expanded", "null", ""},
      {"qel_base::button::Button", "hitSlop", "4", ""},
      {"qel_base::button::Button", "hitSlop", "\"wide\"", "`hitSlop`: expected a number or `{ top?, right?, bottom?, left? }`"},
      {"qel_base::button::Button", "selectedStyle", "{\"opacity\": 0.5}", ""},
      {"qel_base::button::Button", "role", "\"button\"", ""},
      {"qel_base::accordion::Accordion", "value", "[1]", "`value`: "},
      {"qel_base::slider::Slider", "value", "[10, 20]", ""},
      {"qel_base::slider::Slider", "value", "[10]", "`value`: expected a number or `[start, end]`, got "},
      {"qel_base::slider::Slider", "scale", "\"log\"", "`scale`: expected one of \"linear\" | \"logarithmic\", got "},
      {"qel_base::tooltip::Tooltip", "placement", "\"left\"", ""},
      {"qel_base::tooltip::Tooltip", "align", "\"middle\"", "`align`: expected one of \"start\" | \"center\" | \"end\""},
      {"qel_base::accordion::Accordion", "value", "[\"a\", \"b\"]", ""},
      {"qel_base::scrollbar::Scrollbar", "mode", "\"Hover\"",
       "`mode`: expected one of \"scrolling\" | \"hover\" | \"always\", got "},
      {"qel_base::scrollbar::Scrollbar", "motion", "{\"idle\": 10}", ""},
      {"qel_base::sheet::Sheet", "detents", "[\"medium\", {\"fraction\": 0.5}]", ""},
      {"qel_base::sheet::Sheet", "detents", "[\"small\"]", "`detents`: [0]: "},
      {"qel_base::sheet::Sheet", "detents", "[\"medium\", \"huge\"]",
       "`detents`: [1]: expected \"medium\", \"large\", `{ height }` (0 or more) or `{ fraction }` (0 to 1), got "},
      {"qel_base::sheet::Sheet", "detents", "\"medium\"", "`detents`: expected an array, got "},
      {"qel_base::sheet::Sheet", "detent", "{\"height\": -0.0}", ""},
      {"qel_base::sheet::Sheet", "detent", "{\"height\": 10, \"fraction\": 0.5}", ""},
      {"qel_base::sheet::Sheet", "detent", "{\"fraction\": 1.5}", "`detent`: expected \"medium\""},
      {"qel_base::sheet::Sheet", "detent", "{\"height\": -1}", "`detent`: expected \"medium\""},
      {"qel_base::sheet::Sheet", "detent", "null", ""},
      {"qel_base::sheet::Sheet", "side", "\"center\"",
       "`side`: expected one of \"top\" | \"bottom\" | \"left\" | \"right\", got "},
      {"qel_base::sheet::Sheet", "grabberContent", "null", "unknown prop `grabberContent`"},
      {"qel_base::sheet::Sheet", "footer", "null", "unknown prop `footer`"},
      {"qel_base::sheet::Sheet", "Open", "true", "unknown prop `Open`"},
      {"qel_base::accordion::AccordionPanel", "revealSpring", "{\"stiffness\": 100, \"damping\": 10, \"mass\": 1}", ""},
      {"qel_base::accordion::AccordionPanel", "revealSpring", "{\"damping\": 10}", ""},
      {"qel_base::collapsible::Collapsible", "revealSpring", "true",
       "`revealSpring`: expected a spring: `{ stiffness, damping, mass }`, got true"},
      {"qel_base::pagination::Pagination", "page", "-1", "`page`: "},
      {"qel_base::avatar::Avatar", "src", "\"https://example.com/a.png\"", ""},
      {"qel_base::avatar::Avatar", "src", "{\"url\": \"a.png\", \"size\": {\"width\": 4, \"height\": 2}}", ""},
      {"qel_base::avatar::Avatar", "src", "3", "`src`: expected a URL or an imported image, got 3"},
      {"qel_base::avatar::Avatar", "src", "{\"size\": {}}", "`src`: expected a URL or an imported image, got "},
      {"qel_base::button::Button", "accessibilityLabel", std::nullopt, ""},
  };
  for (const NamedCase& c : cases) {
    // A new component per case keeps an accepted value from leaking into the next one.
    TableComponent& component = make(c.type_name);
    // Kept outside the `if` because the call below receives a pointer to it.
    std::optional<qel_util::JsonValue> json;
    if (c.json) json = *qel_util::json::parse(*c.json);
    std::expected<bool, std::string> done = component.set_named_prop(c.prop, json ? &*json : nullptr);
    if (c.error.empty()) {
      // The message after `<<` is evaluated only when the check fails, so `error()` is not called
      // on a result that holds a value.
      EXPECT_TRUE(done) << c.type_name << " " << c.prop << ": " << done.error();
    } else {
      // Must be fatal: the next line calls `error()`, which is undefined when the result holds a
      // value.
      ASSERT_FALSE(done) << c.type_name << " " << c.prop;
      EXPECT_TRUE(done.error().starts_with(c.error)) << done.error();
    }
  }
}

// Follows decoded values into the signals for several types: a range, a number, an enum, a style
// and a list. After a clear, the signal holds the row's default again, so `max` goes from 100 to
// 50 and back to 100.
TEST_F(TableFactoryTest, NamedPropsReachTheSignalsAndAClearedOneTheDefault) {
  TableComponent& slider = make("qel_base::slider::Slider");
  const qel_util::JsonValue range = *qel_util::json::parse("[10, 20]");
  ASSERT_TRUE(slider.set_named_prop("value", &range));
  EXPECT_EQ(read<m::OptionalSliderValue>(slider, "value"), (m::SliderValue{true, 10, 20}));
  const qel_util::JsonValue max = *qel_util::json::parse("50");
  ASSERT_TRUE(slider.set_named_prop("max", &max));
  EXPECT_EQ(read<double>(slider, "max"), 50);
  // A null pointer, not a JSON `null`, stands for the cleared prop.
  ASSERT_TRUE(slider.set_named_prop("max", nullptr));
  EXPECT_EQ(read<double>(slider, "max"), 100) << "cleared: the row's default";
  // A refused value leaves the signal as it was.
  const qel_util::JsonValue text = *qel_util::json::parse("\"x\"");
  EXPECT_FALSE(slider.set_named_prop("max", &text));
  EXPECT_EQ(read<double>(slider, "max"), 100);

  TableComponent& popover = make("qel_base::popover::Popover");
  const qel_util::JsonValue left = *qel_util::json::parse("\"left\"");
  ASSERT_TRUE(popover.set_named_prop("placement", &left));
  EXPECT_EQ(read<m::Placement>(popover, "placement"), m::Placement::Left);
  ASSERT_TRUE(popover.set_named_prop("placement", nullptr));
  EXPECT_EQ(read<m::Placement>(popover, "placement"), m::Placement::Bottom);

  TableComponent& button = make("qel_base::button::Button");
  const qel_util::JsonValue style = *qel_util::json::parse("{\"opacity\": 0.5}");
  ASSERT_TRUE(button.set_named_prop("selectedStyle", &style));
  const m::StyleProp selected = read<m::StyleProp>(button, "selectedStyle");
  // Stops the test if no entries were decoded, because the next line dereferences them.
  ASSERT_TRUE(selected.entries);
  EXPECT_EQ(selected.entries->size(), 1u);

  TableComponent& accordion = make("qel_base::accordion::Accordion");
  const qel_util::JsonValue values = *qel_util::json::parse("[\"a\", \"b\"]");
  ASSERT_TRUE(accordion.set_named_prop("value", &values));
  EXPECT_EQ(read<m::PlainTextList>(accordion, "value"),
            (m::PlainTextList{m::ItemText::from_static("a"), m::ItemText::from_static("b")}));
}

// Shows that setting a prop to the value it already holds does not rerun effects that read it.
TEST_F(TableFactoryTest, AnEqualValueWakesNobody) {
  TableComponent& button = make("qel_base::button::Button");
  const r::ReactiveHandle disabled = button.slot("disabled")->handle();
  int runs = 0;
  // The effect reads `disabled` and counts its own runs, so a rerun can be seen from outside.
  r::create_typed_effect(r::NodeKind::RenderEffect, [&]() -> r::Done {
    ++runs;
    auto value = r::get<bool>(disabled, m::kPropWord, true);
    if (!value) return std::unexpected(std::move(value.error()));
    return {};
  });
  // The counts are compared with each other and not with fixed numbers, so the test does not
  // depend on how often the effect runs when it is created or changed.
  const int first = runs;
  const qel_util::JsonValue on = *qel_util::json::parse("true");
  ASSERT_TRUE(button.set_named_prop("disabled", &on));
  const int after_change = runs;
  ASSERT_TRUE(button.set_named_prop("disabled", &on));
  EXPECT_GT(after_change, first);
  EXPECT_EQ(runs, after_change) << "the same value again";
}

// Uses a row whose view was removed, so `view()` takes the fallback path. Sheet has a `children`
// prop, hence an outlet and not an empty view.
TEST_F(TableFactoryTest, TheViewIsTheChildrenOutletUntilTheFamilyGivesOne) {
  TableComponent& sheet = make_without_view("qel_base::sheet::Sheet");
  std::optional<qel_core::components::ElementBuilder> view = sheet.view();
  ASSERT_TRUE(view);
  EXPECT_TRUE(std::holds_alternative<qel_core::components::ChildrenOutletPayload>(view->payload));
  // Building the view changes the kind of each slot, including props the placeholder does not use.
  for (const m::PropSlot& slot : sheet.slots()) EXPECT_EQ(slot.kind, m::PropSlot::Kind::Made);
  // Named props still reach the signals the view reads.
  const qel_util::JsonValue label = *qel_util::json::parse("\"Team\"");
  ASSERT_TRUE(sheet.set_named_prop("accessibilityLabel", &label));
  // Read after `view()`, so this goes through the slot as it stands once made, and a late prop
  // still arrives there.
  EXPECT_EQ(read<m::PropText>(sheet, "accessibilityLabel")->view(), "Team");
}

// Element props are driven by `slot_filled`, which takes the slot's name and whether it is filled.
// The test calls it both before and after the view is built, since the slots change kind in
// between.
TEST_F(TableFactoryTest, AFilledSlotReachesItsElementProp) {
  TableComponent& sheet = make_without_view("qel_base::sheet::Sheet");
  EXPECT_FALSE(read<ElementProp>(sheet, "footer").given);
  sheet.slot_filled("footer", true);
  EXPECT_TRUE(read<ElementProp>(sheet, "footer").given);
  // Other names change nothing.
  sheet.slot_filled("open", true);
  sheet.slot_filled("nope", true);
  // `open` exists but is not an element prop, so the report must not disturb its value.
  EXPECT_EQ(read<m::OptionalBool>(sheet, "open"), m::OptionalBool::None);
  (void)sheet.view();
  sheet.slot_filled("footer", false);
  EXPECT_FALSE(read<ElementProp>(sheet, "footer").given) << "the view's signal follows too";
}

// The marker's value follows the report, 0 for no children and 1 for some, and goes back to 0 when
// they are gone.
TEST_F(TableFactoryTest, TheChildrenReportReachesTheChildrenMarker) {
  TableComponent& button = make("qel_base::button::Button");
  EXPECT_EQ(read<m::ChildrenMarker>(button, "children").value, 0);
  button.has_children(true);
  EXPECT_EQ(read<m::ChildrenMarker>(button, "children").value, 1);
  button.has_children(false);
  EXPECT_EQ(read<m::ChildrenMarker>(button, "children").value, 0);
  // A type without children ignores the report.
  make("qel_base::toolbar::ToolbarSeparator").has_children(true);
}

// A props record pairs a row pointer with a list of slots; `set_props` adopts it only when it
// belongs to the component's own type.
TEST_F(TableFactoryTest, APropsRecordOfTheSameTypeIsTakenOverBeforeTheView) {
  TableComponent& from = make("qel_base::toggle::Toggle");
  TableComponent& to = make("qel_base::toggle::Toggle");
  ASSERT_TRUE(from.update_prop("pressed", r::make_value<bool>(true)));
  // Both toggles come from the static table and share one row, so `to.row()` is right for slots
  // taken from `from`. The slots are copied, and `from` stays alive in `made_` while its signals
  // are read through `to`.
  TableProps record{&to.row(), std::vector<m::PropSlot>(from.slots().begin(), from.slots().end())};
  to.set_props(r::make_value<TableProps>(record));
  EXPECT_TRUE(read<bool>(to, "pressed"));
  // Another type's record is ignored.
  TableComponent& other = make("qel_base::button::Button");
  TableProps foreign{&other.row(), std::vector<m::PropSlot>(other.slots().begin(), other.slots().end())};
  to.set_props(r::make_value<TableProps>(foreign));
  // `pressed` still being true shows that the button's record did not replace the slots taken over
  // before.
  EXPECT_TRUE(read<bool>(to, "pressed"));
}

}  // namespace
}  // namespace qel_base::registry
