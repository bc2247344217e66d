// Element props through the op stream: SetNativeProp commands reach the
// change tail with the dirty bits and side effects of their kind, and an
// equal value marks nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_test_values.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/style/style_object.h"
#include "qel_core/records/view_update.h"
#include "qel_util/log.h"

namespace qel_core::commands {
namespace {

namespace prop = messages;
using messages::OpRecord;
using messages::PropKind;

// These raw kind numbers go straight into CreateElement through make(). The text kind serves both
// for a text block and for a span: only the parent tells them apart.
constexpr std::uint8_t kView = 0;
constexpr std::uint8_t kTextElement = 1;
// The root that tests mount under has id 1, so the main node takes 2. The expected log lines
// further down spell this id as "List 2", so changing it breaks them.
constexpr NodeId kNode = 2;

// The number stays a 64-bit integer and is not cut to eight bits, so callers can also pass packed
// words: 1 | (7 << 8) arrives as 1793, not as 1.
prop::PropPayload byte(std::int64_t b) { return b; }
using testing::pv;
using testing::shared;
using testing::record;
using testing::sub_pv;
// Packs the four floats in argument order, lowest byte first, into 16 bytes. 1.0f has the bits
// 0x3F800000 and becomes 00 00 80 3F. Shifting instead of copying memory gives the same bytes on a
// host of either byte order.
prop::PropPayload four(float a, float b, float c, float d) {
  std::vector<std::uint8_t> bytes;
  for (float f : {a, b, c, d}) {
    auto w = std::bit_cast<std::uint32_t>(f);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return bytes;
}

// The table's payloads are plain values and shared texts.
prop::PropPayload copy_of(const prop::PropPayload& p) {
  return std::visit(
      [](const auto& v) -> prop::PropPayload {
        using T = std::decay_t<decltype(v)>;
        // The check is made at compile time per alternative, because the lambda is instantiated
        // for each type the payload can hold and the copy must compile only where it is allowed.
        if constexpr (std::is_trivially_copyable_v<T> || std::is_same_v<T, prop::SharedText>) {
          return v;
        } else {
          // A row whose value is a byte vector, such as one from four(), would end here and be
          // tested with a default payload instead of its own. Extend the condition above before
          // adding such a row to the table.
          return {};
        }
      },
      p);
}

// Takes the value by value and moves it into the op, so a caller that needs the same value twice
// has to clone it first.
OpRecord set_prop(NodeId id, prop::PropValue v) { return {messages::SetNativeProp{id, std::move(v)}}; }

struct PropFixture : ::testing::Test {
  Dispatcher d;
  // The node is mounted under the root; the marks of mounting are taken, so
  // that each test sees only what its props mark.
  void SetUp() override {
    // Id 1 is used as the parent without being created here, so a fresh Dispatcher has to provide
    // it.
    make(kNode, kView, 1);
    take_marks();
  }
  // The assertions return from this helper only, not from the test that called it. The element has
  // to exist before InsertChild can name it, hence the order of the two ops.
  void make(NodeId id, std::uint8_t kind, NodeId parent) {
    ASSERT_TRUE(d.apply_op({messages::CreateElement{id, kind}}));
    ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, parent, id}}));
  }
  // Turns a node id into the tree's key. The dirty lists, the hit slop list and the text fit queue
  // hold keys, so expectations on them go through here. The result is dereferenced unchecked, so
  // the id must already be live.
  std::uint32_t key(NodeId id) { return *d.key_of(id); }
  const tree::ElementNode& node(NodeId id) { return d.tree().element(key(id)); }
  // Forgets what was marked so far, as the frame update does.
  void take_marks() {
    // Taking the list does not reset the bits in the nodes themselves, so they are zeroed one by
    // one. If they stayed, the next comparison of a whole dirty mask would still see the earlier
    // marks.
    for (std::uint32_t k : d.tree_mut().take_dirty_nodes()) d.tree_mut().element_mut(k).dirty = 0;
    (void)d.tree_mut().take_dirty_text_blocks();
  }
  // Success only means that the op was accepted. A prop that does not fit the element also
  // succeeds, so tests have to look at the state afterwards to learn whether it took effect.
  void apply(NodeId id, prop::PropValue v) {
    OpResult r = d.apply_op(set_prop(id, std::move(v)));
    ASSERT_TRUE(r) << to_string(r.error());
  }
};

// The bits are the complete dirty mask expected after the first set on a fresh view, not a subset
// that must be contained in it.
struct TailCase {
  const char* name;
  PropKind kind;
  prop::PropPayload value;
  std::uint32_t bits;
};

// Runs two sets per row: the first must raise exactly the row's bits, the second, with an equal
// clone, must raise none. Combined effects show up as sums: pan activation's 0x800902 is the
// 0x800800 of a press setting plus the 0x102 of the node flag row.
TEST_F(PropFixture, EachPropKindRaisesItsDirtyBitsOnceAndAnEqualValueNone) {
  const TailCase cases[] = {
      {"elevation", PropKind::Elevation, 4.0, 0x1},
      {"backdrop material", PropKind::BackdropMaterial, byte(3), 0x801},
      {"backdrop", PropKind::Backdrop, byte(1 | (7 << 8)), 0x1},
      {"windows backdrop", PropKind::WindowsBackdrop, byte(1), 0x1},
      {"parent corners", PropKind::ParentCorners, byte(1), 0x801},
      {"node flag", PropKind::NodeFlag, byte(1), 0x102},
      {"interaction flag A", PropKind::InteractionFlagA, byte(1), 0x800},
      {"interaction flag E", PropKind::InteractionFlagE, byte(0), 0x800},
      {"hit slop", PropKind::HitSlop, 8.0, 0x400800},
      {"interaction text", PropKind::InteractionText, shared("t"), 0x40800},
      // Press settings for the view; a pan activation also turns the pan flag on.
      {"pan activation", PropKind::PanActivation, byte(5), 0x800902},
      {"delay long press", PropKind::DelayLongPress, 300.0, 0x800800},
      {"ripple", PropKind::Ripple, shared("r"), 0x800},
      {"test id", PropKind::TestId, shared("id"), 0x800},
      {"element", PropKind::Element, byte(3), 0x800},
      {"window drag", PropKind::WindowDrag, byte(1), 0x400800},
      {"window control", PropKind::WindowControl, byte(1), 0x400800},
      {"window resize", PropKind::WindowResize, byte(1), 0x400800},
      {"focusable", PropKind::Focusable, true, 0x400800},
      {"selectable", PropKind::Selectable, true, 0x400800},
      {"interaction flag D", PropKind::InteractionFlagD, byte(1), 0x800},
      {"capture keys", PropKind::CaptureKeys, byte(1), 0x800},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dispatcher per row keeps stored values and records of earlier rows from turning a
    // change into an equal value. It also drops the node that SetUp mounted, so the node is made
    // again.
    d = Dispatcher{};
    make(kNode, kView, 1);
    take_marks();
    prop::PropValue first = pv(c.kind, copy_of(c.value));
    // The clone has to be taken before the first value is moved into the op below.
    prop::PropValue again = messages::clone_prop_value(first);
    apply(kNode, std::move(first));
    EXPECT_EQ(node(kNode).dirty, c.bits);
    // The node must be listed exactly once, even when its kind raises several bits.
    EXPECT_EQ(d.tree().dirty_nodes(), std::vector<std::uint32_t>{key(kNode)});
    // Without this the bits of the first set would still stand and the check for 0 below could not
    // tell the two sets apart.
    take_marks();
    apply(kNode, std::move(again));
    EXPECT_EQ(node(kNode).dirty, 0u);
    EXPECT_TRUE(d.tree().dirty_nodes().empty());
  }
}

// Checks what a prop leaves behind besides the dirty mask: the list of changed hit slops, the key
// capture flag and the text blocks waiting for layout.
TEST_F(PropFixture, SideEffectsTravelWithTheDirtyBits) {
  apply(kNode, pv(PropKind::HitSlop, four(1, 2, 3, 4)));
  EXPECT_EQ(d.hit_slop_changed().keys(), std::vector<std::uint32_t>{key(kNode)});
  EXPECT_EQ(node(kNode).interaction()->hit_slop, (std::array<float, 4>{1, 2, 3, 4}));
  // Confirms that the flag is still down after a different interaction prop, so that its rise
  // below can only come from CaptureKeys.
  EXPECT_FALSE(d.flags().key_capture_changed);
  apply(kNode, pv(PropKind::CaptureKeys, shared("all")));
  EXPECT_TRUE(d.flags().key_capture_changed);
  // A test id on a span of a text element lays the enclosing text out again.
  make(4, kTextElement, 1);
  // Node 6 has the same kind as node 4 but sits inside it, which makes it a span of that text.
  make(6, kTextElement, 4);
  take_marks();
  apply(6, pv(PropKind::TestId, shared("span")));
  // The prop was sent to 6, but the key listed is that of 4, because the block is the unit of text
  // layout.
  EXPECT_EQ(d.tree().dirty_text_blocks(), std::vector<std::uint32_t>{key(4)});
  // On a text element of its own it does not.
  take_marks();
  apply(4, pv(PropKind::TestId, shared("block")));
  EXPECT_TRUE(d.tree().dirty_text_blocks().empty());
}

TEST_F(PropFixture, TheInteractionRecordIsMadeWithItsDefaultsBeforeComparing) {
  EXPECT_FALSE(node(kNode).interaction());
  // The number 2 marks nothing here, while true on the same prop raises 0x400800 in the table
  // above. The record is created first and the new value is then compared with the default in it,
  // so the record exists although nothing changed.
  apply(kNode, pv(PropKind::Focusable, byte(2)));
  ASSERT_TRUE(node(kNode).interaction());
  EXPECT_EQ(node(kNode).dirty, 0u);
  EXPECT_EQ(node(kNode).interaction()->window_control, 0xFF);
  EXPECT_EQ(node(kNode).interaction()->window_drag, 2);
}

// NaN is unequal to itself, so a comparison of the stored floats with the same four floats finds a
// difference on the second round as well.
TEST_F(PropFixture, ANaNIsAChangeEveryTime) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 2; ++i) {
    take_marks();
    apply(kNode, pv(PropKind::HitSlop, four(0, nan, 0, 0)));
    EXPECT_EQ(node(kNode).dirty, 0x400800u) << "the paint record and the semantics";
  }
  // take_marks() does not empty this list, so both rounds add to the same one and a single entry
  // shows that duplicates are dropped.
  EXPECT_EQ(d.hit_slop_changed().size(), 1u) << "the node is listed once";
}

TEST_F(PropFixture, GesturesAreNeverComparedAndMarkEverySet) {
  // One word carries two values: bit 32 switches the gesture on and the low 32 bits are the id.
  // Here it is 4294967303, read back below as enabled with id 7.
  const std::int64_t on_with_id_7 = (std::int64_t{1} << 32) | 7;
  for (int i = 0; i < 2; ++i) {
    take_marks();
    apply(kNode, pv(PropKind::Pinch, on_with_id_7));
    // The second round sends the identical word and still has to give 0x100, unlike the props of
    // the table, where an equal value gives 0.
    EXPECT_EQ(node(kNode).dirty, 0x100u);
  }
  EXPECT_TRUE(node(kNode).extra->pinch.enabled);
  EXPECT_EQ(node(kNode).extra->pinch.id, 7u);
  // The gestures are stored side by side, so this checks that setting one does not switch on its
  // neighbour.
  EXPECT_FALSE(node(kNode).extra->rotation.enabled);
}

TEST_F(PropFixture, VisualPropsKeepTheirOwnRules) {
  // Elevation is never below 0; 0 afterwards is no change.
  apply(kNode, pv(PropKind::Elevation, -3.0));
  // The value is clamped before it is compared, so the result equals the default and the extra
  // record is not even allocated.
  EXPECT_FALSE(node(kNode).extra) << "-3 clamps to the default 0";
  apply(kNode, pv(PropKind::Elevation, 2.0));
  take_marks();
  apply(kNode, pv(PropKind::Elevation, -3.0));
  // The same -3 is a change this time, because the stored value is 2: it clamps to 0, which
  // differs from 2, and so marks 0x1.
  EXPECT_EQ(node(kNode).extra->elevation, 0.0f);
  EXPECT_EQ(node(kNode).dirty, 0x1u);
  take_marks();
  apply(kNode, pv(PropKind::Elevation, 0.0));
  EXPECT_EQ(node(kNode).dirty, 0u);

  // Backdrop none to none is no change; the same material with another
  // payload byte is one.
  apply(kNode, pv(PropKind::Backdrop));
  EXPECT_EQ(node(kNode).dirty, 0u);
  apply(kNode, pv(PropKind::Backdrop, byte(1 | (3 << 8))));
  take_marks();
  // Only bit 16 differs from the word before: 769 becomes 66305. The comparison therefore has to
  // cover more than the material in the lowest byte.
  apply(kNode, pv(PropKind::Backdrop, byte(1 | (3 << 8) | (1 << 16))));
  EXPECT_EQ(node(kNode).dirty, 0x1u);

  // parentCorners keeps the set of elements that have it.
  apply(kNode, pv(PropKind::ParentCorners, byte(1)));
  // This set holds node ids, unlike the dirty lists, which hold keys.
  EXPECT_TRUE(d.parent_corner_nodes().contains(kNode));
  take_marks();
  apply(kNode, pv(PropKind::ParentCorners, byte(0)));
  EXPECT_FALSE(d.parent_corner_nodes().contains(kNode));
  EXPECT_EQ(node(kNode).dirty, 0x801u) << "the corners travel in the paint record";

  // extraFlag is stored and marks nothing.
  take_marks();
  apply(kNode, pv(PropKind::ExtraFlag, byte(1)));
  EXPECT_EQ(node(kNode).extra->extra_flag, 1);
  EXPECT_EQ(node(kNode).dirty, 0u);
}

TEST_F(PropFixture, AnInsertedChildWithParentCornersIsMarked) {
  // Under a parent that is not mounted, so that mounting marks nothing.
  ASSERT_TRUE(d.apply_op({messages::CreateElement{6, kView}}));
  ASSERT_TRUE(d.apply_op({messages::CreateElement{4, kView}}));
  apply(4, pv(PropKind::ParentCorners, byte(1)));
  // Setting the prop marked node 4 already. Those marks are taken so that the 0x801 found below
  // can only come from the insertion.
  take_marks();
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 6, 4}}));
  EXPECT_EQ(node(4).dirty, 0x801u);
}

TEST_F(PropFixture, TheRectPairIsFreedWhenBothRectanglesAreZero) {
  // Setting one rectangle allocates the pair, with the other one still zero.
  apply(kNode, pv(PropKind::BoxRectB, four(1, 1, 1, 1)));
  // A plain number stands for all four sides, so 0.0 is a zero rectangle. The pair survives
  // because the other rectangle still holds ones.
  apply(kNode, pv(PropKind::BoxRectA, 0.0));
  ASSERT_TRUE(node(kNode).extra->rect_pair);
  EXPECT_EQ(node(kNode).extra->rect_pair->second, (std::array<float, 4>{1, 1, 1, 1}));
  apply(kNode, pv(PropKind::BoxRectB, 0.0));
  EXPECT_FALSE(node(kNode).extra->rect_pair);
  // The marks were last taken in SetUp, so this covers all three sets: box rectangles are stored
  // without raising a bit.
  EXPECT_EQ(node(kNode).dirty, 0u);
}

TEST_F(PropFixture, TextScalingMarksTheEnclosingTextElement) {
  make(4, kTextElement, 1);
  make(6, kTextElement, 4);
  take_marks();
  apply(6, pv(PropKind::MaxFontSizeMultiplier, 2.0));
  EXPECT_EQ(node(6).dirty, 0u);
  // The span that received the prop stays unmarked and the block around it gets 0x4, as the
  // scaling takes effect in the text that contains it.
  EXPECT_EQ(node(4).dirty, 0x4u);
  EXPECT_EQ(d.tree().dirty_nodes(), std::vector<std::uint32_t>{key(4)});
  // On a view it is stored and marks nothing.
  take_marks();
  apply(kNode, pv(PropKind::AllowFontScaling, byte(0)));
  EXPECT_TRUE(d.tree().dirty_nodes().empty());

  // Fitting: a change queues the element once; the stored pair again does
  // nothing.
  apply(4, pv(PropKind::AdjustsFontSizeToFit, byte(1)));
  apply(4, pv(PropKind::MinimumFontScale, 0.5));
  // Two different props have changed by now, yet the element is queued once.
  EXPECT_EQ(d.text_fit().keys(), std::vector<std::uint32_t>{key(4)});
  apply(4, pv(PropKind::AdjustsFontSizeToFit, byte(1)));
  // The two fitting props are stored together, so setting one again must not put the other back to
  // its default.
  EXPECT_EQ(node(4).extra->text_scaling.minimum_font_scale, 0.5f);
  EXPECT_EQ(d.text_fit().size(), 1u);
}

// The rule is the reverse of the one for a test id: there a span lays out its block and the block
// itself does not, here the block does and the span does not.
TEST_F(PropFixture, CopyTextLaysOutTheTextBlockOfABlockButNotOfASpan) {
  make(4, kTextElement, 1);
  make(6, kTextElement, 4);
  take_marks();
  apply(6, pv(PropKind::CopyText, shared("span")));
  EXPECT_TRUE(d.tree().dirty_text_blocks().empty());
  EXPECT_EQ(*node(6).extra->copy_text, "span");
  apply(4, pv(PropKind::CopyText, shared("block")));
  EXPECT_EQ(d.tree().dirty_text_blocks(), std::vector<std::uint32_t>{key(4)});
}

TEST_F(PropFixture, PropsThatDoNotFitAreAcceptedAndIgnored) {
  const PropKind kinds[] = {PropKind::Count, PropKind::InputValue, PropKind::Horizontal, PropKind::Class,
                            PropKind::Component, PropKind::AccessibilityGroup, PropKind::KeyboardDismissMode};
  // apply() asserts success, so the loop also proves that a kind meant for another element is not
  // reported as an error.
  for (PropKind k : kinds) apply(kNode, pv(k, byte(1)));
  // A value of another form than the prop reads is ignored too.
  apply(kNode, pv(PropKind::Elevation, shared("high")));
  EXPECT_TRUE(d.tree().dirty_nodes().empty());
  // An ignored prop must not allocate the extra record either.
  EXPECT_FALSE(node(kNode).extra);
}

TEST_F(PropFixture, AnUnknownNodeIsTheOnlyFailure) {
  OpResult r = d.apply_op(set_prop(42, pv(PropKind::Elevation, 1.0)));
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "UnknownNode(42)");
}

TEST_F(PropFixture, APropAddressedToADeferredTextMakesItReal) {
  // The text is still pending at this point. A prop needs a node to be stored on, so the op below
  // has to create it first and take it off the pending list.
  ASSERT_TRUE(d.apply_op({messages::CreateText{"t", 4}}));
  apply(4, pv(PropKind::TestId, shared("x")));
  EXPECT_TRUE(d.is_live(4));
  EXPECT_TRUE(d.pending_text().empty());
}

TEST_F(PropFixture, InlineStyleReachesTheLayoutNodeAndAnEqualStyleChangesNothing) {
  // The entries accumulate over the test: the width goes in first and the colour is added later,
  // so the second style repeats the unchanged width.
  style::StyleEntries entries;
  style::ComputedStyle scratch = style::make_computed_style();
  ASSERT_EQ(style::apply_object_property(entries, scratch, "width", style::StyleInput::num(120)),
            style::StyleObjectOutcome::Handled);
  take_marks();
  ASSERT_TRUE(d.apply_op({messages::SetStyle{kNode, entries}}));
  const layout::LayoutNode& layout = d.tree_mut().layout_tree().node(*node(kNode).layout);
  EXPECT_EQ(layout.style->layout.size.width, qel_layout::Length::px(120.0f));
  EXPECT_TRUE(d.tree().class_context().layout_changed);
  // A layout-only change leaves the paint and the transform alone.
  EXPECT_EQ(node(kNode).dirty, 0u);
  ASSERT_TRUE(node(kNode).computed_style);

  // A paint change gives both the transform and the paint bits.
  ASSERT_EQ(style::apply_object_property(entries, scratch, "backgroundColor", style::StyleInput::str("red")),
            style::StyleObjectOutcome::Handled);
  ASSERT_TRUE(d.apply_op({messages::SetStyle{kNode, entries}}));
  EXPECT_EQ(node(kNode).dirty, 0x801u);

  // take_marks() leaves this flag alone, so it is lowered by hand. Otherwise the first style would
  // still show in the check after the repeated one.
  d.tree_mut().class_context().layout_changed = false;
  take_marks();
  ASSERT_TRUE(d.apply_op({messages::SetStyle{kNode, entries}}));
  EXPECT_FALSE(d.tree().class_context().layout_changed);
  EXPECT_EQ(node(kNode).dirty, 0u);

  OpResult r = d.apply_op({messages::SetStyle{42, entries}});
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "UnknownNode(42)");
}

}  // namespace
}  // namespace qel_core::commands

namespace qel_core::commands {
namespace {

constexpr std::uint8_t kListElement = 4;

struct ListPropFixture : PropFixture {
  // Does not call the base SetUp, which would create the same id as a view. The node has to be a
  // list from the start.
  void SetUp() override {
    make(kNode, kListElement, 1);
    take_marks();
  }
  // Dereferences the state unchecked, which holds only while the main node is a list. For an
  // element of another kind list_state() gives null.
  ListState& list() { return *d.list_state(kNode); }
};

TEST_F(ListPropFixture, ListPropsReachTheListState) {
  apply(kNode, pv(PropKind::Count, std::int64_t{40}));
  apply(kNode, pv(PropKind::EstimatedItemSize, 24.0));
  EXPECT_EQ(list().count, 40u);
  EXPECT_EQ(list().estimated_size, 24.0f);
  EXPECT_TRUE(list().dirty);
  EXPECT_TRUE(list().count_changed);
  // A size that is not positive keeps the estimate.
  apply(kNode, pv(PropKind::EstimatedItemSize, -3.0));
  EXPECT_EQ(list().estimated_size, 24.0f);

  // The list has a dirty flag of its own that take_marks() does not reset, so it is lowered by
  // hand before each step that checks it.
  list().dirty = false;
  apply(kNode, pv(PropKind::NumColumns, std::int64_t{3}));
  EXPECT_EQ(list().columns, 3u);
  EXPECT_TRUE(d.flags().relayout_needed);
  EXPECT_TRUE(list().dirty);
  // 0 columns count as 1, so a list always divides.
  apply(kNode, pv(PropKind::NumColumns, std::int64_t{0}));
  EXPECT_EQ(list().columns, 1u);

  list().dirty = false;
  apply(kNode, pv(PropKind::Inverted, true));
  EXPECT_TRUE(list().inverted);
  EXPECT_TRUE(list().dirty);
  list().dirty = false;
  apply(kNode, pv(PropKind::Inverted, true));
  EXPECT_FALSE(list().dirty);

  apply(kNode, pv(PropKind::StickyHeaderOffset, std::numeric_limits<double>::infinity()));
  // An offset that is not finite must not reach the layout arithmetic, so infinity leaves 0 here.
  EXPECT_EQ(list().sticky_offset, 0.0f);
  // Packed like the gesture words: bit 32 switches the automatic offset on and the low 32 bits,
  // here 9, are kept as its word.
  apply(kNode, pv(PropKind::StickyHeaderOffsetAnimated, (std::int64_t{1} << 32) | 9));
  EXPECT_TRUE(list().sticky_header_auto);
  EXPECT_EQ(list().sticky_header_auto_word, 9u);
  apply(kNode, pv(PropKind::StickyHeaderOffset, 12.0));
  // A plain offset takes over from the animated one, so the last of the two props to arrive
  // decides.
  EXPECT_FALSE(list().sticky_header_auto);
  EXPECT_EQ(list().sticky_offset, 12.0f);

  apply(kNode, pv(PropKind::LoadMoreThreshold, -1.0));
  apply(kNode, pv(PropKind::LoadMoreAtStartThreshold, 0.5));
  // A negative threshold is clamped to 0, unlike a bad size estimate, which leaves the former
  // value in place.
  EXPECT_EQ(list().load_more_threshold, 0.0f);
  EXPECT_EQ(list().load_more_at_start_threshold, 0.5f);
  EXPECT_TRUE(d.tree().dirty_nodes().empty()) << "list props raise no dirty bits";
}

TEST_F(ListPropFixture, AListPropOnAnotherElementIsIgnored) {
  make(4, kView, 1);
  apply(4, pv(PropKind::Count, std::int64_t{5}));
  EXPECT_FALSE(d.list_state(4));
  EXPECT_EQ(list().count, 0u);
}

// The log lines of one test.
class WarnLines : public qel_util::log::Logger {
 public:
  // Lets all levels through, so that a line count also catches messages that a test did not
  // expect.
  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& record) override { lines.emplace_back(record.message); }
  // Compares whole lines for equality, so the expected text has to match the message to the last
  // character.
  size_t saying(std::string_view text) const { return static_cast<size_t>(std::count(lines.begin(), lines.end(), text)); }
  std::vector<std::string> lines;
};

struct ListModeFixture : ListPropFixture {
  // The logger is installed before the list is mounted, so that lines written while it is made are
  // caught too.
  void SetUp() override {
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&logger, qel_util::log::Level::Trace);
    ListPropFixture::SetUp();
  }
  // The logging module holds a pointer to a member of this fixture, which must be gone before the
  // fixture is destroyed.
  void TearDown() override { qel_util::log::reset_for_testing(); }
  // The turn ends: the platform has the list.
  void end_turn() { d.tree_mut().view_updates().clear(); }
  // The kind of view the platform is asked to make for the node this turn.
  std::optional<records::ViewKind> created_kind(NodeId id) {
    for (const records::ViewUpdate& u : d.tree().view_updates()) {
      // Returns the first CreateView found for the node. When a list changes its mode within a
      // turn, the earlier request therefore has to be replaced, not followed by a second one.
      if (const auto* c = u.get_if<records::CreateView>(); c && c->node == id) return c->kind;
    }
    return std::nullopt;
  }
  std::size_t layout_children(NodeId id) { return d.tree().layout_tree().children(*node(id).layout).size(); }
  WarnLines logger;
};

TEST_F(ListModeFixture, TheViewportIsChosenInTheCreatingTurnOnly) {
  list().set_inverted(true);
  apply(kNode, pv(PropKind::MaintainVisibleContentPosition,
                  std::shared_ptr<const void>(std::make_shared<messages::VisibleContentPosition>(
                      messages::VisibleContentPosition{false, 10.0f, 3}))));
  ASSERT_TRUE(list().keep_position);
  // end_turn() has not run yet, so the request to create the view is still in the queue and its
  // kind can still change.
  apply(kNode, pv(PropKind::Viewport, std::int64_t{1}));
  EXPECT_TRUE(list().window.uses_parent_viewport) << "the turn that made the list";
  EXPECT_FALSE(list().inverted) << "suspended while the parent scrolls";
  EXPECT_FALSE(list().keep_position);
  EXPECT_EQ(list().refused_settings, tree::kRefusedInverted | tree::kRefusedMaintainVisible);
  apply(kNode, pv(PropKind::Viewport, std::int64_t{0}));
  EXPECT_FALSE(list().window.uses_parent_viewport);
  EXPECT_TRUE(list().inverted) << "the own settings come back exactly";
  EXPECT_TRUE(list().keep_position);
  EXPECT_EQ(list().maintain_threshold, 10.0f);
  EXPECT_EQ(list().maintain_min_index, 3);

  // From here on the queue no longer holds the list's creation, and the same prop that worked
  // twice above is refused.
  end_turn();
  const std::string fixed = "List 2: `viewport` is fixed when the list is made; the change is ignored (render a new list)";
  apply(kNode, pv(PropKind::Viewport, std::int64_t{1}));
  apply(kNode, pv(PropKind::Viewport, std::int64_t{1}));
  EXPECT_FALSE(list().window.uses_parent_viewport);
  EXPECT_EQ(logger.saying(fixed), 1u) << "logged once per list";
}

TEST_F(ListModeFixture, SettingsThatNeedTheirOwnScrollViewAreRefusedOnceInParentMode) {
  apply(kNode, pv(PropKind::Viewport, std::int64_t{1}));
  apply(kNode, pv(PropKind::Inverted, true));
  apply(kNode, pv(PropKind::Inverted, true));
  EXPECT_FALSE(list().inverted);
  EXPECT_EQ(list().refused_settings, tree::kRefusedInverted);
  // Inverted was set twice, so a count of 1 proves that the list remembers which refusals it has
  // already named.
  EXPECT_EQ(logger.saying("List 2 (viewport=\"parent\") ignores `inverted`: it needs a scroll view of its own "
                          "(viewport=\"own\")"),
            1u);
  apply(kNode, pv(PropKind::Alignment, std::int64_t{1}));
  EXPECT_FALSE(list().end_aligned);
  EXPECT_EQ(logger.saying("List 2 (viewport=\"parent\") ignores `alignment`: it needs a scroll view of its own "
                          "(viewport=\"own\")"),
            1u);
  EXPECT_EQ(logger.lines.size(), 2u);
}

// Listening to the scroll events counts as using them: with `inverted`
// the list names both features once, in bit order, and listening to more
// scroll kinds or setting `inverted` again names nothing new. A list with
// its own viewport listens without a word.
TEST_F(ListModeFixture, AParentViewportListThatIsInvertedAndListensToScrollNamesBothOnce) {
  // Sends the op that switches listening on for one event kind, so the test can mix listening with
  // props in a chosen order.
  const auto listen = [&](std::uint8_t kind) {
    ASSERT_TRUE(d.apply_op({messages::SetEventListening{kNode, kind, 1}}));
  };
  listen(33);
  list().set_inverted(true);
  EXPECT_TRUE(logger.lines.empty()) << "viewport=\"own\" scrolls itself";
  // Both features were put to use while the list scrolled itself, so the switch has to look at the
  // present state, not only at props that arrive later. Listening came first, yet `inverted` is
  // named first.
  apply(kNode, pv(PropKind::Viewport, std::int64_t{1}));
  listen(6);
  listen(37);
  apply(kNode, pv(PropKind::Inverted, true));
  const std::vector<std::string> expected = {
      "List 2 (viewport=\"parent\") ignores `inverted`: it needs a scroll view of its own (viewport=\"own\")",
      "List 2 (viewport=\"parent\") ignores `onScroll` and the other scroll events: the scroll view around the list "
      "scrolls it"};
  EXPECT_EQ(logger.lines, expected);
  listen(4);
  EXPECT_EQ(logger.saying("List 2 (viewport=\"parent\") ignores `refreshing`, `onRefresh`, `pullValue` and "
                          "`refreshIndicator`: the scroll view around the list scrolls it"),
            1u)
      << "a newly used feature is named";
}

// In its parent's viewport a list's own scroll settings are refused, not
// applied: each group is named once per list, whatever sets it.
TEST_F(ListModeFixture, ScrollSettingsOfAListInItsParentsViewportAreRefusedAndNamedOnce) {
  apply(kNode, pv(PropKind::Viewport, std::int64_t{1}));
  // The reference is taken before the settings are sent and read again at the end of the test, so
  // the settings object has to exist already and stay in place while props arrive.
  const tree::ScrollSettings& scroll = *tree::node_extra_or_default(node(kNode)).scroll_settings;
  apply(kNode, pv(PropKind::Refreshing, true));
  apply(kNode, pv(PropKind::PullValue, record(messages::AnimatedRef{true, 5})));
  apply(kNode, sub_pv(PropKind::ScrollGroup, 21, 40.0));  // refreshIndicator
  EXPECT_EQ(scroll.refreshing, 0) << "not applied";
  EXPECT_FALSE(scroll.pull_value.valid);
  EXPECT_FALSE(scroll.refresh_indicator_set);
  // Three different props were refused, but they belong to one group and so share one bit and one
  // log line.
  EXPECT_EQ(list().refused_settings, tree::kRefusedRefresh);
  EXPECT_EQ(logger.saying("List 2 (viewport=\"parent\") ignores `refreshing`, `onRefresh`, `pullValue` and "
                          "`refreshIndicator`: the scroll view around the list scrolls it"),
            1u);
  // Settings that ask for nothing name nothing.
  apply(kNode, pv(PropKind::KeyboardDismissMode, std::int64_t{0}));
  apply(kNode, pv(PropKind::ScrollValue, std::monostate{}));
  EXPECT_EQ(list().refused_settings, tree::kRefusedRefresh);
  apply(kNode, sub_pv(PropKind::ScrollGroup, 5, true));         // bounces
  // This arrives through another prop group than the line before but falls under the same refusal,
  // so the total stays at two lines.
  apply(kNode, sub_pv(PropKind::WebViewVideoGroup, 14, false));  // scrollable
  EXPECT_EQ(list().refused_settings, tree::kRefusedRefresh | tree::kRefusedScrollBehaviour);
  EXPECT_EQ(logger.lines.size(), 2u);
  // With its own viewport the same list takes them.
  apply(kNode, pv(PropKind::Viewport, std::int64_t{0}));
  apply(kNode, pv(PropKind::Refreshing, true));
  EXPECT_EQ(scroll.refreshing, 1);
}

TEST_F(ListModeFixture, InItsParentsViewportAListIsAPlainViewWithASpacerOfItsContentLength) {
  apply(kNode, pv(PropKind::Count, std::int64_t{10}));
  apply(kNode, pv(PropKind::EstimatedItemSize, 20.0));
  take_marks();
  // Counted before the switch, so the test relies only on the difference of one child that the
  // spacer makes.
  const std::size_t own_children = layout_children(kNode);
  ASSERT_EQ(created_kind(kNode), records::ViewKind::Scroll);

  apply(kNode, pv(PropKind::Viewport, std::int64_t{1}));
  ASSERT_TRUE(list().spacer);
  EXPECT_EQ(layout_children(kNode), own_children + 1);
  const qel_layout::LayoutStyle& spacer = d.tree().layout_tree().style_of(*list().spacer);
  EXPECT_EQ(spacer.size.height, qel_layout::Length::px(200)) << "ten rows of 20 along the vertical axis";
  EXPECT_EQ(spacer.size.width, qel_layout::Length::automatic());
  EXPECT_EQ(created_kind(kNode), records::ViewKind::Plain) << "the view made this turn does not scroll";
  // Only these two bits are checked, since the change of mode may raise others as well.
  EXPECT_EQ(node(kNode).dirty & 0x801u, 0x801u);
  EXPECT_EQ(d.tree().viewports().parent_lists, (std::vector<std::uint32_t>{key(kNode)}));
  EXPECT_TRUE(d.tree().viewports().parent_lists_changed);

  take_marks();
  apply(kNode, pv(PropKind::Viewport, std::int64_t{0}));
  EXPECT_FALSE(list().spacer);
  EXPECT_EQ(layout_children(kNode), own_children);
  EXPECT_EQ(created_kind(kNode), records::ViewKind::Scroll);
  // The mask 0x861 looks at bits 0x800, 0x40, 0x20 and 0x1. The result 0x21 requires the last two
  // to be raised and the first two to stay clear.
  EXPECT_EQ(node(kNode).dirty & 0x861u, 0x21u);
  EXPECT_TRUE(d.tree().viewports().parent_lists.empty());
}

TEST_F(ListModeFixture, AListMadeOffScreenTakesItsModeWhenItIsShown) {
  ASSERT_TRUE(d.apply_op({messages::CreateElement{6, kListElement}}));
  apply(6, pv(PropKind::Viewport, std::int64_t{1}));
  EXPECT_TRUE(d.list_state(6)->window.uses_parent_viewport);
  // The mode is already stored, but an element that is not in the tree asks for no view. The
  // request comes with the insertion below and is of the plain kind at once.
  EXPECT_EQ(created_kind(6), std::nullopt);
  ASSERT_TRUE(d.apply_op({messages::InsertChild{0, records::kNoNode, 1, 6}}));
  EXPECT_EQ(created_kind(6), records::ViewKind::Plain);
  ASSERT_TRUE(d.apply_op({messages::ReleaseNodeRecord{6}}));
  EXPECT_TRUE(d.tree().viewports().parent_lists.empty()) << "a released list leaves the parent-viewport lists";
}

TEST_F(ListPropFixture, AnUnchangedViewabilityConfigMeasuresNothingAgain) {
  auto config = [](std::optional<float> coverage, std::optional<float> visible) {
    return pv(
        PropKind::ViewabilityConfig,
        std::shared_ptr<const void>(std::make_shared<messages::Viewability>(messages::Viewability{coverage, visible})));
  };
  struct Case {
    std::optional<float> coverage, visible;
    bool measures;
  };
  // The order of the rows matters, as each is compared with the one before. The second repeats the
  // first and measures nothing, while the last repeats a NaN, which never equals itself, and
  // measures again.
  const Case cases[] = {
      {50.0f, std::nullopt, true}, {50.0f, std::nullopt, false}, {50.0f, 10.0f, true},
      {std::nullopt, 10.0f, true}, {NAN, 10.0f, true},            {NAN, 10.0f, true},
  };
  for (const Case& c : cases) {
    list().dirty = false;
    apply(kNode, config(c.coverage, c.visible));
    // The message prints -1 for a missing value, so a failing row can be recognised.
    EXPECT_EQ(list().dirty, c.measures) << (c.coverage ? *c.coverage : -1) << " " << (c.visible ? *c.visible : -1);
  }
  EXPECT_EQ(list().window.item_visible, std::optional<float>(10.0f));
}

TEST_F(ListPropFixture, TheContentClassIsAListsPart) {
  make(4, kView, 1);
  apply(4, pv(PropKind::ContentClass, std::make_shared<const std::string>("p-4")));
  EXPECT_FALSE(node(4).class_state.record) << "a view has no content part";
  apply(kNode, pv(PropKind::ContentClass, std::make_shared<const std::string>("p-4")));
  ASSERT_TRUE(node(kNode).class_state.record);
  EXPECT_EQ(node(kNode).class_state.record->part_classes.size(), 1u);
}

TEST_F(ListPropFixture, CellsTellTheirListTheirSlotAndItem) {
  // The cell is mounted directly under the list, and that parent is where its slot and item are
  // written.
  make(6, 5, kNode);
  apply(6,
        pv(PropKind::Slot, std::shared_ptr<const void>(std::make_shared<messages::SlotRef>(messages::SlotRef{0, 3}))));
  // Slot 3 needs entries 0 to 3, so the list has to grow to at least four before the entry is
  // read.
  ASSERT_GE(list().slots.size(), 4u);
  EXPECT_EQ(list().slots[3].node, 6u);
  // The prop carries no slot number: the item lands in slot 3 because the cell was tied to that
  // slot just before.
  apply(6, pv(PropKind::CellIndex, std::int64_t{12}));
  EXPECT_EQ(list().slots[3].content_item, std::optional<std::uint32_t>(12));
  // A cell whose parent is no list changes nothing.
  make(8, 5, 1);
  apply(8,
        pv(PropKind::Slot, std::shared_ptr<const void>(std::make_shared<messages::SlotRef>(messages::SlotRef{0, 5}))));
  // Slot 5 would have needed six entries, so a size of 4 shows that the cell outside did not reach
  // this list.
  EXPECT_EQ(list().slots.size(), 4u);
}

}  // namespace
}  // namespace qel_core::commands
