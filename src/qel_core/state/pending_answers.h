// Answers the script waits for from requests that leave through the frame
// update's node request dispatch: clipboard writes (oldest first), clipboard
// reads, image-info requests and host calls, each settled once. Whoever
// starts such a request registers its answer here; the dispatch settles it
// when it serves, hands over or refuses the request. Engine thread only.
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

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::state {

// The status a clipboard write settles with.
inline constexpr std::uint8_t kClipboardWritten = 0;
inline constexpr std::uint8_t kClipboardRefused = 1;
inline constexpr std::uint8_t kClipboardHandedOver = 2;

// A clipboard read's answer; the empty answer has nothing and no flags.
struct ClipboardReadAnswer {
  std::vector<std::string> files;
  std::optional<std::string> text;
  std::optional<std::vector<std::uint8_t>> image;
  bool has_text = false;
  bool flag = false;
  friend bool operator==(const ClipboardReadAnswer&, const ClipboardReadAnswer&) = default;
};

inline constexpr std::string_view kAnswersLogTarget = "js";
inline constexpr std::string_view kDroppedHostAnswer = "qel/host: dropped the answer to call {}, which no longer waits";

// An image-info answer: the image's size in pixels (width, height), or
// the error text.
using ImageInfoAnswer = std::expected<std::array<std::int32_t, 2>, std::string>;

struct PendingAnswers {
  std::deque<std::move_only_function<void(std::uint8_t)>> clipboard_writes;
  std::unordered_map<std::uint32_t, std::move_only_function<void(ClipboardReadAnswer)>> clipboard_reads;
  std::unordered_map<std::uint32_t, std::move_only_function<void(ImageInfoAnswer)>> image_info;
  std::unordered_map<std::uint64_t, std::move_only_function<void(std::string)>> host_calls;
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
