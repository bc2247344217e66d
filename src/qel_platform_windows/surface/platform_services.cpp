/*
 * Tells which view updates are service commands and runs those commands against the surface, in
 * the order given. The two functions belong together: the loop expects a list that holds only
 * updates the predicate accepted.
 */
#include "qel_platform_windows/surface/platform_services.h"

#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/image/image_info.h"
#include "qel_platform_windows/input/js_responder.h"
#include "qel_platform_windows/mount/commands.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/system/platform_commands.h"

namespace qel_platform_windows::surface {

namespace {

namespace msg = qel_core::messages;
namespace rec = qel_core::records;
using msg::ViewCommandKind;

}  // namespace

bool is_platform_service(const rec::ViewUpdate& update) {
  const auto* command = update.get_if<rec::Command>();
  if (command == nullptr) return false;
  return mount::served_with_surface(command->command.code) || mount::leaves_to_system(command->node, command->command);
}

void serve_platform_services(Surface& surface, std::span<const rec::ViewUpdate* const> commands) {
  for (const rec::ViewUpdate* update : commands) {
    // get_if gives null for an update that is not a Command and the result is used at once, so
    // every entry must be a command.
    const rec::ViewCommand& command = update->get_if<rec::Command>()->command;
    // An unknown code is treated as LayoutAnimation, which has no case here, so it ends in the
    // default branch.
    switch (msg::view_command_of(command.code).value_or(ViewCommandKind::LayoutAnimation)) {
      case ViewCommandKind::ImageInfo: image_info::answer_image_info(surface, command); break;
      case ViewCommandKind::SetJsResponder:
      case ViewCommandKind::ClearJsResponder: input::apply_js_responder_command(surface, command); break;
      default: system::run_platform_command(surface, command); break;
    }
  }
}

}  // namespace qel_platform_windows::surface
