#include "qel_core/text/thread_engine.h"

#include <optional>
#include <utility>

#include "qel_util/panic.h"

namespace qel_core::text {

namespace {

// Trivially destructible, so that it still reads true after the slot went.
thread_local bool t_engine_slot_gone = false;

struct EngineSlot {
  // Empty until the thread's first store.
  std::optional<std::shared_ptr<FontRegistrar>> engine;
  std::uint64_t replacements = 0;
  ~EngineSlot() { t_engine_slot_gone = true; }
};

EngineSlot& slot() {
  if (t_engine_slot_gone) qel_util::invariant_stop(kThreadSlotGone);
  thread_local EngineSlot s;
  return s;
}

}  // namespace

std::uint64_t store_thread_slot(std::shared_ptr<FontRegistrar> engine) {
  EngineSlot& s = slot();
  if (s.engine) ++s.replacements;
  // The old engine goes only after the slot holds the new one, so that its
  // release may ask the slot again.
  std::optional<std::shared_ptr<FontRegistrar>> old = std::exchange(s.engine, std::move(engine));
  const std::uint64_t count = s.replacements;
  old.reset();
  return count;
}

std::shared_ptr<FontRegistrar> thread_text_engine() {
  EngineSlot& s = slot();
  return s.engine ? *s.engine : nullptr;
}

}  // namespace qel_core::text
