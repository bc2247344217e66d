/*
 * Finds the instance's window by running a callback over the enumerated windows until one carries
 * the property, with the result kept in a shared search record.
 */
#include "qel_platform_windows/linking/instance_window.h"

#include "os/window/props.h"

namespace qel_platform_windows::linking {

bool find_instance_window(os::window::Hwnd hwnd, InstanceSearch& search) {
  const std::u16string_view name = search.property ? std::u16string_view(*search.property) : std::u16string_view();
  // A property whose value is 0 counts as absent, so the marking value must be non-zero.
  if (os::window::get_prop(hwnd, name) == 0) return true;
  search.window = hwnd;
  search.found = true;
  return false;
}

std::optional<os::window::Hwnd> search_instance_window(std::u16string property) {
  InstanceSearch search{std::move(property), false, {}};
  os::window::enum_windows([&search](os::window::Hwnd h) { return find_instance_window(h, search); });
  if (!search.found) return std::nullopt;
  return search.window;
}

}  // namespace qel_platform_windows::linking
