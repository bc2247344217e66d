// Start-up of a native-root app: the root component is mounted under the
// root, its view reaches the first frame, and the component phase runs in
// every frame update after it.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qel_core/components/instances/payload.h"
#include "qel_core/executor/task.h"
#include "qel_core/executor/timer.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_core/records/time.h"
#include "qel_core/state/core_state.h"
#include "qel_engine/engine/engine.h"
#include "qel_util/log.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace vu = qel_core::records;
using qel_util::log::Level;

// Owns copies of the record's texts, so a line stays readable after `log` has returned.
struct Line {
  Level level;
  std::string target;
  std::string message;
};

class LoggedLines final : public qel_util::log::Logger {
 public:
  // Lets every level and target through, so that a count of 0 means the line was not logged rather
  // than filtered out.
  bool enabled(Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& record) override {
    std::lock_guard lock(mutex);
    lines.push_back({record.level, std::string(record.target), std::string(record.message)});
  }
  size_t count(Level level, std::string_view target, std::string_view part) {
    std::lock_guard lock(mutex);
    size_t n = 0;
    // Each comparison adds 0 or 1. Level and target must match exactly, while `part` may stand
    // anywhere in the message.
    for (const Line& l : lines) n += l.level == level && l.target == target && l.message.find(part) != std::string::npos;
    return n;
  }
  std::mutex mutex;
  std::vector<Line> lines;
};

// Keeps the batches apart in the order they came, so a test can take `size()` before a step and
// then look at what that step added.
class LockedBatches final : public SurfaceSink {
 public:
  void show_error(const error::ScriptError&) override {}
  void submit_view_ops(std::vector<ViewUpdate> updates) override {
    std::lock_guard lock(mutex);
    batches.push_back(std::move(updates));
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return batches.size();
  }
  // The updates of that tag for the node, in the batches from `from` on.
  std::vector<ViewUpdate> of(size_t from, vu::ViewUpdateTag tag, uint32_t node) {
    std::lock_guard lock(mutex);
    std::vector<ViewUpdate> out;
    // `from` is a batch index; one equal to the number of batches gives an empty result.
    for (size_t b = from; b < batches.size(); ++b) {
      for (const ViewUpdate& u : batches[b]) {
        if (u.tag() == tag && vu::view_update_node(u) == node) out.push_back(u);
      }
    }
    return out;
  }
  std::mutex mutex;
  std::vector<std::vector<ViewUpdate>> batches;
};

// Reads the signal at each call instead of keeping the string, so a call after the timer's write
// returns the new text. A failed read is handed on as the failure.
class SignalText final : public c::TextSource {
 public:
  explicit SignalText(r::ReactiveHandle signal) : signal_(signal) {}
  std::expected<c::StrRef, r::Failure> text() override {
    auto value = r::get<std::string>(signal_);
    if (!value) return std::unexpected(std::move(value.error()));
    // `value` ends with this call, so the text is copied out of it.
    return c::StrRef::copy_of(*value);
  }

 private:
  r::ReactiveHandle signal_;
};

// Shows the signal's text inside a "p-4" view, and starts a timer that
// writes the signal 100 ms later.
class Greeting final : public c::ComponentObject {
 public:
  explicit Greeting(r::ReactiveHandle signal) : signal_(signal) {}
  std::optional<c::ElementBuilder> view() override {
    // The deadline counts from the moment the view is built. The sleep is shared because the
    // future uses it long after `view` has returned.
    auto sleep = std::make_shared<qel_core::executor::Sleep>(
        qel_core::records::add(qel_core::records::monotonic_now(), qel_core::records::Duration::from_millis(100)));
    qel_core::executor::TaskHandle timer = qel_core::executor::spawn(
        *r::current_runtime().executor, 0,
        qel_core::executor::make_future([sleep, signal = signal_](const qel_core::executor::Waker& waker) {
          // Until the deadline each poll hands over the waker and returns Pending. The first poll
          // after it falls through, writes the signal once and ends the task.
          if (qel_core::executor::timer_driver(*sleep, waker) == qel_core::executor::Poll::Pending) {
            return qel_core::executor::Poll::Pending;
          }
          (void)r::write_typed<std::string>(signal, "world");
          return qel_core::executor::Poll::Ready;
        }));
    // The handle goes out of scope when `view` returns, well before the timer is due; detached,
    // the task runs on without it.
    timer.detach();

    c::ElementBuilder root;
    qel_core::messages::PropValue classes;
    classes.kind = qel_core::messages::to_byte(qel_core::messages::PropKind::Class);
    // The class gives 16 points of padding, which the first test reads back as the text's frame
    // origin of 16, 16.
    classes.payload = std::make_shared<const std::string>("p-4");
    // The kind serves as the key as well. A braced list is evaluated from left to right, so the
    // key is made before `classes` is handed over.
    root.props.entries.push_back({c::PropKey{classes.kind}, std::move(classes)});
    c::ElementBuilder text;
    text.element_kind = c::element_kind::kText;
    text.text_source = qel_util::Rc<c::TextSource>(new SignalText(signal_));
    root.children.push_back(std::move(text));
    return root;
  }

 private:
  r::ReactiveHandle signal_;
};

// While its cell names the component state, queues a host style op for
// itself on every update, so each update leads to another.
class Restless final : public c::ComponentObject {
 public:
  // The component is made during start-up, before the test can know the address of the component
  // state. The shared cell lets the test fill that address in later, and clear it again to stop
  // the loop.
  explicit Restless(std::shared_ptr<c::ComponentState*> cell) : cell_(std::move(cell)) {}
  void has_children(bool) override {
    // An empty cell keeps the component quiet, so start-up's first frame settles without reaching
    // the cap.
    if (*cell_ == nullptr) return;
    // Host style entries that differ from the last ones (one entry, then
    // none) restyle the host, which queues it again; equal ones would not.
    flip_ = !flip_;
    qel_core::style::StyleEntries entries(flip_ ? 1 : 0);
    (*cell_)->view_ops->push(c::ViewOp{kHost, c::HostStyleOp{std::move(entries)}});
  }
  std::optional<c::ElementBuilder> view() override { return c::ElementBuilder{}; }
  // The node id the root component's host gets in these tests. The op and the test's first
  // `queue_instance` both address the component by it, so it holds only while the component is
  // mounted as the root.
  static constexpr c::NodeId kHost = 3;

 private:
  std::shared_ptr<c::ComponentState*> cell_;
  bool flip_ = false;
};

// Starts a native-root engine with a clock the test moves itself, and catches its log lines and
// batches.
class NativeRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    qel_util::log::reset_for_testing();
    // The logger is registered by address and `lines` belongs to the fixture, so it must be
    // unregistered before the fixture goes.
    qel_util::log::set_logger(&lines, Level::Trace);
  }
  void TearDown() override {
    // The engine goes first, while the logger and the sink it may still use are in place.
    state.reset();
    qel_util::log::reset_for_testing();
  }
  void start_with(std::function<c::ElementBuilder()> factory,
                  std::shared_ptr<const qel_core::tokens::Tokens> theme = nullptr) {
    EngineSetup setup;
    setup.native_theme = std::move(theme);
    setup.kind = AppKind::NativeRoot;
    // Time moves by `advance` alone, so a slow machine cannot make the 100 ms timer fire early.
    setup.clock = std::make_shared<qel_util::ManualClock>();
    setup.text_system = std::make_shared<qel_core::text::FixedAdvanceTextSystem>();
    setup.root_factory = std::move(factory);
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    record.emplace(EngineStart{std::move(setup), sink, std::move(tx), std::move(rx)});
    state = start(*record);
  }
  bool advance(std::chrono::milliseconds by) { return advance_clock(*state, by, record->receiver, true); }

  LoggedLines lines;
  std::shared_ptr<LockedBatches> sink = std::make_shared<LockedBatches>();
  std::optional<EngineStart> record;
  std::unique_ptr<EngineState> state;
};

std::shared_ptr<c::ComponentPayload> payload_making(std::function<std::unique_ptr<c::ComponentObject>()> make) {
  auto payload = std::make_shared<c::ComponentPayload>();
  // The same label is used for both component types, so it does not tell them apart; `make_object`
  // decides which one is built.
  payload->type_name = "app::Greeting";
  payload->make_object = std::move(make);
  return payload;
}

TEST_F(NativeRoot, TheRootComponentsViewReachesTheFirstFrameAndATimerUpdatesItsText) {
  start_with([] {
    // Made inside the factory, which runs as part of start-up, rather than before there is an
    // engine. The handle is then copied into the payload's function.
    const r::ReactiveHandle signal = r::create_signal(r::make_value<std::string>("hello"), r::Equality::Always, nullptr);
    return c::component_builder(payload_making([signal] { return std::make_unique<Greeting>(signal); }));
  });
  ASSERT_TRUE(state);
  // The host (3) carries the view; its text element (5) sits in the padding.
  constexpr uint32_t kHost = 3;
  constexpr uint32_t kText = 5;
  ASSERT_GE(sink->size(), 1u);
  EXPECT_EQ(sink->of(0, vu::ViewUpdateTag::CreateView, kHost).size(), 1u);
  EXPECT_EQ(sink->of(0, vu::ViewUpdateTag::CreateView, kText).size(), 1u);
  const std::vector<ViewUpdate> inserted = sink->of(0, vu::ViewUpdateTag::InsertView, kHost);
  ASSERT_EQ(inserted.size(), 1u);
  // 1 is the root's id: the host hangs directly under the root.
  EXPECT_EQ(inserted[0].get_if<vu::InsertView>()->parent, 1u);
  const std::vector<ViewUpdate> framed = sink->of(0, vu::ViewUpdateTag::SetFrame, kText);
  ASSERT_EQ(framed.size(), 1u);
  EXPECT_EQ(framed[0].get_if<vu::SetFrame>()->frame.x, 16);
  EXPECT_EQ(framed[0].get_if<vu::SetFrame>()->frame.y, 16);
  EXPECT_EQ(sink->of(0, vu::ViewUpdateTag::SetTextLayout, kText).size(), 1u);

  // Batches from this index on come from the advance, so start-up's own text layout is not counted
  // again.
  const size_t mark = sink->size();
  // Just reaches the deadline set while the view was built: the timer writes "world" and the text
  // is laid out again.
  ASSERT_TRUE(advance(100ms));
  ASSERT_GT(sink->size(), mark);
  EXPECT_EQ(sink->of(mark, vu::ViewUpdateTag::SetTextLayout, kText).size(), 1u);
  EXPECT_TRUE(sink->of(mark, vu::ViewUpdateTag::CreateView, kText).empty()) << "the text is updated, not remade";
}

TEST_F(NativeRoot, AComponentThatQueuesItselfOnEveryUpdateStopsAtTheCapAndGoesOnNextFrame) {
  auto cell = std::make_shared<c::ComponentState*>(nullptr);
  start_with([cell] {
    return c::component_builder(payload_making([cell] { return std::make_unique<Restless>(cell); }));
  });
  ASSERT_TRUE(state);
  c::ComponentState& components = state->core_state->components;
  constexpr std::string_view kCap = "the component phase stopped after 1000 cycles";
  EXPECT_EQ(lines.count(Level::Error, "js", kCap), 0u);

  *cell = &components;
  // Filling the cell starts nothing by itself: the component must be updated once before it can
  // queue itself.
  components.queue_instance(Restless::kHost);
  // Without the cap this frame would never end, as each update queues the next. The phase gives up
  // after 1000 cycles and logs one error.
  ASSERT_TRUE(advance(20ms));
  EXPECT_EQ(lines.count(Level::Error, "js", kCap), 1u);
  EXPECT_EQ(lines.count(Level::Error, "js", "still queued: 3"), 1u) << "the host is named";

  // The work asks for the next frame, which runs it (and stops at the cap
  // again while the component keeps queueing).
  ASSERT_TRUE(advance(20ms));
  // One advance may run more than one frame, so the test asks for more than one line and keeps the
  // exact count to compare with later.
  const std::size_t capped = lines.count(Level::Error, "js", kCap);
  EXPECT_GT(capped, 1u);
  *cell = nullptr;
  // With the cell empty the leftover update queues nothing new, so the phase runs dry below the
  // cap.
  ASSERT_TRUE(advance(20ms));
  EXPECT_EQ(lines.count(Level::Error, "js", kCap), capped);
  // Both queues must be empty, or the leftover work would ask for yet another frame.
  EXPECT_TRUE(components.view_ops->empty());
  EXPECT_TRUE(components.queued_instances.empty());
}

// A native application's own theme is the core's base theme, which its
// components' tokens and classes read.
TEST_F(NativeRoot, TheSetupsThemeIsTheCoresBaseTheme) {
  auto theme = std::make_shared<qel_core::tokens::Tokens>();
  constexpr qel_core::tokens::Hsla kRed{0.0f, 1.0f, 0.5f, 1.0f};
  theme->colors["brand"] = {kRed, kRed};
  start_with(
      [&] {
        const r::ReactiveHandle signal =
            r::create_signal(r::make_value<std::string>("hello"), r::Equality::Always, nullptr);
        return c::component_builder(payload_making([signal] { return std::make_unique<Greeting>(signal); }));
      },
      theme);
  ASSERT_TRUE(state);
  const auto& tokens = state->core_state->theme.tokens;
  ASSERT_TRUE(tokens);
  ASSERT_TRUE(tokens->colors.contains("brand"));
  // The tokens in use are checked by value, while the base below is compared by pointer: it must
  // be the very object the setup carried, not a copy.
  EXPECT_EQ(tokens->colors.at("brand")[0], kRed);
  EXPECT_EQ(state->core_state->theme.base, theme);
}

TEST_F(NativeRoot, ARootThatIsNoComponentLeavesTheRootEmpty) {
  // A plain builder does not come from `component_builder`. Start-up still yields an engine; it
  // logs one error and mounts no instance.
  start_with([] { return c::ElementBuilder{}; });
  ASSERT_TRUE(state);
  EXPECT_EQ(lines.count(Level::Error, "qel_core::components", "the root is not a component"), 1u);
  EXPECT_TRUE(state->core_state->components.instances.empty());
}

}  // namespace
}  // namespace qel_engine::engine
