// Availability switches: features that may be missing on a machine (the
// compositor's refresh rate, a notification daemon, the system font
// collection). A module names each as a Feature constant; a test switches one
// off so that the callers' "missing" paths run. Everything is available until
// switched off; a check costs one relaxed atomic load while no switch is off.
#pragma once

#include <string_view>

namespace os::testing {

struct Feature {
  std::string_view name;
};

void set_available(Feature feature, bool available);
bool available(Feature feature);
// Makes every feature available again.
void reset_availability();

}  // namespace os::testing
