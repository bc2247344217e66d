// The engine thread's engine-context slot: the shared service map that the
// engine thread's main installs when it starts and restores when it ends,
// read by engine-wide services on that thread. The map goes from a type
// identity to a shared value; it is shared by atomic count, since the
// thread that starts the engine builds it.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "qel_core/reactive/reactive.h"

namespace qel_engine::engine {

struct TypeIdHash {
  std::size_t operator()(const qel_core::reactive::TypeId& id) const noexcept {
    return static_cast<std::size_t>(id.hi ^ (id.lo * 0x9E3779B97F4A7C15ull));
  }
};
using EngineContext = std::unordered_map<qel_core::reactive::TypeId, std::shared_ptr<const void>, TypeIdHash>;
using SharedEngineContext = std::shared_ptr<const EngineContext>;

// Replaces this thread's engine context, dropping the previous one.
void set_engine_context(SharedEngineContext context);
// This thread's engine context; none before one is installed.
SharedEngineContext engine_context();

// Installs a context for a scope and puts the previous one back after it.
class EngineContextScope {
 public:
  explicit EngineContextScope(SharedEngineContext context);
  ~EngineContextScope();
  EngineContextScope(const EngineContextScope&) = delete;
  EngineContextScope& operator=(const EngineContextScope&) = delete;

 private:
  SharedEngineContext previous_;
};

}  // namespace qel_engine::engine
