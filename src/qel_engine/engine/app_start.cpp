#include "qel_engine/engine/app_start.h"

#include <variant>

#include "os/env/env.h"
#include "qel_util/log.h"
#include "qel_engine/asset_reader.h"
#include "qel_engine/paths.h"
#include "qel_engine/request_host.h"
#include "qel_engine/storage.h"
#include "qel_engine/updates/updater_host.h"

namespace qel_engine::engine {

namespace {

// The login item of a run from the development directory: such a run
// cannot launch at login, and says so for every request.
class DevelopmentRunLoginItem final : public qel_core::state::LoginItemBackend {
 public:
  std::expected<std::uint8_t, std::string> status() override { return qel_core::state::kLoginItemImpossible; }
  std::expected<std::uint8_t, std::string> set_enabled(bool) override { return qel_core::state::kLoginItemImpossible; }
};

}  // namespace

bool runs_from_development_dir(const LoadedApp& app) {
  if (app.packaged) return false;
  const std::optional<std::string> dev_dir = os::env::get_raw(paths::kDevAppDirVariable);
  return dev_dir && !dev_dir->empty();
}

bool switched_on(const std::optional<std::string>& raw) {
  if (!raw || raw->empty()) return false;
  return *raw != "0" && *raw != "false";
}

std::optional<symbolicate::MapSource> bundle_source_map(const LoadedApp& app) {
  if (app.source_map_bytes) return symbolicate::MapText::shared(app.source_map_bytes);
  if (app.source_map_path) return *app.source_map_path;
  return std::nullopt;
}

EngineSetup setup_for_app(const LoadedApp& app, const app::AppConfig& config, std::optional<float> main_scale) {
  EngineSetup setup;
  // The filter is read once, at start: the turn and the commit time
  // themselves only when their lines can be written.
  setup.perf_log = qel_util::log::would_log(qel_util::log::Level::Info, kPerfTarget);
  setup.scale_factor = main_scale;
  setup.host_link = config.host_link;
  setup.host_call_counter = config.host_call_counter;
  // The same shared grants the UI thread holds.
  setup.capabilities = app.grants;
  setup.data_dir = paths::data_dir(config.data_dir, paths::appdata_folder(), config.id);
  // Without one the app runs on, and what it stores lasts for the run.
  if (!setup.data_dir) QEL_WARN(storage::kNoDataDirLogTarget, "{}", storage::kNoDataDirectory);
  setup.cache_dir = app_data_dir(config.data_root, config.id);
  setup.core_settings.placement_saving = app.manifest.window && app.manifest.window->restore_bounds;
  if (app.manifest.window) setup.main_window_attributes = app.manifest.window->attributes;
  setup.core_settings.linking = {app.manifest.schemes, app.manifest.links};
  // The root's appearance byte has the manifest's codes (0 system, 1 light,
  // 2 dark).
  setup.appearance = static_cast<uint8_t>(config.appearance);
  setup.source_map = bundle_source_map(app);
  // What `appInfo` answers before the app's own declaration, and the base
  // of `metaUrl`.
  setup.app_identity = qel_js::state::AppIdentity{config.id, config.name, std::nullopt, std::nullopt};
  if (app.app_dir) setup.app_directory = app.app_dir->string();
  if (runs_from_development_dir(app)) setup.login_item = std::make_shared<DevelopmentRunLoginItem>();
  // The manifest's quit mode (its codes are the core's); `platform` without
  // one.
  if (app.manifest.application && app.manifest.application->quit_mode) {
    setup.core_settings.quit_mode = static_cast<std::uint8_t>(*app.manifest.application->quit_mode);
  }
  // `asset:` URLs name the files of the app's assets folder.
  if (!config.assets_location.folder.empty()) {
    setup.asset_source =
        std::make_shared<FolderAssetSource>(config.assets_location.folder, config.assets_location.signed_digests);
    setup.assets_folder = config.assets_location.folder;
    setup.assets_digests = config.assets_location.signed_digests;
  }
  // The fonts the script names ("asset:/...") are read from the same
  // folder, through the engine thread's runtime context that the start
  // fills from `assets_folder`.
  setup.asset_host = std::make_shared<assets::AssetReader>();
  // A downloaded package lands in the updates folder under the roaming
  // data folder.
  updates::UpdaterHostSetup updater;
  if (auto roaming = paths::appdata_folder()) updater.appdata = roaming->string();
  setup.package_host = std::make_shared<updates::UpdaterHost>(app.updater_config, setup.asset_source,
                                                              app.package_info, std::move(updater));
  // A package on trial: a fatal failure of its script ends the trial as
  // failed, and the engine times the healthy end.
  if (app.trial) {
    setup.trial = app.trial;
    setup.fatal_hook = std::make_shared<std::function<void(const error::ScriptError&)>>(
        [trial = app.trial](const error::ScriptError& failure) { trial->failed(failure.message); });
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
