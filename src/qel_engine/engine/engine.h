// The engine thread "qel-engine": its start record, its state, its main and
// wait loop, the dispatch of the kinds the engine handles itself, the clocked
// driver, the start-up with the script host's bring-up, and the teardown.
//
// The engine main owns the EngineState. It waits on the EngineEvent channel
// until the earliest wake-up, handles messages in bursts of at most one
// sixtieth of a second, and runs one turn after each burst. The kinds that
// belong to the core go to the CoreHandler, by default the engine's core
// (core_handler.h).
//
// Engine thread only, except `start_engine_thread` and the shared flags.
#pragma once

#include <filesystem>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/commands/batch.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/element/package_host.h"
#include "qel_core/state/core_state.h"
#include "qel_core/storage/shared_storage.h"
#include "qel_core/webview/downloads/shutdown.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/messages/op_list.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/time.h"
#include "qel_core/records/view_update.h"
#include "qel_engine/assets.h"
#include "qel_engine/bundle.h"
#include "qel_engine/engine/engine_thread.h"
#include "qel_engine/engine/fonts.h"
#include "qel_engine/engine/script_report.h"
#include "qel_engine/engine/surface_sink.h"
#include "qel_engine/error.h"
#include "qel_engine/host_channel.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/perf.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/ui_sets.h"
#include "qel_engine/updates/package_info.h"
#include "qel_engine/view_update_coalescing.h"
#include "qel_js/host/host.h"
#include "qel_js/context/app_identity.h"
#include "qel_js/context/host_channel.h"
#include "qel_util/channel.h"
#include "qel_util/clock.h"
#include "qel_util/error.h"

namespace qel_engine {
class AssetSource;
class NetworkStack;
}  // namespace qel_engine

namespace qel_engine::engine {

using qel_core::messages::EngineEvent;
using EventSender = qel_util::Sender<EngineEvent>;
using EventReceiver = qel_util::Receiver<EngineEvent>;
using Instant = qel_util::Instant;
using manifest::Capabilities;

inline constexpr std::string_view kLogTarget = "qel_engine";
inline constexpr std::string_view kScriptLogTarget = "qel_engine::script::imp";
inline constexpr const char* kExitRequested = "the app asked to exit with code {}; quitting";
inline constexpr std::string_view kThreadName = "qel-engine";
inline constexpr size_t kEngineStackSize = 8 * 1024 * 1024;
// Kept free below the script's stack limit for the native frames between two
// stack checks of the engine (parsers, regular expressions, the host's own).
inline constexpr uint64_t kStackMargin = 1024 * 1024;
inline constexpr std::chrono::nanoseconds kFrameInterval{16'666'667};
inline constexpr std::chrono::nanoseconds kBurstLength = kFrameInterval;
inline constexpr uint32_t kSettleRounds = 64;
inline constexpr uint32_t kSettleRoundMessages = 4096;
inline constexpr uint64_t kClockRoundLimit = 100'000;
// Frame statistics are summarised once a second; the script engine's heap
// is sampled at most every five seconds.
inline constexpr std::chrono::nanoseconds kOverlayInterval = std::chrono::seconds(1);
inline constexpr std::chrono::nanoseconds kMemorySampleInterval = std::chrono::seconds(5);

// The engine whose bytecode this runner reads: QuickJS-ng 0.17.0, bytecode
// version 28, little-endian. Bytecode from another build is refused.
inline constexpr std::string_view kBytecodeTag = "quickjs-ng-0.17.0/bc28/le";
inline constexpr uint8_t kBytecodeVersion = 28;
inline constexpr std::string_view kSourceModuleName = "bundle.js";

inline constexpr const char* kFailedToStart = "failed to start JS: {}";
inline constexpr const char* kBytecodeRefused = "the bundle's bytecode is not for this engine ({}): {}";
inline constexpr const char* kClockRounds =
    "the clock ran {} rounds of timers without getting there: a timer keeps scheduling another at once";
inline constexpr const char* kEngineIdsExhausted = "engine ids do not run out";
// The quit phase gives the application's quit listeners this long (the UI
// thread waits a little longer for the engine to end).
inline constexpr std::chrono::milliseconds kQuitListenerTime{200};
inline constexpr const char* kQuitListenersLate = "the app's quit listeners did not finish in {} ms";
inline constexpr std::string_view kPerfTarget = "qel::perf";
inline constexpr const char* kRecordLine = "record: js {}µs, layout {}µs, {} ops, {} items";
inline constexpr const char* kGcLine = "gc: {}µs";
inline constexpr const char* kTurnLine = "turn: {}µs (timers and tasks {}µs)";
inline constexpr const char* kCommitLine = "commit: {} ops, {}µs (list js {}µs), {} mount items, {} nodes";

enum class AppKind : uint8_t { CompiledBundle = 0, SourceBundle = 1, NativeRoot = 2 };

struct ScriptLimits {
  uint64_t memory_limit = 268'435'456;
  // The script's stack limit as configured; clamped to the thread's stack
  // (see `clamp_stack_limit`).
  uint64_t max_stack_size = 4'194'304;
  std::chrono::nanoseconds bundle_budget = std::chrono::seconds(10);
  std::chrono::nanoseconds call_budget = std::chrono::seconds(2);
};

// The stack limit given to the JS engine: never 0 (which would turn its check
// off), never more than the thread's stack less the margin, so that deep
// recursion ends in a RangeError and not in a crash. A configured 0 means the
// largest safe limit.
uint64_t clamp_stack_limit(uint64_t configured, uint64_t thread_stack);
// The calling thread's stack size; none when the system cannot tell.
std::optional<uint64_t> current_thread_stack_size();

struct EngineState;

// The core's handler of one message: every kind the engine does not handle
// itself. False ends the engine (Stop). The engine's own is
// `CoreEventHandler` (core_handler.h); tests wrap it.
class CoreHandler {
 public:
  virtual ~CoreHandler() = default;
  virtual bool handle_event(qel_js::host::JsHost* host, EngineState& state, EngineEvent event) = 0;
  // The core's element and layout node counts, for the frame statistics.
  virtual std::pair<uint64_t, uint64_t> node_counts() const { return {0, 0}; }
};

struct EngineSetup {
  AppKind kind = AppKind::CompiledBundle;
  // Bytecode (kind 0) or UTF-8 module source (kind 1).
  std::vector<uint8_t> bundle;
  // The bundle's source, used when its bytecode is refused.
  std::optional<std::string> source_fallback;
  ScriptLimits limits;
  // The engine's virtual clock; none: real time.
  std::shared_ptr<qel_util::ManualClock> clock;
  // Called for the fatal kinds (a package on trial fails its trial).
  FatalHook fatal_hook;
  // A package on trial: the engine starts the thread that ends the trial as
  // healthy once the package has run long enough.
  updates::SharedTrial trial;
  std::shared_ptr<const error::ScriptErrorOrigin> origin;
  // Non-zero: the script may not run code from strings.
  uint8_t no_code_from_strings = 0;
  // None: the engine's own handler (`CoreEventHandler`). The core state is
  // made with the text system and the settings below (the dispatcher's
  // settings are `dispatcher`).
  std::shared_ptr<CoreHandler> core;
  qel_core::text::SharedTextSystem text_system;
  qel_core::state::CoreSettings core_settings;
  // The application's scale factor, applied to the core at start (a value
  // that is not positive and finite counts as 1); none: the core keeps the
  // scale it was made with.
  std::optional<float> scale_factor;
  // The application's appearance, the root's appearance byte: 0 follows
  // the system's colour scheme, 1 light, 2 dark.
  uint8_t appearance = 0;
  // The bundle's source map (its shared text or the path of its file, read
  // when a report first names the bundle), filed with the script reporter
  // under "bundle.js:" before the bundle runs; none: no entry.
  std::optional<symbolicate::MapSource> source_map;
  // Chunks that come with the bundle: each is in the script's chunk table
  // (its source map filed under "{name}:") before the bundle runs, so its
  // imports need no load.
  std::vector<qel_core::messages::ChunkLoaded> chunks;
  // The manifest's attributes of the main window: the core sends them to
  // the window with its first frame, as it sends the script's later
  // changes.
  std::optional<qel_core::style::WindowAttributes> main_window_attributes;
  // The UI side's bookkeeping of the files its web views write for
  // downloads; the core's download coordinator tells it of every end.
  std::shared_ptr<qel_core::webview::downloads::DownloadCleanupRegistry> download_staging;
  // The application's data directory (paths::data_dir): its `storage.json`
  // keeps the app's storage, downloads go to its `downloads` folder; none:
  // storage lasts for the run and downloads have no place and fail.
  std::optional<std::filesystem::path> data_dir;
  // The application's cache directory (app_data_dir of the data root),
  // behind `${cacheDir}` of file roots; none: that placeholder names no
  // folder.
  std::optional<std::filesystem::path> cache_dir;
  // A store of the app's storage supplied by the embedder, used in place of
  // the data directory's file.
  std::shared_ptr<qel_core::storage::StorageBackend> storage;
  // The platform's record of the login item, which the core calls on its
  // login item thread; none: this run has no login item.
  std::shared_ptr<qel_core::state::LoginItemBackend> login_item;
  // The platform's sound backend; none: nothing plays sound in this run.
  std::shared_ptr<qel_core::state::SoundBackend> sound;
  // The application's host channel, which outlives engine restarts; none:
  // no channel (the engine keeps no host events).
  std::shared_ptr<host_channel::HostLink> host_link;
  std::shared_ptr<host_channel::HostCallCounter> host_call_counter;
  // The node limit and the other settings of the command dispatcher.
  qel_core::commands::DispatcherSettings dispatcher;
  // How many node commands the script may queue between two turns.
  uint64_t batch_cap = 8'000'000;
  // The turn, the commit and the element events (the core's trace) write
  // their "qel::perf" lines.
  bool perf_log = false;
  // Host calls and posts go to node 1 when no embedding application is
  // attached.
  bool local_host = false;
  // The application's grants, the one shared scope that the runner made at
  // start (the UI thread holds the same); none: everything is granted. The
  // core's checks, the request host and the script's host channel all read
  // this record.
  qel_core::access::SharedGrants capabilities;
  // For test harnesses: the name of a global that holds the root node, so
  // a bundle can build under it before the element modules exist.
  std::optional<std::string> root_global;
  // Kind 2 only: makes the builder of the root component, which is mounted
  // under the root (node 1) in place of a bundle.
  std::function<qel_core::components::ElementBuilder()> root_factory;
  // The platform's text services for the core: called once at engine start,
  // on the engine thread, to hand the core state the platform's text
  // measuring closures and its text block geometry. None: the core keeps
  // what it was made with.
  std::function<void(qel_core::state::CoreState&)> platform_text;
  // The component libraries the UI thread copied from the process-wide
  // slot (start_slots.h) when it started this engine; none: the engine
  // reads the slot itself (an engine started without a surface).
  std::optional<start::LibraryList> component_libraries;
  // The UI sets the embedding application brings, merged after the
  // process's (`ui_sets::install`), and the variant byte their font groups
  // are tested with.
  ui_sets::UiSetList ui_sets;
  uint8_t font_variant = 0;
  // Kind 2 only: the native application's own theme, which becomes the
  // core's base tokens in place of the component library's default theme.
  std::shared_ptr<const qel_core::tokens::Tokens> native_theme;
  // Kind 2 only: font files given directly.
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> fonts;
  // The platform's loader of named assets; none: this host cannot load
  // assets (the UI sets' fonts and the script's `font` files fail).
  std::shared_ptr<assets::AssetLoader> asset_host;
  // Where the request host reads `asset:` URLs (none: they fail), and the
  // stack its network requests run on (none: libcurl's).
  std::shared_ptr<AssetSource> asset_source;
  std::shared_ptr<NetworkStack> network_stack;
  // The folder of the application's shipped files, where the script's
  // asset programs (`asset:/@<package>/<file>`) are found; none: this host
  // resolves no asset paths.
  std::optional<std::filesystem::path> assets_folder;
  // A running package's signed asset digests (none for a shipped bundle).
  std::shared_ptr<const SignedDigests> assets_digests;
  // The platform's package host that the script's updater asks; none: this
  // run has no updates.
  std::shared_ptr<const qel_core::element::PackageHost> package_host;
  // What the runner knows of the app (its manifest's id, name and
  // version), which `appInfo` answers before what the app declares; and
  // the app's local directory, the base of `metaUrl`.
  std::optional<qel_js::state::AppIdentity> app_identity;
  std::optional<std::string> app_directory;
};

struct EngineStart {
  EngineSetup setup;
  std::shared_ptr<SurfaceSink> sink;
  EventSender sender;
  EventReceiver receiver;
  // Set by the UI thread before its final Stop; interrupts the running script.
  std::shared_ptr<std::atomic<uint8_t>> stop_requested = std::make_shared<std::atomic<uint8_t>>(0);
  // Written by the engine: whether the application has quit listeners.
  std::shared_ptr<std::atomic<bool>> quit_listeners = std::make_shared<std::atomic<bool>>(false);
};

// A host call (with the id its answer comes back under) or post (no id)
// that core code queued for the embedding application.
struct CoreHostCall {
  std::optional<uint64_t> call;
  std::string name;
  qel_util::JsonValue arguments;
};

// A URL that core code asked the embedding application to open.
struct UrlRequest {
  uint32_t id = 0;
  std::string url;
};

// A scroll view's throttled onScroll: the latest values wait until the
// interval since the last emission has passed.
struct ScrollThrottle {
  std::chrono::nanoseconds interval{0};
  std::optional<Instant> last_emission;
  qel_core::records::SizeF content_size;
  qel_core::records::SizeF viewport_size;
  qel_core::records::PointF offset;
  float zoom_scale = 1;
  bool pending = false;
};

using ListRowEntry = std::function<void(EngineState&, const qel_core::commands::SettledCells&)>;

struct EngineState {
  // Out of line: tearing down every member below is a large function, which
  // each file that drops a state would otherwise compile again.
  ~EngineState();

  // Declared before the script host, which uses it until it is gone.
  std::unique_ptr<qel_core::reactive::ReactiveRuntime> reactive =
      std::make_unique<qel_core::reactive::ReactiveRuntime>();
  std::unique_ptr<qel_js::host::JsHost> host;
  std::shared_ptr<ScriptReporter> reporter;
  std::shared_ptr<SurfaceSink> sink;
  std::shared_ptr<CoreHandler> core;
  std::optional<EventSender> sender;
  std::shared_ptr<qel_util::ManualClock> clock;
  std::shared_ptr<std::atomic<uint8_t>> stop_requested;
  std::shared_ptr<std::atomic<bool>> quit_listeners;
  uint64_t engine_id = 0;
  // The host channel while this engine is attached to it (its engine number
  // is `engine_id`).
  std::shared_ptr<host_channel::HostLink> host_link;
  std::shared_ptr<host_channel::HostCallCounter> host_call_counter;
  std::optional<host_channel::HostChannel> host_channel;

  // Real monotonic instants, for the collection schedule.
  std::optional<Instant> last_event;
  std::optional<Instant> last_tick;
  std::optional<Instant> last_collection;
  bool tree_changed = false;
  // Set by the quit phase: the commits' view updates are no longer sent.
  bool quitting = false;
  // The quit listeners' tasks that have not ended yet.
  qel_util::Rc<qel_core::executor::TaskHandle::LiveCounter> quit_tasks =
      qel_util::Rc<qel_core::executor::TaskHandle::LiveCounter>::make();
  // Called once, after the quit phase and before the teardown.
  std::move_only_function<void()> exit_hook;

  // The core's state (`CoreState`: the command dispatcher with its element
  // tree, root node 1, and the frame pipeline's queues), its dispatcher,
  // the op buffer that the script's commands are handed into, and the
  // batch's counters.
  std::unique_ptr<qel_core::state::CoreState> core_state;
  // The component libraries the engine was started with, merged into one:
  // the core's component table and the script's library modules come from
  // it.
  qel_core::components::library::ComponentLibrary component_library;
  start::LibraryList component_libraries;
  qel_core::commands::Dispatcher* dispatcher = nullptr;
  qel_core::messages::OpList ops;
  qel_core::commands::BatchCounters batch;
  // The engine thread's executor (also the reactive runtime's).
  std::shared_ptr<qel_core::executor::TaskExecutor> executor;
  // The commit's list rows: the settle pass's records, the requests that
  // wait for the list-row entry, and the entry (none: cells settle without
  // anyone drawing them).
  qel_core::commands::SettlePass row_pass;
  std::vector<qel_core::commands::SettledCells> list_row_requests;
  ListRowEntry list_row_entry;
  // Consecutive commits that left work behind (saturating).
  uint32_t busy = 0;
  // The final merge's table, kept so its slots are reused.
  UpdatePositions update_positions;
  uint64_t produced_frames = 0;
  uint64_t produced_items = 0;
  // The commit's host steps: URLs to open (and the ids whose requester
  // waits), core host calls and posts (the answers their callers wait for
  // are the core's, `qel_core::events::host::expect_native_answer`), and
  // whether calls without an embedding application go to node 1.
  std::vector<UrlRequest> url_requests;
  std::unordered_set<uint32_t> url_waiters;
  std::vector<CoreHostCall> host_calls;
  bool local_host = false;
  // Timed element work that the event handling records (the mouse moves
  // and the touch move wait in the core state): the throttled scroll
  // events by node.
  std::unordered_map<uint32_t, ScrollThrottle> scroll_throttles;
  // Closures for the UI thread, handed over at the end of the turn.
  std::vector<UiClosure> ui_closures;
  // The node events of the turn's watch steps, handed to the sink after
  // the turn's view updates.
  std::vector<qel_core::tree::NodeEvent> node_events;
  // The largest release of wide containers' item storage by one commit's
  // layouts since the heap was last given back, and when that was (engine
  // clock): a row laid out every frame gives it back at most once per
  // interval (`send_view_updates`).
  std::size_t released_wide_bytes = 0;
  std::optional<Instant> last_heap_give_back;
  // The font loads that failed since the last turn, reported by the next
  // font loading step; the loader of named assets (none: assets cannot be
  // loaded); the tables merged from the UI sets.
  fonts::SharedFailureList font_failures = std::make_shared<fonts::FailureList>();
  std::shared_ptr<assets::AssetLoader> asset_host;
  ui_sets::MergedTables ui_tables;
  bool perf_log = false;
  // Real monotonic time: when the script last had a deadline come due.
  std::optional<Instant> last_activity;
  // The stop of the script was reported (once per engine).
  bool stop_reported = false;
  // The element-event count last told to the sink (`event_count_changed`).
  uint64_t reported_event_count = 0;
  // 0 or 1: frames paused with that auto-frame flag saved; 2: normal.
  uint8_t pause_state = 2;
  // Whether the UI's frame ticks advance the manual clock.
  bool auto_frame = true;
  bool frame_requested = false;
  std::optional<Instant> last_frame;  // the engine clock's time

  std::chrono::nanoseconds eval_time{0};
  // Real monotonic time: when the application's bring-up began (the
  // first-frame line's total counts from it).
  std::optional<Instant> bring_up_start;
  // The platform's pacing byte when it came before the application: the
  // script's context takes it before its bundle runs, so that its first
  // keyed lists already defer their rows.
  std::optional<std::uint8_t> early_pacing;
  uint64_t turns = 0;

  // Frame statistics, while the frame-rate display is on: the record shared
  // with the UI thread, when the next summary is due and when the engine
  // gauges were last sampled (real monotonic time), and the core's boolean
  // signal of whether the display is on (made on first use).
  std::shared_ptr<perf::PerfStats> perf;
  // What the commits since the engine main's last wait did: the time their
  // frame updates took, the commands they applied and the view updates they
  // made. The engine main takes it after every wait.
  struct FrameRecord {
    std::chrono::nanoseconds layout{0};
    uint32_t ops = 0;
    uint32_t items = 0;
  } frame_record;
  std::optional<Instant> next_overlay;
  std::optional<Instant> last_memory_sample;
  std::optional<qel_core::reactive::ReactiveHandle> overlay_signal;
};

// The engine clock: the manual clock when one is installed, else real time.
Instant engine_now(const EngineState& state);
// A measured duration in whole microseconds (a negative one as 0).
uint64_t whole_micros(std::chrono::nanoseconds duration);
// The system's monotonic clock, for measured durations.
Instant real_now();
// The script host has a live context and no stop message.
bool vm_alive(const EngineState& state);
// Lets the script's pending jobs run in an entry of their own.
void run_pending_jobs(EngineState& state);

// The engine's manual clock as this thread's clock for a scope (nothing
// without one), so the core's timers (the executor's) follow it too.
class ThreadClockScope {
 public:
  explicit ThreadClockScope(const std::shared_ptr<qel_util::ManualClock>& clock) {
    if (clock) previous_ = qel_core::records::set_thread_clock({true, clock});
  }
  ~ThreadClockScope() {
    if (previous_) qel_core::records::set_thread_clock(std::move(*previous_));
  }
  ThreadClockScope(const ThreadClockScope&) = delete;
  ThreadClockScope& operator=(const ThreadClockScope&) = delete;

 private:
  std::optional<qel_core::records::ClockSetting> previous_;
};

// Starts "qel-engine" with an 8 MiB stack (set through the thread's
// attributes) running `engine_main(start)`.
qel_util::Result<EngineThread> start_engine_thread(EngineStart start);

// The thread's body.
void engine_main(EngineStart start);

// Builds the engine: the state, the script host and the bundle's
// evaluation. None when the engine cannot start or a message handled during
// start-up stopped it.
std::unique_ptr<EngineState> start(EngineStart& start);

// The platform's part of the engine start, after the early messages (so the
// environment is set) and the native root, before the script host exists:
// the wake hook into the executor, the platform's text services
// (`EngineSetup::platform_text`) into the core, and, for a native root, the
// opened-windows host under the root on a desktop platform
// (`qel_core::services::install_windows_host`; a script's comes at
// the end of start-up). The script host's hooks follow when it is made
// (`install_script_hooks`).
void install_platform_hooks(EngineState& state, const EngineSetup& setup);

// The script host's hooks: the wake hook of its tasks, and its failure
// hooks, which report uncaught exceptions (logged and shown) and unhandled
// rejections (logged) until the reporter's off switch is set.
void install_script_hooks(EngineState& state, qel_js::host::JsHost& host);

// Creates the script host and evaluates the bundle. False when the script
// host could not be made (reported as "failed to start JS: {}").
bool bring_up_script(EngineState& state, const EngineSetup& setup);

// Switches frame statistics on (with the UI thread's record) or off: the
// overlay signal and the script's `fpsEnabled` follow, the first summary is
// due a second later, and switching off clears the published figures.
void switch_perf_recorder(EngineState& state, std::shared_ptr<perf::PerfStats> recorder);
// The once-a-second summary, due at `now`: samples the engine gauges when
// five seconds have passed, then publishes the four frame figures to the
// ambient environment and to the script's `perfStats`.
void update_perf_overlay(EngineState& state, Instant now);

// Handles one message; false when the engine must stop.
bool dispatch_event(EngineState& state, EngineEvent event, EventReceiver& receiver);

// One turn: the timed work, the script's timers and tasks, the commit and
// the hand-off of its results to the UI thread.
void run_turn(EngineState& state);

// The commit: hands the script's commands to the op buffer and applies
// them. The view updates it produced, or none.
std::optional<std::vector<ViewUpdate>> commit(EngineState& state);
// Every content size of a scroll view takes the values of the last one of
// that view, unless a ScrollBy of the view stands between them.
void merge_content_sizes(std::vector<ViewUpdate>& items);
// Hands the script's queued changes over and applies the op buffer;
// answers the number of commands it took. A fatal command stops the script.
size_t run_op_batch(EngineState& state);
// Hands `items` to the sink as one batch; false when there are none.
bool send_view_updates(EngineState& state, std::optional<std::vector<ViewUpdate>> items);
// Hands every queued UI closure to the sink, in order.
void flush_ui_closures(EngineState& state);
// The script's timers due at `now`, each in its own entry; an interval is
// scheduled again before its callback runs.
void run_script_timers(EngineState& state, Instant now);
// Rejects the script's host calls whose time-out passed at `now`.
void expire_host_calls(EngineState& state, Instant now);
// The script's earliest deadline: its next timer or the earliest time-out
// of its waiting host calls.
std::optional<Instant> next_script_deadline(EngineState& state);
// The executor's due timers, ready tasks and queued records.
void run_script_tasks(EngineState& state);
// Applies hot updates in order: each one's source map is filed with the
// script reporter under "{name}:", its code runs as a global script in an
// entry of the bundle's phase and budget, and its outcome is told: a
// completion of exactly `true` is applied in place (logged), any other
// completion asks the host to reload (`notify_host`), a failure is reported
// as "hot update failed". Nothing without a script host.
void apply_hot_updates(EngineState& state, std::vector<qel_core::messages::HotUpdate> updates);
// A host call's answer from the embedding application, for the script's
// waiting promise (an error text rejects it with ERR_QEL_HOST_ERROR).
void deliver_host_reply(EngineState& state, uint64_t call_id, qel_core::messages::HostResult result);
// A host event from the embedding application, for the script's listeners.
void deliver_host_event(EngineState& state, std::string name, qel_util::JsonValue payload);
// The script's view of the engine's host channel.
std::shared_ptr<qel_js::host_channel::Channel> script_channel(EngineState& state,
                                                              qel_core::access::SharedGrants grants);

// Timed element work of the turn.
void deliver_pending_touch(EngineState& state);
// Delivers the core's coalesced mouse moves (the turn calls it when 8 ms
// have passed since the last flush).
void flush_mouse_moves(EngineState& state);
bool mouse_flush_due(const EngineState& state);
// An onScroll of a scroll view with a scroll event throttle above 0: its
// values become the view's pending throttle entry (the interval the
// throttle's milliseconds), to be emitted by flush_scroll_events; true when
// kept so. Any other event: false, and nothing changes.
bool keep_throttled_scroll(EngineState& state, const qel_core::records::ElementEvent& event);
void flush_scroll_events(EngineState& state);
// The earliest instant of the timed element work, or none.
std::optional<Instant> next_timed_work(const EngineState& state);
// One element event: the core's handlers first, then the script's.
void deliver_element_event(EngineState& state, const qel_core::records::ElementEvent& event);
// One of the turn's two fixed points of core delivery: the host calls that
// waited for a busy host are retried, then the core's queued records (its
// element events, the answers of the calls it ran) are delivered through
// the script host (`qel_core::events::deliver_events`).
void deliver_core_events(EngineState& state);
// The turn's step for a held-back environment record: applied once its
// hold-off has ended, the script given its snapshot.
void apply_due_environment(EngineState& state);
// The step after each op batch: a language override the run queue took
// becomes the core's, and the last environment record is applied again
// when the run queue asked for it, the script given its snapshot.
void apply_environment_again(EngineState& state);
// The script's first environment: the record the core applied before the
// script existed (nothing when none was).
void give_script_environment(EngineState& state, qel_js::host::JsHost& host);

// The commit's host steps; each answers whether it found work for another
// pass: a URL without a handler, or a call or post the core handled itself.
bool open_urls(EngineState& state);
bool send_host_calls(EngineState& state);
// The host message step: when native host listeners were added since the
// last turn, each listened-to name, once, gets the backlog's events of that
// name, oldest first. True when any was delivered.
bool deliver_host_messages(EngineState& state);
// Gives a core host call its answer, when its caller still waits.
void answer_host_call(EngineState& state, uint64_t call_id, qel_core::messages::HostResult result);

// The end of every turn and of start-up (turn_end.h).
void finish_turn(EngineState& state);

// The earliest instant (engine clock) at which the engine has work.
std::optional<Instant> next_wakeup(EngineState& state);
// When the next garbage collection may run (real monotonic time).
Instant gc_deadline(const EngineState& state, Instant now);
// Whether the script's garbage is collected now: the tree changed and the
// deadline has come; while messages wait, only when the last collection is
// 5 s back (30 s while frames tick).
bool collection_due(const EngineState& state, Instant now, bool messages_waiting);

// Moves a manual clock forward by `duration` through every deadline on the
// way, running the engine's work at each; without a manual clock, runs one
// turn. False when a handler asked the engine to stop.
bool advance_clock(EngineState& state, std::chrono::nanoseconds duration, EventReceiver& receiver, bool frames);

// Releases the state in its fixed order: core parts, the script host (which
// shuts the VM down), the shared services, then the host events still queued
// go back to the host channel's kept queue (when this engine still holds the
// channel) and the other queued messages are released.
void drop_engine_state(std::unique_ptr<EngineState> state, EventReceiver& receiver);

// The wait loop of the engine main, for a state already started, then its
// quit phase.
void run_loop(EngineState& state, EventReceiver& receiver);
// The quit phase: with quit listeners, each is called (in the reactive
// runtime) and its work run as a task; turns run until every task ended,
// the script's stop was reported, or kQuitListenerTime has passed (real
// time, warned). Meanwhile a Stop is dropped and host events are kept and
// then posted back into the engine's own channel, in order, for the
// teardown to hand to the host channel; other messages are dispatched.
// Without quit listeners, the tasks that are ready (the native calls the
// last turn's commit spawned) run once, so that a Storage write made just
// before the quit is kept.
void quit_phase(EngineState& state, EventReceiver& receiver);
// A commit whose view updates and UI closures are handed over at once.
void commit_and_hand_over(EngineState& state);

}  // namespace qel_engine::engine
