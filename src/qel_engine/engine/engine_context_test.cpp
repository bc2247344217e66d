/*
 * Checks that the engine context is kept per thread, that nested scopes restore it in reverse
 * order, and that setting a new context releases the old one. Each test context holds one string,
 * which name_in reads back, so the checks compare names.
 */
#include "qel_engine/engine/engine_context.h"

#include <gtest/gtest.h>

#include <thread>

namespace qel_engine::engine {
namespace {

// The key of a test value: the type identity of a type of this test.
struct NameValue {};
constexpr qel_core::reactive::TypeId kNameKey = qel_core::reactive::type_id<NameValue>();

SharedEngineContext context_naming(const char* name) {
  auto map = std::make_shared<EngineContext>();
  map->emplace(kNameKey, std::make_shared<const std::string>(name));
  return map;
}

std::string name_in(const SharedEngineContext& context) {
  if (!context) return "none";
  auto it = context->find(kNameKey);
  // The map stores const void, so the cast must name the very type context_naming stored; another
  // type would compile and misread the value.
  return it == context->end() ? "missing" : *std::static_pointer_cast<const std::string>(it->second);
}

TEST(EngineContext, AScopeInstallsItsContextAndPutsThePreviousBack) {
  EXPECT_EQ(name_in(engine_context()), "none");
  {
    EngineContextScope outer(context_naming("outer"));
    EXPECT_EQ(name_in(engine_context()), "outer");
    {
      EngineContextScope inner(context_naming("inner"));
      EXPECT_EQ(name_in(engine_context()), "inner");
    }
    EXPECT_EQ(name_in(engine_context()), "outer");
    // Each thread has its own slot.
    std::string seen;
    std::thread([&] { seen = name_in(engine_context()); }).join();
    EXPECT_EQ(seen, "none");
  }
  EXPECT_EQ(name_in(engine_context()), "none");
}

TEST(EngineContext, ReplacingTheContextDropsThePreviousOne) {
  SharedEngineContext first = context_naming("first");
  std::weak_ptr<const EngineContext> watch = first;
  // Moved, so the slot holds the only strong reference and `watch` expires exactly when the slot
  // lets go.
  set_engine_context(std::move(first));
  EXPECT_FALSE(watch.expired());
  set_engine_context(context_naming("second"));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(name_in(engine_context()), "second");
  set_engine_context(nullptr);
  EXPECT_EQ(name_in(engine_context()), "none");
}

}  // namespace
}  // namespace qel_engine::engine
