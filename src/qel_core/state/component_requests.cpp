/*
 * Joins a slot's prop and key into one string and recognises strings built that way.
 */
#include "qel_core/state/component_requests.h"

namespace qel_core::component_requests {

namespace {
constexpr char kRenderSlotSeparator = '\x1F';
}  // namespace

std::string render_slot_name(std::string_view prop, std::string_view key) {
  std::string text;
  text.reserve(prop.size() + 1 + key.size());
  text.append(prop);
  text.push_back(kRenderSlotSeparator);
  text.append(key);
  return text;
}

// An empty key still leaves the separator, so prop "icon" with key "" gives a name that passes.
bool is_render_slot_name(std::string_view name) { return name.find(kRenderSlotSeparator) != std::string_view::npos; }

}  // namespace qel_core::component_requests
