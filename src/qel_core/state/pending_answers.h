// Answers that wait for the platform: clipboard writes (oldest first),
// clipboard reads, image-info requests, host calls, dialogs, pickers, URL
// openings, file requests and notifications, each settled once. Whoever
// starts such a request registers its answer here under the request's id;
// the frame update's node request dispatch settles it when it serves or
// refuses the request, and the platform event router when the platform's
// answer arrives on node 1 (events/platform_route.h). Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/records/platform_answers.h"
#include "qel_core/system/service_error.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::state {

// The status a clipboard write settles with.
inline constexpr std::uint8_t kClipboardWritten = 0;
inline constexpr std::uint8_t kClipboardRefused = 1;
inline constexpr std::uint8_t kClipboardHandedOver = 2;

using ClipboardReadAnswer = records::ClipboardReadAnswer;

inline constexpr std::string_view kAnswersLogTarget = "js";
inline constexpr std::string_view kDroppedHostAnswer = "qel/host: dropped the answer to call {}, which no longer waits";

// An image-info answer: the image's size in pixels (width, height), or
// the error text.
using ImageInfoAnswer = std::expected<std::array<std::int32_t, 2>, system::ServiceError>;

using DialogOutcome = records::DialogOutcome;

// A file request's answer: its entries (a text and a flag byte each) and
// the platform's failure text, or the core's refusal of the request.
struct FileRequestEntry {
  std::string text;
  std::uint8_t flag = 0;
  friend bool operator==(const FileRequestEntry&, const FileRequestEntry&) = default;
};
struct FileRequestOutcome {
  std::vector<FileRequestEntry> entries;
  std::optional<std::string> text;
  std::optional<system::ServiceError> refusal;
  friend bool operator==(const FileRequestOutcome&, const FileRequestOutcome&) = default;
};

// The answer of a notification permission request: 0 default, 1 granted,
// 2 denied, 3 anything else (unavailable).
inline constexpr std::uint8_t kPermissionOther = 3;

// A picked screen colour: red, green, blue and alpha from 0 to 1; none
// when nothing was picked.
using ScreenColorAnswer = std::optional<std::array<float, 4>>;

// A URL the core asked to open, waiting for the engine to send it on.
struct OpenLinkRequest {
  std::uint32_t id = 0;
  std::string url;
};

// The request id counters of the platform commands; each wraps at 2^32.
struct RequestCounters {
  std::uint32_t dialogs = 0;
  std::uint32_t pickers = 0;
  std::uint32_t links = 0;
  std::uint32_t image_infos = 0;
  std::uint32_t clipboard_reads = 0;
  // Shared by notification permission and show requests.
  std::uint32_t notifications = 0;
  std::uint32_t file_requests = 0;
  std::uint32_t screen_colors = 0;
  std::uint32_t settings_pages = 0;
};

struct PendingAnswers {
  std::deque<std::move_only_function<void(std::uint8_t)>> clipboard_writes;
  std::unordered_map<std::uint32_t, std::move_only_function<void(ClipboardReadAnswer)>> clipboard_reads;
  std::unordered_map<std::uint32_t, std::move_only_function<void(ImageInfoAnswer)>> image_info;
  std::unordered_map<std::uint64_t, std::move_only_function<void(std::string)>> host_calls;
  std::unordered_map<std::uint32_t, std::move_only_function<void(DialogOutcome)>> dialogs;
  // The reply cell each dialog of the run queue answers into, by dialog id,
  // so that its asker can close it; an entry whose id is no longer among
  // `dialogs` was answered.
  std::unordered_map<std::uint32_t, const void*> dialog_askers;
  // A pick's answer: the paths of the picked entries (empty: nothing).
  std::unordered_map<std::uint32_t, std::move_only_function<void(std::vector<std::string>)>> picks;
  std::unordered_map<std::uint32_t, std::move_only_function<void(bool)>> open_urls;
  std::unordered_map<std::uint32_t, std::move_only_function<void(FileRequestOutcome)>> file_requests;
  std::unordered_map<std::uint32_t, std::move_only_function<void(bool)>> notification_shows;
  std::unordered_map<std::uint32_t, std::move_only_function<void(std::uint8_t)>> notification_permissions;
  // Screen colour picks and settings page openings (whether it opened).
  // This platform asks for neither (it can pick no colour and has no
  // settings page), so these wait only where a platform can.
  std::unordered_map<std::uint32_t, std::move_only_function<void(ScreenColorAnswer)>> screen_colors;
  std::unordered_map<std::uint32_t, std::move_only_function<void(bool)>> settings_openings;
  // The task waiting for the next notification press, and the presses
  // that nobody read yet, oldest first.
  std::move_only_function<void(std::string)> notification_press_waiter;
  std::deque<std::string> notification_presses;
  // The platform was asked to report notification activations (once for
  // the life of the core); whether it shows notifications at all (this
  // platform does).
  bool notification_activations_followed = false;
  bool platform_shows_notifications = true;
  RequestCounters counters;
  // URLs to open, in request order; the engine turn takes them.
  std::vector<OpenLinkRequest> open_links;
};

// Settles the oldest pending clipboard write; nothing when none waits.
void answer_clipboard_write(CoreState& core, std::uint8_t status);
// Settle the pending request with that id; nothing when none waits under
// it, except that an unawaited host-call answer is logged at Debug.
void answer_clipboard_read(CoreState& core, std::uint32_t id, ClipboardReadAnswer answer);
void answer_image_info(CoreState& core, std::uint32_t id, ImageInfoAnswer answer);
// The refusal of an image-info request, as its error.
void answer_image_info(CoreState& core, std::uint32_t id, std::string message);
void answer_host_call(CoreState& core, std::uint64_t id, std::string refusal);

}  // namespace qel_core::state
