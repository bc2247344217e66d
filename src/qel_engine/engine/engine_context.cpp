#include "qel_engine/engine/engine_context.h"

#include <utility>

#include "qel_core/executor/task.h"

namespace qel_engine::engine {

namespace {

// The slot, made empty on first use, under a borrow flag: a slot taken
// while it is being replaced is a broken invariant.
struct ContextSlot {
  qel_core::executor::BorrowFlag borrow;
  SharedEngineContext context;
};

ContextSlot& context_slot() {
  thread_local ContextSlot slot;
  return slot;
}

SharedEngineContext exchange_context(SharedEngineContext context) {
  ContextSlot& slot = context_slot();
  qel_core::executor::BorrowFlag::Write write(slot.borrow);
  return std::exchange(slot.context, std::move(context));
}

}  // namespace

void set_engine_context(SharedEngineContext context) {
  // The previous context goes once the slot is released: its values'
  // destructors may read the slot.
  SharedEngineContext previous = exchange_context(std::move(context));
  previous.reset();
}

SharedEngineContext engine_context() {
  ContextSlot& slot = context_slot();
  qel_core::executor::BorrowFlag::Read read(slot.borrow);
  return slot.context;
}

EngineContextScope::EngineContextScope(SharedEngineContext context) : previous_(exchange_context(std::move(context))) {}

EngineContextScope::~EngineContextScope() { set_engine_context(std::move(previous_)); }

}  // namespace qel_engine::engine
