#include "qel_engine/engine/app_start.h"

#include <variant>

namespace qel_engine::engine {

EngineSetup setup_for_app(const LoadedApp& app, const app::AppConfig& config) {
  EngineSetup setup;
  setup.host_link = config.host_link;
  setup.host_call_counter = config.host_call_counter;
  setup.core_settings.placement_saving = app.manifest.window && app.manifest.window->restore_bounds;
  if (const auto* compiled = std::get_if<CompiledCode>(&app.code)) {
    setup.kind = AppKind::CompiledBundle;
    setup.bundle = compiled->bytes;
  } else {
    const auto& source = std::get<SourceCode>(app.code);
    setup.kind = AppKind::SourceBundle;
    setup.bundle.assign(source.text.begin(), source.text.end());
  }
  return setup;
}

}  // namespace qel_engine::engine
