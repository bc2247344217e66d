#include "qel_core/state/window_placement.h"

#include <fmt/format.h>

#include <cmath>

namespace qel_core::state {

namespace {

constexpr std::string_view kModeNames[] = {"normal", "maximized", "fullScreen"};

// The shortest text that reads back to the same f32, always with a
// fraction or an exponent; null for a value JSON cannot hold.
void append_number(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  const std::size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", v);
  if (out.find_first_of(".e", start) == std::string::npos) out += ".0";
}

}  // namespace

std::string placement_json(const WindowPlacement& p) {
  std::string out = "{\"mode\":\"";
  out += kModeNames[p.mode < 3 ? p.mode : 0];
  out += "\",\"bounds\":{\"origin\":{\"x\":";
  append_number(out, p.x);
  out += ",\"y\":";
  append_number(out, p.y);
  out += "},\"size\":{\"width\":";
  append_number(out, p.width);
  out += ",\"height\":";
  append_number(out, p.height);
  out += "}}}";
  return out;
}

storage::RuntimeStorage core_storage(CoreState& core) { return storage::runtime_storage(*core.reactive_runtime); }

void save_window_placement(CoreState& core, records::NodeId window, const WindowPlacement& placement) {
  std::string key(kPlacementKeyPrefix);
  if (window == records::kRootNode) {
    if (placement.changed) core.main_placement_changed = true;
    if (!core.main_placement_changed || !core.settings.placement_saving) return;
    key += kMainWindowLabel;
  } else {
    auto it = core.windows.find(window);
    if (it == core.windows.end() || !it->second.restores_bounds) return;
    key += it->second.label;
  }
  std::string text = placement_json(placement);
  // An unchanged text is not written again; a refused one keeps the last.
  const storage::RuntimeStorage store = core_storage(core);
  (void)store.storage->set(store.id, key, text);
}

}  // namespace qel_core::state
