// Opening a URL (or a path) with the user's default handler, for the
// OpenUrl command that the engine sends once the URL passed its check and
// the `openUrl` grant: a "qel-open-url" worker asks the shell to open it
// and answers `onOpenUrl` on node 1 with {id, opened}, `opened` true when
// a handler took the URL. A worker that cannot start is logged ("cannot
// open a URL: {}") and answered with `opened` false at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/records/element_event.h"
#include "qel_platform_windows/system/workers.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::system {

inline constexpr std::string_view kSystemTarget = "qel_platform_windows::system";
inline constexpr const char* kCannotOpenUrl = "cannot open a URL: {}";
inline constexpr std::string_view kOpenUrlThread = "qel-open-url";

struct OpenUrlRequest {
  std::optional<AnswerRoute> route;  // none: nobody waits for the answer
  std::string url;
  std::uint32_t request_id = 0;
};

// The answer's fields: {id, opened}.
qel_core::records::FieldList open_url_answer(std::uint32_t request_id, bool opened);

// The worker's body: opens the URL and answers when a route is given.
void open_url(OpenUrlRequest request);

// UI thread: starts the worker for the surface's request.
void start_open_url(surface::Surface& surface, std::string url, std::uint32_t request_id);

}  // namespace qel_platform_windows::system
