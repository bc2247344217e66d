#include "qel_platform_windows/surface/engine_start.h"

#include <memory>
#include <utility>

#include "os/clock/compositor.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_base/lib.h"
#include "qel_core/text/thread_engine.h"
#include "qel_engine/event_senders.h"
#include "qel_platform_windows/app_window/caption_buttons.h"
#include "qel_platform_windows/app_window/window_messages.h"
#include "qel_platform_windows/canvas/offscreen.h"
#include "qel_platform_windows/surface/reset.h"
#include "qel_platform_windows/surface/sink.h"
#include "qel_platform_windows/system/display_list.h"
#include "qel_platform_windows/system/settings.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/text_geometry/text_geometry.h"
#include "qel_platform_windows/text_measure/text_measure.h"
#include "qel_util/log.h"

namespace qel_platform_windows::surface {

namespace engine_event = qel_core::messages;
namespace element_event = qel_core::records;

namespace {

// The screens for the engine, when the main window is a top-level window,
// whose state is published first.
std::optional<std::vector<qel_core::ambient::Display>> screens_for(Surface& surface) {
  const os::window::Hwnd window = surface.window_cell->get();
  if (!window) return std::nullopt;
  if ((os::window::get_window_long(window, os::window::GWL_STYLE) & os::window::WS_CHILD) != 0) return std::nullopt;
  app_window::report_main_state(surface);
  return system::display_list();
}

element_event::ElementEvent url_scheme_event(std::string link) {
  return {.payload = element_event::FieldList{{{std::string(kUrlField), std::move(link)}}},
          .target = qel_core::records::kRootNode,
          .kind = qel_core::records::EventKind::UrlScheme};
}

}  // namespace

std::uint8_t pacing_byte() { return os::clock::Compositor::get().timing() ? 1 : 0; }

qel_engine::start::LibraryList component_libraries() {
  if (std::optional<qel_engine::start::LibraryList> stored = qel_engine::start::read_libraries()) return *stored;
  qel_engine::start::ComponentLibrary base;
  base.ui_set_name = std::string(qel_base::kModuleName);
  qel_base::register_library(base);
  qel_core::components::library::add_exports(base, qel_base::kExtraExports);
  return {std::move(base)};
}

void start_engine(Surface& surface, EngineLaunch launch) {
  // Nothing of an application started before stays on the surface. A reset
  // that had to wait (its view tree in use) still lets go of the old
  // engine here, before the new one's records take its place.
  reset_app_state(surface);
  release_engine(surface);

  std::optional<std::vector<qel_core::ambient::Display>> screens = screens_for(surface);
  system::apply_system_settings(surface, system::read_system_settings());
  auto environment = std::make_shared<const qel_core::ambient::AmbientEnvironment>(surface.environment);

  // The surface event channel: the receiver and `pending_post` stay here, the
  // sink's parts go to the engine.
  auto sink = std::make_shared<PlatformSink>(connect_surface_events(surface));

  std::optional<engine_event::KeyTablesRecord> key_tables = *surface.pending_key_tables.borrow();
  std::vector<std::string> links = std::exchange(surface.pending_links, {});

  if (!launch.setup.component_libraries) launch.setup.component_libraries = component_libraries();

  auto [engine_tx, engine_rx] = qel_util::channel<engine_event::EngineEvent>();
  auto wake_flag = std::make_shared<std::atomic<bool>>(false);
  auto coalescing = std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>();
  launch.setup.download_staging = coalescing;

  // The messages that waited for an engine, before the thread exists. The
  // surface holds no theme tokens yet, so 68 is not sent.
  (void)engine_tx.send(engine_event::EnvironmentProvider{std::move(environment)});
  (void)engine_tx.send(engine_event::SettingsByte{pacing_byte()});
  if (key_tables) {
    (void)engine_tx.send(
        engine_event::KeyTables{std::make_unique<engine_event::KeyTablesRecord>(std::move(*key_tables))});
  }
  if (screens) qel_engine::event_senders::send_screens_report(engine_tx, std::move(*screens));
  for (std::string& link : links) {
    qel_engine::event_senders::send_element_event(engine_tx, *coalescing, url_scheme_event(std::move(link)));
  }

  // The engine thread's text system, unless the launch brings its own: the
  // engine's core measures and lays out text with it from the first frame.
  // Its fonts are looked up by the engine thread when it first needs one,
  // so that the engine starts without waiting for the font configuration.
  std::shared_ptr<text::TextSystem> platform_text;
  if (!launch.setup.text_system) {
    platform_text = text::new_text_system();
    launch.setup.text_system = platform_text;
  } else {
    platform_text = std::dynamic_pointer_cast<text::TextSystem>(launch.setup.text_system);
  }
  // The platform's text measuring closures and text block geometry reach
  // the core at engine start through `launch.setup.platform_text`
  // (`qel_engine::engine::install_platform_hooks`); this platform's are set
  // here, beside the text system they capture.
  if (!launch.setup.platform_text) {
    launch.setup.platform_text = [system = launch.setup.text_system, platform_text](qel_core::state::CoreState& core) {
      core.text_measurer = text_measure::make_measurer(system);
      core.text_geometry = text_geometry::make_text_geometry();
      // The application's custom fonts register with this text system: it
      // is the engine thread's text engine (the hook runs on that thread).
      if (platform_text) qel_core::text::store_thread_slot(text::font_registrar(platform_text));
    };
  }

  // Offscreen canvas renders run on this surface's UI thread.
  launch.setup.platform_text = [hooks = std::move(launch.setup.platform_text), sink](qel_core::state::CoreState& core) {
    if (hooks) hooks(core);
    core.canvas_renderer =
        canvas::offscreen_renderer([sink](std::move_only_function<void()> work) { sink->run_on_ui(std::move(work)); });
  };

  qel_engine::engine::EngineStart start{.setup = std::move(launch.setup),
                                        .sink = std::move(sink),
                                        .sender = engine_tx,
                                        .receiver = std::move(engine_rx)};
  auto stop_flag = start.stop_requested;
  auto quit_listeners = start.quit_listeners;

  auto spawned = launch.spawn(std::move(start));
  if (!spawned) {
    QEL_ERROR(kLogTarget, kCannotStartEngine, spawned.error().message);
    return;
  }

  if (auto stats = *surface.frame_stats.borrow()) (void)engine_tx.send(engine_event::PerfRecorderSwitch{stats});
  surface.engine_handle.replace(EngineHandle{.sender = engine_tx, .wake_flag = wake_flag, .coalescing = coalescing});
  surface.engine_thread.replace(EngineThread{.sender = std::move(engine_tx),
                                             .wake_flag = std::move(wake_flag),
                                             .coalescing = std::move(coalescing),
                                             .stop_flag = std::move(stop_flag),
                                             .quit_listeners = std::move(quit_listeners),
                                             .join = std::move(*spawned)});
  // A window whose first paint draws caption glyphs looks them up now,
  // before that paint: the lookup waits for the font configuration (which
  // the runner loads on a thread of its own from its start), while the
  // engine's start, its script runtime and modules, needs no font and runs
  // beside the wait.
  if (const os::window::Hwnd window = surface.window_cell->get()) app_window::prepare_caption_glyphs(window);
}

}  // namespace qel_platform_windows::surface
