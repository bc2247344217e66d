#include "qel_core/tree/classes/classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/state/environment.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/layout/text_context.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/style/utility/visual_parts.h"
#include "testing/allocation_counter.h"
#include "testing/capturing_logger.h"

namespace qel_core::tree::classes {
namespace {

using commands::testing::pv;
using frame::testing::CoreFixture;
using messages::PropKind;

constexpr css::PackedColor kRed500 = 0xFB2C36FFu;

struct Classes : CoreFixture, ::testing::Test {
  Resolver resolver() { return core.tree().classes(); }
  ClassContext& cx() { return core.tree().class_context(); }
  void cls(records::NodeId id, const char* text) {
    apply({messages::SetNativeProp{id, pv(PropKind::Class, commands::testing::shared(text))}});
  }
  const tree::ElementNode& node(records::NodeId id) { return core.tree().element(key(id)); }
  const style::ComputedStyle& computed(records::NodeId id) {
    // A node whose classes change nothing of the default keeps no style.
    const auto& s = node(id).computed_style;
    return s ? *s : default_resolved_style();
  }
  const style::ComputedStyle* computed_ptr(records::NodeId id) {
    return node(id).computed_style.get();
  }
  // Takes the dirty list, answering the ids queued with their bits.
  std::vector<std::pair<records::NodeId, std::uint32_t>> take_dirty() {
    std::vector<std::pair<records::NodeId, std::uint32_t>> out;
    for (std::uint32_t k : core.tree().take_dirty_nodes()) {
      tree::ElementNode& n = core.tree().element_mut(k);
      out.emplace_back(n.id, n.dirty);
      n.dirty = 0;
    }
    return out;
  }
  std::uint64_t evaluations() { return cx().shared_styles.misses; }
  std::uint64_t lookups() { return cx().shared_styles.hits + cx().shared_styles.misses; }
  std::uint64_t restyles() { return cx().restyles; }
};

TEST_F(Classes, PaddingAndBackgroundReachTheLayoutNodeAndThePaint) {
  create(2);
  cls(2, "p-4 bg-red-500");
  insert(1, 2);
  const layout::LayoutNode& layout = core.tree().layout_tree().node(*node(2).layout);
  EXPECT_EQ(layout.style->layout.padding.left, qel_layout::Length::px(16.0f));
  EXPECT_EQ(computed(2).background_color, kRed500);
}

TEST_F(Classes, ARestyleReachesTheTerminalHints) {
  create(2);
  cls(2, "border-2 bg-red-500 cursor-[col-resize]");
  insert(1, 2);
  const layout::terminal::TerminalHints& h = core.tree().layout_tree().node(*node(2).layout).terminal_hints;
  EXPECT_EQ(h.border_extent, 2.0f);
  EXPECT_EQ(h.border_mark, 1);
  EXPECT_EQ(h.fill, kRed500);
  EXPECT_EQ(h.flags[layout::terminal::kHintRuleAxis], 1);
  cls(2, "bg-red-500");
  const layout::terminal::TerminalHints& after = core.tree().layout_tree().node(*node(2).layout).terminal_hints;
  EXPECT_EQ(after.border_extent, 0.0f);
  EXPECT_EQ(after.flags[layout::terminal::kHintRuleAxis], 0);
}

// An element is left out as a whole when it displays none, and on terminal
// cells also when it is an image of at most 20 by 20 or a canvas-like
// surface of at most 48 by 48. A change of that state paints the element
// anew, queues the layers below it for the overlay pass and tells the
// modals; a resize that keeps it does neither.
TEST_F(Classes, LeavingOutOrShowingAnElementAsAWholePaintsItAndLooksAtTheLayersBelow) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool terminal;
    float from, to;
    bool changed;
  };
  const Case cases[] = {
      {"terminal: an image grows past 20", messages::element_kind::kImage, true, 16, 64, true},
      {"terminal: an image shrinks to 20", messages::element_kind::kImage, true, 64, 20, true},
      {"terminal: an image stays small", messages::element_kind::kImage, true, 16, 18, false},
      {"terminal: a canvas grows past 48", messages::element_kind::kCanvas, true, 48, 49, true},
      {"terminal: a canvas of 40 grows to 48", messages::element_kind::kCanvas, true, 40, 48, false},
      {"terminal: a view has no size class", frame::testing::kViewKind, true, 16, 64, false},
      {"on the desktop an image's size leaves nothing out", messages::element_kind::kImage, false, 16, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreFixture f;
    if (c.terminal) f.core.tree().layout_tree().set_terminal(layout::terminal::TerminalSettings{8, 16, 0});
    f.create(3, c.kind);
    f.create(5, messages::element_kind::kOverlay);
    f.create(7, messages::element_kind::kModal);
    const auto resize = [&](float v) {
      f.style(3, {{"width", style::StyleInput::num(v)}, {"height", style::StyleInput::num(v)}});
    };
    const auto take_bits = [&] {
      std::uint32_t bits = 0;
      for (std::uint32_t k : f.core.tree().take_dirty_nodes()) {
        tree::ElementNode& n = f.core.tree().element_mut(k);
        if (n.id == 3) bits |= n.dirty;
        n.dirty = 0;
      }
      return bits;
    };
    resize(c.from);
    f.insert(1, 3);
    f.insert(3, 5);
    f.insert(1, 7);
    f.step();
    (void)take_bits();
    f.core.tree().overlays().dirty_roots.clear();
    f.core.tree().commit_marks().modal_display_changed = false;
    resize(c.to);
    const std::uint32_t bits = take_bits();
    EXPECT_EQ((bits & 0x01) != 0, c.changed) << "painted anew";
    EXPECT_EQ(f.core.tree().overlays().dirty_roots, c.changed ? std::vector<std::uint32_t>{f.key(5)}
                                                              : std::vector<std::uint32_t>{});
    EXPECT_EQ(f.core.tree().commit_marks().modal_display_changed, c.changed);
  }
}

TEST_F(Classes, ANativeElementIsToldItsAccentColour) {
  create(2, messages::element_kind::kNative);
  create(3);
  cls(2, "accent-red-500");
  cls(3, "accent-red-500");
  insert(1, 2);
  insert(1, 3);
  const tree::NativeComponentRecord& r = *node(2).extra->native_component;
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_EQ(*r.values[0].first, "accentColor");
  EXPECT_EQ(*r.values[0].second, qel_util::JsonValue("0xFB2C36FF"));
  ASSERT_EQ(r.changed.size(), 1u);
  EXPECT_TRUE(node(2).dirty & tree::dirty::kNativeProps);
  EXPECT_TRUE(!node(3).extra || !node(3).extra->native_component) << "a plain view has no native values";
  cls(2, "p-1");
  EXPECT_TRUE(node(2).extra->native_component->values.empty());
}

TEST_F(Classes, EqualClassesShareOneRecordUnlessTheyFollowTheCurrentColour) {
  // Two parents with different text colours, each with two children.
  create(2);
  cls(2, "text-white");
  create(4);
  cls(4, "text-black");
  insert(1, 2);
  insert(1, 4);
  for (records::NodeId id : {6, 8}) {
    create(id);
    insert(id == 6 ? 2 : 4, id);
    cls(id, "p-2");
  }
  EXPECT_EQ(computed_ptr(6), computed_ptr(8)) << "the classes ignore the colour";
  for (records::NodeId id : {10, 12}) {
    create(id);
    insert(id == 10 ? 2 : 4, id);
    cls(id, "p-2 bg-current");
  }
  EXPECT_NE(computed_ptr(10), computed_ptr(12));
  EXPECT_EQ(computed(10).background_color, 0xFFFFFFFFu);
  EXPECT_EQ(computed(12).background_color, 0x000000FFu);
  // The same class string in the same situation costs one evaluation.
  const std::uint64_t before = evaluations();
  create(14);
  insert(2, 14);
  cls(14, "p-2 bg-current");
  EXPECT_EQ(evaluations(), before);
  EXPECT_EQ(computed_ptr(14), computed_ptr(10));
}

TEST(SharedStyleCache, TheKeyPastTheLimitEmptiesTheCache) {
  SharedStyleCache cache;
  CompiledClasses classes;
  auto key = [&](int i) {
    style::utility::ResolvedStyleKey k;
    k.classes = &classes;
    k.viewport_width = float(i);
    return k;
  };
  for (int i = 0; i < int(SharedStyleCache::kLimit); ++i) cache.insert(key(i), SharedResolvedRef::make());
  EXPECT_EQ(cache.size(), SharedStyleCache::kLimit);
  // An equal key replaces its entry without emptying.
  EXPECT_TRUE(cache.insert(key(7), SharedResolvedRef::make()));
  EXPECT_EQ(cache.size(), SharedStyleCache::kLimit);
  cache.insert(key(-1), SharedResolvedRef::make());
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.find(key(-1)));
  EXPECT_FALSE(cache.find(key(0)));
}

TEST_F(Classes, ViewportBoundsAndWidthChanges) {
  create(2);
  cls(2, "sm:p-4 max-sm:m-4");
  insert(1, 2);
  struct Case {
    float width;
    bool min_met;
    bool max_met;
  };
  const Case cases[] = {{640, true, false}, {639, false, true}, {NAN, true, true}, {1024, true, false}};
  for (const Case& c : cases) {
    resolver().set_viewport(c.width, 600);
    const style::ComputedStyle& s = computed(2);
    EXPECT_EQ(s.padding.left == style::LengthPercentage::length(16), c.min_met) << c.width;
    EXPECT_EQ(s.margin.left == style::LengthPercentageAuto::length(16), c.max_met) << c.width;
  }
}

TEST_F(Classes, AWidthChangeRestylesOnlyWidthDependentNodes) {
  create(2);
  cls(2, "md:p-4");
  create(4);
  cls(4, "p-2");
  insert(1, 2);
  insert(1, 4);
  const std::uint64_t before = lookups();
  resolver().set_viewport(1024, 600);
  EXPECT_EQ(lookups() - before, 1u);
  resolver().set_viewport(1024, 700);
  EXPECT_EQ(lookups() - before, 1u) << "nothing reads the height";
}

TEST_F(Classes, StatesAtRestAndWhileHovered) {
  create(2);
  cls(2, "hover:bg-red-500 disabled:p-4 enabled:hover:m-2");
  insert(1, 2);
  const std::uint32_t k = key(2);
  EXPECT_EQ(computed(2).background_color, 0u);
  resolver().set_hover(k, true);
  EXPECT_EQ(computed(2).background_color, kRed500);
  // The resting style leaves the interaction states out.
  style::ComputedStyle rest = default_resolved_style();
  StyleExtras extras;
  resolver().apply_class_rules(k, kDefaultChWidth, {}, style::utility::kInteractionStates, rest, extras);
  EXPECT_EQ(rest.background_color, 0u);
  // A disabled node meets the disabled variant, and no rule that needs it
  // enabled.
  resolver().set_state_flags(k, style::utility::kStateDisabled);
  EXPECT_EQ(computed(2).padding.left, style::LengthPercentage::length(16));
  EXPECT_EQ(computed(2).margin.left, style::LengthPercentageAuto::length(0));
}

TEST_F(Classes, InlineStyleBeatsClassesAndImportantClassesBeatInlineStyle) {
  create(2);
  insert(1, 2);
  cls(2, "bg-red-500 text-white");
  style(2, {{"backgroundColor", style::StyleInput::str("blue")}, {"color", style::StyleInput::str("black")}});
  EXPECT_EQ(computed(2).background_color, 0x0000FFFFu);
  EXPECT_EQ(computed(2).color.color, 0x000000FFu);
  cls(2, "!bg-red-500 !text-white");
  EXPECT_EQ(computed(2).background_color, kRed500);
  EXPECT_EQ(computed(2).color.color, 0xFFFFFFFFu);
}

TEST_F(Classes, DefaultDeclarationsLoseToEveryOrdinaryOne) {
  // "border" sets the width as an ordinary declaration and the style as a
  // default; "border-dashed" in either order keeps dashed.
  create(2);
  insert(1, 2);
  cls(2, "border-dashed border");
  const std::uint8_t dashed = computed(2).border_style;
  cls(2, "border border-dashed");
  EXPECT_EQ(computed(2).border_style, dashed);
  cls(2, "border");
  EXPECT_NE(computed(2).border_style, dashed);
}

TEST_F(Classes, UnknownTokensAreLoggedOnceForAStringCompiledAnew) {
  qel_testing::CapturingLogger log;
  for (records::NodeId id : {2, 4}) {
    create(id);
    cls(id, "p-2 foo bar");
  }
  // Named with the element that first had them.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN qel_core::tree::classes: unknown classes: foo bar, on View #2"}));
}

TEST_F(Classes, DirtyBitsFollowWhatChanged) {
  create(2);
  insert(1, 2);
  (void)step();
  (void)take_dirty();
  struct Case {
    const char* classes;
    std::uint32_t bits;  // 0: the node is not queued
  };
  const Case cases[] = {
      {"bg-red-500", 0x801},         // paint
      {"bg-red-500", 0},             // the same style again
      {"bg-red-500 p-4", 0},         // layout only
      {"bg-red-500 p-4 hidden", 0x801},  // display none: the compact state, a hidden paint record
      {"bg-red-500 p-4 flex", 0x801},    // and back
      {"bg-red-500 p-4 flex rotate-45", 0x1},
  };
  for (const Case& c : cases) {
    cls(2, c.classes);
    auto dirty = take_dirty();
    if (c.bits == 0) {
      EXPECT_TRUE(dirty.empty()) << c.classes;
    } else {
      ASSERT_EQ(dirty.size(), 1u) << c.classes;
      EXPECT_EQ(dirty[0].second, c.bits) << c.classes;
    }
  }
}

TEST_F(Classes, AGroupStateRestylesOnlyTheMembersThatTestIt) {
  // group (2) > 4 > 6 > 8 "group-hover", and 10 "group-focus" beside 4.
  create(2);
  cls(2, "group");
  create(4);
  create(6);
  create(8);
  cls(8, "group-hover:bg-red-500");
  create(10);
  cls(10, "group-focus:bg-red-500");
  insert(6, 8);
  insert(4, 6);
  insert(2, 4);
  insert(2, 10);
  insert(1, 2);
  EXPECT_EQ(node(2).class_marks().dependent_count, 2u);
  (void)take_dirty();
  const std::uint64_t before = restyles();
  resolver().set_hover(key(2), true);
  EXPECT_EQ(computed(8).background_color, kRed500);
  auto dirty = take_dirty();
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0].first, 8u);
  EXPECT_EQ(restyles() - before, 1u) << "only the hover member was restyled";
  // Removing the subtree takes its dependents from the group's count.
  remove(2, 4);
  EXPECT_EQ(node(2).class_marks().dependent_count, 1u);
}

TEST_F(Classes, NestedGroupsOfOneNameShadowTheOuter) {
  create(2);
  cls(2, "group");
  create(4);
  cls(4, "group");
  create(6);
  cls(6, "group-hover:bg-red-500");
  insert(4, 6);
  insert(2, 4);
  insert(1, 2);
  resolver().set_hover(key(2), true);
  EXPECT_EQ(computed(6).background_color, 0u) << "the inner group decides";
  resolver().set_hover(key(4), true);
  EXPECT_EQ(computed(6).background_color, kRed500);
}

TEST_F(Classes, AnAppendedChildRestylesTheFormerLastAndItself) {
  create(2);
  insert(1, 2);
  for (records::NodeId id : {4, 6, 8}) {
    create(id);
    cls(id, "last:bg-red-500 first:p-2");
    insert(2, id);
  }
  (void)step();
  EXPECT_EQ(computed(8).background_color, kRed500);
  EXPECT_EQ(computed(6).background_color, 0u);
  (void)take_dirty();
  create(10);
  cls(10, "last:bg-red-500 first:p-2");
  (void)take_dirty();
  const std::uint64_t before = lookups();
  insert(2, 10);
  EXPECT_EQ(lookups() - before, 2u);
  EXPECT_EQ(computed(8).background_color, 0u);
  EXPECT_EQ(computed(10).background_color, kRed500);
  EXPECT_EQ(computed(4).padding.left, style::LengthPercentage::length(8));
  EXPECT_EQ(computed(10).padding.left, style::LengthPercentage::length(0));
  // Removing a child recounts: 6 becomes... not last; 10 stays last, and the
  // first child's removal makes 6 first.
  remove(2, 4);
  (void)step();
  EXPECT_EQ(computed(6).padding.left, style::LengthPercentage::length(8));
}

TEST_F(Classes, APlainTextChildDoesNotCount) {
  create(2);
  insert(1, 2);
  create(4);
  cls(4, "last:bg-red-500");
  insert(2, 4);
  create_text(6, "x");
  insert(2, 6);
  EXPECT_EQ(computed(4).background_color, kRed500);
}

TEST_F(Classes, EnvironmentChangesRestyleOnlyWhatDependsOnThem) {
  create(2);
  cls(2, "dark:bg-black");
  create(4);
  cls(4, "p-2");
  create(6);
  cls(6, "motion-reduce:p-2");
  for (records::NodeId id : {2, 4, 6}) insert(1, id);
  std::uint64_t before = lookups();
  style::utility::Environment env = cx().environment;
  resolver().set_environment(env);
  EXPECT_EQ(lookups(), before) << "the same environment restyles nothing";
  env.dark = 1;
  resolver().set_environment(env);
  EXPECT_EQ(lookups() - before, 1u);
  EXPECT_EQ(computed(2).background_color, 0x000000FFu);
  // A platform change empties the shared cache.
  ASSERT_GT(cx().shared_styles.size(), 0u);
  env.platform = 2;
  resolver().set_environment(env);
  EXPECT_EQ(cx().shared_styles.size(), 0u);
}

TEST_F(Classes, NoPlatformVariantMatchesThisRunner) {
  EXPECT_EQ(cx().environment.platform, kRunnerPlatform);
  create(2);
  cls(2, "ios:p-2 android:p-2 web:p-2 m-1");
  insert(1, 2);
  EXPECT_EQ(computed(2).padding.left, style::LengthPercentage::length(0));
  EXPECT_EQ(computed(2).margin.left, style::LengthPercentageAuto::length(4));
}

TEST_F(Classes, TheChLoopStopsAfterFourPassesWhenTheWidthNeverRepeats) {
  int calls = 0;
  cx().measure_zero = [&](const tree::ElementTree&, std::uint32_t, const style::ComputedStyle&) {
    ++calls;
    return NAN;
  };
  create(2);
  insert(1, 2);
  calls = 0;
  cls(2, "max-w-prose");
  // One measurement of the inherited font, then one per pass.
  EXPECT_EQ(calls, 1 + kMaxChPasses);
  EXPECT_EQ(node(2).class_marks().ch_width, kDefaultChWidth);
  EXPECT_EQ(computed(2).max_width, style::LengthPercentageAuto::length(65 * kDefaultChWidth));
  // A measurer that repeats ends the loop once the width repeats.
  cx().measure_zero = [&](const tree::ElementTree&, std::uint32_t, const style::ComputedStyle&) {
    ++calls;
    return 7.5f;
  };
  calls = 0;
  resolver().restyle_node(key(2));
  EXPECT_EQ(calls, 2) << "the inherited font's width, then one pass that measures it again";
  EXPECT_EQ(computed(2).max_width, style::LengthPercentageAuto::length(65 * 7.5f));
}

TEST_F(Classes, RingLayersComeInTheirFixedOrder) {
  create(2);
  insert(1, 2);
  cls(2, "ring-2 ring-offset-1 ring-blue-500");
  ASSERT_TRUE(computed(2).paint);
  const std::vector<style::StoredShadow>& layers = computed(2).paint->box_shadows;
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0].spread, 1.0f);
  EXPECT_EQ(layers[0].color, 0xFFFFFFFFu);
  EXPECT_EQ(layers[1].spread, 3.0f);
  cls(2, "ring-offset-2");
  EXPECT_FALSE(computed_ptr(2) && computed(2).paint && !computed(2).paint->box_shadows.empty())
      << "an offset without a ring adds no layer";
}

TEST_F(Classes, ChildSpacingSkipsTheLastCountedChild) {
  create(2);
  cls(2, "space-y-4");
  insert(1, 2);
  for (records::NodeId id : {4, 6}) {
    create(id);
    insert(2, id);
  }
  create_text(8, "x");
  insert(2, 8);
  EXPECT_EQ(computed(4).margin.bottom, style::LengthPercentageAuto::length(16));
  const style::ComputedStyle* last = computed_ptr(6);
  EXPECT_TRUE(!last || last->margin.bottom == style::LengthPercentageAuto::length(0));
}


TEST_F(Classes, AHeaderPartMarksItsScreenAndResolvesAtRest) {
  constexpr std::uint8_t kScreenKind = 8;
  create(2, kScreenKind);
  insert(1, 2);
  (void)take_dirty();
  apply({messages::SetNativeProp{
      2, pv(PropKind::HeaderClass, commands::testing::shared("hover:p-4 dark:p-2 bg-red-500"))}});
  auto dirty = take_dirty();
  ASSERT_EQ(dirty.size(), 1u);
  EXPECT_EQ(dirty[0].second, tree::dirty::kSharedTransition);
  resolver().set_hover(key(2), true);
  std::optional<style::ComputedStyle> header = resolver().resolve_part_style(key(2), kHeaderPart);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->background_color, kRed500);
  EXPECT_EQ(header->padding.left, style::LengthPercentage::length(0)) << "a part never hovers";
  style::utility::Environment env = cx().environment;
  env.dark = 1;
  resolver().set_environment(env);
  EXPECT_EQ(resolver().resolve_part_style(key(2), kHeaderPart)->padding.left, style::LengthPercentage::length(8));
  EXPECT_FALSE(resolver().resolve_part_style(key(2), kContentPart));
  // A white-space text clears the part.
  apply({messages::SetNativeProp{2, pv(PropKind::HeaderClass, commands::testing::shared(" \t"))}});
  EXPECT_FALSE(resolver().resolve_part_style(key(2), kHeaderPart));
}


TEST_F(Classes, TheCoreEnvironmentRestylesWhatItsChangesTouch) {
  create(2);
  cls(2, "md:p-4");
  create(4);
  cls(4, "p-2");
  create(6);
  cls(6, "dark:bg-black portrait:m-1");
  for (records::NodeId id : {2, 4, 6}) insert(1, id);
  ambient::AmbientEnvironment env = core.environment;
  env.window_size = {800, 600};
  state::set_environment(core, env);
  std::uint64_t before = restyles();
  env.window_size = {1024, 600};
  state::set_environment(core, env);
  EXPECT_EQ(restyles() - before, 2u) << "the width and the orientation readers";
  EXPECT_EQ(computed(2).padding.left, style::LengthPercentage::length(16));
  before = restyles();
  env.color_scheme = true;
  state::set_environment(core, env);
  EXPECT_EQ(restyles() - before, 1u);
  EXPECT_EQ(computed(6).background_color, 0x000000FFu);
}


TEST_F(Classes, CompositeValuesAreBuiltFromTheirParts) {
  create(2);
  insert(1, 2);
  // A shadow colour with an opacity of 0.5: alpha round(127.5).
  cls(2, "shadow-md/50 shadow-black");
  ASSERT_TRUE(computed(2).paint);
  ASSERT_FALSE(computed(2).paint->box_shadows.empty());
  for (const style::StoredShadow& s : computed(2).paint->box_shadows) EXPECT_EQ(s.color, 0x00000080u);

  // From and to give stops at 0 and 1; via adds one at 0.5.
  cls(2, "bg-gradient-to-r from-red-500 to-white");
  ASSERT_TRUE(computed(2).paint && computed(2).paint->background_images.size() == 1);
  const std::vector<css::GradientStop>& two = computed(2).paint->background_images[0].stops;
  ASSERT_GE(two.size(), 2u);
  EXPECT_EQ(two.front().position, 0.0f);
  EXPECT_EQ(two.front().color, kRed500);
  EXPECT_EQ(two.back().position, 1.0f);
  EXPECT_EQ(two.back().color, 0xFFFFFFFFu);
  cls(2, "bg-gradient-to-r from-red-500 via-black to-white");
  const std::vector<css::GradientStop>& three = computed(2).paint->background_images[0].stops;
  EXPECT_TRUE(std::any_of(three.begin(), three.end(), [](const css::GradientStop& s) {
    return s.position == 0.5f && s.color == 0x000000FFu;
  }));

  // Equal scales are one uniform step; different ones two.
  cls(2, "scale-50");
  ASSERT_EQ(computed(2).transform_step_count(), 1u);
  EXPECT_EQ(computed(2).transform_steps[0].kind, style::StepKind::Scale);
  cls(2, "scale-x-50 scale-y-75");
  ASSERT_EQ(computed(2).transform_step_count(), 2u);
  EXPECT_EQ(computed(2).transform_steps[0].kind, style::StepKind::ScaleX);
  EXPECT_EQ(computed(2).transform_steps[1].kind, style::StepKind::ScaleY);

  // Filters in slot order, whatever the class order.
  cls(2, "brightness-50 blur-sm");
  ASSERT_TRUE(computed(2).paint);
  const std::vector<style::StoredFilter>& filters = computed(2).paint->filters;
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].kind, css::FilterKind::Blur);
  EXPECT_EQ(filters[1].kind, css::FilterKind::Brightness);
}

TEST_F(Classes, ColoursThatFollowTheCurrentColourTakeIt) {
  create(2);
  insert(1, 2);
  cls(2, "border-2 border-current text-red-500");
  EXPECT_EQ(computed(2).border_colors[0], kRed500);
  cls(2, "border-2 border-current text-white");
  EXPECT_EQ(computed(2).border_colors[0], 0xFFFFFFFFu);
  // A child without a colour of its own inherits the one to follow.
  create(4);
  cls(4, "bg-current");
  insert(2, 4);
  EXPECT_EQ(computed(4).background_color, 0xFFFFFFFFu);
  cls(2, "border-2 border-current text-red-500");
  EXPECT_EQ(computed(4).background_color, 0xFFFFFFFFu) << "rechecked in the restyle phase";
  core.tree().classes().run_queued_restyles([](records::NodeId) { return true; });
  EXPECT_EQ(computed(4).background_color, kRed500) << "the parent's new colour restyles the child";
}

// A child that reads the current colour goes on the colour-recheck list
// when its parent's colour changes, and the restyle phase restyles it once
// however often the colour changed, not at all when the colour came back,
// and the grandchild that reads it in the same phase.
TEST_F(Classes, TheColourRecheckRestylesEachReaderOncePerFrame) {
  create(2);
  insert(1, 2);
  cls(2, "text-white");
  create(4);
  cls(4, "bg-current");
  insert(2, 4);
  create(6);
  cls(6, "border-2 border-current");
  insert(4, 6);
  const auto run = [&] { core.tree().classes().run_queued_restyles([](records::NodeId) { return true; }); };
  run();
  struct Case {
    const char* name;
    std::vector<const char*> colours;
    std::uint64_t restyles;  // of the children, once the parent's restyles are done
    std::uint32_t background;
  };
  const Case cases[] = {
      {"two changes before the frame: each reader once", {"text-red-500", "text-black"}, 2, 0x000000FFu},
      {"a change and back again: no reader", {"text-red-500", "text-black"}, 0, 0x000000FFu},
      {"no change", {"text-black"}, 0, 0x000000FFu},
  };
  // Each case starts from the colour the one before ended with.
  for (const Case& c : cases) {
    for (const char* colour : c.colours) cls(2, colour);
    const std::uint64_t before = restyles();
    run();
    EXPECT_EQ(restyles() - before, c.restyles) << c.name;
    EXPECT_EQ(computed(4).background_color, c.background) << c.name;
    EXPECT_EQ(computed(6).border_colors[0], c.background) << c.name;
  }
}


TEST_F(Classes, InteractionStateFollowsThePressRecords) {
  // 2 > 4 > 6; 8 beside 2.
  create(2);
  create(4);
  create(6);
  create(8);
  cls(6, "active:bg-red-500");
  insert(4, 6);
  insert(2, 4);
  insert(1, 2);
  insert(1, 8);
  const std::uint32_t k6 = key(6);
  const std::uint32_t k8 = key(8);
  using style::utility::kStateActive;
  using style::utility::kStateFocus;
  using style::utility::kStateHover;

  // Inside the press target, active is dropped even when requested, and
  // the node leaves the pressed list.
  cx().pressed.push_back({k6, 6});
  cx().press_target = 2;
  resolver().update_interaction_state(k6, kStateActive | kStateHover);
  EXPECT_EQ(node(6).class_state.state_flags, kStateHover);
  EXPECT_TRUE(cx().pressed.empty());
  // Unless it is the capture target.
  cx().capture_target = 6;
  resolver().update_interaction_state(k6, kStateActive);
  EXPECT_EQ(node(6).class_state.state_flags, kStateActive);
  EXPECT_EQ(computed(6).background_color, kRed500);
  cx().capture_target.reset();

  // Outside the press target the request decides, and the entries go.
  cx().pressed.push_back({k8, 8});
  resolver().update_interaction_state(k8, kStateActive);
  EXPECT_EQ(node(8).class_state.state_flags, kStateActive);
  EXPECT_TRUE(cx().pressed.empty());

  // A node still listed as pressed stays active.
  cx().press_target.reset();
  cx().pressed.push_back({k8, 8});
  resolver().update_interaction_state(k8, 0);
  EXPECT_EQ(node(8).class_state.state_flags, kStateActive);

  // Reduced motion releases the pressed nodes.
  style::utility::Environment env = cx().environment;
  env.reduced_motion = 1;
  resolver().set_environment(env);
  EXPECT_EQ(node(8).class_state.state_flags, 0u);
  EXPECT_TRUE(cx().pressed.empty());

  // Focus: gaining records the node; losing it on another node leaves the
  // record alone.
  resolver().update_interaction_state(k8, kStateFocus);
  EXPECT_TRUE(cx().focus.focused_not_root);
  EXPECT_EQ(cx().focus.id, 8u);
  cx().focus.focus_changed = false;
  resolver().update_interaction_state(k6, kStateFocus);
  resolver().update_interaction_state(k6, 0);
  EXPECT_EQ(cx().focus.id, 6u);
  EXPECT_TRUE(cx().focus.blurred);
  cx().focus = {true, k8, 8, false, false};
  resolver().update_interaction_state(k6, kStateFocus);
  cx().focus = {true, k8, 8, false, false};
  resolver().update_interaction_state(k6, 0);
  EXPECT_TRUE(cx().focus.focused_not_root);
  EXPECT_FALSE(cx().focus.blurred);
  EXPECT_FALSE(cx().focus.focus_changed);
}

TEST_F(Classes, ClassesThatStopTrackingActiveReleaseThePress) {
  create(2);
  cls(2, "active:bg-red-500");
  insert(1, 2);
  const std::uint32_t k = key(2);
  cx().pressed.push_back({k, 2});
  resolver().update_interaction_state(k, style::utility::kStateActive);
  EXPECT_EQ(computed(2).background_color, kRed500);
  EXPECT_EQ(node(2).interaction_needs & tree::kNeedHover, 0);
  cls(2, "hover:bg-red-500");
  EXPECT_TRUE(cx().pressed.empty());
  EXPECT_EQ(node(2).class_state.state_flags, 0u);
  EXPECT_NE(node(2).interaction_needs & tree::kNeedHover, 0) << "the platform tracks hover now";
}


TEST_F(Classes, RestylingRowsWithACachedRecordAllocatesNothing) {
  create(2);
  insert(1, 2);
  std::vector<std::uint32_t> rows;
  for (records::NodeId id = 4; id < 44; id += 2) {
    create(id);
    cls(id, "flex items-center gap-2 px-4 py-2 rounded-md bg-white shadow-sm");
    insert(2, id);
    rows.push_back(key(id));
  }
  EXPECT_EQ(cx().shared_styles.misses, 1u) << "one evaluation for every row";
  Resolver r = resolver();
  const long before = qel_testing::thread_allocations();
  for (std::uint32_t k : rows) r.restyle_node(k);
  EXPECT_EQ(qel_testing::thread_allocations() - before, 0);
}


TEST_F(Classes, ObjectFitReachesImagesAndVideosOnly) {
  constexpr std::uint8_t kImageKind = 2;
  constexpr std::uint8_t kVideoKind = 14;
  struct Case {
    std::uint8_t kind;
    std::uint32_t bits;
  };
  const Case cases[] = {{kImageKind, 0x10}, {kVideoKind, 0x4000}, {frame::testing::kViewKind, 0}};
  records::NodeId id = 2;
  for (const Case& c : cases) {
    create(id, c.kind);
    insert(1, id);
    (void)take_dirty();
    cls(id, "object-cover");
    auto dirty = take_dirty();
    if (c.bits == 0) {
      EXPECT_TRUE(dirty.empty()) << int(c.kind);
    } else {
      ASSERT_EQ(dirty.size(), 1u) << int(c.kind);
      EXPECT_EQ(dirty[0].second, c.bits) << int(c.kind);
    }
    id += 2;
  }
}

}  // namespace
}  // namespace qel_core::tree::classes

namespace qel_core::tree::classes {
namespace {

// Sibling styles through the frame: `space-y-4` spaces every counted child
// but the last.
struct SiblingStyles : Classes {
  void SetUp() override {
    create(2);
    cls(2, "space-y-4");
    insert(1, 2);
  }
  bool spaced(records::NodeId id) {
    const style::ComputedStyle* s = computed_ptr(id);
    return s && s->margin.bottom == style::LengthPercentageAuto::length(16);
  }
};

TEST_F(SiblingStyles, AppendingAChildGivesTheStyleToTheFormerLastChild) {
  create(4);
  insert(2, 4);
  (void)step();
  EXPECT_FALSE(spaced(4));
  create(6);
  insert(2, 6);
  (void)step();
  EXPECT_TRUE(spaced(4));
  EXPECT_FALSE(spaced(6));
}

TEST_F(SiblingStyles, RemovingTheLastChildTakesTheStyleFromTheNewLastAndRestylesNoOther) {
  for (records::NodeId id = 4; id <= 24; id += 2) {
    create(id);
    insert(2, id);
  }
  (void)step();
  ASSERT_TRUE(spaced(22));
  const std::uint64_t before = restyles();
  remove(2, 24);
  (void)step();
  EXPECT_FALSE(spaced(22));
  EXPECT_TRUE(spaced(20));
  EXPECT_EQ(restyles() - before, 1u) << "only the new last child changes";
}

TEST_F(SiblingStyles, PlainTextChildrenDoNotCountAsLast) {
  create(4);
  insert(2, 4);
  create(6);
  insert(2, 6);
  create_text(8, "tail");
  insert(2, 8);
  (void)step();
  EXPECT_TRUE(spaced(4));
  EXPECT_FALSE(spaced(6));
}

TEST_F(SiblingStyles, RefreshingAParentWithoutASiblingStyleRestylesOnlyAChildThatCarriesIt) {
  create(10);
  insert(1, 10);
  create(12);
  insert(10, 12);
  (void)step();
  const std::uint64_t before = restyles();
  resolver().refresh_sibling_styles(key(10), key(12));
  EXPECT_EQ(restyles(), before) << "the moved child never carried the style";
}

TEST_F(Classes, AFontThatChangesTheZeroWidthRestylesTheChUsersOnce) {
  float zero = 8.0f;
  cx().measure_zero = [&](const tree::ElementTree&, std::uint32_t, const style::ComputedStyle&) { return zero; };
  create(2);
  cls(2, "max-w-prose");
  insert(1, 2);
  create(4);
  cls(4, "p-2");
  insert(1, 4);
  (void)step();
  EXPECT_EQ(computed(2).max_width, style::LengthPercentageAuto::length(65 * 8.0f));
  const std::uint64_t before = restyles();
  zero = 9.0f;  // the font loaded
  (void)step();
  EXPECT_EQ(restyles() - before, 1u);
  EXPECT_EQ(computed(2).max_width, style::LengthPercentageAuto::length(65 * 9.0f));
  (void)step();
  EXPECT_EQ(restyles() - before, 1u) << "an unchanged width restyles nothing";
}


const qel_layout::LayoutStyle& layout_of(CoreFixture& f, records::NodeId id) {
  return f.core.tree().layout_tree().node(*f.core.tree().element(f.key(id)).layout).style->layout;
}

TEST_F(Classes, StartAndEndEdgesLandOnTheSidesOfTheDirection) {
  using qel_layout::Length;
  struct Case {
    const char* classes;
    bool rtl;
    Length margin_left, margin_right, border_left, border_right, padding_left, padding_right;
  };
  const Length z = Length::px(0);
  const Case cases[] = {
      {"ms-4", false, Length::px(16), z, z, z, z, z},
      {"ms-4", true, z, Length::px(16), z, z, z, z},
      {"border-s-2", false, z, z, Length::px(2), z, z, z},
      {"border-e-2", true, z, z, Length::px(2), z, z, z},
      {"pe-3", true, z, z, z, z, Length::px(12), z},
      // A start edge wins over the physical side it lands on.
      {"mr-2 ms-4", true, z, Length::px(16), z, z, z, z},
      {"mr-2 ms-4", false, Length::px(16), Length::px(8), z, z, z, z},
  };
  records::NodeId id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.classes) + (c.rtl ? " rtl" : " ltr"));
    apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, c.rtl)}});
    create(id);
    cls(id, c.classes);
    insert(1, id);
    const qel_layout::LayoutStyle& l = layout_of(*this, id);
    EXPECT_EQ(l.margin.left, c.margin_left);
    EXPECT_EQ(l.margin.right, c.margin_right);
    EXPECT_EQ(l.border.left, c.border_left);
    EXPECT_EQ(l.border.right, c.border_right);
    EXPECT_EQ(l.padding.left, c.padding_left);
    EXPECT_EQ(l.padding.right, c.padding_right);
    // The painted border follows the layout's.
    EXPECT_EQ(computed(id).border_widths[3], c.border_left.value);
    id += 2;
  }
}

TEST_F(Classes, ADirectionChangeMovesTheStartEdgeOfSharedAndOwnStyles) {
  // Two nodes with the same classes share a record; a third one's inline
  // style sets its own start margin.
  for (records::NodeId id : {2, 4}) {
    create(id);
    cls(id, "ms-4");
    insert(1, id);
  }
  create(6);
  style(6, {{"marginStart", style::StyleInput::num(10)}});
  insert(1, 6);
  EXPECT_EQ(computed_ptr(2), computed_ptr(4));
  EXPECT_EQ(layout_of(*this, 2).margin.left, qel_layout::Length::px(16));
  EXPECT_EQ(layout_of(*this, 6).margin.left, qel_layout::Length::px(10));
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
  for (records::NodeId id : {2, 4}) {
    EXPECT_EQ(layout_of(*this, id).margin.left, qel_layout::Length::px(0)) << id;
    EXPECT_EQ(layout_of(*this, id).margin.right, qel_layout::Length::px(16)) << id;
  }
  EXPECT_EQ(computed_ptr(2), computed_ptr(4)) << "the right-to-left result is shared too";
  EXPECT_EQ(layout_of(*this, 6).margin.right, qel_layout::Length::px(10));
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, false)}});
  EXPECT_EQ(layout_of(*this, 2).margin.left, qel_layout::Length::px(16));
  EXPECT_EQ(layout_of(*this, 2).margin.right, qel_layout::Length::px(0));
}

TEST_F(Classes, ASubtreeInsertedUnderARightToLeftParentTakesItsDirection) {
  create(2);
  style(2, {{"direction", style::StyleInput::str("rtl")}});
  insert(1, 2);
  // Styled before it has a parent: left to right, from the root.
  create(4);
  cls(4, "flex");
  create(6);
  cls(6, "ms-4");
  insert(4, 6);
  EXPECT_EQ(layout_of(*this, 6).margin.left, qel_layout::Length::px(16));
  insert(2, 4);
  EXPECT_EQ(node(4).class_state.resolved_direction, kRightToLeft);
  EXPECT_EQ(layout_of(*this, 6).margin.right, qel_layout::Length::px(16));
  EXPECT_EQ(layout_of(*this, 6).margin.left, qel_layout::Length::px(0));
}

TEST_F(Classes, NodesLayOutInTheDirectionTheyInherit) {
  create(2);
  cls(2, "flex flex-row w-[200px] h-10");
  insert(1, 2);
  create(4);  // no style of its own
  insert(1, 4);
  for (records::NodeId id : {6, 8}) {
    create(id);
    cls(id, "w-10 h-10");
    insert(2, id);
  }
  (void)step();
  auto x_of = [&](records::NodeId id) { return core.tree().layout_tree().node(*node(id).layout).layout.x; };
  EXPECT_EQ(x_of(6), 0.0f);
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
  EXPECT_EQ(layout_of(*this, 2).direction, qel_layout::Direction::rtl);
  EXPECT_EQ(layout_of(*this, 4).direction, qel_layout::Direction::rtl) << "a child without style follows too";
  (void)step();
  EXPECT_EQ(x_of(6), 160.0f) << "the row starts at its right edge";
  EXPECT_EQ(x_of(8), 120.0f);
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, false)}});
  EXPECT_EQ(layout_of(*this, 4).direction, qel_layout::Direction::ltr);
}

// A mounted input is measured again at once in its new text style (its
// block's sample runs take the new size before any flush) and only its
// props are marked; one that is not mounted is marked for the flush to
// measure.
TEST_F(Classes, AnInputsTextStyleOrDirectionChangeMeasuresItOrMarksIt) {
  constexpr std::uint32_t kInputText = tree::dirty::kTextBlockState | tree::dirty::kInputProps;
  struct Case {
    const char* name;
    records::NodeId id;
    bool mounted;
    std::uint32_t marked;
  };
  for (const Case c : {Case{"mounted", 2, true, tree::dirty::kInputProps}, Case{"not placed", 4, false, kInputText}}) {
    Classes& f = *this;
    const records::NodeId id = c.id;
    f.create(id, messages::element_kind::kInput);
    if (c.mounted) f.insert(1, id);
    (void)f.step();
    (void)f.take_dirty();
    auto bits = [&] {
      for (auto [k, b] : f.take_dirty()) {
        if (k == id) return b & kInputText;
      }
      return 0u;
    };
    auto sample_size = [&] {
      const layout::TextContext* block = layout::text_context(f.core.tree().layout_tree(), *f.node(id).layout);
      if (!block || !block->sample || !block->sample->params || block->sample->params->styled.runs.empty()) return 0.0f;
      return block->sample->params->styled.runs.front().style.size;
    };
    const float before = sample_size();
    f.cls(id, "text-lg");
    EXPECT_EQ(bits(), c.marked) << c.name;
    if (c.mounted) {
      EXPECT_EQ(sample_size(), 18.0f) << "measured in the new size at once";
    } else {
      EXPECT_EQ(sample_size(), before) << "left to the flush";
    }
    f.cls(id, "text-lg p-1");
    EXPECT_EQ(bits(), 0u) << c.name << ": the text style stayed";
    f.apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
    if (c.mounted) EXPECT_EQ(bits(), c.marked) << c.name << ": the direction reached it";
    f.apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, false)}});
    (void)f.step();
  }
}

// A direction change reaches the nodes that inherit it without restyling
// them: only a node whose style places start and end edges is restyled; a
// node with a direction of its own keeps it and its subtree; a text lays
// its paragraph out from the other side.
TEST_F(Classes, ADirectionReachesInheritingNodesAndRestylesOnlyThoseThatDependOnIt) {
  create(2);
  cls(2, "w-10");
  insert(1, 2);
  create(4);
  style(4, {{"direction", style::StyleInput::str("ltr")}});
  insert(2, 4);
  create(6);
  insert(4, 6);
  create(8);
  style(8, {{"marginStart", style::StyleInput::num(10)}});
  insert(1, 8);
  paragraph(10, 11, "abc");
  insert(1, 10);
  // The first of two children spaced by their parent.
  create(12);
  cls(12, "flex flex-row space-x-4");
  insert(1, 12);
  for (records::NodeId id : {14, 16}) {
    create(id);
    insert(12, id);
  }
  (void)step();
  ASSERT_EQ(layout_of(*this, 14).margin.right, qel_layout::Length::px(16));
  const auto direction = [&](records::NodeId id) { return node(id).class_state.resolved_direction; };
  const std::uint64_t before = restyles();
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
  EXPECT_EQ(restyles() - before, 2u) << "only the node with a start margin and the spaced child";
  EXPECT_EQ(layout_of(*this, 14).margin.left, qel_layout::Length::px(16));
  EXPECT_EQ(direction(16), kRightToLeft);
  EXPECT_EQ(direction(2), kRightToLeft);
  EXPECT_EQ(layout_of(*this, 2).direction, qel_layout::Direction::rtl);
  EXPECT_EQ(direction(4), kLeftToRight);
  EXPECT_EQ(direction(6), kLeftToRight) << "below an own direction nothing changes";
  EXPECT_EQ(layout_of(*this, 6).direction, qel_layout::Direction::ltr);
  EXPECT_EQ(layout_of(*this, 8).margin.right, qel_layout::Length::px(10));
  (void)step();
  const layout::TextContext* text = layout::text_context(core.tree().layout_tree(), *node(10).layout);
  ASSERT_TRUE(text && text->params);
  EXPECT_EQ(text->params->styled.base_direction, 1) << "the paragraph starts on the right";

  const std::uint64_t again = restyles();
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
  EXPECT_EQ(restyles(), again);
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, false)}});
  EXPECT_EQ(direction(2), kLeftToRight);
  EXPECT_EQ(layout_of(*this, 8).margin.left, qel_layout::Length::px(10));
  (void)step();
  EXPECT_EQ(layout::text_context(core.tree().layout_tree(), *node(10).layout)->params->styled.base_direction, 0);
}

// A scroll view lays out along its axis: vertical, it scrolls on y and
// keeps its paddings; horizontal, it lays out in a row and, right to left,
// swaps its side paddings and borders and lays its content out left to
// right. The axis and the direction derive it again from the style the
// classes gave, without a restyle; a bare scroll view scrolls from the
// start, and a list clips its rows.
TEST_F(Classes, AScrollViewsLayoutInputFollowsItsAxisAndDirection) {
  using qel_layout::Length;
  using qel_layout::Overflow;
  create(3, messages::element_kind::kScroll);
  EXPECT_EQ(layout_of(*this, 3).overflow.height, Overflow::scroll);
  create(5, messages::element_kind::kList);
  EXPECT_EQ(layout_of(*this, 5).overflow.width, Overflow::hidden);
  EXPECT_EQ(layout_of(*this, 5).overflow.height, Overflow::hidden);

  create(2, messages::element_kind::kScroll);
  cls(2, "pl-1 pr-2 border-l");
  insert(1, 2);
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
  struct Case {
    bool horizontal;
    Overflow x, y;
    Length padding_left, padding_right;
    float border_left, border_right;
    qel_layout::Direction direction;
  };
  const Case cases[] = {
      {true, Overflow::scroll, Overflow::visible, Length::px(8), Length::px(4), 0, 1, qel_layout::Direction::ltr},
      {false, Overflow::visible, Overflow::scroll, Length::px(4), Length::px(8), 1, 0, qel_layout::Direction::rtl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.horizontal ? "horizontal" : "vertical");
    const std::uint64_t before = restyles();
    apply({messages::SetNativeProp{2, pv(PropKind::Horizontal, c.horizontal)}});
    EXPECT_EQ(restyles(), before);
    const qel_layout::LayoutStyle& l = layout_of(*this, 2);
    EXPECT_EQ(l.overflow.width, c.x);
    EXPECT_EQ(l.overflow.height, c.y);
    EXPECT_EQ(l.padding.left, c.padding_left);
    EXPECT_EQ(l.padding.right, c.padding_right);
    EXPECT_EQ(l.border.left, Length::px(c.border_left));
    EXPECT_EQ(l.border.right, Length::px(c.border_right));
    EXPECT_EQ(l.direction, c.direction);
    EXPECT_EQ(l.flex_direction == qel_layout::FlexDirection::row, c.horizontal);
    EXPECT_FALSE(resolver().refresh_layout_input(key(2))) << "an input derived again is the same";
  }
  // Back to left to right, horizontal: the sides stay as the classes say.
  apply({messages::SetNativeProp{2, pv(PropKind::Horizontal, true)}});
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, false)}});
  EXPECT_EQ(layout_of(*this, 2).padding.left, Length::px(4));
  EXPECT_EQ(layout_of(*this, 2).border.left, Length::px(1));
}

// A cell is placed out of any flow and spans its parent across its axis:
// as high as a horizontal list or scroll view, as wide as anything else.
// Its classes' own size on the other axis stays; moving it, or turning its
// parent's axis, derives it again without a restyle.
TEST_F(Classes, ACellSpansItsParentAcrossItsAxis) {
  using qel_layout::Length;
  create(2, messages::element_kind::kList);
  insert(1, 2);
  create(3, messages::element_kind::kScroll);
  apply({messages::SetNativeProp{3, pv(PropKind::Horizontal, true)}});
  insert(1, 3);
  create(4);
  insert(1, 4);
  create(10, messages::element_kind::kCell);
  cls(10, "w-10 h-20");
  const auto check = [&](const char* where, Length width, Length height) {
    const qel_layout::LayoutStyle& l = layout_of(*this, 10);
    EXPECT_EQ(l.position, qel_layout::Position::absolute) << where;
    EXPECT_EQ(l.size.width, width) << where;
    EXPECT_EQ(l.size.height, height) << where;
  };
  check("without a parent", Length::percent(1), Length::px(80));
  const std::uint64_t before = restyles();
  insert(2, 10);
  check("in a vertical list", Length::percent(1), Length::px(80));
  apply({messages::SetNativeProp{2, pv(PropKind::Horizontal, true)}});
  check("in the list turned horizontal", Length::px(40), Length::percent(1));
  remove(2, 10);
  insert(4, 10);
  check("in a plain view", Length::percent(1), Length::px(80));
  remove(4, 10);
  insert(3, 10);
  check("in a horizontal scroll view", Length::px(40), Length::percent(1));
  EXPECT_EQ(restyles(), before);
  EXPECT_FALSE(resolver().refresh_layout_input(key(10))) << "an input derived again is the same";
}

// A horizontal list mirrors its rows while it lays out right to left,
// whichever of its axis and its direction changes last.
TEST_F(Classes, AHorizontalListMirrorsItsRowsRightToLeft) {
  create(2, messages::element_kind::kList);
  insert(1, 2);
  const auto mirrored = [&] { return core.dispatcher.list_state(2)->right_to_left; };
  apply({messages::SetNativeProp{2, pv(PropKind::Horizontal, true)}});
  EXPECT_FALSE(mirrored());
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, true)}});
  EXPECT_TRUE(mirrored());
  apply({messages::SetNativeProp{2, pv(PropKind::Horizontal, false)}});
  EXPECT_FALSE(mirrored()) << "a vertical list is not mirrored";
  apply({messages::SetNativeProp{2, pv(PropKind::Horizontal, true)}});
  EXPECT_TRUE(mirrored());
  apply({messages::SetNativeProp{1, pv(PropKind::LayoutDirectionRtl, false)}});
  EXPECT_FALSE(mirrored());
}

// An inset host with settable values that records its users.
struct FakeInsets final : EnvInsetHost {
  std::array<float, 5> values{};
  std::map<records::NodeId, std::array<std::uint8_t, 8>> users;
  float inset(records::NodeId, std::uint8_t unit, EnvInsetCache&) const override {
    return unit < 5 ? values[unit] : 0.0f;
  }
  void note_user(records::NodeId id, const std::array<std::uint8_t, 8>& units, const std::array<float, 8>&) override {
    users[id] = units;
  }
  void drop_user(records::NodeId id) override { users.erase(id); }
};

TEST_F(Classes, EnvInsetsAddToLengthEdgesAndKeepTheirUsersListed) {
  auto host = std::make_unique<FakeInsets>();
  FakeInsets& insets = *host;
  cx().env_insets = std::move(host);
  insets.values = {20, 0, 0, 6, 30};
  create(2);
  cls(2, "pt-[env(safe-area-inset-top)] pl-[env(safe-area-inset-left)]");
  insert(1, 2);
  EXPECT_EQ(layout_of(*this, 2).padding.top, qel_layout::Length::px(20));
  EXPECT_EQ(layout_of(*this, 2).padding.left, qel_layout::Length::px(6));
  ASSERT_EQ(insets.users.count(2), 1u);
  EXPECT_EQ(insets.users[2][0], 0) << "padding top uses the top safe-area inset";
  EXPECT_EQ(insets.users[2][3], 3);
  EXPECT_EQ(insets.users[2][4], style::kNoEnvInset);
  // The inset moves: the restyle reads the new value.
  insets.values[0] = 0;
  resolver().restyle_node(key(2));
  EXPECT_EQ(layout_of(*this, 2).padding.top, qel_layout::Length::px(0));
  // A later plain padding replaces the env() value, and the node leaves
  // the users.
  cls(2, "pt-[env(safe-area-inset-top)] pt-2");
  EXPECT_EQ(layout_of(*this, 2).padding.top, qel_layout::Length::px(8));
  EXPECT_EQ(insets.users.count(2), 0u);
}

TEST_F(Classes, TheKeyPhaseRestylesOnlyTheEnvUserWhoseInsetMoved) {
  core.components.window_insets = {20, 0, 0, 0};
  create(2);
  cls(2, "pt-[env(safe-area-inset-top)]");
  insert(1, 2);
  create(4);
  cls(4, "pl-[env(safe-area-inset-left)]");
  insert(1, 4);
  create(6);
  cls(6, "p-1");
  insert(1, 6);
  (void)step();
  EXPECT_EQ(layout_of(*this, 2).padding.top, qel_layout::Length::px(20));
  EXPECT_EQ(core.key_phase.env_users.size(), 2u);
  const std::uint64_t before = restyles();
  core.components.window_insets = {24, 0, 0, 0};
  (void)step();
  EXPECT_EQ(layout_of(*this, 2).padding.top, qel_layout::Length::px(24));
  EXPECT_EQ(restyles() - before, 1u) << "only the top inset's user";
}

// The zero width of "0" at half the font size, through the font-keyed
// cache; counts the text engine's measurements and the cache's lookups.
struct ChMeasure {
  int measured = 0;
  int lookups = 0;
  ZeroWidthMeasure cached = frame::cached_zero_width_measure([this](const text::TextRunStyle& run) {
    ++measured;
    return run.size / 2;
  });
  ZeroWidthMeasure hook() {
    return [this](const tree::ElementTree& t, std::uint32_t parent, const style::ComputedStyle& own) {
      ++lookups;
      return cached(t, parent, own);
    };
  }
};

TEST_F(Classes, RestylingAChNodeKeepsOneEntryOnTheChList) {
  ChMeasure m;
  cx().measure_zero = m.hook();
  create(2);
  cls(2, "max-w-prose hover:bg-red-500");
  insert(1, 2);
  (void)step();
  const int lookups = m.lookups;
  for (int i = 0; i < 1000; ++i) {
    resolver().set_hover(key(2), i % 2 == 0);
    (void)step();
  }
  EXPECT_EQ(cx().ch_nodes.size(), 1u);
  EXPECT_EQ(m.measured, 1) << "one font, measured once";
  EXPECT_EQ(m.lookups - lookups, 1000) << "one lookup a restyle, none in the frame's check";
  // Classes that stop using `ch` leave the list at the next check.
  cls(2, "p-2");
  (void)step();
  EXPECT_TRUE(cx().ch_nodes.empty());
  EXPECT_EQ(node(2).class_marks().ch_listed, 0);
}

TEST_F(Classes, AChNodeRestyledBeforeItsParentsFontChangedIsCheckedInTheFrame) {
  ChMeasure m;
  cx().measure_zero = m.hook();
  create(2);
  cls(2, "text-sm");
  insert(1, 2);
  create(4);
  cls(4, "max-w-prose hover:bg-red-500");
  insert(2, 4);
  (void)step();
  EXPECT_EQ(computed(4).max_width, style::LengthPercentageAuto::length(65 * 7.0f));
  // The hover restyles the row (which measures at 14 px), then the
  // parent's font grows in the same turn.
  resolver().set_hover(key(4), true);
  cls(2, "text-2xl");
  (void)step();
  EXPECT_EQ(computed(4).max_width, style::LengthPercentageAuto::length(65 * 12.0f));
}


TEST_F(Classes, ContainerVariantsFollowTheContainersLaidOutWidth) {
  create(2);
  cls(2, "@container w-[640px]");
  insert(1, 2);
  create(4);
  cls(4, "@sm:p-4 @max-sm:m-2");
  insert(2, 4);
  ASSERT_EQ(cx().containers.size(), 1u);
  // Before its first layout the container counts as width 0.
  EXPECT_EQ(layout_of(*this, 4).padding.left, qel_layout::Length::px(0));
  EXPECT_EQ(layout_of(*this, 4).margin.left, qel_layout::Length::px(8));
  (void)step();
  EXPECT_EQ(cx().containers[0].last_width, 640.0f);
  EXPECT_EQ(layout_of(*this, 4).padding.left, qel_layout::Length::px(16));
  EXPECT_EQ(layout_of(*this, 4).margin.left, qel_layout::Length::px(0));
  // A new width restyles the dependants in the next watch step; an
  // unchanged one restyles nothing.
  const std::uint64_t before = restyles();
  (void)step();
  EXPECT_EQ(restyles(), before);
  cls(2, "@container w-[300px]");
  (void)step();
  EXPECT_EQ(cx().containers[0].last_width, 300.0f);
  EXPECT_EQ(layout_of(*this, 4).padding.left, qel_layout::Length::px(0));
  EXPECT_EQ(layout_of(*this, 4).margin.left, qel_layout::Length::px(8));
}

TEST_F(Classes, AContainerWhoseDependantsFlipItsWidthSettlesWhenAWidthRepeats) {
  // The container takes its child's width; the child is narrow exactly
  // while the container is wide.
  create(2);
  cls(2, "@container self-start");
  insert(1, 2);
  create(4);
  cls(4, "w-[500px] @sm:w-[100px]");
  insert(2, 4);
  (void)step();
  ContainerRecord& record = cx().containers.at(0);
  EXPECT_TRUE(record.settled);
  // 500 (wide: the child narrows), 100 (narrow: it widens), 500 again.
  EXPECT_EQ(record.seen, (std::vector<float>{500.0f, 100.0f}));
  EXPECT_EQ(record.settled_width, 500.0f);
  EXPECT_EQ(record.last_width, 100.0f) << "the classes of the last resolution stay";
  EXPECT_EQ(layout_of(*this, 4).size.width, qel_layout::Length::px(500));
  // The next watch step starts a new history and settles again.
  (void)step();
  EXPECT_TRUE(cx().containers.at(0).settled);
}

TEST_F(Classes, StaleContainerRecordsAreDroppedByTheSettle) {
  for (records::NodeId id : {2, 4}) {
    create(id);
    cls(id, "@container/side w-[400px]");
    insert(1, id);
  }
  create(6);
  cls(6, "@max-sm:p-2");
  insert(2, 6);
  EXPECT_EQ(layout_of(*this, 6).padding.left, qel_layout::Length::px(8)) << "not laid out: width 0";
  // Declaring the same container again lists it once.
  cls(2, "@container/side w-[410px]");
  EXPECT_EQ(cx().containers.size(), 2u);
  // A node that stops being a container leaves its dependants without one.
  cls(2, "w-[400px]");
  EXPECT_EQ(layout_of(*this, 6).padding.left, qel_layout::Length::px(0));
  remove(1, 4);
  release(4);
  (void)step();
  EXPECT_TRUE(cx().containers.empty());
}

}  // namespace
}  // namespace qel_core::tree::classes
