#include "qel_platform_windows/surface/platform_services.h"

#include <string>

#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/accessibility/snapshot.h"
#include "qel_platform_windows/surface/frame_stats.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::surface {

namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;
using msg::ViewCommandKind;

template <class T>
const T* boxed(const rec::ViewCommand& command) {
  const auto* box = std::get_if<rec::ViewCommand::Boxed>(&command.args);
  return box != nullptr && *box ? static_cast<const T*>(box->get()) : nullptr;
}

// The text of a command that carries one, plainly or in a text record.
const std::string* text_of(const rec::ViewCommand& command) {
  if (const auto* text = std::get_if<std::string>(&command.args)) return text;
  const auto* record = boxed<msg::TextCommand>(command);
  return record != nullptr ? &record->text : nullptr;
}

}  // namespace

bool is_platform_service(const rec::ViewUpdate& update) {
  const auto* command = update.get_if<rec::Command>();
  if (command == nullptr) return false;
  const auto kind = msg::view_command_of(command->command.code);
  return kind == ViewCommandKind::Announce || kind == ViewCommandKind::PerfMonitor ||
         kind == ViewCommandKind::ImageInfo;
}

void serve_platform_services(Surface& surface, std::span<const rec::ViewUpdate* const> commands) {
  for (const rec::ViewUpdate* update : commands) {
    const rec::ViewCommand& command = update->get_if<rec::Command>()->command;
    switch (*msg::view_command_of(command.code)) {
      case ViewCommandKind::Announce:
        if (const std::string* text = text_of(command)) accessibility::announce(surface, nullptr, *text, false);
        break;
      case ViewCommandKind::PerfMonitor:
        if (const auto* on = boxed<msg::ViewOperand>(command); on != nullptr && on->value != 0) {
          enable_frame_stats(surface);
        } else {
          disable_frame_stats(surface);
        }
        break;
      case ViewCommandKind::ImageInfo:
        if (const auto* info = boxed<msg::TextCommand>(command); info != nullptr && surface.image_loads) {
          surface.image_loads->request_image_info(info->id, info->text);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace qel_platform_windows::surface
