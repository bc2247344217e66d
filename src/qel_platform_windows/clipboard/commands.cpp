#include "qel_platform_windows/clipboard/commands.h"

#include <array>
#include <span>
#include <utility>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "qel_core/image/clipboard.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/clipboard/data_uri.h"
#include "qel_platform_windows/clipboard/reading.h"
#include "qel_platform_windows/clipboard/writing.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/system/command_payload.h"
#include "qel_util/base64.h"
#include "qel_util/log.h"

namespace qel_platform_windows::clipboard {

namespace {

namespace cb = os::clipboard;
namespace msg = qel_core::messages;
namespace rec = qel_core::records;
using msg::ViewCommandKind;

using system::boxed_payload;

// The command's text and second text (the HTML of an item).
std::pair<std::string, std::optional<std::string>> texts_of(const rec::ViewCommand& command) {
  if (const auto* text = std::get_if<std::string>(&command.args)) return {*text, std::nullopt};
  if (const auto* record = boxed_payload<msg::TextCommand>(command)) return {record->text, record->second};
  return {};
}

msg::ClipboardReadCommand read_of(const rec::ViewCommand& command) {
  const auto* read = boxed_payload<msg::ClipboardReadCommand>(command);
  return read != nullptr ? *read : msg::ClipboardReadCommand{};
}

void log_cannot_set() { QEL_DEBUG(kLogTarget, "{}", kCannotSet); }

rec::FieldList answer_head(std::uint32_t id, bool has) {
  return rec::FieldList{{{"id", static_cast<double>(id)}, {"has", has}}};
}

}  // namespace

rec::FieldList write_text(std::string_view text, const std::optional<std::string>& html) {
  const bool written = write_text_html(text, html);
  if (!written) log_cannot_set();
  return rec::FieldList{{{"written", written}}};
}

bool write_image(std::string_view data_uri) {
  std::optional<std::vector<std::uint8_t>> png = png_of_data_uri(data_uri);
  if (!png) {
    QEL_WARN(kLogTarget, "{}", kImageRefused);
    return false;
  }
  std::array<ClipboardEntry, 1> entry{ClipboardEntry{cb::register_format(u"PNG"), std::move(*png)}};
  if (!set_entries(entry)) log_cannot_set();
  return true;
}

rec::FieldList read_text_answer(std::uint32_t id, bool has_only) {
  const bool has = cb::is_format_available(cb::CF_UNICODETEXT);
  rec::FieldList fields = answer_head(id, has);
  if (has && !has_only) {
    if (std::optional<std::string> text = read_text()) fields.fields.push_back({"text", std::move(*text)});
  }
  return fields;
}

void add_image_fields(rec::FieldList& fields, const std::vector<std::uint8_t>& bytes) {
  const std::optional<qel_core::image::SniffedImage> image = qel_core::image::sniff_image(bytes);
  if (!image) return;
  if (bytes.size() > kImageReadLimit) {
    fields.fields.push_back({"tooLarge", static_cast<double>(bytes.size())});
    return;
  }
  std::string uri = "data:";
  uri += image->mime;
  uri += ";base64,";
  uri += qel_util::base64::encode(bytes);
  fields.fields.push_back({"uri", std::move(uri)});
  fields.fields.push_back({"width", static_cast<double>(image->width)});
  fields.fields.push_back({"height", static_cast<double>(image->height)});
}

rec::FieldList read_image_answer(std::uint32_t id, bool has_only) {
  const bool available = has_image();
  std::optional<std::vector<std::uint8_t>> bytes;
  if (available && !has_only) bytes = read_image();
  const bool probed = bytes && qel_core::image::sniff_image(*bytes).has_value();
  rec::FieldList fields = answer_head(id, available || probed);
  if (probed) add_image_fields(fields, *bytes);
  return fields;
}

rec::FieldList read_files_answer(std::uint32_t id) {
  const std::vector<std::string> urls = read_file_urls();
  std::string joined;
  for (const std::string& url : urls) {
    if (!joined.empty()) joined += '\n';
    joined += url;
  }
  rec::FieldList fields = answer_head(id, !urls.empty());
  fields.fields.push_back({"files", std::move(joined)});
  return fields;
}

void run_clipboard_command(surface::Surface& surface, const rec::ViewCommand& command) {
  const auto answer = [&surface](rec::EventKind kind, rec::FieldList fields) {
    surface::send_engine_event(surface, rec::kRootNode, kind, std::move(fields));
  };
  switch (static_cast<ViewCommandKind>(command.code)) {
    case ViewCommandKind::SetClipboard: {
      auto [text, html] = texts_of(command);
      answer(rec::EventKind::ClipboardWrite, write_text(text, std::nullopt));
      return;
    }
    case ViewCommandKind::SetClipboardItem: {
      auto [text, html] = texts_of(command);
      answer(rec::EventKind::ClipboardWrite, write_text(text, html));
      return;
    }
    case ViewCommandKind::SetClipboardImage: (void)write_image(texts_of(command).first); return;
    case ViewCommandKind::ReadClipboard: {
      const msg::ClipboardReadCommand read = read_of(command);
      answer(rec::EventKind::Clipboard, read_text_answer(read.id, read.has_only));
      return;
    }
    case ViewCommandKind::ReadClipboardImage: {
      const msg::ClipboardReadCommand read = read_of(command);
      answer(rec::EventKind::Clipboard, read_image_answer(read.id, read.has_only));
      return;
    }
    case ViewCommandKind::ReadClipboardFiles:
      answer(rec::EventKind::Clipboard, read_files_answer(read_of(command).id));
      return;
    default: return;
  }
}

}  // namespace qel_platform_windows::clipboard
