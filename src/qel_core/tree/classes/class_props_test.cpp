// The class props through the prop router: state styles, `disabled`, the
// accessibility state's bits, and the UI theme and tooltip props.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/messages/state_bits.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/element/style.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/style_object.h"
#include "testing/allocation_counter.h"
#include "testing/capturing_logger.h"

namespace qel_core::tree::classes {
namespace {

using commands::testing::pv;
using commands::testing::shared;
using frame::testing::CoreFixture;
using frame::testing::StyleProperty;
using messages::PropKind;
using style::utility::kStateActive;
using style::utility::kStateDisabled;
using style::utility::kStateFocus;
using style::utility::kStateHover;

// Element kind used by the header tests. On this kind a changed header part also sets
// kSharedTransition in the dirty word; on a plain view the same prop leaves the word at zero.
constexpr std::uint8_t kScreenKind = 8;
// Packed colours read as 0xRRGGBBAA, alpha in the lowest byte: opaque red is FF 00 00 FF. kGreen
// is the CSS named colour `green` (#008000), not full green, so it matches both "green" and
// "#008000" below.
constexpr css::PackedColor kRed = 0xFF0000FFu;
constexpr css::PackedColor kGreen = 0x008000FFu;
constexpr css::PackedColor kBlue = 0x0000FFFFu;

// Sends props as SetNativeProp ops and reads the outcome back from the core's tree. Node 1 is the
// parent the tests insert under; they never create it themselves.
struct ClassProps : CoreFixture, ::testing::Test {
  Resolver resolver() { return core.tree().classes(); }
  const tree::ElementNode& node(records::NodeId id) { return core.tree().element(key(id)); }
  // Falling back to the default style lets a test compare colours on a node whose styling was
  // cleared: the background then reads 0 and the opacity 1.
  const style::ComputedStyle& computed(records::NodeId id) {
    // A node whose classes change nothing of the default keeps no style.
    const auto& s = node(id).computed_style;
    return s ? *s : default_resolved_style();
  }
  void prop(records::NodeId id, messages::PropValue value) { apply({messages::SetNativeProp{id, std::move(value)}}); }
  // A style-object prop (a state style) with the given properties; none for
  // an empty list.
  messages::PropValue style_prop(PropKind kind, std::initializer_list<StyleProperty> properties) {
    // Two outputs are filled by the loop below: the declaration list, which becomes the payload,
    // and a scratch computed style, which is needed for the call and then dropped.
    messages::StyleDeclarations d;
    style::ComputedStyle scratch = style::make_computed_style();
    for (const StyleProperty& p : properties)
      (void)style::apply_object_property(d.declarations, scratch, p.name, p.value);
    messages::PropValue v = pv(kind);
    // An empty list leaves the value without a payload, and that is how the tests clear a slot.
    // Otherwise a new record is allocated on each call, so two calls with equal properties give
    // different pointers, which the equality tests rely on. Converting the typed shared_ptr to one
    // of const void keeps the right deleter.
    if (!d.empty()) v.payload = std::shared_ptr<const void>(std::make_shared<const messages::StyleDeclarations>(d));
    return v;
  }
  messages::PropValue background(PropKind kind, const char* color) {
    return style_prop(kind, {{"backgroundColor", style::StyleInput::str(color)}});
  }
  // `disabled` shares its prop kind with other values and is told apart by sub_kind 3, which has
  // to be set by hand because pv takes just the kind and the value.
  messages::PropValue disabled(bool on) {
    messages::PropValue v = pv(PropKind::WebViewVideoGroup, on);
    v.sub_kind = 3;
    return v;
  }
  // Replaces the whole state word through the resolver, without a prop. ComponentFlags::flags
  // below takes the prop route instead.
  void states(records::NodeId id, std::uint16_t flags) { resolver().set_state_flags(key(id), flags); }
  // A running count that is not reset here, so tests save it and compare the difference.
  std::uint64_t restyles() { return core.tree().class_context().restyles; }
  // The node's dirty word as the prop left it, cleared afterwards.
  std::uint32_t take_dirty(records::NodeId id) {
    (void)core.tree().take_dirty_nodes();
    // The tree's list of dirty nodes was drained just above and the node's word is zeroed here.
    // Doing both means the next prop starts from a node that is neither listed nor marked, so the
    // bits read afterwards come from that prop.
    return std::exchange(core.tree().element_mut(key(id)).dirty, 0);
  }
};

// Puts one inline colour and three state styles on the same node, each with its own colour, so the
// resulting background tells which source won.
TEST_F(ClassProps, StateStylesFollowTheNodeStateByRankAndBeatInlineStyle) {
  create(2);
  insert(1, 2);
  style(2, {{"backgroundColor", style::StyleInput::str("red")}});
  prop(2, background(PropKind::HoverStyle, "green"));
  prop(2, background(PropKind::ActiveStyle, "blue"));
  prop(2, background(PropKind::DisabledStyle, "yellow"));
  struct Case {
    std::uint16_t flags;
    css::PackedColor background;
    const char* why;
  };
  // When several slots match, the higher rank wins: with hover and active both set, green (34) and
  // blue (37) both apply and blue is left. With hover and disabled set, the hover style does not
  // match at all, so yellow needs no contest.
  const Case cases[] = {
      {0, kRed, "at rest the inline style holds"},
      {kStateHover, kGreen, "a state style beats the inline style"},
      {kStateHover | kStateActive, kBlue, "active (rank 37) comes after hover (34)"},
      {kStateActive, kBlue, "active alone"},
      {kStateHover | kStateDisabled, 0xFFFF00FFu, "hover needs an enabled node; disabledStyle applies"},
      {kStateFocus, kRed, "an unset slot adds nothing"},
  };
  // The cases do not build on each other, since the flags are replaced and not added. The last row
  // depends on this: if the disabled bit of the row before it were still set, the result would be
  // yellow and not red.
  for (const Case& c : cases) {
    states(2, c.flags);
    EXPECT_EQ(computed(2).background_color, c.background) << c.why;
  }
}

// Follows the two layers of a node's classes: `own`, compiled from the class prop, and the
// effective `classes`, which is a separate merged object while a state style is set and the same
// object as `own` when none is.
TEST_F(ClassProps, StateStylesMergeUnderTheOwnClasses) {
  create(2);
  insert(1, 2);
  prop(2, pv(PropKind::Class, shared("p-4 hover:bg-red-500")));
  // Compared by address later. The pointer stays valid through the next prop because the state
  // record goes on holding the same object as `own`.
  const CompiledClasses* own = node(2).class_state.classes.get();
  prop(2, background(PropKind::FocusStyle, "blue"));
  EXPECT_NE(node(2).class_state.classes.get(), own) << "the effective classes are the merge";
  EXPECT_EQ(node(2).class_state.record->own.get(), own);
  // Focus and hover are set together so that the class's hover:bg-red-500 and the focus style
  // compete for the background.
  states(2, kStateFocus | kStateHover);
  EXPECT_EQ(computed(2).background_color, kBlue) << "the important state rule beats the class";
  // The padding comes from p-4 (4 steps of 4px, 16px), which shows that the merge keeps the own
  // classes' unrelated rules.
  EXPECT_EQ(core.tree().layout_tree().node(*node(2).layout).style->layout.padding.left, qel_layout::Length::px(16));
  // A second node with the same classes and an equal focus style keeps its
  // own state record; a class change re-merges.
  prop(2, pv(PropKind::Class, shared("p-2")));
  // Focus is still set from above, so blue here means the focus style was merged again over the
  // newly compiled p-2.
  EXPECT_EQ(computed(2).background_color, kBlue);
  // Clearing the only slot (an empty object) leaves the own classes alone.
  prop(2, style_prop(PropKind::FocusStyle, {}));
  // The record outlives the slot: it still holds the own classes, while the state classes are gone
  // and the effective pointer falls back to `own`.
  EXPECT_FALSE(node(2).class_state.record->state_classes);
  EXPECT_EQ(node(2).class_state.classes.get(), node(2).class_state.record->own.get());
  EXPECT_NE(computed(2).background_color, kBlue);
}

// Equality is judged by the content of the declarations, not by the record's address. The node is
// never focused in this test, so the restyle count and the classes pointer are the evidence, not a
// colour.
TEST_F(ClassProps, AnEqualStateStyleRestylesNothing) {
  create(2);
  insert(1, 2);
  prop(2, background(PropKind::FocusStyle, "blue"));
  const std::uint64_t after_first = restyles();
  const CompiledClasses* classes = node(2).class_state.classes.get();
  prop(2, background(PropKind::FocusStyle, "blue"));
  EXPECT_EQ(restyles(), after_first) << "an equal list, given as a new record";
  EXPECT_EQ(node(2).class_state.classes.get(), classes);
  // A different colour in the same slot costs exactly one restyle, even though the focus style
  // does not currently apply.
  prop(2, background(PropKind::FocusStyle, "red"));
  EXPECT_EQ(restyles(), after_first + 1);
}

// Guards the cheap path for values that change nothing: neither the state record nor `extra` may
// be created just to store a default.
TEST_F(ClassProps, DefaultValuesOnAPlainNodeAllocateNothing) {
  create(2);
  insert(1, 2);
  std::vector<messages::PropValue> values;
  for (PropKind kind : {PropKind::HoverStyle, PropKind::DisabledStyle, PropKind::HeaderStyle}) {
    values.push_back(style_prop(kind, {}));
  }
  values.push_back(disabled(false));
  // The ops are built completely before the allocation count is read, because building them
  // allocates. The loop then moves them straight into the dispatcher, so what is counted is the
  // work of applying them.
  std::vector<messages::OpRecord> commands;
  for (messages::PropValue& v : values)
    commands.push_back(messages::OpRecord{messages::SetNativeProp{2, std::move(v)}});
  const long before = qel_testing::thread_allocations();
  for (messages::OpRecord& c : commands) ASSERT_TRUE(core.dispatcher.apply_op(std::move(c)));
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
  EXPECT_FALSE(node(2).class_state.record);
  EXPECT_FALSE(node(2).extra);
}

// The header part has its own style, read through resolve_part_style, which gives an empty
// optional when nothing styles the part.
TEST_F(ClassProps, HeaderStyleIsTheHeaderPartsInlineStyle) {
  create(2, kScreenKind);
  insert(1, 2);
  (void)take_dirty(2);
  // Creating and inserting the node leave dirty bits of their own, so the word was cleared just
  // before this prop.
  prop(2, background(PropKind::HeaderStyle, "blue"));
  EXPECT_EQ(take_dirty(2) & tree::dirty::kSharedTransition, tree::dirty::kSharedTransition)
      << "a screen's header part is read again";
  std::optional<style::ComputedStyle> part = resolver().resolve_part_style(key(2), kHeaderPart);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->background_color, kBlue);
  prop(2, style_prop(PropKind::HeaderStyle, {}));
  // An empty style object removes the part's style altogether; it does not leave an empty style
  // behind.
  EXPECT_FALSE(resolver().resolve_part_style(key(2), kHeaderPart));
  // On a view the part is stored and nothing else happens.
  create(4);
  insert(1, 4);
  (void)take_dirty(4);
  prop(4, background(PropKind::HeaderStyle, "blue"));
  // Compared with zero and without a mask: storing the part on a plain view must not set a single
  // bit, though the part can be resolved right after.
  EXPECT_EQ(take_dirty(4), 0u);
  EXPECT_TRUE(resolver().resolve_part_style(key(4), kHeaderPart));
}

// The class list compiles together with the class string: each replaces
// only its own half, an empty list leaves the string, and an unknown name
// in the list is warned of once like one in the string.
TEST_F(ClassProps, TheClassListCompilesWithTheClassString) {
  create(2);
  insert(1, 2);
  // The logger has to exist before the first prop, because the count at the end covers the
  // warnings of the whole test.
  qel_testing::CapturingLogger log;
  auto list = [](std::initializer_list<const char*> names) {
    messages::TextList items;
    for (const char* n : names) items.push_back(shared(n));
    return pv(PropKind::ClassList, commands::testing::record(std::move(items)));
  };
  prop(2, pv(PropKind::Class, shared("opacity-50")));
  // The bracketed form gives an exact colour to compare with, and the unknown name next to it must
  // not keep the rest of the list from applying.
  prop(2, list({"bg-[#ff0000]", "nope"}));
  EXPECT_EQ(computed(2).background_color, kRed);
  EXPECT_EQ(computed(2).opacity, 0.5f);
  prop(2, pv(PropKind::Class, shared("opacity-25")));
  EXPECT_EQ(computed(2).background_color, kRed) << "a new string keeps the list";
  EXPECT_EQ(computed(2).opacity, 0.25f);
  prop(2, list({"bg-[#0000ff]", "nope"}));
  EXPECT_EQ(computed(2).background_color, kBlue);
  EXPECT_EQ(computed(2).opacity, 0.25f) << "a new list keeps the string";
  prop(2, list({"bg-[#0000ff]", "nope"}));  // the same input, from the cache
  // Without a payload the list half is cleared: the background returns to the default 0, while the
  // opacity from the string stays.
  prop(2, pv(PropKind::ClassList));
  EXPECT_EQ(computed(2).background_color, 0u);
  EXPECT_EQ(computed(2).opacity, 0.25f);
  prop(2, pv(PropKind::ClassList, std::int64_t{3}));  // not a list: ignored
  EXPECT_EQ(computed(2).opacity, 0.25f);
  const std::string warning = "WARN qel_core::tree::classes: unknown classes: nope, on View #2";
  // Three inputs with the unknown name are compiled: opacity-50 with the red list, opacity-25 with
  // the red list, and opacity-25 with the blue list. Sending the last pair again is answered from
  // the cache and logs nothing, and the input after the list is cleared no longer contains the
  // name.
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), warning), 3) << "once per class input compiled anew";
}

// A component gives a screen's header part compiled classes directly: the
// part shows them, the same record again reads nothing again, none clears.
TEST_F(ClassProps, TheHeaderClassValueIsTheHeaderPartsCompiledClasses) {
  create(2, kScreenKind);
  insert(1, 2);
  (void)take_dirty(2);
  // Compiled with the context's own compiler and kept, so that the sends below can carry the very
  // same compiled classes.
  style::utility::CompiledClassesRef blue =
      core.tree().class_context().compiler.compile_class_string("bg-[#0000ff]").classes;
  // Wraps the reference in a new value cell on each call. The second send therefore differs in its
  // cell but not in the classes inside, and the zero dirty word shows that the contents are what
  // is compared.
  auto value = [&] {
    return pv(PropKind::HeaderClassValue, reactive::make_value<style::utility::CompiledClassesRef>(blue));
  };
  prop(2, value());
  EXPECT_EQ(take_dirty(2) & tree::dirty::kSharedTransition, tree::dirty::kSharedTransition);
  std::optional<style::ComputedStyle> part = resolver().resolve_part_style(key(2), kHeaderPart);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->background_color, kBlue);
  prop(2, value());
  EXPECT_EQ(take_dirty(2), 0u) << "the same classes";
  prop(2, pv(PropKind::HeaderClassValue, reactive::make_value<std::int64_t>(1)));
  EXPECT_TRUE(resolver().resolve_part_style(key(2), kHeaderPart)) << "a cell of another type is ignored";
  // No payload clears the part, and the screen is marked just as when the part was set.
  prop(2, pv(PropKind::HeaderClassValue));
  EXPECT_EQ(take_dirty(2) & tree::dirty::kSharedTransition, tree::dirty::kSharedTransition);
  EXPECT_FALSE(resolver().resolve_part_style(key(2), kHeaderPart));
}

// A change of `disabled` gives 0x800 in each case, and the bit 0x002 is added when the node
// listens to one of the four press-like kinds. Sending the same value again must leave the word at
// zero.
TEST_F(ClassProps, DisabledMarksEventsOnlyForPressListeners) {
  struct Case {
    std::uint8_t listened;  // 255: none
    std::uint32_t dirty;
  };
  // onPress, onPressUp, onFileDrop, onContextMenu; a layout listener (kind
  // 2) and no listener at all.
  const Case cases[] = {{0, 0x802}, {14, 0x802}, {55, 0x802}, {57, 0x802}, {2, 0x800}, {255, 0x800}};
  // Each case gets a new node, so listeners and flags do not carry over. Ids go up in steps of two
  // because odd ids are the core's own.
  records::NodeId id = 2;
  for (const Case& c : cases) {
    create(id);
    insert(1, id);
    if (c.listened != 255) listen(id, c.listened);
    (void)take_dirty(id);
    prop(id, disabled(true));
    // The mask hides other bits the change may set; the check for an unchanged value below uses
    // none, since there nothing at all may be marked.
    EXPECT_EQ(take_dirty(id) & 0x802u, c.dirty) << "listening to kind " << int(c.listened);
    EXPECT_EQ(node(id).class_state.state_flags & kStateDisabled, kStateDisabled);
    prop(id, disabled(true));
    EXPECT_EQ(take_dirty(id), 0u) << "unchanged";
    prop(id, disabled(false));
    EXPECT_EQ(take_dirty(id) & 0x802u, c.dirty);
    EXPECT_EQ(node(id).class_state.state_flags, 0u);
    id += 2;
  }
}

// The prop reaches styling through the kStateDisabled bit, so a `disabled:` class variant follows
// it without further input.
TEST_F(ClassProps, DisabledRestylesTheDisabledVariant) {
  create(2);
  insert(1, 2);
  prop(2, pv(PropKind::Class, shared("opacity-100 disabled:opacity-50")));
  EXPECT_EQ(computed(2).opacity, 1.0f);
  prop(2, disabled(true));
  EXPECT_EQ(computed(2).opacity, 0.5f);
  prop(2, disabled(false));
  EXPECT_EQ(computed(2).opacity, 1.0f);
}

// The layout input of a scroll view is derived from its axis, its own style and the inherited
// direction together, so a change to any of these must produce it anew.
TEST_F(ClassProps, TheScrollAxisIsTheScrollViewsLayoutInput) {
  create(2, messages::element_kind::kScroll);
  insert(1, 2);
  style(2, {{"paddingLeft", style::StyleInput::num(10)}});
  // Returns a copy of the current layout input, looked up again on each call so that it reflects
  // the latest prop.
  auto input = [&] { return core.tree().layout_tree().node(*node(2).layout).style->layout; };
  using qel_layout::FlexDirection;
  using qel_layout::Overflow;
  EXPECT_EQ(input().overflow.height, Overflow::scroll) << "a vertical scroll view scrolls down";
  EXPECT_EQ(input().flex_direction, FlexDirection::column);
  // Switching the axis swaps which dimension scrolls and the flex direction; the left padding of
  // 10 stays where it was.
  prop(2, pv(PropKind::Horizontal, true));
  EXPECT_EQ(input().overflow.width, Overflow::scroll);
  EXPECT_EQ(input().overflow.height, Overflow::visible);
  EXPECT_EQ(input().flex_direction, FlexDirection::row);
  EXPECT_EQ(input().padding.left, qel_layout::Length::px(10));
  // Right to left, the paddings are mirrored and the row runs left to right.
  prop(1, pv(PropKind::LayoutDirectionRtl, true));
  // The direction was set on the parent, node 1, and reaches the scroll view by inheritance: the
  // left padding of 10 moves to the right and the left becomes 0, while the layout direction
  // itself stays left to right.
  EXPECT_EQ(input().padding.right, qel_layout::Length::px(10));
  EXPECT_EQ(input().padding.left, qel_layout::Length::px(0));
  EXPECT_EQ(input().direction, qel_layout::Direction::ltr);
  // The parent is still right to left here, so going back to vertical is what undoes the
  // mirroring.
  prop(2, pv(PropKind::Horizontal, false));
  EXPECT_EQ(input().flex_direction, FlexDirection::column);
  EXPECT_EQ(input().padding.left, qel_layout::Length::px(10)) << "vertical: nothing mirrored";
}

// A plain function check without a core: one field is set at a time, and the expected word shows
// whether that field has a bit.
TEST(AccessibilityStateBits, EachFieldGivesItsBit) {
  using messages::AccessibilityState;
  struct Case {
    AccessibilityState state;
    std::uint16_t bits;
  };
  auto with = [](auto set) {
    AccessibilityState s;
    set(s);
    return s;
  };
  // Fields with several values do not map alike: checked 1 gives 0x40 and checked 2 gives 0x80,
  // but pressed 2 gives nothing. A disabled accessibility state gives no bit either, so mirroring
  // it cannot compete with the `disabled` prop for kStateDisabled.
  const Case cases[] = {
      {AccessibilityState{}, 0},
      {with([](auto& s) { s.selected = 1; }), 0x20},
      {with([](auto& s) { s.checked = 1; }), 0x40},
      {with([](auto& s) { s.checked = 2; }), 0x80},
      {with([](auto& s) { s.checked = 0; }), 0},
      {with([](auto& s) { s.expanded = 1; }), 0x100},
      {with([](auto& s) { s.expanded = 0; }), 0},
      {with([](auto& s) { s.pressed = 1; }), 0x200},
      {with([](auto& s) { s.pressed = 2; }), 0},
      {with([](auto& s) { s.busy = 1; }), 0x400},
      {with([](auto& s) { s.invalid = 1; }), 0x1000},
      {with([](auto& s) { s.disabled = 1; }), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(messages::state_bits(c.state), c.bits);
}

// Two writers share one state word, so mirroring has to replace its own bits and carry the others
// over.
TEST_F(ClassProps, TheAccessibilityStateWritesOnlyItsOwnBits) {
  create(2);
  insert(1, 2);
  prop(2, pv(PropKind::Class, shared("checked:bg-red-500 indeterminate:bg-blue-500")));
  // Bits from outside the accessibility state are set first, so that losing any of them would show
  // in the exact comparisons below.
  states(2, kStateDisabled | kStateHover | kStateFocus);
  messages::AccessibilityState checked;
  checked.checked = 1;
  resolver().mirror_accessibility_state(key(2), messages::state_bits(checked));
  EXPECT_EQ(node(2).class_state.state_flags, kStateDisabled | kStateHover | kStateFocus | 0x40);
  messages::AccessibilityState mixed;
  mixed.checked = 2;
  resolver().mirror_accessibility_state(key(2), messages::state_bits(mixed));
  EXPECT_EQ(node(2).class_state.state_flags, kStateDisabled | kStateHover | kStateFocus | 0x80)
      << "mixed sets 0x80 and clears 0x40, keeping disabled and the interaction bits";
  // This is the packed colour of bg-blue-500. It applies because 0x80 matches `indeterminate:`,
  // and `checked:` stopped matching when 0x40 was cleared.
  EXPECT_EQ(computed(2).background_color, 0x2B7FFFFFu);
  const std::uint64_t before = restyles();
  resolver().mirror_accessibility_state(key(2), 0x80);
  EXPECT_EQ(restyles(), before) << "unchanged flags restyle nothing";
}

// No reader is installed here, so each send is refused with a warning. Unlike the class warnings,
// an identical text sent again is logged again.
TEST_F(ClassProps, UiThemeWithoutAReaderLogsOncePerSend) {
  create(2);
  qel_testing::CapturingLogger log;
  prop(2, pv(PropKind::UiTheme, shared("{}")));
  prop(2, pv(PropKind::UiTheme, shared("{}")));
  const std::string line = "WARN qel_core::services: theme: no UI set reads themes";
  EXPECT_EQ(log.lines, (std::vector<std::string>{line, line}));
}

// Installs a reader that returns a prepared answer and checks three things for each: the text
// passed in, the lines logged, and whether a record was stored.
TEST_F(ClassProps, UiThemeReaderAnswers) {
  create(2);
  commands::UiThemeState& ui = core.dispatcher.ui_theme();
  // Any non-null pointer serves as the theme, since the test checks just that a record is there.
  auto record = std::make_shared<const int>(7);
  struct Case {
    commands::ThemeReadResult answer;
    std::vector<std::string> lines;
    bool installed;
  };
  const std::string target = "WARN qel_core::services: ";
  // Declining logs the same line as having no reader. A failure logs its own message and stores
  // nothing, while a successful read stores the record and turns each of its warnings into one
  // line ending in ", ignored".
  const Case cases[] = {
      {commands::ThemeDeclined{}, {target + "theme: no UI set reads themes"}, false},
      {commands::ThemeFailed{"bad text"}, {target + "theme: bad text"}, false},
      {commands::ThemeRead{record, {"colour `x`", "radius `y`"}},
       {target + "theme: colour `x`, ignored", target + "theme: radius `y`, ignored"},
       true},
  };
  for (const Case& c : cases) {
    // Emptied in each round, so a stored record can only come from this round's answer.
    ui.record.reset();
    std::string seen;
    ui.reader = [&](std::string_view text) {
      // Copies the text, as a string_view does not own its characters and the comparison happens
      // after the call.
      seen = text;
      return c.answer;
    };
    qel_testing::CapturingLogger log;
    prop(2, pv(PropKind::UiTheme, shared("theme text")));
    EXPECT_EQ(seen, "theme text");
    EXPECT_EQ(log.lines, c.lines);
    EXPECT_EQ(ui.record != nullptr, c.installed);
  }
}

// ---- Component-set flags: interaction flags, group names, data flags ------

struct ComponentFlags : ClassProps {
  // Sends the complete interaction word, not a change to it: bits left out are cleared, and 0
  // clears all of them.
  void flags(records::NodeId id, std::uint16_t word) { prop(id, pv(PropKind::StateWord, std::int64_t{word})); }
  // Replaces the node's whole set of data flags. An empty vector still sends a list, just one
  // without names.
  void data(records::NodeId id, std::vector<const char*> names) {
    messages::TextList list;
    for (const char* n : names) list.push_back(shared(n));
    prop(id, pv(PropKind::ViewInputB, commands::testing::record(std::move(list))));
  }
  // Keeps the order of the context's list, because that order is part of what the tests check.
  std::vector<records::NodeId> focused() {
    std::vector<records::NodeId> ids;
    for (const FocusedEntry& e : core.tree().class_context().focused_nodes) ids.push_back(e.id);
    return ids;
  }
  // The kind-5 events queued so far: (node, word).
  std::vector<std::pair<records::NodeId, std::uint64_t>> state_events() {
    // Nothing is drained here, so a later call returns the earlier events as well. Other kinds in
    // the queue are skipped.
    std::vector<std::pair<records::NodeId, std::uint64_t>> out;
    for (const tree::NodeEvent& e : core.dispatcher.node_events().events()) {
      if (e.kind == tree::kNodeEventInteractionFlags) out.emplace_back(e.node, e.word);
    }
    return out;
  }
};

TEST_F(ComponentFlags, TheFocusedListKeepsFocusHoldersOldestFirstAndOnce) {
  for (records::NodeId id : {2, 4, 6}) {
    create(id);
    insert(1, id);
  }
  struct Step {
    records::NodeId node;
    std::uint16_t flags;
    std::vector<records::NodeId> list;
  };
  // The steps build on each other, unlike most tables here. Node 2 loses focus in the fourth step,
  // leaving {4}, and regaining it puts it behind node 4, giving {4, 2}: the order is by when focus
  // was gained, not by id.
  const Step steps[] = {
      {2, kStateFocus, {2}},
      {4, kStateFocus | kStateHover, {2, 4}},
      {2, kStateFocus | kStateActive, {2, 4}},  // focus unchanged: no rebuild, no duplicate
      {2, kStateHover, {4}},
      {2, kStateFocus, {4, 2}},  // regained: appended as the newest
      {6, kStateFocus, {4, 2, 6}},
      {4, 0, {2, 6}},
  };
  for (const Step& s : steps) {
    flags(s.node, s.flags);
    EXPECT_EQ(focused(), s.list) << "node " << s.node << " flags " << s.flags;
  }
  // A released holder leaves with the next rebuild.
  release(6);
  // Before this the list held 2 and 6. Node 4 gaining focus causes the rebuild, which drops the
  // released 6 and appends 4.
  flags(4, kStateFocus);
  EXPECT_EQ(focused(), (std::vector<records::NodeId>{2, 4}));
}

// Four sends give two events: the first focus word and the later zero. The repeated word and the
// word for the unmounted node are left out of the queue.
TEST_F(ComponentFlags, MountedNodesSendChangedFlagsToThePlatform) {
  create(2);
  insert(1, 2);
  create(4);  // made, not in the root's tree
  ASSERT_TRUE(node(2).mounted);
  ASSERT_FALSE(node(4).mounted);
  flags(2, kStateFocus);
  flags(2, kStateFocus);
  flags(4, kStateHover);
  flags(2, 0);
  EXPECT_EQ(state_events(), (std::vector<std::pair<records::NodeId, std::uint64_t>>{{2, kStateFocus}, {2, 0}}))
      << "an equal word sends nothing; an unmounted node none";
  EXPECT_EQ(node(4).class_state.interaction_flags, kStateHover) << "stored all the same";
}

// The word sent by the component is also styling input: focus in it turns on `focus:` variants,
// and a zero word brings back the resting colour.
TEST_F(ComponentFlags, InteractionFlagsDriveStateVariants) {
  create(2);
  insert(1, 2);
  prop(2, pv(PropKind::Class, shared("bg-red-500 focus:bg-blue-500")));
  const css::PackedColor rest = computed(2).background_color;
  flags(2, kStateFocus);
  EXPECT_EQ(computed(2).background_color, 0x2B7FFFFFu);
  flags(2, 0);
  EXPECT_EQ(computed(2).background_color, rest);
}

// A `data-` variant matches when its name is in the node's flag list, whatever the order and
// whatever other names are there.
TEST_F(ComponentFlags, DataFlagsAnswerTheNodesDataVariants) {
  create(2);
  insert(1, 2);
  prop(2, pv(PropKind::Class, shared("bg-red-500 data-open:bg-blue-500 data-busy:opacity-50")));
  const css::PackedColor red = computed(2).background_color;
  struct Case {
    std::vector<const char*> flags;
    css::PackedColor background;
    float opacity;
  };
  // Each list replaces the one before it. After "busy" and "open" have both applied, the row with
  // "Open" matches neither variant, so colour and opacity both return to rest.
  const Case cases[] = {
      {{"open"}, 0x2B7FFFFFu, 1.0f},
      {{"busy", "open"}, 0x2B7FFFFFu, 0.5f},
      {{"Open"}, red, 1.0f},  // byte-exact
      {{"opened"}, red, 1.0f},
      {{}, red, 1.0f},
  };
  for (const Case& c : cases) {
    data(2, c.flags);
    EXPECT_EQ(computed(2).background_color, c.background) << c.flags.size();
    EXPECT_EQ(computed(2).opacity, c.opacity);
  }
  // The table ended with an empty list, so a flag is set again to have something for the equal
  // list to be compared with.
  data(2, {"open"});
  const std::uint64_t before = restyles();
  data(2, {"open"});
  EXPECT_EQ(restyles(), before) << "an equal list, given as a new record, restyles nothing";
}

// The nodes form the chain 2 > 4 > 6, with group `menu` on 2 and `row` on 4. Node 6 listens to
// both groups by name, and each must answer with its own flags alone.
TEST_F(ComponentFlags, GroupMembersFollowTheirGroupsDataFlags) {
  create(2);
  insert(1, 2);
  create(4);
  insert(2, 4);
  create(6);
  insert(4, 6);
  prop(2, pv(PropKind::Class, shared("group/menu")));
  prop(4, pv(PropKind::Class, shared("group/row")));
  prop(6, pv(PropKind::Class, shared("group-data-open/menu:bg-blue-500 group-data-open/row:opacity-50")));
  data(2, {"open"});
  EXPECT_EQ(computed(6).background_color, 0x2B7FFFFFu) << "the nearest ancestor defining `menu` answers";
  EXPECT_EQ(computed(6).opacity, 1.0f) << "`row` has no flags";
  // Now `row` has the flag too. Clearing `menu` two lines down takes away the background without
  // touching the flags of `row`.
  data(4, {"open"});
  EXPECT_EQ(computed(6).opacity, 0.5f);
  data(2, {});
  EXPECT_NE(computed(6).background_color, 0x2B7FFFFFu);
  // A member inserted under a group that already has data flags is styled
  // by the insertion.
  create(8);
  prop(8, pv(PropKind::Class, shared("group-data-open/row:bg-blue-500")));
  // The class was set while node 8 had no parent, so no group could answer then. Node 4 still has
  // "open" from above, and the insertion must look that up.
  insert(4, 8);
  EXPECT_EQ(computed(8).background_color, 0x2B7FFFFFu);
}

// Covers the same rule as the earlier allocation test for the three component props: no data
// flags, no group name and a zero word, each on a node that has none of them.
TEST_F(ComponentFlags, EmptyFlagsAndNoGroupOnAFreshNodeAllocateNothing) {
  create(2);
  insert(1, 2);
  std::vector<messages::OpRecord> commands;
  commands.push_back({messages::SetNativeProp{2, pv(PropKind::ViewInputB)}});
  commands.push_back({messages::SetNativeProp{2, pv(PropKind::ViewInputA)}});
  commands.push_back({messages::SetNativeProp{2, pv(PropKind::StateWord, std::int64_t{0})}});
  const long before = qel_testing::thread_allocations();
  for (messages::OpRecord& c : commands) ASSERT_TRUE(core.dispatcher.apply_op(std::move(c)));
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
  EXPECT_FALSE(node(2).extra);
  EXPECT_FALSE(node(2).class_state.record);
}

// The member names the group before the group itself is named, so the hover has to be matched when
// the flags change, not when the member's class is set.
TEST_F(ComponentFlags, InteractionFlagsReachGroupMembersAndTheGroupNameIsStored) {
  create(2);
  insert(1, 2);
  create(4);
  insert(2, 4);
  prop(4, pv(PropKind::Class, shared("group-hover/card:bg-blue-500")));
  prop(2, pv(PropKind::ViewInputA, shared("card")));
  prop(2, pv(PropKind::Class, shared("group/card")));
  flags(2, kStateHover);
  EXPECT_EQ(computed(4).background_color, 0x2B7FFFFFu);
  // The group name is kept as an optional in the state record; a send without a value empties the
  // optional while the record stays.
  EXPECT_EQ(node(2).class_state.record->group_name, std::optional<std::string>("card"));
  prop(2, pv(PropKind::ViewInputA));
  EXPECT_FALSE(node(2).class_state.record->group_name);
}

struct Tooltips : ClassProps {
  // An empty optional becomes a value without a payload, which clears the tooltip; otherwise the
  // payload refers to the element by its node id.
  messages::PropValue tooltip(std::optional<records::NodeId> element) {
    if (!element) return pv(PropKind::Tooltip);
    return pv(PropKind::Tooltip, std::shared_ptr<const void>(
                                     std::make_shared<const messages::NodeRef>(messages::NodeRef{true, *element})));
  }
  // Points into the table, or is null when the host has no entry. Look it up again after a prop,
  // since clearing the tooltip removes the entry.
  const commands::TooltipEntry* entry(records::NodeId host) {
    const auto& table = core.dispatcher.tooltips().table;
    auto it = table.find(host);
    return it == table.end() ? nullptr : &it->second;
  }
  // A node stores its parent as a tree index, not as an id, so it is translated here; 0 stands for
  // no parent.
  records::NodeId parent_id(records::NodeId id) {
    const std::uint32_t p = node(id).parent;
    return p == layout::kNoNode ? 0 : core.tree().element(p).id;
  }
};

TEST_F(Tooltips, AnOverlayUnderTheHostShowsTheElement) {
  create(2);
  insert(1, 2);
  // The elements are created but not inserted: giving one as a tooltip is what puts it under the
  // overlay.
  create(4);
  create(6);
  prop(2, tooltip(4));
  const commands::TooltipEntry* e = entry(2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, commands::kTooltipShown);
  EXPECT_EQ(e->element, 4u);
  // Copied out because the entry is gone after the clear below, where the id is still needed to
  // check that the overlay was removed.
  const records::NodeId overlay_id = e->overlay;
  EXPECT_EQ(overlay_id % 2, 1u) << "the core's own ids are odd";
  EXPECT_EQ(node(overlay_id).node_kind, tree::NodeKind::Overlay);
  EXPECT_EQ(parent_id(overlay_id), 2u);
  EXPECT_EQ(parent_id(4), overlay_id);
  // The host is queued once for placing, and sending the same element again must not queue it a
  // second time.
  EXPECT_EQ(core.dispatcher.tooltips().hosts_to_place, (std::vector<records::NodeId>{2}));

  // The same element again does nothing; another one takes its place in
  // the same overlay.
  prop(2, tooltip(4));
  EXPECT_EQ(core.dispatcher.tooltips().hosts_to_place.size(), 1u);
  prop(2, tooltip(6));
  EXPECT_EQ(entry(2)->overlay, overlay_id);
  EXPECT_EQ(entry(2)->element, 6u);
  EXPECT_EQ(parent_id(6), overlay_id);

  // Clearing removes the entry and the overlay.
  prop(2, tooltip(std::nullopt));
  EXPECT_EQ(entry(2), nullptr);
  EXPECT_FALSE(core.dispatcher.key_of(overlay_id));
  // Clearing a host that has none does nothing.
  prop(2, tooltip(std::nullopt));
  EXPECT_EQ(entry(2), nullptr);
}

// Node 40 does not exist. The overlay is made under the host anyway, the entry remembers the
// wanted id, and the host waits in `pending`.
TEST_F(Tooltips, AMissingElementKeepsTheEmptyOverlayForTheNextOne) {
  create(2);
  insert(1, 2);
  qel_testing::CapturingLogger log;
  prop(2, tooltip(40));
  EXPECT_TRUE(log.lines.empty()) << "the overlay step tries once more and logs a failure";
  EXPECT_EQ(core.dispatcher.tooltips().pending, (std::vector<records::NodeId>{2}));
  const commands::TooltipEntry* e = entry(2);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, commands::kTooltipMade);
  EXPECT_EQ(e->wanted, 40u);
  const records::NodeId overlay_id = e->overlay;
  EXPECT_EQ(parent_id(overlay_id), 2u);
  create(4);
  prop(2, tooltip(4));
  // A valid element moves the entry from made to shown inside the overlay that was already there.
  EXPECT_EQ(entry(2)->state, commands::kTooltipShown);
  EXPECT_EQ(entry(2)->overlay, overlay_id) << "the overlay is reused";
  EXPECT_EQ(parent_id(4), overlay_id);
}

// An element style travels as the class prop's value cell: it resolves into
// class rules laid over the class string, follows the node's states, and an
// equal style given again changes nothing.
TEST_F(ClassProps, ElementStylesResolveOverTheClassString) {
  create(2);
  insert(1, 2);
  prop(2, pv(PropKind::Class, shared("p-4 bg-red-500")));
  auto style = std::make_shared<element::ElementStyle>();
  // Builds one declaration by parsing the text for the given property, so the rules below hold
  // parsed values.
  auto typed = [](style::PropertyId p, const char* text) {
    element::StyleDeclaration d;
    d.property = p;
    d.value = style::parse_declaration(p, style::StyleInput::str(text));
    return d;
  };
  element::push_rule(*style, typed(style::PropertyId::BackgroundColor, "#0000ff"));
  // The rule list is shared and const, so it must be made unique before it is edited. The added
  // rule carries the hover bit as its condition, while the one pushed above applies in any state.
  element::rules_make_unique(*style).push_back(
      {{kStateHover, 0, 0, 0}, typed(style::PropertyId::BackgroundColor, "#008000")});
  // Uses the same prop kind as the class string; the type held in the value cell is what marks it
  // as a style, so the string set earlier stays in place.
  auto style_value = [](std::shared_ptr<const element::ElementStyle> s) {
    messages::PropValue v = pv(PropKind::Class);
    v.payload = reactive::make_value<std::shared_ptr<const element::ElementStyle>>(std::move(s));
    return v;
  };
  prop(2, style_value(style));
  EXPECT_EQ(computed(2).background_color, kBlue) << "the style's rule comes after the class's";
  EXPECT_EQ(core.tree().layout_tree().node(*node(2).layout).style->layout.padding.left, qel_layout::Length::px(16));
  states(2, kStateHover);
  EXPECT_EQ(computed(2).background_color, kGreen);
  states(2, 0);
  // Taken after the state is back at rest, so that the equal style below is the one thing that
  // could change the pointer or the count.
  const CompiledClasses* classes = node(2).class_state.classes.get();
  const std::uint64_t before = restyles();
  auto equal = std::make_shared<element::ElementStyle>(*style);
  // Copying the style alone would still share the rule list. A separate list with the same rules
  // makes the comparison go by content.
  equal->rules = std::make_shared<const element::RuleList>(*style->rules);
  prop(2, style_value(equal));
  EXPECT_EQ(restyles(), before);
  EXPECT_EQ(node(2).class_state.classes.get(), classes);
  // An empty cell clears the style: the class string holds alone again.
  prop(2, style_value(nullptr));
  EXPECT_NE(computed(2).background_color, kBlue);
  EXPECT_EQ(node(2).class_state.classes.get(), node(2).class_state.record->own.get());
}

}  // namespace
}  // namespace qel_core::tree::classes
