/*
 * Keeps one runtime context for each thread and builds the contexts that go into it. Each slot is
 * thread-local and made on first use, by an install or by a read; a later install swaps its
 * context, and a read copies it. BorrowFlag guards the swap and the copy against overlapping use
 * of the slot on the same thread.
 */
#include "qel_core/runtime/context.h"

#include <utility>

#include <fmt/format.h>

#include "qel_core/executor/task.h"
#include "qel_util/log.h"

namespace qel_core::runtime {
namespace {

struct ContextSlot {
  executor::BorrowFlag borrow;
  RuntimeContext context;
  // No context was installed: the slot holds the default one.
  bool installed = false;
  bool uninstalled_read_logged = false;
};

std::optional<ContextSlot>& thread_slot() {
  thread_local std::optional<ContextSlot> slot;
  return slot;
}

}  // namespace

RuntimeContext default_context() {
  RuntimeContext context;
  context.grants = access::share_grants(access::deny_all_capabilities());
  context.read_roots = std::make_shared<const access::ReadRoots>();
  return context;
}

RuntimeContext app_context(std::string_view assets_folder, access::SharedGrants grants,
                           const access::RuntimeDirectories& directories,
                           std::shared_ptr<const style::AssetDigests> digests, std::string_view data_dir) {
  RuntimeContext context = default_context();
  if (!assets_folder.empty()) {
    context.assets.base = style::AssetBase::Roots{{std::string(assets_folder)}, std::move(digests)};
  }
  // An application without a capabilities document is granted everything.
  if (!grants) context.grants = access::share_grants(access::allow_all_capabilities());
  if (grants) {
    // Taken before `grants` is moved away below. With manifest root A and package root B, local
    // files are confined to B; without package roots, to A.
    access::ReadRoots roots = access::read_roots_of(*grants, directories, data_dir);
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
    slot->installed = initial.has_value();
    slot->context = initial ? std::move(*initial) : default_context();
    return;
  }
  if (!initial) return;
  slot->installed = true;
  // Declared outside the block so that the old context is destroyed after the write borrow ends;
  // its destructors then run with the slot free.
  RuntimeContext previous;
  {
    executor::BorrowFlag::Write write(slot->borrow);
    previous = std::exchange(slot->context, std::move(*initial));
  }
  // The old context goes once the slot is released.
}

RuntimeContext current_context(std::source_location caller) {
  init_context_slot();
  ContextSlot& slot = *thread_slot();
  if (!slot.installed && !slot.uninstalled_read_logged) {
    // Set before logging, so a context read made while logging does not log again.
    slot.uninstalled_read_logged = true;
    QEL_WARN(kLogTarget, fmt::runtime(kNoContextInstalled),
             fmt::format("{} ({}:{})", caller.function_name(), caller.file_name(), caller.line()));
  }
  executor::BorrowFlag::Read read(slot.borrow);
  // The copy is made while the read borrow is still held.
  return slot.context;
}

}  // namespace qel_core::runtime
