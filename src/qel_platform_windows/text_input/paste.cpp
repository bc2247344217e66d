/*
 * Gathers what the clipboard offers into a record for the element's Paste event, then puts the
 * text into the field unless the field's state or props rule that out.
 */
#include "qel_platform_windows/text_input/paste.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/records/event_kind.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/clipboard/reading.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::text_input {

namespace {

namespace rec = qel_core::records;

// `pasteBehavior` "report": the element hears the paste, the field keeps
// its text.
constexpr std::uint8_t kReportOnly = 1;

}  // namespace

rec::ClipboardRecord paste_record(std::string text) {
  rec::ClipboardRecord record;
  record.text = std::move(text);
  record.html = clipboard::read_html().value_or(std::string());
  if (std::optional<std::vector<uint8_t>> image = clipboard::read_image()) {
    // The type and size are taken from the image before its bytes are moved into the shared
    // buffer, which leaves `image` without them.
    const clipboard::ImageType type = clipboard::image_type_of(*image);
    rec::DroppedFile file;
    file.name = type.file_name;
    file.type = type.mime;
    file.size = image->size();
    file.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*image));
    record.files.push_back(std::move(file));
  }
  record.uris = clipboard::read_file_urls();
  return record;
}

void paste_into_field(surface::Surface& surface, view::View& view) {
  const view::ViewRef held(&view);
  // Read once, before the event, so the element hears the same text that is inserted later, even
  // if the clipboard changes in between.
  std::string text = clipboard::read_text().value_or(std::string());
  if (view.side->event_flags.has(rec::EventKind::Paste)) {
    surface::send_engine_event(surface, view.node_id, rec::EventKind::Paste,
                               rec::ClipboardContent{std::make_shared<rec::ClipboardRecord>(paste_record(text))});
  }
  // The field is fetched only after the event, since a handler may have taken it from the view;
  // `held` keeps the view itself alive.
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  if (field->props && field->props->record.paste_behavior == kReportOnly) return;
  // Empty text stops here, so the selection is not replaced with nothing.
  if (field_line_breaks(text, field_multiline(*field)).empty()) return;
  insert_text(view, text);
}

}  // namespace qel_platform_windows::text_input
