// The download that the platform event router is handling: while a
// Download or DownloadPending event is routed, this thread's record names
// its node and holds the core's executor, so that the download code the
// router reaches can queue its work there. Engine thread only.
#pragma once

#include <memory>
#include <string_view>

#include "qel_core/executor/task.h"
#include "qel_core/records/node_id.h"

namespace qel_core::events {

inline constexpr std::string_view kDownloadContextInUse = "already borrowed: the current download";

struct DownloadContext {
  records::NodeId node = 0;
  std::shared_ptr<executor::TaskExecutor> executor;
};

// The download being routed on this thread; null outside one.
const DownloadContext* current_download();

// Fills the record for one routing and puts its previous content back
// (releasing the executor) when it ends, also on an early exit. A nested
// scope is a broken invariant that stops the thread.
class DownloadScope {
 public:
  DownloadScope(records::NodeId node, std::shared_ptr<executor::TaskExecutor> executor);
  ~DownloadScope();
  DownloadScope(const DownloadScope&) = delete;
  DownloadScope& operator=(const DownloadScope&) = delete;

 private:
  DownloadContext previous_;
};

}  // namespace qel_core::events
