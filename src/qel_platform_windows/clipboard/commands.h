// The engine's clipboard commands on the UI thread: writing a text, a text
// with its HTML, or a PNG image given as a data URI; reading the text, an
// image or the files there. Every command opens the clipboard (no owner),
// uses it and closes it again before its answer leaves.
//
// Answers go to node 1: text writes as `onClipboardWrite` {written}; reads
// as `onClipboard` {id, has, ...}: the text as `text` (unless only the
// presence was asked for), an image as `uri`, `width` and `height` (or, over
// 48 MiB, `tooLarge` with its size in bytes instead), the files as `files`,
// their `file:` URLs joined by "\n". An image write is not answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_core/records/view_update.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::clipboard {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::system";
inline constexpr std::string_view kCannotSet = "windows: cannot set the clipboard";
inline constexpr std::string_view kImageRefused = "Clipboard.writeImage: Windows takes a base64 PNG data: URI";
// The largest image a read sends whole (48 MiB): a larger one answers its
// size.
inline constexpr std::size_t kImageReadLimit = 50331648;

// Carries out a clipboard command and sends its answer, if it has one,
// through the surface.
void run_clipboard_command(surface::Surface& surface, const qel_core::records::ViewCommand& command);

// The commands themselves, each answering the fields it sends (none for
// the image write).
qel_core::records::FieldList write_text(std::string_view text, const std::optional<std::string>& html);
// Writes the data URI's PNG under "PNG"; answers whether the URI was taken
// (a refused one is logged and writes nothing).
bool write_image(std::string_view data_uri);
qel_core::records::FieldList read_text_answer(std::uint32_t id, bool has_only);
qel_core::records::FieldList read_image_answer(std::uint32_t id, bool has_only);
qel_core::records::FieldList read_files_answer(std::uint32_t id);

// The answer's image fields for image bytes: `uri`, `width`, `height` for
// a recognised image within the limit, `tooLarge` over it, nothing for
// bytes that are no image.
void add_image_fields(qel_core::records::FieldList& fields, const std::vector<std::uint8_t>& bytes);

}  // namespace qel_platform_windows::clipboard
