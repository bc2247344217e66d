// The automation client's cost per call: one property read (the name) of an
// element of a 1,000-element fixture tree whose window belongs to another
// thread, so each read is one sent call to the window's thread and back;
// and the same read with the client on the window's own thread (no send).
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "os/accessibility/test_tree.h"
#include "os/accessibility/testing.h"
#include "os/window/testing.h"

namespace {

using namespace os::accessibility;

// 10 groups of 99 buttons below the window's root: 1,000 elements, and a
// provider for each.
struct Fixture {
  std::shared_ptr<test_support::Tree> tree = std::make_shared<test_support::Tree>();
  std::vector<os::Ref<Provider>> elements;

  Fixture() {
    os::window::testing::reset_for_testing();
    for (int g = 0; g < 10; ++g) {
      const int32_t group = tree->add(0, test_support::Node{UIA_GroupControlTypeId, u"Group"});
      elements.push_back(test_support::make_element(tree, group));
      for (int i = 0; i < 99; ++i) {
        const Bounds bounds{static_cast<double>(i), static_cast<double>(g), 1, 1};
        const int32_t button = tree->add(group, test_support::Node{UIA_ButtonControlTypeId, u"Button", bounds});
        elements.push_back(test_support::make_element(tree, button));
      }
    }
  }
  ~Fixture() {
    elements.clear();
    os::window::testing::reset_for_testing();
  }

  // Reads the name of each element in turn, one per iteration.
  void read_names(benchmark::State& state, testing::Client& client) {
    size_t next = 0;
    for (auto _ : state) {
      auto name = client.property(*elements[next], UIA_NamePropertyId);
      benchmark::DoNotOptimize(name);
      if (!name) state.SkipWithError("the read failed");
      next = (next + 1) % elements.size();
    }
    state.SetItemsProcessed(state.iterations());
  }
};

void BM_PropertyReadOnAnotherThread(benchmark::State& state) {
  Fixture fixture;
  test_support::WindowThread owner(fixture.tree);
  testing::Client client(owner.hwnd);
  fixture.read_names(state, client);
}
BENCHMARK(BM_PropertyReadOnAnotherThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PropertyReadOnTheWindowsThread(benchmark::State& state) {
  Fixture fixture;
  testing::Client client(test_support::create_fixture_window(*fixture.tree));
  fixture.read_names(state, client);
}
BENCHMARK(BM_PropertyReadOnTheWindowsThread)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
