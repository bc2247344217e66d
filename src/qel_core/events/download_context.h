// The download that the platform event router is handling: while a
// Download or DownloadPending event is routed, this thread's dispatch slot
// names its node and refers to the core's executor, so that the download
// code the router reaches can queue its work there. Engine thread only.
#pragma once

#include <memory>
#include <string_view>

#include "qel_core/executor/task.h"
#include "qel_core/records/node_id.h"

namespace qel_core::events {

inline constexpr std::string_view kDownloadContextInUse = "already borrowed: the current download";

// The thread's dispatch slot: a node and a weak reference to the executor
// (node 0 and no reference until a routing fills it).
struct DownloadContext {
  records::NodeId node = 0;
  std::weak_ptr<executor::TaskExecutor> executor;
};

// The download being routed on this thread; null outside one.
const DownloadContext* current_download();

// Puts a saved record back into the slot, releasing the reference the slot
// held, and ends the routing that filled it.
void restore_dispatch_slot(DownloadContext saved);

// Fills the slot for one routing and restores its previous content
// (`restore_dispatch_slot`) when it ends, also on an early exit. A nested
// scope is a broken invariant that stops the thread.
class DownloadScope {
 public:
  DownloadScope(records::NodeId node, const std::shared_ptr<executor::TaskExecutor>& executor);
  ~DownloadScope();
  DownloadScope(const DownloadScope&) = delete;
  DownloadScope& operator=(const DownloadScope&) = delete;

 private:
  DownloadContext previous_;
};

}  // namespace qel_core::events
