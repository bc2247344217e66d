#include "qel_engine/engine/app_start.h"

#include <variant>

#include "os/env/env.h"
#include "qel_engine/request_host.h"

namespace qel_engine::engine {

bool switched_on(const std::optional<std::string>& raw) {
  if (!raw || raw->empty()) return false;
  return *raw != "0" && *raw != "false";
}

EngineSetup setup_for_app(const LoadedApp& app, const app::AppConfig& config) {
  EngineSetup setup;
  setup.host_link = config.host_link;
  setup.host_call_counter = config.host_call_counter;
  // The same shared grants the UI thread holds.
  setup.capabilities = app.grants;
  setup.core_settings.placement_saving = app.manifest.window && app.manifest.window->restore_bounds;
  if (app.manifest.window) setup.main_window_attributes = app.manifest.window->attributes;
  // The manifest's quit mode (its codes are the core's); `platform` without
  // one.
  if (app.manifest.application && app.manifest.application->quit_mode) {
    setup.core_settings.quit_mode = static_cast<std::uint8_t>(*app.manifest.application->quit_mode);
  }
  // `asset:` URLs name the files of the app's assets folder.
  if (!config.assets_location.folder.empty()) {
    setup.asset_source = std::make_shared<FolderAssetSource>(config.assets_location.folder);
  }
  // Shipped apps run no code from strings.
  setup.no_code_from_strings = switched_on(os::env::get_raw(kCodeFromStringsVariable)) ? 0 : 1;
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
