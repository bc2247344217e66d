#include "runner/entry.h"

#include <fmt/core.h>

#include "os/env/env.h"
#include "os/files/beneath.h"
#include "os/text/factory.h"
#include "qel_base/lib.h"
#include "qel_engine/paths.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/updates/choice.h"
#include "qel_js/services/runtime.h"
#include "qel_util/log.h"
#include "runner/restart.h"
#include "runner/test_components.h"
#include "runner/show_error.h"
#include "runner/unregister.h"

namespace runner {
namespace {

namespace fs = std::filesystem;

void start_hook_that_does_nothing(qel_engine::app::HandlerRegistry&) {}

// The updater configuration in the assets folder, read as the app folder's
// other files are (a regular file within the manifests' cap, no final link,
// no wait on a pipe); anything else is no configuration, as a missing one.
std::optional<std::vector<uint8_t>> read_updater_config(const fs::path& file) {
  auto text = os::files::read_regular_file(file.string(), qel_engine::kMaxManifestBytes);
  if (!text) return std::nullopt;
  return std::vector<uint8_t>(text->begin(), text->end());
}

}  // namespace

int exit_status(std::optional<int32_t> code) { return code == 0 ? 0 : 1; }

qel_engine::start::ComponentLibrary build_component_library() {
  namespace library = qel_core::components::library;
  library::ComponentLibrary base;
  base.ui_set_name = std::string(qel_base::kModuleName);
  qel_base::register_library(base);
  qel_base::register_overlays(base);
  library::add_exports(base, qel_base::kExtraExports);
  return base;
}

void publish_start_slots() {
  qel_engine::start::store_libraries({build_component_library()});
  qel_engine::start::store_start_hook(start_hook_that_does_nothing);
}

EntryResult run_entry(const std::vector<std::string>& args, UiBody ui_body) {
  // The font configuration (fontconfig's files and caches, about 3 ms)
  // loads on a thread of its own, beside the rest of the start: the bundle's
  // read, the UI thread's window classes and main window, the engine's
  // start. A restarted instance's hand-over edits the environment, which
  // no other thread may read meanwhile: its load starts after that.
  const bool hand_over = os::env::get(kRestartVariable).has_value();
  if (!hand_over) os::text::load_font_configuration_ahead();
  // The start hook now; the library once the UI thread runs (below), or
  // before a return that starts no UI thread.
  qel_engine::start::store_start_hook(start_hook_that_does_nothing);

  auto [app_dir, config, manifest_text] = qel_engine::app::load_config();

  auto loaded = qel_engine::load_bundle(app_dir / qel_engine::kBundleFile, std::move(manifest_text));
  if (!loaded) {
    publish_start_slots();
    show_error(fmt::format(fmt::runtime(kBundleFailure), app_dir.string(), loaded.error().message));
    return EntryResult{1, false};
  }
  qel_engine::LoadedApp app = std::move(*loaded);

  // The updater configuration feeds the package choice; a missing or
  // unreadable one is not reported. A chosen package runs in place of the
  // shipped app, with its own assets.
  // The package's extraction stays held while the run lasts, so that no
  // other runner's clean-up removes it.
  fs::path assets = app_dir / qel_engine::app::kAssetsFolder;
  std::shared_ptr<const qel_engine::SignedDigests> digests;
  qel_engine::updates::ExtractionHold extraction;
  const std::optional<fs::path> appdata = qel_engine::paths::appdata_folder();
  if (auto chosen = qel_engine::updates::choose_package(app, read_updater_config(assets / kUpdaterConfigFile), appdata)) {
    app = std::move(chosen->app);
    extraction = std::move(chosen->hold);
    assets = std::move(chosen->assets);
    digests = std::move(chosen->digests);
  }
  config.assets_location = qel_engine::app::AssetsLocation{assets, std::move(digests)};

  if (has_unregister_switch(args)) {
    publish_start_slots();
    unregister(config.id);
    return EntryResult{0, false};
  }

  restart_hand_over();
  if (hand_over) os::text::load_font_configuration_ahead();
  register_test_components();

  config.notifications = true;
  auto [sender, receiver] = qel_util::channel<int32_t>();
  // The library is built here while the UI thread makes its main window
  // (about 0.2 ms each); the engine's start, which the window starts,
  // waits for it should it come first.
  qel_engine::start::expect_libraries();
  auto started = start_ui_thread(UiStart{std::move(app), std::move(config), std::move(sender)}, std::move(ui_body));
  qel_engine::start::store_libraries({build_component_library()});
  if (!started) {
    show_error(fmt::format(fmt::runtime(kUiThreadFailure), started.error()));
    return EntryResult{1, false};
  }
  // The main thread waits for the exit code from now on: first it builds
  // the runtime modules' table, which every script context copies and the
  // first builds (about 0.2 ms of the engine's start otherwise).
  (void)qel_js::services::runtime::runtime_libraries();
  return EntryResult{exit_status(receiver.recv()), true};
}

}  // namespace runner
