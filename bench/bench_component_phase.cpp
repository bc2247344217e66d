// The component phase over 1,000 nested component instances: each
// instance's view is a view holding the next instance, and every hundredth
// shows a text that follows one shared signal, so one write changes 10
// leaves. Measured: building the whole nest (the first component phase),
// and per write the reactive flush (the 10 text effects queue their ops)
// and the component phase that applies them, with the cycles it used.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "qel_core/components/instances/payload.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/commands/dispatcher.h"

namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
using qel_core::records::NodeId;
using Clock = std::chrono::steady_clock;

constexpr NodeId kHost = 2;
constexpr int kDepth = 1000;
// A text falls at depths 99, 199 and so on up to 999, which makes kDepth / kLeafEvery = 10 texts.
// BM_OneWriteTenLeaves expects the same quotient as its number of updates per write.
constexpr int kLeafEvery = 100;

class SignalText final : public c::TextSource {
 public:
  explicit SignalText(r::ReactiveHandle signal) : signal_(signal) {}
  // Reads the signal afresh on each call and returns a copy of its string. A failed read is handed
  // on to the caller, not turned into an empty text.
  std::expected<c::StrRef, r::Failure> text() override {
    auto v = r::get<std::string>(signal_);
    if (!v) return std::unexpected(std::move(v.error()));
    return c::StrRef::copy_of(*v);
  }

 private:
  r::ReactiveHandle signal_;
};

// Declared ahead because the factory lambda in Nested::view() calls it, while its definition needs
// the complete Nested.
std::unique_ptr<c::ComponentObject> nested(int depth, r::ReactiveHandle signal);

class Nested final : public c::ComponentObject {
 public:
  Nested(int depth, r::ReactiveHandle signal) : depth_(depth), signal_(signal) {}
  // Describes one level only. The child is a payload whose factory makes the next object, so the
  // nest grows as the component phase runs the factories, not by recursion in here. Depth 999 adds
  // a text but no child, since 999 + 1 is not below kDepth, and that ends the nest.
  std::optional<c::ElementBuilder> view() override {
    c::ElementBuilder root;
    if (depth_ % kLeafEvery == kLeafEvery - 1) {
      c::ElementBuilder text;
      text.element_kind = c::element_kind::kText;
      text.text_source = qel_util::Rc<c::TextSource>(new SignalText(signal_));
      root.children.push_back(std::move(text));
    }
    if (depth_ + 1 < kDepth) {
      auto payload = std::make_shared<c::ComponentPayload>();
      payload->type_name = "bench::Nested";
      // Depth and signal are captured by value, so the factory does not depend on the Nested that
      // made it.
      payload->make_object = [depth = depth_ + 1, signal = signal_] { return nested(depth, signal); };
      root.children.push_back(c::component_builder(std::move(payload)));
    }
    return root;
  }

 private:
  int depth_;
  r::ReactiveHandle signal_;
};

std::unique_ptr<c::ComponentObject> nested(int depth, r::ReactiveHandle signal) {
  return std::make_unique<Nested>(depth, signal);
}

struct World {
  r::ReactiveRuntime runtime;
  // create_signal() below is handed no runtime, so the scope has to be built before the signal.
  // Members are built in the order written and destroyed in reverse, which also lets the runtime
  // outlive everything that uses it.
  r::RuntimeScope scope{runtime};
  qel_core::commands::Dispatcher d;
  c::ComponentState state{d};
  r::ReactiveHandle signal = r::create_signal(r::make_value<std::string>("a"), r::Equality::Always, nullptr);
  // A running total that is never reset; a reader takes the value before a step and subtracts it
  // afterwards.
  uint64_t texts = 0;

  World() {
    (void)d.apply_op({qel_core::messages::CreateElement{kHost, 0}});
    (void)d.apply_op({qel_core::messages::InsertChild{0, qel_core::records::kNoNode, 1, kHost}});
    state.put(kHost, c::new_instance_record(c::ComponentObjectBox{nested(0, signal)}, nullptr, {}, std::nullopt));
    // This only queues the outermost component. The nest does not exist until the first
    // run_pending_updates(), which lets the mount benchmark time that call alone.
    state.queue_instance(kHost);
    // The hook captures this, so a World has to stay at one address once built.
    state.on_send = [this](const qel_core::messages::OpRecord& op) {
      if (op.get_if<qel_core::messages::SetText>()) ++texts;
    };
  }
};

double nanos(Clock::duration d) { return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); }

// A nest can be mounted for the first time only once, so each iteration gets a new World. Building
// it, checking it and tearing it down happen while the timer is paused.
void BM_MountNestedInstances(benchmark::State& state) {
  uint32_t cycles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    state.ResumeTiming();
    (void)c::run_pending_updates(world->state, &cycles);
    state.PauseTiming();
    // One instance record per depth is expected, with the host's own record standing for depth 0:
    // depths 0 to 999 make 1000.
    if (world->state.instances.size() != kDepth) state.SkipWithError("the nest was not built");
    world.reset();
    state.ResumeTiming();
  }
  state.counters["cycles"] = cycles;
  // The inverted rate gives time per instance: an iteration of 2 ms over 1000 instances shows as 2
  // us.
  state.counters["ns_per_instance"] =
      benchmark::Counter(kDepth, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MountNestedInstances)->Unit(benchmark::kMillisecond);

// The nest is mounted before the loop, so iterations see updates only. The write (t0 to t1) and
// the phase (t1 to t2) are summed apart and divided by the iteration count at the end. The
// benchmark's own time also covers the clock reads and the check.
void BM_OneWriteTenLeaves(benchmark::State& state) {
  World world;
  (void)c::run_pending_updates(world.state);
  double write_ns = 0;
  double phase_ns = 0;
  uint32_t cycles = 0;
  bool flip = false;
  for (auto _ : state) {
    const uint64_t before = world.texts;
    const Clock::time_point t0 = Clock::now();
    (void)r::write_typed<std::string>(world.signal, (flip = !flip) ? "b" : "a");
    const Clock::time_point t1 = Clock::now();
    (void)c::run_pending_updates(world.state, &cycles);
    const Clock::time_point t2 = Clock::now();
    write_ns += nanos(t1 - t0);
    phase_ns += nanos(t2 - t1);
    if (world.texts - before != kDepth / kLeafEvery) state.SkipWithError("not 10 text updates");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cycles"] = cycles;
  state.counters["write_ns"] = write_ns / n;
  state.counters["phase_ns"] = phase_ns / n;
}
BENCHMARK(BM_OneWriteTenLeaves);

// 1,000 component rows under the root, each a component whose root is a
// view with a label and a role of its own; every pass gives all of them
// new props (another label) through view op 7, and the phase lays them
// over the roots' own: one label command per row.
class Labelled final : public c::ComponentObject {
 public:
  std::optional<c::ElementBuilder> view() override {
    c::ElementBuilder root;
    root.props.first_text = c::StrRef::from_static("own");
    root.props.g = 2;
    return root;
  }
};

constexpr int kRows = 1000;

void BM_GivenPropsOnThousandRows(benchmark::State& state) {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope{runtime};
  qel_core::commands::Dispatcher d;
  c::ComponentState components{d};
  // Hosts take the even ids 10 to 2008. The loop that pushes the given props repeats this formula,
  // so the two have to change together.
  for (int i = 0; i < kRows; ++i) {
    const NodeId host = static_cast<NodeId>(10 + 2 * i);
    (void)d.apply_op({qel_core::messages::CreateElement{host, 0}});
    (void)d.apply_op({qel_core::messages::InsertChild{0, qel_core::records::kNoNode, 1, host}});
    components.put(host, c::new_instance_record(c::ComponentObjectBox{std::make_unique<Labelled>()}, nullptr, {},
                                                std::nullopt));
    components.queue_instance(host);
  }
  (void)c::run_pending_updates(components);
  uint64_t labels = 0;
  // Set after the mount, so the commands that built the rows are not counted. It counts every
  // SetNativeProp, whichever prop it carries, so a row that sent a second one would also fail the
  // check below.
  components.on_send = [&](const qel_core::messages::OpRecord& op) {
    if (op.get_if<qel_core::messages::SetNativeProp>()) ++labels;
  };
  const c::StrRef texts[2] = {c::StrRef::copy_of("given a"), c::StrRef::copy_of("given b")};
  bool flip = false;
  uint32_t cycles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The first pass gives "given a", the next "given b", so no pass repeats the label of the one
    // before and every row has a change to send.
    flip = !flip;
    for (int i = 0; i < kRows; ++i) {
      auto given = std::make_unique<c::ElementProps>();
      given->first_text = texts[flip ? 0 : 1];
      components.view_ops->push(c::ViewOp{static_cast<NodeId>(10 + 2 * i), c::GivenPropsOp{std::move(given)}});
    }
    const uint64_t before = labels;
    state.ResumeTiming();
    (void)c::run_pending_updates(components, &cycles);
    state.PauseTiming();
    if (labels - before != kRows) state.SkipWithError("not one label command per row");
    state.ResumeTiming();
  }
  state.counters["cycles"] = cycles;
  state.counters["ns_per_row"] =
      benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GivenPropsOnThousandRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
