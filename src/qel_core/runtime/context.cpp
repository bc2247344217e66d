#include "qel_core/runtime/context.h"

#include <utility>

#include "qel_core/executor/task.h"

namespace qel_core::runtime {
namespace {

struct ContextSlot {
  executor::BorrowFlag borrow;
  RuntimeContext context;
};

std::optional<ContextSlot>& thread_slot() {
  thread_local std::optional<ContextSlot> slot;
  return slot;
}

}  // namespace

RuntimeContext default_context() {
  RuntimeContext context;
  context.grants = std::make_shared<const access::GrantScope>();
  context.read_roots = std::make_shared<const access::ReadRoots>();
  return context;
}

RuntimeContext app_context(std::string_view assets_folder, access::SharedGrants grants,
                           const access::RuntimeDirectories& directories,
                           std::shared_ptr<const style::AssetDigests> digests) {
  RuntimeContext context = default_context();
  if (!assets_folder.empty()) {
    context.assets.base = style::AssetBase::Roots{{std::string(assets_folder)}, std::move(digests)};
  }
  if (grants) {
    access::ReadRoots roots = access::read_roots_of(*grants, directories);
    if (!access::is_unrestricted(*grants)) {
      context.assets.files_confined = true;
      context.assets.file_roots = roots.package ? *roots.package : roots.manifest;
    }
    context.read_roots = std::make_shared<const access::ReadRoots>(std::move(roots));
    context.grants = std::move(grants);
  }
  return context;
}

void init_context_slot(std::optional<RuntimeContext> initial) {
  std::optional<ContextSlot>& slot = thread_slot();
  if (!slot) {
    slot.emplace();
    slot->context = initial ? std::move(*initial) : default_context();
    return;
  }
  if (!initial) return;
  RuntimeContext previous;
  {
    executor::BorrowFlag::Write write(slot->borrow);
    previous = std::exchange(slot->context, std::move(*initial));
  }
  // The old context goes once the slot is released.
}

RuntimeContext current_context() {
  init_context_slot();
  ContextSlot& slot = *thread_slot();
  executor::BorrowFlag::Read read(slot.borrow);
  return slot.context;
}

}  // namespace qel_core::runtime
