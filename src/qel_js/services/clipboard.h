// `Clipboard` of `qel`: writing and reading the system clipboard (text,
// text with HTML, an image, files). Every member answers a promise. The
// arguments are checked at the call; the rest runs when the core runs the
// call: the `clipboard` grant first, then, for the image members, whether
// the platform's clipboard holds images at all, then the request to the
// platform through the core and the wait for its answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/executor/requests.h"
#include "qel_core/records/platform_answers.h"
#include "qel_js/services/library.h"

namespace qel_js::services::clipboard {

using qel_core::executor::ServiceError;

inline constexpr const char* kNotGranted =
    "the clipboard is not granted: add `\"clipboard\": true` to capabilities in qel.json";
inline constexpr const char* kPasteRefused = "Clipboard.readText: the person did not allow the paste";
inline constexpr const char* kTextOnly = "Clipboard.{}: the clipboard holds text only on {}";
inline constexpr const char* kTooLarge =
    "Clipboard.readImage: the clipboard's image is {} bytes ({} MB), over the 48 MB an app reads";
inline constexpr const char* kGrant = "clipboard";

// What the platform's clipboard can hold, and the platform's name for the
// refusals of image members.
struct ClipboardPlatform {
  bool holds_images = true;
  std::string name = "windows";
};

// The read kinds of a clipboard read.
inline constexpr std::uint8_t kReadText = 1;
inline constexpr std::uint8_t kHasText = 2;
inline constexpr std::uint8_t kReadImage = 4;
inline constexpr std::uint8_t kHasImage = 5;
inline constexpr std::uint8_t kReadFiles = 6;

// A read image: its URL, width and height.
struct ClipboardImage {
  std::string url;
  std::int32_t width = 0;
  std::uint32_t height = 0;
};

// What the answers become: a write's status word, the text read (or the
// refused paste), the image read (none, one, or the error of one too
// large).
std::string_view write_status_text(std::uint8_t status);
std::expected<std::string, ServiceError> read_text_outcome(const qel_core::records::ClipboardReadAnswer& answer);
std::expected<std::optional<ClipboardImage>, ServiceError> read_image_outcome(
    const qel_core::records::ClipboardReadAnswer& answer);

// The refusal of an image member on a clipboard that holds text only.
ServiceError text_only_error(std::string_view member, std::string_view platform);

library::ServiceObject clipboard_service(ClipboardPlatform platform = {});

}  // namespace qel_js::services::clipboard
