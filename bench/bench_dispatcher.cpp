// Node command dispatch: a stream of 100,000 creation, insertion and
// set-prop commands applied to an empty tree, reported per command.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/messages/density_variants.h"
#include "qel_core/messages/prop_value.h"
#include "testing/allocation_counter.h"

namespace {

using qel_core::commands::Dispatcher;
using qel_core::op_record::OpRecord;

// The exact length of the stream: build_stream fills up to it with prop commands.
constexpr std::uint32_t kCommands = 100'000;

namespace prop = qel_core::element::prop;
using qel_core::prop_value::PropKind;

// One of four props, in turn: a float, a shared text, a byte and four
// floats; every element gets a different value, so each one is a change.
OpRecord set_prop(std::uint32_t id, const prop::SharedText& text) {
  prop::PropValue v;
  // Element ids are even, so they are halved first; id % 4 alone would give just 0 and 2. For
  // example, id 6 gives 3 and a HitSlop of 6 % 5 + 1 = 2, and id 12 gives 2 and Focusable.
  switch (id / 2 % 4) {
    case 0:
      v.kind = qel_core::prop_value::to_byte(PropKind::Elevation);
      // Adding 1 keeps the value from being zero: it runs from 1 to 7.
      v.payload = static_cast<double>(id % 7 + 1);
      break;
    case 1:
      v.kind = qel_core::prop_value::to_byte(PropKind::TestId);
      // This shares the one string that build_stream made, so no characters are copied for each
      // command.
      v.payload = text;
      break;
    case 2:
      v.kind = qel_core::prop_value::to_byte(PropKind::Focusable);
      v.payload = true;
      break;
    default:
      v.kind = qel_core::prop_value::to_byte(PropKind::HitSlop);
      v.payload = static_cast<double>(id % 5 + 1);
      break;
  }
  return {qel_core::op_record::SetNativeProp{id, std::move(v)}};
}

// Elements under a fan-out of 16, each given one prop; every fourth element
// a text element with one text node that stays deferred.
std::vector<OpRecord> build_stream() {
  std::vector<OpRecord> ops;
  ops.reserve(kCommands);
  std::uint32_t next = 2;
  // Node 1 is the root, which this stream uses as a parent but does not create.
  std::vector<std::uint32_t> views{1};
  const prop::SharedText text = std::make_shared<const std::string>("row");
  // A round adds three commands, or five for a text element, so it starts only with room for five.
  // The stream never passes kCommands, and the loop after this one fills the few places left.
  while (ops.size() + 5 <= kCommands) {
    std::uint32_t id = next;
    next += 2;
    // The list of views doubles as a breadth-first queue of parents. With 1 to 16 entries the
    // index is 0, the root; with 17 it is 1, the view with id 2. The index is always within the
    // list, and the parent's own commands are already in the stream.
    std::uint32_t parent = views[(views.size() - 1) / 16];
    bool text_element = id % 8 == 0;
    ops.push_back({qel_core::op_record::CreateElement{id, static_cast<std::uint8_t>(text_element ? 1 : 0)}});
    ops.push_back({qel_core::op_record::InsertChild{0, qel_core::node_id::kNoNode, parent, id}});
    ops.push_back(set_prop(id, text));
    if (text_element) {
      // The text node takes the next id from the same sequence: element 8 gets text node 10, and
      // the next element is 12.
      std::uint32_t t = next;
      next += 2;
      ops.push_back({qel_core::op_record::CreateText{"label", t}});
      ops.push_back({qel_core::op_record::InsertChild{0, qel_core::node_id::kNoNode, id, t}});
    } else {
      // Text elements stay out of the list, so they never become the parent of another element.
      views.push_back(id);
    }
  }
  while (ops.size() < kCommands) ops.push_back(set_prop(2, text));
  return ops;
}

void BM_ApplyCommandStream(benchmark::State& state) {
  const std::vector<OpRecord> stream = build_stream();
  for (auto _ : state) {
    state.PauseTiming();
    // Applying moves out of the records, so each iteration works on its own copy, made while the
    // timer is stopped.
    std::vector<OpRecord> ops = stream;
    Dispatcher d;
    state.ResumeTiming();
    for (OpRecord& op : ops) benchmark::DoNotOptimize(d.apply_op(std::move(op)));
    state.PauseTiming();
    {
      // The tree moves into a local of this block and is destroyed at the block's end, still with
      // the timer stopped. Left to the end of the iteration, its destruction would be timed.
      Dispatcher gone = std::move(d);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  // The rate is commands per second, and inverting it gives seconds per command: 100,000 commands
  // in 20 ms are 5 million a second, shown as 200n.
  state.counters["ns_per_command"] = benchmark::Counter(
      static_cast<double>(state.iterations() * stream.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyCommandStream)->Unit(benchmark::kMillisecond);

// ---- The prop families of images, scroll views, inputs, shaders, screens,
// media, interaction and visual effects --------------------------------------

// Elements of the kinds these props address, under the root.
constexpr std::uint32_t kImageId = 2, kScrollId = 4, kInputId = 6, kShaderId = 8, kScreenId = 10, kVideoId = 12,
                        kViewId = 14, kTextId = 16;

// The payload keeps no static type, so its reader must know T from the prop kind; a wrong T here
// would still compile. The shared pointer remembers how to destroy the real type.
template <class T>
prop::PropPayload shared_record(T value) {
  return std::shared_ptr<const void>(std::make_shared<const T>(std::move(value)));
}

prop::PropValue value_of(PropKind kind, prop::PropPayload payload, std::uint8_t sub = 0) {
  prop::PropValue v;
  v.kind = qel_core::prop_value::to_byte(kind);
  v.sub_kind = sub;
  v.payload = std::move(payload);
  return v;
}

// 50 props of the families, with variant `n` (0 or 1) of each value.
std::vector<OpRecord> family_props(int n) {
  namespace pv = qel_core::prop_value;
  // The numbers, flags and texts below derive from n so that the two variants differ; an equal
  // value would turn a changing command into an unchanged one.
  const double a = n == 0 ? 1.0 : 2.0;
  // The suffix is a single digit, so n must stay below 10: "typed" becomes "typed0" or "typed1".
  auto text = [&](const char* base) { return std::make_shared<const std::string>(std::string(base) + char('0' + n)); };
  qel_core::element::ops::ImageSource source;
  source.url = n == 0 ? "https://example.com/a.png" : "https://example.com/b.png";
  std::vector<std::pair<std::uint32_t, prop::PropValue>> props;
  auto add = [&](std::uint32_t id, prop::PropValue v) { props.emplace_back(id, std::move(v)); };
  add(kImageId, value_of(PropKind::ImageSource, shared_record(source)));
  add(kImageId, value_of(PropKind::ImageGroup, a, 3));
  add(kImageId, value_of(PropKind::ImageGroup, a * 100, 4));
  add(kImageId, value_of(PropKind::ImageGroup, n == 0, 5));
  for (std::uint8_t sub : {1, 4, 8, 13, 15, 16}) add(kScrollId, value_of(PropKind::ScrollGroup, a + sub, sub));
  for (std::uint8_t sub : {0, 5, 6, 7, 14, 18, 19, 20}) add(kScrollId, value_of(PropKind::ScrollGroup, n == 0, sub));
  add(kScrollId, value_of(PropKind::ScrollGroup, shared_record(pv::EdgeInsets{float(a), 0, 0, 0}), 9));
  add(kScrollId, value_of(PropKind::Horizontal, n == 0));
  add(kScrollId, value_of(PropKind::Refreshing, n == 0));
  add(kInputId, value_of(PropKind::InputValue, text("typed")));
  add(kInputId, value_of(PropKind::Placeholder, text("name")));
  for (PropKind k : {PropKind::Masked, PropKind::AutoCorrect, PropKind::Multiline, PropKind::Readonly,
                     PropKind::AutoFocus, PropKind::Caret}) {
    add(kInputId, value_of(k, n == 0));
  }
  // The argument's type decides how the payload is stored, so the explicit type makes this an
  // integer rather than a floating-point value.
  add(kInputId, value_of(PropKind::MaxLength, std::int64_t{10 + n}));
  add(kShaderId, value_of(PropKind::Paused, n == 0));
  add(kShaderId, value_of(PropKind::MaxSampleOffset, a));
  add(kShaderId, value_of(PropKind::Progress, a / 4));
  for (std::uint8_t sub : {0, 1, 2, 4, 5, 16, 17}) add(kScreenId, value_of(PropKind::ScreenGroup, n == 0, sub));
  add(kScreenId, value_of(PropKind::ScreenGroup, text("title"), 0));
  add(kVideoId, value_of(PropKind::WebViewVideoGroup, a / 2, 23));
  add(kVideoId, value_of(PropKind::WebViewVideoGroup, n == 0, 22));
  add(kViewId, value_of(PropKind::HitSlop, a));
  add(kViewId, value_of(PropKind::Elevation, a));
  add(kViewId, value_of(PropKind::TestId, text("id")));
  add(kViewId, value_of(PropKind::Focusable, std::int64_t{n}));
  add(kViewId, value_of(PropKind::WindowDrag, std::int64_t{n}));
  add(kViewId, value_of(PropKind::BackdropMaterial, std::int64_t{n + 1}));
  add(kTextId, value_of(PropKind::AllowFontScaling, std::int64_t{n}));
  add(kTextId, value_of(PropKind::MaxFontSizeMultiplier, a));
  std::vector<OpRecord> ops;
  for (auto& [id, v] : props) ops.push_back({qel_core::op_record::SetNativeProp{id, std::move(v)}});
  return ops;
}

// The kinds here must fit the props that family_props sends to the same ids. Each element is
// created before it is inserted under the root, node 1.
Dispatcher family_tree() {
  Dispatcher d;
  const std::pair<std::uint32_t, std::uint8_t> elements[] = {{kImageId, 2}, {kScrollId, 3}, {kInputId, 6},
                                                             {kShaderId, 17}, {kScreenId, 8}, {kVideoId, 14},
                                                             {kViewId, 0}, {kTextId, 1}};
  for (auto [id, kind] : elements) {
    (void)d.apply_op({qel_core::op_record::CreateElement{id, kind}});
    (void)d.apply_op({qel_core::op_record::InsertChild{0, qel_core::node_id::kNoNode, 1, id}});
  }
  return d;
}

std::vector<OpRecord> copies(const std::vector<OpRecord>& ops, int rounds) {
  std::vector<OpRecord> out;
  out.reserve(ops.size() * static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r) {
    for (const OpRecord& op : ops) {
      // The result is used without a check, so the input must hold nothing but SetNativeProp
      // records, as the lists from family_props do.
      const auto* set = op.get_if<qel_core::op_record::SetNativeProp>();
      out.push_back({qel_core::op_record::SetNativeProp{set->node, qel_core::commands::clone_prop_value(set->value)}});
    }
  }
  return out;
}

// Each command changes its prop: the two variants alternate. The frame
// update's share (taking the marks) is left out.
void BM_FamilyPropsChanging(benchmark::State& state) {
  const std::vector<OpRecord> first = family_props(0), second = family_props(1);
  // All of variant 0 comes before all of variant 1, so a repeat of the list starts with variant 0
  // on props left at variant 1. The same holds from one iteration to the next, as the tree is
  // kept.
  std::vector<OpRecord> both = copies(first, 1);
  for (OpRecord& op : copies(second, 1)) both.push_back(std::move(op));
  constexpr int kRounds = 100;
  Dispatcher d = family_tree();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<OpRecord> ops = copies(both, kRounds);
    state.ResumeTiming();
    for (OpRecord& op : ops) benchmark::DoNotOptimize(d.apply_op(std::move(op)));
    state.PauseTiming();
    // The dispatcher outlives the iteration, so its requests are dropped here, or they would pile
    // up over the run.
    d.node_requests().clear();
    // Taking the list and zeroing the marks belong together: the next iteration then has to mark
    // and list the nodes anew, as the first one did.
    for (std::uint32_t k : d.tree_mut().take_dirty_nodes()) d.tree_mut().element_mut(k).dirty = 0;
    // Clearing here destroys the used records while the timer is stopped.
    ops.clear();
    state.ResumeTiming();
  }
  const auto commands = static_cast<double>(state.iterations() * both.size() * kRounds);
  state.counters["ns_per_command"] = benchmark::Counter(commands, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FamilyPropsChanging)->Unit(benchmark::kMicrosecond);

// Each command sets the value its prop already has (the props that are
// stored without comparing mark again, on nodes already listed); the
// allocations of the applying alone are counted.
void BM_FamilyPropsEqual(benchmark::State& state) {
  const std::vector<OpRecord> same = family_props(0);
  constexpr int kRounds = 200;
  Dispatcher d = family_tree();
  {
    // This first pass gives the props their values before the timing starts, so the timed commands
    // meet values that are already set.
    std::vector<OpRecord> once = copies(same, 1);
    for (OpRecord& op : once) (void)d.apply_op(std::move(op));
  }
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<OpRecord> ops = copies(same, kRounds);
    state.ResumeTiming();
    // Read after the copies are made, so that their allocations stay out of the difference.
    const long before = qel_testing::thread_allocations();
    for (OpRecord& op : ops) benchmark::DoNotOptimize(d.apply_op(std::move(op)));
    allocations += qel_testing::thread_allocations() - before;
    state.PauseTiming();
    // The marks stay: each element is on the dirty-node list once.
    ops.clear();
    state.ResumeTiming();
  }
  const auto commands = static_cast<double>(state.iterations() * same.size() * kRounds);
  state.counters["ns_per_command"] = benchmark::Counter(commands, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // A plain average, already divided by the commands: 0.5 would mean one allocation for every two
  // commands.
  state.counters["allocations_per_command"] = static_cast<double>(allocations) / commands;
}
BENCHMARK(BM_FamilyPropsEqual)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
