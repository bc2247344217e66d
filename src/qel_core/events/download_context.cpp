/*
 * Keeps the download being routed in a thread-local slot that DownloadScope fills and
 * restore_dispatch_slot puts back; current_download exposes it only while the slot is in use.
 */
#include "qel_core/events/download_context.h"

#include <utility>

#include "qel_util/panic.h"

namespace qel_core::events {

namespace {

struct Slot {
  DownloadContext record;
  bool in_use = false;
};

thread_local Slot download_slot;

}  // namespace

const DownloadContext* current_download() { return download_slot.in_use ? &download_slot.record : nullptr; }

void restore_dispatch_slot(DownloadContext saved) {
  // The reference the slot held goes with the record it is swapped for.
  DownloadContext held = std::exchange(download_slot.record, std::move(saved));
  download_slot.in_use = false;
}

DownloadScope::DownloadScope(records::NodeId node, const std::shared_ptr<executor::TaskExecutor>& executor) {
  if (download_slot.in_use) qel_util::invariant_stop(kDownloadContextInUse);
  download_slot.in_use = true;
  previous_ = std::exchange(download_slot.record, DownloadContext{node, executor});
}

DownloadScope::~DownloadScope() { restore_dispatch_slot(std::move(previous_)); }

}  // namespace qel_core::events
