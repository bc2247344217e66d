// Modals and overlays through the engine's turn: the commands reach the
// core as the script's pending ops, and the frame's view updates reach the
// sink. A modal whose ancestor is hidden has its view taken out once and
// put back once when the ancestor shows again. An overlay anchored to a
// button reports where it stands to its onPosition handler, again when the
// button moves, and hears onCancel when Escape's key command arrives.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/style/style_object.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_js/host/host.h"

namespace qel_engine::engine {
namespace {

namespace op = qel_core::messages;
namespace vu = qel_core::records;
using qel_core::records::NodeId;

// The key command a window sends for a captured binding: the binding's
// action, and the window's root when the key was pressed elsewhere than
// in the main window.
void post_key_command(qel_engine::testing::ScriptEngine& engine, std::uint32_t action,
                      std::optional<NodeId> window = std::nullopt) {
  vu::FieldList fields;
  fields.fields.push_back({"action", static_cast<double>(action)});
  if (window) fields.fields.push_back({"window", static_cast<double>(*window)});
  ASSERT_TRUE(dispatch_event(*engine.state,
                             EngineEvent(op::ElementEventMessage{{std::move(fields), qel_core::records::kRootNode,
                                                                  qel_core::records::EventKind::KeyCommand}}),
                             engine.record->receiver));
}

class ModalSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override { batches.push_back(std::move(updates)); }
  std::vector<std::vector<ViewUpdate>> batches;
};

// An engine started on `kScript`, with fixed-advance text, whose view
// updates and node events go to a sink of type `Sink`.
template <class Sink, const std::string_view& kScript>
struct ScriptTurnTest : ::testing::Test {
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  qel_engine::testing::ScriptEngine engine;
  std::unique_ptr<EngineState>& state = engine.state;

  void SetUp() override {
    EngineSetup setup = qel_engine::testing::script_setup(kScript);
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    engine.start_setup(std::move(setup), sink);
    ASSERT_TRUE(state);
  }
  void TearDown() override { engine.stop(); }
};

constexpr std::string_view kNoScript = "export {};";

struct ModalTurnTest : ScriptTurnTest<ModalSink, kNoScript> {
  void queue(op::OpRecord o) { engine.queue(std::move(o)); }
  void display(NodeId id, const char* value) {
    qel_core::style::StyleEntries entries;
    qel_core::style::ComputedStyle scratch = qel_core::style::make_computed_style();
    (void)qel_core::style::apply_object_property(entries, scratch, "display", qel_core::style::StyleInput::str(value));
    op::SetStyle command;
    command.node = id;
    command.declarations = std::move(entries);
    queue({std::move(command)});
  }
  // Runs one turn and counts the turn's RemoveView (tag 7) and InsertView
  // (tag 6) updates about `node`.
  std::pair<int, int> turn_counts(NodeId node) {
    const std::size_t from = sink->batches.size();
    run_turn(*state);
    int removed = 0, inserted = 0;
    for (std::size_t b = from; b < sink->batches.size(); ++b) {
      for (const ViewUpdate& u : sink->batches[b]) {
        if (const auto* r = u.get_if<vu::RemoveView>(); r && r->node == node) {
          EXPECT_EQ(vu::to_word(u.tag()), 7u);
          ++removed;
        }
        if (const auto* i = u.get_if<vu::InsertView>(); i && i->child == node) {
          EXPECT_EQ(vu::to_word(u.tag()), 6u);
          ++inserted;
        }
      }
    }
    return {removed, inserted};
  }
};

TEST_F(ModalTurnTest, AModalUnderAHiddenAncestorIsDetachedOnceAndAttachedOnce) {
  constexpr NodeId kHolder = 1001, kModal = 1003;
  queue({op::CreateElement{kHolder, 0}});
  queue({op::CreateElement{kModal, qel_core::messages::element_kind::kModal}});
  queue({op::InsertChild{0, qel_core::records::kNoNode, kHolder, kModal}});
  queue({op::InsertChild{0, qel_core::records::kNoNode, 1, kHolder}});
  EXPECT_EQ(turn_counts(kModal), std::make_pair(0, 1));
  display(kHolder, "none");
  EXPECT_EQ(turn_counts(kModal), std::make_pair(1, 0));
  // Still hidden: the next turns leave it out.
  display(kHolder, "none");
  EXPECT_EQ(turn_counts(kModal), std::make_pair(0, 0));
  display(kHolder, "flex");
  EXPECT_EQ(turn_counts(kModal), std::make_pair(0, 1));
  display(kHolder, "flex");
  EXPECT_EQ(turn_counts(kModal), std::make_pair(0, 0));
}

// A button of 80 x 20 at (50, 50) and a 200 x 100 card below it, start
// aligned, 4 away, in the 800 x 600 main window.
constexpr std::string_view kAnchoredCard = R"(
  import { element, text, append, prop } from 'qel:rt';
  globalThis.rt = { element, text, append, prop };
  const button = element('view');
  prop(button, 'style', { position: 'absolute', left: 50, top: 50, width: 80, height: 20 });
  append(root, button);
  const card = element('overlay');
  const body = element('view');
  prop(body, 'style', { width: 200, height: 100 });
  append(card, body);
  prop(card, 'anchor', button);
  prop(card, 'placement', 'bottom');
  prop(card, 'align', 'start');
  prop(card, 'offset', 4);
  prop(card, 'onPosition', (e) => console.log(
      `position ${e.placement} ${e.bounds.origin.x},${e.bounds.origin.y} ` +
      `${e.bounds.size.width}x${e.bounds.size.height} ` +
      `room ${e.available.width}x${e.available.height}`));
  prop(card, 'onCancel', () => {
    console.log('cancel');
    prop(card, 'style', { display: 'none' });
  });
  append(root, card);
  globalThis.button = button;
)";

struct AnchoredOverlayTurnTest : ScriptTurnTest<ModalSink, kAnchoredCard> {
  // The window's capture list, as the root holds it.
  qel_core::tree::RootKeyBindings captured() const {
    const auto& kept = state->dispatcher->root_settings().key_bindings;
    return kept ? *kept : qel_core::tree::RootKeyBindings{};
  }
};

TEST_F(AnchoredOverlayTurnTest, TheCardFollowsItsButtonAndEscapeCancelsIt) {
  run_turn(*state);
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"position bottom 50,74 200x100 room 800x526"}));
  // Nothing moved: no second report.
  run_turn(*state);
  EXPECT_EQ(engine.js_lines().size(), 1u);
  // The button moves near the bottom: the card flips above it.
  engine.run_with_rt(
      "prop(globalThis.button, 'style', { position: 'absolute', left: 50, top: 560, width: 80, height: 20 });");
  run_turn(*state);
  ASSERT_EQ(engine.js_lines().size(), 2u);
  EXPECT_EQ(engine.js_lines()[1], "position top 50,456 200x100 room 800x556");
  // The open card listens to onCancel: the window captures Escape, last,
  // and its key command cancels the card.
  ASSERT_FALSE(captured().empty());
  const qel_core::tree::RootKeyBinding escape = captured().back();
  EXPECT_EQ(escape.key, 0x1Bu);
  post_key_command(engine, escape.action);
  run_turn(*state);
  ASSERT_EQ(engine.js_lines().size(), 3u);
  EXPECT_EQ(engine.js_lines()[2], "cancel");
  // The handler closed the card: the frame of that turn takes Escape out
  // of the list.
  EXPECT_TRUE(captured().empty());
  EXPECT_FALSE(state->dispatcher->tree().element(*state->dispatcher->key_of(1)).listeners().has(49));
}

// A 120 x 30 banner fixed at (20, 10) inside a 300 x 300 box at (100, 200).
constexpr std::string_view kFixedBanner = R"(
  import { element, text, append, prop } from 'qel:rt';
  globalThis.rt = { element, text, append, prop };
  const box = element('view');
  prop(box, 'style', { position: 'absolute', left: 100, top: 200, width: 300, height: 300 });
  append(root, box);
  const banner = element('view');
  prop(banner, 'style', { position: 'fixed', left: 20, top: 10, width: 120, height: 30 });
  append(box, banner);
  globalThis.box = box;
  globalThis.banner = banner;
)";

struct HostedLayerTurnTest : ScriptTurnTest<ModalSink, kFixedBanner> {
  const qel_core::tree::ElementTree& tree() const { return state->dispatcher->tree(); }
  std::uint32_t root() const { return *state->dispatcher->key_of(qel_core::records::kRootNode); }
  std::uint32_t box() const { return tree().element(root()).children.at(0); }
  std::uint32_t banner() const { return tree().element(box()).children.at(0); }
  // The last frame a turn's view updates gave `node`, if any.
  std::optional<vu::RectF> last_frame(std::size_t from, NodeId node) const {
    std::optional<vu::RectF> frame;
    for (std::size_t b = from; b < sink->batches.size(); ++b) {
      for (const ViewUpdate& u : sink->batches[b]) {
        if (const auto* f = u.get_if<vu::SetFrame>(); f && f->node == node) frame = f->frame;
      }
    }
    return frame;
  }
  // The view `node`'s view was last inserted into, if any.
  std::optional<NodeId> last_view_parent(std::size_t from, NodeId node) const {
    std::optional<NodeId> parent;
    for (std::size_t b = from; b < sink->batches.size(); ++b) {
      for (const ViewUpdate& u : sink->batches[b]) {
        if (const auto* i = u.get_if<vu::InsertView>(); i && i->child == node) parent = i->parent;
      }
    }
    return parent;
  }
};

TEST_F(HostedLayerTurnTest, AFixedElementStandsInItsWindowWhateverItsParentDoesUntilItFlowsAgain) {
  run_turn(*state);
  const NodeId box_id = tree().element(box()).id;
  {
    const qel_core::tree::ElementNode& b = tree().element(banner());
    EXPECT_TRUE(b.overlay_layer);
    ASSERT_TRUE(tree().overlays().records.contains(banner()));
    const qel_core::layout::NodeKey hosting = tree().overlays().records.at(banner()).layout;
    ASSERT_NE(hosting, qel_core::layout::kNoNode);
    EXPECT_EQ(tree().layout_tree().node(*b.layout).parent, hosting) << "laid out under its hosting root";
    EXPECT_EQ(b.overlay_descendants(), 1u);
    EXPECT_EQ(tree().element(box()).overlay_descendants(), 1u);
    EXPECT_EQ(tree().element(root()).overlay_descendants(), 1u);
    EXPECT_EQ(b.window_rect, (std::array<float, 4>{20, 10, 120, 30}));
    // Its view stands in the window's view, above the box's content, and
    // its frame is against the window.
    EXPECT_EQ(last_view_parent(0, b.id), std::optional<NodeId>(qel_core::records::kRootNode));
    EXPECT_EQ(b.frame, (std::array<float, 4>{20, 10, 120, 30}));
  }
  // The parent moves: the banner keeps its place in the window, and its
  // view is neither moved nor given a new frame.
  engine.run_with_rt(
      "prop(globalThis.box, 'style', { position: 'absolute', left: 150, top: 200, width: 300, height: 300 });");
  const std::size_t from = sink->batches.size();
  run_turn(*state);
  {
    const qel_core::tree::ElementNode& b = tree().element(banner());
    EXPECT_EQ(b.window_rect, (std::array<float, 4>{20, 10, 120, 30}));
    EXPECT_EQ(last_frame(from, b.id), std::nullopt);
    EXPECT_EQ(last_view_parent(from, b.id), std::nullopt);
  }
  // Its style stops asking for a layer: it flows in its parent again.
  engine.run_with_rt(
      "prop(globalThis.banner, 'style', { position: 'relative', left: 20, top: 10, width: 120, height: 30 });");
  const std::size_t released = sink->batches.size();
  run_turn(*state);
  EXPECT_EQ(last_view_parent(released, tree().element(banner()).id), std::optional<NodeId>(box_id))
      << "its view goes back into its parent's";
  const qel_core::tree::ElementNode& b = tree().element(banner());
  EXPECT_FALSE(b.overlay_layer);
  EXPECT_FALSE(tree().overlays().records.contains(banner()));
  EXPECT_EQ(b.overlay_descendants(), 0u);
  EXPECT_EQ(tree().element(root()).overlay_descendants(), 0u);
  EXPECT_EQ(tree().layout_tree().node(*b.layout).parent, *tree().element(box()).layout);
  EXPECT_EQ(b.window_rect, (std::array<float, 4>{170, 210, 120, 30}));
}

// A modal holding a button and a card anchored to it that closes on
// onCancel. The modal is then shown in a window of its own.
constexpr std::string_view kModalCard = R"(
  import { element, text, append, prop } from 'qel:rt';
  globalThis.rt = { element, text, append, prop };
  const modal = element('modal');
  append(root, modal);
  const button = element('view');
  prop(button, 'style', { position: 'absolute', left: 50, top: 50, width: 80, height: 20 });
  append(modal, button);
  const card = element('overlay');
  const body = element('view');
  prop(body, 'style', { width: 200, height: 100 });
  append(card, body);
  prop(card, 'anchor', button);
  prop(card, 'onCancel', () => {
    console.log('cancel');
    prop(card, 'style', { display: 'none' });
  });
  append(modal, card);
)";

class WindowListSink final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate>) override {}
  void submit_node_events(std::vector<qel_core::tree::NodeEvent> events) override {
    for (qel_core::tree::NodeEvent& e : events) told.push_back(std::move(e));
  }
  std::vector<qel_core::tree::NodeEvent> told;
};

struct WindowCaptureTurnTest : ScriptTurnTest<WindowListSink, kModalCard> {
  NodeId modal() const {
    const qel_core::tree::ElementTree& tree = state->dispatcher->tree();
    const std::uint32_t root = *state->dispatcher->key_of(qel_core::records::kRootNode);
    return tree.element(tree.element(root).children.at(0)).id;
  }
  // The capture lists a turn told `node`: the keys of each, in order.
  std::vector<std::vector<std::uint32_t>> lists_told(NodeId node) {
    sink->told.clear();
    run_turn(*state);
    std::vector<std::vector<std::uint32_t>> lists;
    for (const qel_core::tree::NodeEvent& e : sink->told) {
      if (e.kind != qel_core::tree::kNodeEventKeyBindings || e.node != node) continue;
      std::vector<std::uint32_t> keys;
      if (e.bindings && e.bindings->bindings) {
        for (const qel_core::tree::RootKeyBinding& b : *e.bindings->bindings) keys.push_back(b.key);
      }
      lists.push_back(std::move(keys));
    }
    return lists;
  }
};

TEST_F(WindowCaptureTurnTest, AModalsOwnWindowCapturesEscapeWhileItsCancelableCardIsOpen) {
  using Lists = std::vector<std::vector<std::uint32_t>>;
  // Shown inside the main window, the modal's root has no list of its own.
  EXPECT_EQ(lists_told(modal()), Lists{});
  // Its window opens: its root is told a list with Escape, once.
  state->core_state->windows[modal()] = {};
  EXPECT_EQ(lists_told(modal()), (Lists{{0x1Bu}}));
  EXPECT_EQ(lists_told(modal()), Lists{});
  // Escape in that window sends the dismissal's key command: the card
  // hears onCancel, closes, and the window's list is emptied.
  post_key_command(engine, qel_core::tree::kDismissOverlayAction, modal());
  EXPECT_EQ(lists_told(modal()), (Lists{{}}));
  EXPECT_EQ(engine.js_lines(), std::vector<std::string>{"cancel"});
}

// Two modals, each holding a button and a card anchored to it that closes
// on onCancel; the second card is placed last, so it stands on top of the
// overlays.
constexpr std::string_view kTwoModalCards = R"(
  import { element, text, append, prop } from 'qel:rt';
  globalThis.rt = { element, text, append, prop };
  for (const name of ['first', 'second']) {
    const modal = element('modal');
    append(root, modal);
    const button = element('view');
    prop(button, 'style', { position: 'absolute', left: 50, top: 50, width: 80, height: 20 });
    append(modal, button);
    const card = element('overlay');
    const body = element('view');
    prop(body, 'style', { width: 200, height: 100 });
    append(card, body);
    prop(card, 'anchor', button);
    prop(card, 'onCancel', () => {
      console.log(`cancel ${name}`);
      prop(card, 'style', { display: 'none' });
    });
    append(modal, card);
  }
)";

struct TwoWindowsTurnTest : ScriptTurnTest<WindowListSink, kTwoModalCards> {
  NodeId modal(std::size_t index) const {
    const qel_core::tree::ElementTree& tree = state->dispatcher->tree();
    const std::uint32_t root = *state->dispatcher->key_of(qel_core::records::kRootNode);
    return tree.element(tree.element(root).children.at(index)).id;
  }
  // Whether a turn told the window's root a list holding Escape.
  bool told_escape(NodeId window) const {
    for (const qel_core::tree::NodeEvent& e : sink->told) {
      if (e.kind != qel_core::tree::kNodeEventKeyBindings || e.node != window) continue;
      return e.bindings && e.bindings->bindings && e.bindings->bindings->size() == 1 &&
             e.bindings->bindings->front().key == 0x1Bu;
    }
    return false;
  }
};

TEST_F(TwoWindowsTurnTest, EscapeCancelsTheTopCardOfTheWindowItWasPressedInOnly) {
  run_turn(*state);
  const NodeId first = modal(0), second = modal(1);
  state->core_state->windows[first] = {};
  state->core_state->windows[second] = {};
  sink->told.clear();
  run_turn(*state);
  EXPECT_TRUE(told_escape(first));
  EXPECT_TRUE(told_escape(second));
  {
    const qel_core::tree::ElementTree& tree = state->dispatcher->tree();
    const std::optional<std::uint32_t> top = qel_core::tree::top_cancelable(tree);
    ASSERT_TRUE(top);
    EXPECT_EQ(tree.element(tree.element(*top).parent).id, second) << "the second window's card is on top";
  }
  // Pressed in the main window, which holds no card: nothing closes.
  post_key_command(engine, qel_core::tree::kDismissOverlayAction);
  run_turn(*state);
  EXPECT_TRUE(engine.js_lines().empty());
  // Pressed in the lower card's window: that card closes, not the card on
  // top of the overlays in the other window.
  post_key_command(engine, qel_core::tree::kDismissOverlayAction, first);
  run_turn(*state);
  EXPECT_EQ(engine.js_lines(), std::vector<std::string>{"cancel first"});
  // Again there: that window holds no cancelable card any more.
  post_key_command(engine, qel_core::tree::kDismissOverlayAction, first);
  run_turn(*state);
  EXPECT_EQ(engine.js_lines().size(), 1u);
  post_key_command(engine, qel_core::tree::kDismissOverlayAction, second);
  run_turn(*state);
  EXPECT_EQ(engine.js_lines(), (std::vector<std::string>{"cancel first", "cancel second"}));
}

}  // namespace
}  // namespace qel_engine::engine
