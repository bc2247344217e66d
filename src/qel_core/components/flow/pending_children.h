// The pending children of a view: built component instances and ready
// values waiting to be placed. An instance whose owner went away while it
// waited is no longer wanted and is dropped instead of placed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "qel_core/reactive/reactive.h"

namespace qel_core::core::components::inline flow {

// A built component instance; dropping it drops all its parts.
using BuiltInstance = std::unique_ptr<void, void (*)(void*)>;

struct PendingChild {
  // Bit 0: keep the instance while its owner lives.
  std::uint32_t flags = 0;
  element::reactive::ReactiveHandle owner;
  // A built instance (tag 0) or a ready value (tag 1).
  std::variant<BuiltInstance, element::reactive::ValueRef> content{BuiltInstance(nullptr, nullptr)};
};
inline constexpr std::uint32_t kKeepWhenAlive = 0x1;

// Walks a list of pending children, handing out the ones still wanted.
class PendingChildren {
 public:
  PendingChildren(element::reactive::ReactiveRuntime& runtime, std::vector<PendingChild> entries,
                  std::size_t skip = 0)
      : runtime_(runtime), entries_(std::move(entries)), skip_(skip) {}

  // The next wanted entry: a ready value as it is, a built instance only
  // with its keep flag and a live owner. Skipped and unwanted entries are
  // released on the way.
  std::optional<PendingChild> next_live_child();

 private:
  element::reactive::ReactiveRuntime& runtime_;
  std::vector<PendingChild> entries_;
  std::size_t at_ = 0;
  std::size_t skip_ = 0;
};

}  // namespace qel_core::core::components::flow
