/*
 * Hands a URL to the shell on a worker thread and reports the outcome as an OpenUrl event. The UI
 * thread makes the answer route and moves it into the worker with the URL.
 */
#include "qel_platform_windows/system/open_url.h"

#include <utility>

#include "os/shell/shell.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/log.h"

namespace qel_platform_windows::system {

namespace rec = qel_core::records;

rec::FieldList open_url_answer(std::uint32_t request_id, bool opened) {
  // A double holds every 32-bit id exactly.
  return rec::FieldList{{{"id", static_cast<double>(request_id)}, {"opened", opened}}};
}

void open_url(OpenUrlRequest request) {
  // The URL is opened even without a route; only the answer is dropped.
  const bool opened = os::shell::open_path(request.url).has_value();
  if (!request.route) return;
  (void)send_answer(*request.route, rec::EventKind::OpenUrl, open_url_answer(request.request_id, opened));
}

void start_open_url(surface::Surface& surface, std::string url, std::uint32_t request_id) {
  OpenUrlRequest request{route_to(surface), std::move(url), request_id};
  auto body = [request = std::move(request)]() mutable { open_url(std::move(request)); };
  if (std::optional<std::string> failed = start_worker(kOpenUrlThread, kFaultWorkerStart, std::move(body))) {
    QEL_WARN(kSystemTarget, fmt::runtime(kCannotOpenUrl), *failed);
    // No worker exists to answer, so the UI thread does. It uses request_id, which was copied into
    // the moved request and is still valid.
    surface::send_engine_event(surface, rec::kRootNode, rec::EventKind::OpenUrl, open_url_answer(request_id, false));
  }
}

}  // namespace qel_platform_windows::system
