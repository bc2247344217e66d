/*
 * Checks the hook list both through a registry's teardown and by calling run directly: order,
 * withdrawal, late filing, and registrations that outlive their list. The hooks record into local
 * variables, which the assertions then read.
 */
#include "qel_core/system/teardown_hooks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qel_core::system {
namespace {

TEST(TeardownHooks, TheRegistrysTeardownRunsTheFiledHooksOnceInOrder) {
  ServiceRegistry registry;
  std::shared_ptr<TeardownHooks> hooks = teardown_hooks(registry);
  EXPECT_EQ(teardown_hooks(registry), hooks) << "one list per runtime";
  std::vector<std::string> ran;
  TeardownRegistration first = add_teardown_hook(hooks, [&] { ran.push_back("first"); });
  TeardownRegistration dropped = add_teardown_hook(hooks, [&] { ran.push_back("dropped"); });
  TeardownRegistration third = add_teardown_hook(hooks, [&] { ran.push_back("third"); });
  // Move assignment cancels the registration held before, which erases the second hook before the
  // teardown.
  dropped = TeardownRegistration();
  EXPECT_EQ(hooks->size(), 2u) << "a dropped registration withdraws its hook";
  registry.run_teardown();
  // The repeated call must add nothing to the recorded names.
  registry.run_teardown();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "third"}));

  TeardownRegistration late = add_teardown_hook(hooks, [&] { ran.push_back("late"); });
  EXPECT_EQ(ran.back(), "late") << "a hook filed after the teardown runs at once";
  EXPECT_EQ(hooks->size(), 0u);
}

TEST(TeardownHooks, AHookMayDropOtherRegistrations) {
  auto hooks = std::make_shared<TeardownHooks>();
  std::vector<int> ran;
  std::optional<TeardownRegistration> second;
  TeardownRegistration first = add_teardown_hook(hooks, [&] {
    ran.push_back(1);
    // By now run has moved the map out, so this cancel erases from an empty one and hook 2 still
    // runs.
    second.reset();
  });
  second = add_teardown_hook(hooks, [&] { ran.push_back(2); });
  hooks->run();
  EXPECT_EQ(ran, (std::vector<int>{1, 2})) << "the hooks run from the list as it was when the teardown began";
  EXPECT_TRUE(hooks->ran());
}

TEST(TeardownHooks, ARegistrationOutlivingItsListDoesNothing) {
  auto hooks = std::make_shared<TeardownHooks>();
  bool ran = false;
  TeardownRegistration kept = add_teardown_hook(hooks, [&] { ran = true; });
  // The local pointer was the only owner, so the weak pointer in kept can no longer lock and
  // cancel skips the erase.
  hooks.reset();
  kept.cancel();
  (void)add_teardown_hook(nullptr, [&] { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qel_core::system
