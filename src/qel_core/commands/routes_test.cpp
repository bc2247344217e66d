/*
 * Sends commands to a Dispatcher as op batches and checks what they leave behind: stored canvas
 * drawings, dirty bits, the animation reach table, routed view commands, marked views and log
 * lines. The fixture gives each test a fresh dispatcher and a logger that records what is written.
 * The small builders below wrap payloads as op records; tests run them through batch(), which
 * expects success, and call apply_op directly when they want an op refused. In these trees id 1 is
 * the root node, so a test creates its own elements first and hangs them below 1 where the tree
 * position matters. Dirty bits and flags pile up across batches, so tests clear them by hand
 * before the step they measure.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/commands/batch.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_util/json.h"
#include "qel_util/log.h"

namespace qel_core::commands {
namespace {

using messages::AnimationOp;
using messages::CanvasDrawing;
using messages::CanvasRecord;
using messages::OpRecord;
using messages::ViewCommand;
using messages::ViewCommandKind;
using qel_util::log::Level;
namespace reach = animation;

// An element created with this kind byte becomes a Canvas node, the one kind whose drawings the
// dispatcher stores.
constexpr std::uint8_t kCanvasKind = 12;

// Keeps each record as "target|message" in order of arrival, so a test can compare the whole log
// with a list of strings.
class LogLines : public qel_util::log::Logger {
 public:
  // Accepts all levels and targets, so an assertion that the log is empty covers trace output as
  // well as warnings.
  bool enabled(Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& r) override {
    lines.push_back(std::string(r.target) + "|" + std::string(r.message));
  }
  std::vector<std::string> lines;
};

// The logger is declared before the dispatcher and so outlives it when the members are destroyed
// in reverse order.
struct RoutesTest : ::testing::Test {
  void SetUp() override {
    // The reset comes first so that the logger installed next is the one in force for the test.
    qel_util::log::reset_for_testing();
    qel_util::log::set_logger(&log, Level::Trace);
  }
  // The logging library was handed a pointer to a member of this fixture, so it is reset before
  // that member is destroyed.
  void TearDown() override { qel_util::log::reset_for_testing(); }

  // Applies the commands through the op batch; every one must succeed.
  void batch(messages::OpList ops) {
    // The assertions below return from batch() only, not from the calling test: after a failed
    // batch the test records the failure and runs on with whatever state the batch left.
    BatchOutcome out = apply_batch(d, ops, counters);
    ASSERT_EQ(out.failed, 0u);
    ASSERT_FALSE(out.fatal);
  }
  // Gives the tree key for an id, which the dirty bits and the marked views go by. The result is
  // dereferenced unchecked, so the id must name a node that exists.
  std::uint32_t key(NodeId id) { return *d.key_of(id); }

  LogLines log;
  Dispatcher d;
  BatchCounters counters;
};

// Kind 0, the default, makes a plain view. A created element can be found by its id even before it
// is inserted anywhere.
OpRecord route_create(NodeId id, std::uint8_t kind = 0) { return {messages::CreateElement{id, kind}}; }
OpRecord route_insert(NodeId parent, NodeId child) {
  return {messages::InsertChild{0, records::kNoNode, parent, child}};
}

// Each call allocates a new drawing, so two calls with equal arguments differ in address and match
// only by content. That is what the tests for unchanged drawings rely on.
std::shared_ptr<const CanvasDrawing> drawing(std::vector<std::uint32_t> words, std::vector<CanvasRecord> records = {},
                                             std::vector<std::string> images = {}) {
  auto list = std::make_shared<CanvasDrawing>();
  list->words = std::move(words);
  list->records = std::move(records);
  list->images = std::move(images);
  return list;
}
OpRecord draw(NodeId id, std::shared_ptr<const CanvasDrawing> list) {
  return {messages::SetCanvasDisplayList{std::move(list), id}};
}
OpRecord animate(AnimationOp op) { return {messages::Animate{std::move(op)}}; }
// For the operations that read the value field, such as making a value node, setting a value or
// setting an offset. Operations with operands are built by hand in the tests.
AnimationOp value_op(std::uint64_t kind, std::uint32_t id, float value) {
  AnimationOp op{kind, id};
  op.value = value;
  return op;
}

// One batch covers the three kinds of op: a drawing for canvas 2, an animation on value 7 and a
// mark on view 4. Element 4 is never inserted, which is enough for a mark, as marking only looks
// the id up.
TEST_F(RoutesTest, EachNewVariantReachesItsHandlerThroughTheBatch) {
  std::vector<std::pair<NodeId, std::vector<std::string>>> registered;
  // The service runs once a drawing has passed the grant check and before it is compared with the
  // stored one, so it is also called for a drawing that turns out equal.
  d.set_canvas_image_service([&](NodeId id, const CanvasDrawing& list) {
    registered.emplace_back(id, std::vector<std::string>(list.images.begin(), list.images.end()));
  });
  auto list = drawing({1, 2, 3}, {}, {"a.png", "b.png"});
  batch({route_create(2, kCanvasKind),
         route_create(4),
         route_insert(1, 2),
         draw(2, list),
         animate(value_op(AnimationOp::kValueNode, 7, 3)),
         {messages::Remeasure{4}}});
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].first, 2u);
  EXPECT_EQ(registered[0].second, (std::vector<std::string>{"a.png", "b.png"}));
  ASSERT_NE(d.canvas_list(2), nullptr);
  EXPECT_EQ(d.canvas_list(2)->words, (std::vector<std::uint32_t>{1, 2, 3}));
  // A new value node's reach is its start value alone, so 3 gives the range 3 to 3.
  EXPECT_EQ(reach::value_range(d.reach(), 7), (reach::Range{3, 3}));
  ASSERT_EQ(d.forwarded_animations().size(), 1u);
  EXPECT_EQ(d.forwarded_animations()[0].id, 7u);
  EXPECT_EQ(d.marked_views(), std::vector<std::uint32_t>{key(4)});
}

TEST_F(RoutesTest, CanvasDrawingsMarkOnlyWhatChanged) {
  batch({route_create(2, kCanvasKind), route_create(4), route_insert(1, 2)});
  // Reads the canvas's dirty bits and clears them in one step, so each expectation sees only the
  // bits of the batch just before it.
  auto dirty = [&] { return std::exchange(d.tree_mut().element_mut(key(2)).dirty, 0u); };
  // Drops the bits left by creating and inserting the element, which would otherwise show up in
  // the first expectation.
  dirty();
  batch({draw(2, drawing({1, 2}))});
  // Nothing was stored and the words are not empty, so the stream bit 0x80 joins the 0x10000 that
  // each stored drawing sets.
  EXPECT_EQ(dirty(), 0x10000u | 0x80u);
  batch({draw(2, drawing({1, 2}))});
  EXPECT_EQ(dirty(), 0u) << "an equal drawing changes nothing";
  batch({draw(2, drawing({1, 2}, {{CanvasRecord::kLayer, 0, 0}}))});
  // The words are still 1, 2, so 0x80 stays clear, while the layer record going from absent to
  // present sets 0x1.
  EXPECT_EQ(dirty(), 0x10000u | 0x1u) << "same stream, a layer record appeared";
  batch({draw(2, drawing({5}, {{CanvasRecord::kLayer, 0, 0}}))});
  // The words went from 1, 2 to 5, which sets 0x80. The layer record is in both drawings, so 0x1
  // stays clear: that bit follows a change of presence, not presence itself.
  EXPECT_EQ(dirty(), 0x10000u | 0x80u);
  // A drawing for another kind of element is accepted and ignored; an id
  // that names no node is refused.
  batch({draw(4, drawing({1}))});
  EXPECT_EQ(d.canvas_list(4), nullptr);
  // Goes through apply_op rather than batch(), since batch() fails the test on a refused op.
  EXPECT_EQ(d.apply_op(draw(40, drawing({1}))).error(), unknown_node(40));
}

// A drawing of one text and one image each, every payload made afresh as
// a new recording makes them.
std::shared_ptr<const CanvasDrawing> text_and_image(std::string label, std::string source) {
  auto list = std::make_shared<CanvasDrawing>();
  paint::CanvasOp text;
  text.kind = paint::OpKind::FillText;
  text.values = {10, 20};
  text.payload = std::make_shared<const paint::CanvasText>(
      paint::CanvasText{std::make_shared<const std::string>(std::move(label)), std::nullopt});
  paint::CanvasOp image;
  image.kind = paint::OpKind::DrawImage;
  image.values = {0, 0, 16, 16};
  // The source is copied here because it is still needed: it is moved into the image list further
  // down, and moving it at this point would leave that list with a moved-from string.
  image.payload = std::make_shared<const paint::CanvasImageDraw>(
      paint::CanvasImageDraw{std::make_shared<const std::string>(source), std::nullopt});
  list->display.ops = {text, image};
  list->images = {std::move(source)};
  return list;
}

// Equality has to look through the shared payload pointers, because the two recordings hold the
// same text and source in separate allocations.
TEST_F(RoutesTest, ARecordingOfTheSameCallsIsNotStoredAgain) {
  batch({route_create(2, kCanvasKind), route_insert(1, 2)});
  auto dirty = [&] { return std::exchange(d.tree_mut().element_mut(key(2)).dirty, 0u); };
  batch({draw(2, text_and_image("3 s", "asset:/a.png"))});
  // Used only to compare addresses. An equal drawing returns before the stored pointer is
  // replaced, so the address stays the same.
  const CanvasDrawing* held = d.canvas_list(2);
  dirty();
  batch({draw(2, text_and_image("3 s", "asset:/a.png"))});
  EXPECT_EQ(dirty(), 0u);
  EXPECT_EQ(d.canvas_list(2), held);
  batch({draw(2, text_and_image("4 s", "asset:/a.png"))});
  // Only the label changed and both word streams are empty, so 0x80 stays clear and just the
  // general drawing bit is set.
  EXPECT_EQ(dirty(), 0x10000u);
  // The new drawing was allocated while the old one was still stored, so the two addresses cannot
  // coincide.
  EXPECT_NE(d.canvas_list(2), held);
}

// Only cdn.test is granted, so an image from other.test loses both its draw operation and its
// entry in the image list, while the text beside it stays.
TEST_F(RoutesTest, ImagesTheGrantsRefuseAreLeftOutOfACanvasDrawing) {
  d.set_grants(access::share_grants(
                   access::parse_capabilities(*qel_util::json::parse(R"({"network": {"hosts": ["cdn.test"]}})"))
                       .capabilities),
               {});
  std::vector<std::vector<std::string>> registered;
  d.set_canvas_image_service([&](NodeId, const CanvasDrawing& list) { registered.push_back(list.images); });
  batch({route_create(2, kCanvasKind), route_insert(1, 2)});
  // The label changes from "0 s" to "1 s", so the second drawing is really stored and not dropped
  // as equal, and the refused source is met twice.
  for (int i = 0; i < 2; ++i) batch({draw(2, text_and_image(fmt::format("{} s", i), "https://other.test/x.png"))});
  const CanvasDrawing* held = d.canvas_list(2);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(held->display.ops.size(), 1u);
  EXPECT_EQ(held->display.ops[0].kind, paint::OpKind::FillText);
  EXPECT_TRUE(held->images.empty());
  // The service was called for both drawings, each time with the list already filtered, so it
  // never learns of the refused source.
  EXPECT_EQ(registered, (std::vector<std::vector<std::string>>{{}, {}}));
  // One warning for the source, however often it was drawn.
  const std::vector<std::string> warned = {
      "qel_core::commands|a canvas image https://other.test/x.png is not granted: add `other.test` to "
      "capabilities.network in qel.json"};
  EXPECT_EQ(log.lines, warned);

  // A granted source is kept.
  batch({draw(2, text_and_image("2 s", "https://cdn.test/x.png"))});
  ASSERT_EQ(d.canvas_list(2)->display.ops.size(), 2u);
  EXPECT_EQ(d.canvas_list(2)->images, (std::vector<std::string>{"https://cdn.test/x.png"}));
}

// A sizing record reaches layout only when the drawing's size differs from that of the stored one:
// none to 120 by 40, then unchanged, then back to none.
TEST_F(RoutesTest, ACanvasSizingRecordSizesItsLeaf) {
  batch({route_create(2, kCanvasKind), route_insert(1, 2)});
  layout::LayoutTree& layout = d.tree_mut().layout_tree();
  const layout::NodeKey canvas = *d.tree().element(key(2)).layout;
  // A canvas is laid out apart from its parent's flow, as a root of its own.
  auto lay_out = [&] {
    layout.layout_root(nullptr, canvas, qel_layout::AvailableSpace::definite(800),
                       qel_layout::AvailableSpace::definite(600));
    return layout.node(canvas).layout.size;
  };
  // Laid out once without a drawing, so the height of 40 below has to come from the new leaf size
  // and not from a first layout.
  lay_out();
  batch({draw(2, drawing({1}, {{CanvasRecord::kSize, 120, 40}}))});
  EXPECT_TRUE(d.flags().relayout_needed);
  EXPECT_EQ(lay_out().height, 40.0f);
  // Nothing in this test clears the flag, so without this line the next expectation would see the
  // value left by the first drawing.
  d.flags().relayout_needed = false;
  // The words differ, so the drawing is stored again, yet the size is 120 by 40 in both and layout
  // is left alone.
  batch({draw(2, drawing({2}, {{CanvasRecord::kSize, 120, 40}}))});
  EXPECT_FALSE(d.flags().relayout_needed) << "the size stayed";
  batch({draw(2, drawing({3}))});
  EXPECT_TRUE(d.flags().relayout_needed);
  EXPECT_EQ(lay_out().height, 0.0f) << "without a sizing record the canvas has no size of its own";
}

// The operations run in order on an empty dispatcher, and the outcome is read from node 7. The
// range is compared only when the node is present, so cases without the node leave it empty.
struct ReachCase {
  const char* name;
  std::vector<AnimationOp> ops;
  bool present;
  std::optional<reach::Range> range;  // none: unbounded
};

// Value ids belong to the reach table and not to the tree, so these cases create no elements.
TEST_F(RoutesTest, AnimationOperationsKeepTheReachTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto drive_to = [](std::uint32_t id, float target) {
    return AnimationOp{AnimationOp::kDrive, id, animation::DriveConfig{animation::TimingDrive{.to = target}}};
  };
  // The derived nodes' reach comes from their operands.
  const AnimationOp sum{AnimationOp::kArithmetic, 7,
                        messages::ArithmeticOperands{animation::Operand::ref(9), animation::Operand::of(2),
                                                     animation::Operator::Add}};
  // Shared by two operations: the first takes a copy with number outputs, then the output is
  // switched to colours for the second.
  messages::InterpolateOperands mapping;
  mapping.input = 9;
  mapping.input_range = {0, 10};
  mapping.output = messages::InterpolateOperands::Numbers{100, 200};
  const AnimationOp interpolate{AnimationOp::kInterpolateNumbers, 7, mapping};
  mapping.output = messages::InterpolateOperands::Colours{0xFF0000FFu, 0x00FF00FFu};
  const AnimationOp colours{AnimationOp::kInterpolateColours, 7, mapping};
  // The composite has id 3, but its one child drives value 7. The case therefore shows that a
  // start widens the values named inside the description, not the composite's own id.
  const AnimationOp composite{
      AnimationOp::kCompositeStart, 3,
      animation::AnimationDescription{.kind = animation::DescriptionKind::Sequence,
                                      .children = {animation::drive_step(animation::TimingDrive{.to = 50}, 7)}}};
  // Flattening, traced: value 10 to 10 and offset 0 to 5 make the value 10 to 15; the offset keeps
  // 0 to 5 because it only widens to include 0, so the sum is 10 to 20. Extracting: the offset 0
  // to 0 grows to 0 to 10, the value 10 to 10 widens to 0 to 10, and the sum is 0 to 20. Both
  // exceed the true value, as a reach has to cover what the node held before and after the move.
  const ReachCase cases[] = {
      {"value node", {value_op(AnimationOp::kValueNode, 7, 2)}, true, reach::Range{2, 2}},
      {"set value widens",
       {value_op(AnimationOp::kValueNode, 7, 2), value_op(AnimationOp::kSetValue, 7, -1)},
       true,
       reach::Range{-1, 2}},
      {"a NaN value makes it unbounded",
       {value_op(AnimationOp::kValueNode, 7, 2), value_op(AnimationOp::kSetValue, 7, nan)},
       true,
       std::nullopt},
      {"an infinite start is unbounded", {value_op(AnimationOp::kValueNode, 7, inf)}, true, std::nullopt},
      {"a timing drive reaches its target", {value_op(AnimationOp::kValueNode, 7, 0), drive_to(7, 100)}, true,
       reach::Range{0, 100}},
      // A node's reach is its value range plus its offset range; flattening
      // and extracting move one into the other and only ever widen.
      {"set offset", {value_op(AnimationOp::kValueNode, 7, 10), value_op(AnimationOp::kSetOffset, 7, 5)}, true,
       reach::Range{10, 15}},
      {"flatten adds the offset to the value",
       {value_op(AnimationOp::kValueNode, 7, 10), value_op(AnimationOp::kSetOffset, 7, 5),
        AnimationOp{AnimationOp::kFlattenOffset, 7}},
       true,
       reach::Range{10, 20}},
      {"extract moves the value into the offset",
       {value_op(AnimationOp::kValueNode, 7, 10), AnimationOp{AnimationOp::kExtractOffset, 7}},
       true,
       reach::Range{0, 20}},
      {"an arithmetic node adds its operands", {value_op(AnimationOp::kValueNode, 9, 5), sum}, true,
       reach::Range{7, 7}},
      {"an interpolation maps its input's range",
       {value_op(AnimationOp::kValueNode, 9, 0), drive_to(9, 10), interpolate}, true, reach::Range{100, 200}},
      {"colour outputs have no numeric reach", {value_op(AnimationOp::kValueNode, 9, 0), colours}, true,
       std::nullopt},
      {"a composite start widens what it drives", {value_op(AnimationOp::kValueNode, 7, 0), composite}, true,
       reach::Range{0, 50}},
      {"dispose forgets the node",
       {value_op(AnimationOp::kValueNode, 7, 1), AnimationOp{AnimationOp::kReleaseValue, 7}},
       false,
       std::nullopt},
      {"an operation on a missing node changes nothing", {value_op(AnimationOp::kSetValue, 7, 4)}, false,
       std::nullopt},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dispatcher for each case, or node 7 and the forwarded operations of the case before
    // would still be there.
    d = Dispatcher{};
    messages::OpList ops;
    for (const AnimationOp& op : c.ops) ops.push_back(animate(op));
    batch(std::move(ops));
    EXPECT_EQ(d.reach().contains(7), c.present);
    if (c.present) {
      EXPECT_EQ(reach::value_range(d.reach(), 7), c.range);
    }
    // Every operation goes on to the animation graph, in order, as a view
    // update of the frame.
    ASSERT_EQ(d.forwarded_animations().size(), c.ops.size());
    // The case with a NaN passes only if AnimationOp's equality treats two NaN values as equal;
    // the same holds for the comparison of the sent list below.
    for (std::size_t i = 0; i < c.ops.size(); ++i) EXPECT_EQ(d.forwarded_animations()[i], c.ops[i]);
    std::vector<AnimationOp> sent;
    // The frame's view updates can hold other kinds too, so only the graph operations are picked
    // out. They are separate copies of the forwarded ones, which is why both lists are checked.
    for (const records::ViewUpdate& u : d.tree().view_updates()) {
      if (const auto* op = u.get_if<records::AnimationGraphOp>()) sent.push_back(*op->op);
    }
    EXPECT_EQ(sent, c.ops);
  }
}

// The flag needs two things at once: a table that really changed and at least one consumer of the
// reach.
TEST_F(RoutesTest, ReachChangesAreFlaggedOnlyForReadersAndOnlyWhenTheyChange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  batch({animate(value_op(AnimationOp::kValueNode, 7, 1))});
  EXPECT_FALSE(d.flags().reach_changed) << "no reader";
  d.set_reach_consumers(1);
  // The first NaN turns the node from determined to undetermined, which counts as a change. The
  // next one finds it undetermined already.
  batch({animate(value_op(AnimationOp::kSetValue, 7, nan))});
  EXPECT_TRUE(d.flags().reach_changed);
  d.flags().reach_changed = false;
  batch({animate(value_op(AnimationOp::kSetValue, 7, nan)), animate(AnimationOp{11, 7})});
  EXPECT_FALSE(d.flags().reach_changed) << "a second NaN and a stop change nothing";
}

ViewCommand command(ViewCommandKind kind, NodeId node, decltype(ViewCommand::data) data = {}) {
  return ViewCommand{kind, node, std::move(data)};
}
// Several written codes share the LayoutAnimation kind, so the code is set apart from the kind.
// Routing reads the code: below 10 it goes to the root slot for node 1 and to the node's queue for
// other nodes.
ViewCommand layout_animation(std::uint8_t code, NodeId node, decltype(ViewCommand::data) data = {}) {
  ViewCommand c{ViewCommandKind::LayoutAnimation, node, std::move(data)};
  c.code = code;
  return c;
}

TEST_F(RoutesTest, ViewCommandsLandWhereTheirRoutesSay) {
  batch({route_create(2), route_insert(1, 2)});
  // The second command carries no data and still replaces the first: the root slot stores what it
  // gets, whereas a node's queue skips a command without data.
  batch({{layout_animation(3, 1, messages::ViewOperand{1})}, {layout_animation(5, 1)}});
  ASSERT_TRUE(d.root_slot());
  EXPECT_EQ(d.root_slot()->written_code(), 5) << "a second root payload replaces the first";
  batch({{layout_animation(4, 2, messages::ViewOperand{9})}, {layout_animation(4, 2)}});
  ASSERT_EQ(d.node_commands().size(), 1u) << "a layout animation without its part queues nothing";
  EXPECT_EQ(d.node_commands()[0].node, 2u);

  // In the first two fields 2 means keep, in the third 255 does. So 1 and 7 are written, and the
  // middle byte stays at its initial 0.
  batch({{command(ViewCommandKind::SetStatusBar, 1, messages::AppearanceCommand{1, 2, 7})}});
  EXPECT_EQ(d.appearance().bytes[0], 1);
  EXPECT_EQ(d.appearance().bytes[1], 0) << "2 keeps the stored byte";
  EXPECT_EQ(d.appearance().bytes[2], 7);
  EXPECT_TRUE(d.appearance().changed);
  batch({{command(ViewCommandKind::SetStatusBar, 2)}});
  EXPECT_EQ(d.view_commands().back().kind, ViewCommandKind::SetStatusBar) << "for another node: the pending list";

  batch({{command(ViewCommandKind::SetJsResponder, 2, messages::ViewOperand{3})}});
  EXPECT_EQ(d.touch().responder, 3);
  // Node 999 does not exist. Clearing is handled before the check for a live node, while setting
  // the responder comes after it and is refused below.
  batch({{command(ViewCommandKind::ClearJsResponder, 999)}});
  EXPECT_EQ(d.touch().responder, std::nullopt) << "clearing needs no live node";
  EXPECT_EQ(d.apply_op({command(ViewCommandKind::SetJsResponder, 999)}).error(), unknown_node(999));
  batch({{command(ViewCommandKind::CancelPress, 2)}});
  EXPECT_EQ(d.touch().active_node, 2u);

  // A measure of a node that is gone is answered at once; of a live node
  // it waits for the frame update.
  batch({{command(ViewCommandKind::Measure, 999, messages::ViewOperand{5})},
         {command(ViewCommandKind::MeasureScrollPosition, 998, messages::ViewOperand{6})},
         {command(ViewCommandKind::Measure, 2, messages::ViewOperand{7})}});
  // Each answer keeps its node, the request's operand and whether the scroll position was asked
  // for. Node 2 is live, so its measure is missing here and waits in the pending list.
  EXPECT_EQ(d.measure_answers(), (std::vector<MeasureAnswer>{{999, 5, false}, {998, 6, true}}));
  EXPECT_EQ(d.view_commands().back().kind, ViewCommandKind::Measure);

  // Form 2 changes the window's attributes only with the inner code 11; with 3 it goes to the
  // pending list like other desktop commands.
  batch({{command(ViewCommandKind::Desktop, 2, messages::WindowCommand{2, 11})},
         {command(ViewCommandKind::Desktop, 2, messages::WindowCommand{2, 3})}});
  ASSERT_EQ(d.window_attributes().size(), 1u);
  EXPECT_EQ(d.view_commands().back().kind, ViewCommandKind::Desktop);
  EXPECT_TRUE(log.lines.empty());
}

// Sends each code twice to a live node, so a command that lands adds two entries, and one that
// nobody handles adds a single log line.
TEST_F(RoutesTest, EveryViewCommandCodeLandsOrIsLoggedOnce) {
  batch({route_create(2), route_insert(1, 2)});
  for (std::uint8_t code = 0; code <= 77; ++code) {
    if (code == messages::to_byte(ViewCommandKind::LayoutAnimation)) continue;  // never written
    SCOPED_TRACE(int(code));
    ViewCommand c = messages::is_layout_animation(code)
                        ? layout_animation(code, 2, messages::ViewOperand{1})
                        : command(*messages::view_command_of(code), 2, messages::ViewOperand{1});
    // Sums the places where a command can leave an entry. The root slot is not among them, because
    // the commands all go to node 2.
    const std::size_t before = d.view_commands().size() + d.node_commands().size() + d.window_attributes().size() +
                               log.lines.size();
    // Responder and press commands leave no entry in those lists and show only as a change here.
    // Clearing the responder counts as a change only if a lower code has set it before.
    const auto touch_before = std::pair(d.touch().responder, d.touch().active_node);
    batch({{c}, {c}});
    const std::size_t after = d.view_commands().size() + d.node_commands().size() + d.window_attributes().size() +
                              log.lines.size();
    const bool touched = std::pair(d.touch().responder, d.touch().active_node) != touch_before;
    if (view_route(c, true) == ViewRoute::Unhandled) {
      // The dispatcher remembers the codes it has logged, so of the two identical commands only
      // the first writes a line.
      ASSERT_EQ(after - before, 1u) << "logged once, not twice";
      EXPECT_EQ(log.lines.back(), fmt::format("qel_core::commands::dispatcher|view command {} is not handled yet",
                                              int(code)));
    } else {
      EXPECT_TRUE(after - before == 2 || touched) << "both commands land";
    }
  }
  // The platform serves focus and zooms; the core's request dispatch and
  // the platform serve the scrolls; nothing serves a web view's reload yet.
  EXPECT_EQ(view_route(command(ViewCommandKind::Focus, 2), true), ViewRoute::Pending);
  EXPECT_EQ(view_route(command(ViewCommandKind::ScrollTo, 2), true), ViewRoute::Pending);
  EXPECT_EQ(view_route(command(ViewCommandKind::ZoomTo, 2), true), ViewRoute::Pending);
  EXPECT_EQ(view_route(command(ViewCommandKind::Reload, 2), true), ViewRoute::Unhandled);
}

// Three creations give two lines, as kind 23 is used twice and logged once. The batch succeeds, so
// an unknown kind is a fallback and not an error.
TEST_F(RoutesTest, AnUnknownElementKindIsAViewLoggedOncePerKind) {
  batch({route_create(2, 23), route_create(4, 23), route_create(6, 200)});
  EXPECT_EQ(d.node_kind(key(2)), NodeKind::View);
  EXPECT_EQ(d.node_kind(key(6)), NodeKind::View);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "qel_core::commands::dispatcher|element kind 23 is unknown; the element is a view",
                           "qel_core::commands::dispatcher|element kind 200 is unknown; the element is a view"}));
}

// Element 4 has kind 1, which is not a view: its mark is accepted without effect, so the batch
// still succeeds. The second mark of element 2 is dropped because its key is already in the marked
// set.
TEST_F(RoutesTest, MarkingAViewHappensOnceAndOnlyForViews) {
  batch({route_create(2),
         route_create(4, 1),
         {messages::Remeasure{2}},
         {messages::Remeasure{2}},
         {messages::Remeasure{4}}});
  EXPECT_EQ(d.marked_views(), std::vector<std::uint32_t>{key(2)});
  EXPECT_EQ(d.apply_op({messages::Remeasure{40}}).error(), unknown_node(40));
}

}  // namespace
}  // namespace qel_core::commands
