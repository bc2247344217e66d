// Copying a cached render result: a builder tree of 200 nodes (a root with
// a title and 18 rows of 10 children; each node with a key text, classes, a
// handler, a prop block and four style entries) copied whole, as a render-prop renderer does each
// time it places the result. The copy shares every counted part, so the
// cost is the walk and the lists it makes. "allocs" counts the
// allocations of one copy.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/builder.h"
#include "qel_core/components/flow/builder_copy.h"
#include "testing/allocation_counter.h"

namespace {

namespace c = qel_core::components;

c::ElementBuilder node(int i, const c::EventHandlerRef& handler) {
  c::ElementBuilder b;
  b.key = c::StrRef::copy_of("node-" + std::to_string(i));
  b.props.extras = std::make_unique<c::PropExtras>();
  b.props.extras->classes.push_back(std::make_shared<const std::string>("px-2 py-1 rounded"));
  b.handlers.push_back(c::HandlerEntry{4, handler, {}, std::nullopt});
  c::props_make_mut(b).flag = 1;
  b = c::zero_insets(std::move(b));
  return b;
}

c::ElementBuilder tree() {
  const c::EventHandlerRef handler(new c::NoopHandler());
  int n = 0;
  c::ElementBuilder root = node(n++, handler);
  root.children.push_back(node(n++, handler));
  for (int row = 0; row < 18; ++row) {
    c::ElementBuilder r = node(n++, handler);
    for (int i = 0; i < 10; ++i) r.children.push_back(node(n++, handler));
    root.children.push_back(std::move(r));
  }
  if (n != 200) std::abort();
  return root;
}

void BM_CopyBuilderTree(benchmark::State& state) {
  const c::ElementBuilder source = tree();
  const long before = qel_testing::thread_allocations();
  for (auto _ : state) {
    c::ElementBuilder copy = c::copy_element_builder(source);
    benchmark::DoNotOptimize(copy);
  }
  state.counters["allocs"] =
      static_cast<double>(qel_testing::thread_allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CopyBuilderTree)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
