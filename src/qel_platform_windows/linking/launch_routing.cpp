/*
 * Receives handed-over launches in the running instance. A subclass on the root window picks
 * WM_COPYDATA messages by tag, decodes the bytes and sends the result to the main surface's engine
 * link. Both kinds first send a window launch event and then their URLs; a whole launch also
 * reports its full record in between. Handled frames are answered with 1, which the sending start
 * reads as acceptance, and other messages go down the subclass chain.
 */
#include "qel_platform_windows/linking/launch_routing.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "os/instance/instance.h"
#include "os/utf.h"
#include "os/window/subclass.h"
#include "os/window/window_values.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/app/run_state.h"
#include "qel_platform_windows/linking/app_id.h"
#include "qel_platform_windows/linking/hand_over.h"
#include "qel_platform_windows/linking/launch_args.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/json.h"
#include "qel_util/log.h"

namespace qel_platform_windows::linking {
namespace {

namespace rec = qel_core::records;
namespace w = os::window;

void send_launched_again(surface::Surface& surface) {
  surface::send_engine_event(surface, rec::kRootNode, rec::EventKind::Window,
                             rec::WindowEvent{.code = rec::WindowEvent::kLaunch});
}

// The main surface, or none (warned) when the launch has nowhere to go.
std::shared_ptr<surface::Surface> launch_target() {
  std::shared_ptr<surface::Surface> target = app::run_state().main_surface.lock();
  if (!target) QEL_WARN(kLogTarget, "{}", kNoWindowForLaunch);
  return target;
}

w::LResult take_whole_launch(w::Hwnd hwnd, const os::instance::CopyData& data, w::WParam wparam, w::LParam lparam) {
  std::optional<qel_core::access::LaunchArgs> record = read_whole_launch({data.bytes, data.size});
  if (!record) {
    QEL_DEBUG(kLogTarget, "a handed-over launch that does not read is passed on");
    // The answer then comes from the rest of the chain, not from this code, so an unreadable
    // record is not acknowledged here.
    return w::def_subclass_proc(hwnd, w::WM_COPYDATA, wparam, lparam);
  }
  const std::shared_ptr<surface::Surface> target = launch_target();
  // Still answers 1 with no surface to take the launch: the sender counts it as accepted and ends,
  // and the warning is what remains of it.
  if (!target) return 1;
  send_launched_again(*target);
  const app::RunState& state = app::run_state();
  std::optional<std::filesystem::path> base;
  // An empty directory means the sender could not read its own. With no base, relative names
  // resolve against this process's current directory, not the sender's.
  if (!record->cwd.empty()) base = std::filesystem::path(record->cwd);
  std::vector<std::string> items;
  for (const std::string& argument : record->args) {
    // The declarations are those of the running instance, and relative files are looked up under
    // the sender's directory.
    if (auto item = launch_url_of(argument, base, state.declared_schemes, state.declared_file_types)) {
      items.push_back(std::move(*item));
    }
  }
  // The record goes out before the URLs and holds all arguments, including those that gave no
  // launch URL.
  surface::send_engine_event(
      *target, rec::kRootNode, rec::EventKind::SecondInstance,
      rec::TextPayload{qel_util::json::to_string(qel_core::access::launch_args_to_json(*record))});
  for (std::string& item : items) deliver_launch_url(*target, std::move(item));
  return 1;
}

w::LResult take_launch_item(const os::instance::CopyData& data) {
  std::string item = read_launch_item({data.bytes, data.size});
  const std::shared_ptr<surface::Surface> target = launch_target();
  if (!target) return 1;
  send_launched_again(*target);
  deliver_launch_url(*target, std::move(item));
  return 1;
}

}  // namespace

std::optional<qel_core::access::LaunchArgs> read_whole_launch(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto value = qel_util::json::parse(text);
  // Bytes that are not JSON give none here; JSON of another shape is left to the conversion below.
  if (!value) return std::nullopt;
  return qel_core::access::launch_args_from_json(*value);
}

std::string read_launch_item(std::span<const uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // The bound `i + 1` drops an odd last byte instead of reading past the end.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The low byte comes first: 3D D8 gives 0x3D | 0xD800 = 0xD83D. Surrogates stay separate units
    // until the UTF-8 conversion joins them.
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return os::utf8_lossy(units);
}

w::LResult launch_subclass_proc(w::Hwnd hwnd, uint32_t message, w::WParam wparam, w::LParam lparam, uintptr_t id,
                                uintptr_t) {
  // The window is going away, so the subclass takes itself off and still passes the message on for
  // the others to clean up.
  if (message == w::WM_NCDESTROY) {
    (void)w::remove_window_subclass(hwnd, launch_subclass_proc, id);
    return w::def_subclass_proc(hwnd, message, wparam, lparam);
  }
  // The structure is read only for this message and a non-zero lParam; in other messages the value
  // means something else.
  if (message == w::WM_COPYDATA && lparam != 0) {
    const auto& data = *reinterpret_cast<const os::instance::CopyData*>(lparam);
    if (data.bytes != nullptr) {
      if (data.data_tag == kTagWholeLaunch) return take_whole_launch(hwnd, data, wparam, lparam);
      if (data.data_tag == kTagLaunchItem) return take_launch_item(data);
    }
  }
  return w::def_subclass_proc(hwnd, message, wparam, lparam);
}

bool install_launch_routing(w::Hwnd root) {
  // The item tag doubles as the subclass id, which the procedure gets back as `id` and uses to
  // remove itself.
  return w::set_window_subclass(root, launch_subclass_proc, kTagLaunchItem, 0);
}

}  // namespace qel_platform_windows::linking
