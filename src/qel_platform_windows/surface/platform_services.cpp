#include "qel_platform_windows/surface/platform_services.h"

#include <string>

#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/mount/commands.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/system/command_payload.h"
#include "qel_platform_windows/system/platform_commands.h"
#include "qel_platform_windows/view/image_state.h"

namespace qel_platform_windows::surface {

namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;
using msg::ViewCommandKind;

}  // namespace

bool is_platform_service(const rec::ViewUpdate& update) {
  const auto* command = update.get_if<rec::Command>();
  if (command == nullptr) return false;
  return msg::view_command_of(command->command.code) == ViewCommandKind::ImageInfo ||
         mount::leaves_to_system(command->node, command->command);
}

void serve_platform_services(Surface& surface, std::span<const rec::ViewUpdate* const> commands) {
  for (const rec::ViewUpdate* update : commands) {
    const rec::ViewCommand& command = update->get_if<rec::Command>()->command;
    if (msg::view_command_of(command.code) != ViewCommandKind::ImageInfo) {
      system::run_platform_command(surface, command);
      continue;
    }
    if (const auto* info = system::boxed_payload<msg::TextCommand>(command); info != nullptr && surface.image_loads) {
      surface.image_loads->request_image_info(info->id, info->text);
    }
  }
}

}  // namespace qel_platform_windows::surface
