// Engine start-up and the script host's bring-up.
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/read_roots.h"
#include "qel_core/commands/ui_theme.h"
#include "qel_core/ambient/grants.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_engine/storage.h"
#include "qel_engine/engine/core_handler.h"
#include "qel_engine/start_slots.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/engine/engine_hooks.h"
#include "qel_engine/engine/start_events.h"
#include "qel_engine/engine/turn_end.h"
#include "qel_engine/logging.h"
#include "qel_engine/paths.h"
#include "qel_engine/request_host.h"
#include "qel_core/components/lists/component_lists.h"
#include "qel_core/frame/lists/list_window_settle.h"
#include "qel_core/frame/requests/appearance.h"
#include "qel_core/frame/requests/dispatch.h"
#include "qel_core/frame/windows/attribute_sync.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/net/websocket_client.h"
#include "qel_core/runtime/context.h"
#include "qel_core/services/tab_bar.h"
#include "qel_core/state/environment.h"
#include "qel_js/ui/list_rows.h"
#include "qel_js/dom/dom.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/context/state.h"
#include "qel_js/modules/loader.h"
#include "qel_js/ui/app_setup.h"
#include "qel_util/code_pages.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_engine::engine {

using qel_core::messages::EngineEventTag;
using qel_core::reactive::RuntimeScope;
namespace host = qel_js::host;
namespace components = qel_core::components;

uint64_t clamp_stack_limit(uint64_t configured, uint64_t thread_stack) {
  const uint64_t largest = thread_stack > 2 * kStackMargin ? thread_stack - kStackMargin : thread_stack / 2;
  if (configured == 0 || configured > largest) return largest;
  return configured;
}

std::optional<uint64_t> current_thread_stack_size() {
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return std::nullopt;
  size_t size = 0;
  const int e = ::pthread_attr_getstacksize(&attributes, &size);
  ::pthread_attr_destroy(&attributes);
  if (e != 0 || size == 0) return std::nullopt;
  return size;
}

namespace {

std::atomic<uint64_t> g_engine_ids{0};

constexpr std::string_view kComponentsLogTarget = "qel_core::components";
constexpr std::string_view kRootNotAComponent = "the root is not a component";

// The text of the pending exception, with the interrupt or heap reason.
std::string pending_exception_text(host::JsHost& js, JSContext* ctx) {
  qel_js::handles::Value exception(ctx, JS_GetException(ctx));
  return host::decorate_script_error(js, host::script_error_from_exception(ctx, exception.get())).text;
}

JSValue ignore_reason(JSContext*, JSValueConst, int, JSValueConst*) noexcept { return JS_UNDEFINED; }

// The module's rejection is reported once, as the bundle's failure, so the
// promise is marked handled and the rejection tracker forgets it.
void mark_handled(JSContext* ctx, JSValueConst promise) {
  JSValue handler = JS_NewCFunction(ctx, ignore_reason, "", 1);
  JSAtom name = JS_NewAtom(ctx, "catch");
  JSValue chained = JS_Invoke(ctx, promise, name, 1, &handler);
  JS_FreeAtom(ctx, name);
  JS_FreeValue(ctx, chained);
  JS_FreeValue(ctx, handler);
}

// Evaluates a compiled module (consumed) and gives the failure text, if any;
// `pending` keeps a module promise that has not settled yet.
std::optional<std::string> evaluate_module(host::JsHost& js, JSContext* ctx, JSValue module,
                                           qel_js::handles::HeldValue& pending) {
  if (JS_ResolveModule(ctx, module) < 0) {
    JS_FreeValue(ctx, module);
    return pending_exception_text(js, ctx);
  }
  qel_js::handles::Value result(ctx, JS_EvalFunction(ctx, module));
  if (result.is_exception()) return pending_exception_text(js, ctx);
  if (JS_IsPromise(result.get())) {
    switch (JS_PromiseState(ctx, result.get())) {
      case JS_PROMISE_REJECTED: {
        qel_js::handles::Value reason(ctx, JS_PromiseResult(ctx, result.get()));
        mark_handled(ctx, result.get());
        return host::decorate_script_error(js, host::script_error_from_exception(ctx, reason.get())).text;
      }
      case JS_PROMISE_PENDING:
        // Its outcome is read after the job pump.
        mark_handled(ctx, result.get());
        pending = qel_js::handles::HeldValue::dup(ctx, result.get());
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> evaluate_source(host::JsHost& js, JSContext* ctx, std::string_view source,
                                           qel_js::handles::HeldValue& pending) {
  auto compiled = host::evaluate(ctx, source, std::string(kSourceModuleName).c_str(),
                                 JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY);
  if (!compiled) return compiled.error().message;
  if (compiled->is_exception()) return pending_exception_text(js, ctx);
  return evaluate_module(js, ctx, compiled->release(), pending);
}

std::optional<std::string> evaluate_bundle(host::JsHost& js, JSContext* ctx, const EngineSetup& setup,
                                           qel_js::handles::HeldValue& pending) {
  if (setup.kind == AppKind::SourceBundle) {
    const std::string_view text(reinterpret_cast<const char*>(setup.bundle.data()), setup.bundle.size());
    return evaluate_source(js, ctx, text, pending);
  }
  // Bytecode begins with the engine's bytecode version; anything else was
  // written by another engine build and is not read.
  if (setup.bundle.empty() || setup.bundle.front() != kBytecodeVersion) {
    const std::string why = setup.bundle.empty()
                                ? std::string("the bundle is empty")
                                : fmt::format("bytecode version {}", static_cast<unsigned>(setup.bundle.front()));
    const std::string refused = fmt::format(fmt::runtime(kBytecodeRefused), kBytecodeTag, why);
    if (!setup.source_fallback) return refused;
    QEL_WARN(kScriptLogTarget, "{}; running its source instead", refused);
    return evaluate_source(js, ctx, *setup.source_fallback, pending);
  }
  JSValue module = JS_ReadObject(ctx, setup.bundle.data(), setup.bundle.size(), JS_READ_OBJ_BYTECODE);
  if (JS_IsException(module)) return pending_exception_text(js, ctx);
  return evaluate_module(js, ctx, module, pending);
}

// The executor of the engine thread (its wake hook comes with the
// platform's hooks).
void set_up_executor(EngineState& state) {
  state.executor = std::make_shared<qel_core::executor::TaskExecutor>();
  state.reactive->executor = state.executor;
  // Queued core records reach the core's request runner and failed tasks
  // the owning components once those exist; until then a record is
  // released and a failure logged.
  state.executor->set_request_runner([](qel_core::executor::TaskRecord record) {
    QEL_DEBUG(kLogTarget, "no runner takes a task record of kind {}", static_cast<unsigned>(record.kind));
  });
  state.executor->set_failure_report([](uint32_t owner, std::string message) {
    QEL_ERROR(kComponentsLogTarget, "a task of owner {} failed: {}", owner, message);
  });
}

// The core's component state: the component libraries' implementations
// and the core's own, and task failures reported to the components that
// own them. The libraries are those the UI thread copied into the setup,
// else the slot's; a type two libraries register stops the thread.
// Queues a theme's tokens as the core's base tokens; they take effect when
// the core next runs its queued work, never inside the prop application
// that read the theme.
void queue_base_tokens(qel_core::state::CoreState& core, std::shared_ptr<const qel_core::tokens::Tokens> tokens) {
  if (!core.executor || !tokens) return;
  qel_core::executor::TaskRecord record;
  record.kind = qel_core::records::TaskKind::Theme;
  record.payload = qel_core::records::AppearanceRequest{qel_core::records::ThemeRequest{std::move(tokens)}};
  core.executor->enqueue_and_notify(std::move(record));
}

// The library's theme provider reads the `uiTheme` texts, and its default
// theme becomes the base tokens at once.
void install_theme_provider(qel_core::state::CoreState& core,
                            const qel_core::components::library::ThemeProviderHook& provider) {
  if (!provider) return;
  // The built-in scroll bars are handed the same provider.
  core.theme_provider = provider;
  qel_core::state::CoreState* target = &core;
  core.dispatcher.ui_theme().reader = [provider, target](std::string_view text) -> qel_core::commands::ThemeReadResult {
    auto theme = provider(text);
    if (!theme) return qel_core::commands::ThemeFailed{std::move(theme.error())};
    queue_base_tokens(*target, theme->tokens);
    return qel_core::commands::ThemeRead{theme->tokens, std::move(theme->warnings)};
  };
  // The default theme is in force before anything compiles a class, so no
  // class is compiled (and warned of) twice.
  if (auto defaults = provider(std::nullopt); defaults && defaults->tokens) {
    qel_core::frame::request_now(core, qel_core::records::TaskKind::Theme,
                                 {qel_core::records::ThemeRequest{std::move(defaults->tokens)}});
  }
}

void set_up_components(EngineState& state, const EngineSetup& setup) {
  state.component_libraries = setup.component_libraries ? *setup.component_libraries
                                                         : start::read_libraries().value_or(start::LibraryList{});
  state.component_library = qel_core::components::library::merge_libraries(state.component_libraries);
  qel_core::state::CoreState& core_state = *state.core_state;
  // The first library with a scroll bar hook makes the built-in bars.
  if (state.component_library.view_scrollbar && !core_state.view_scrollbar_hook) {
    core_state.view_scrollbar_hook = state.component_library.view_scrollbar;
  }
  const std::vector<components::ComponentEntry> library_components =
      qel_core::components::library::component_entries(state.component_library);
  std::vector<const std::vector<components::ComponentEntry>*> lists{&library_components};
  // The core's own components come after the libraries': the mobile tab bar
  // (`TabBar` of `qel/mobile`), whose events go to this core.
  const std::vector<components::ComponentEntry> core_components{qel_core::services::tab_bar_entry(core_state)};
  lists.push_back(&core_components);
  state.core_state->components.ui_set_components = components::collect_ui_components(lists);
  install_theme_provider(*state.core_state, state.component_library.theme_provider);
  qel_core::state::CoreState* core = state.core_state.get();
  qel_core::reactive::ReactiveRuntime* runtime = state.reactive.get();
  state.executor->set_failure_report([core, runtime](uint32_t owner, std::string message) {
    RuntimeScope scope(*runtime);
    components::run_in_instance(core->components, owner, std::move(message));
  });
}

// The root component of a native app, made by the setup's factory and
// mounted under the root; its view is built at once.
void mount_native_root(EngineState& state, const EngineSetup& setup) {
  RuntimeScope scope(*state.reactive);
  // The factory and the first view read the engine's clock, as turns do.
  ThreadClockScope clock_scope(state.clock);
  components::ElementBuilder root = setup.root_factory ? setup.root_factory() : components::ElementBuilder{};
  const components::ComponentPayload* payload = components::payload_of(root);
  if (!payload) {
    QEL_ERROR(kComponentsLogTarget, "{}", kRootNotAComponent);
    return;
  }
  components::ComponentState& c = state.core_state->components;
  const qel_core::records::NodeId id = c.take_node_id();
  const auto made = c.send({qel_core::messages::CreateElement{id, root.element_kind.value_or(0)}});
  if (!made) {
    QEL_ERROR(kComponentsLogTarget, "{}: {}", kRootNotAComponent, qel_core::commands::to_string(made.error()));
    return;
  }
  components::mount_payload_component(c, id, *payload);
  if (payload->props) components::set_payload_props(c, id, *payload->props);
  (void)c.send({qel_core::messages::InsertChild{0, qel_core::records::kNoNode, qel_core::records::kRootNode, id}});
  (void)components::run_pending_updates(c);
}

// The host directories that file roots may name besides the data directory.
qel_core::access::RuntimeDirectories runtime_directories(const EngineSetup& setup) {
  return paths::runtime_directories(setup.cache_dir);
}

// What a `${dataDir}` root names: the data directory; none without one.
std::string data_dir_text(const EngineSetup& setup) { return setup.data_dir ? setup.data_dir->string() : std::string(); }

// The core's grant checks read the application's grants and the read roots
// of its local files (no grants: everything is granted).
void hand_over_grants(qel_core::commands::Dispatcher& dispatcher, const EngineSetup& setup) {
  const qel_core::access::SharedGrants& grants = setup.capabilities;
  if (!grants) return;
  dispatcher.set_grants(grants, qel_core::access::read_roots_of(*grants, runtime_directories(setup), data_dir_text(setup)));
}

// The engine's table of URL requests in flight, in the core state: it
// answers on the engine's channel, under the application's grants, with
// the tasks runtime for asset reads.
void set_up_request_host(EngineState& state, const EngineStart& record) {
  const EngineSetup& setup = record.setup;
  qel_core::access::SharedGrants grants =
      setup.capabilities ? setup.capabilities : std::make_shared<const qel_core::access::GrantScope>();
  std::shared_ptr<NetworkStack> network = setup.network_stack;
  if (!network) network = std::make_shared<FetchNetworkStack>();
  state.core_state->request_host =
      std::make_shared<RequestHost>(record.sender, RuntimeHandleSource::provider(), std::make_shared<WakeHook>(),
                                    std::move(grants), std::move(network), setup.asset_source);
}

// The application's settings that the core applies before anything of the
// application runs: the engine thread's runtime context (its assets, its
// grants and their read roots), which the engine's loads carry; its grants
// as the runtime's context value and service, its scale factor and its
// appearance (the root's appearance byte, which the environment records
// are laid under).
void apply_app_settings(EngineState& state, const EngineSetup& setup) {
  qel_core::state::CoreState& core = *state.core_state;
  qel_core::runtime::init_context_slot(qel_core::runtime::app_context(
      setup.assets_folder ? setup.assets_folder->string() : std::string(), setup.capabilities,
      runtime_directories(setup), setup.assets_digests, data_dir_text(setup)));
  qel_core::ambient::provide_grants(*state.reactive, setup.capabilities);
  if (setup.scale_factor) qel_core::state::set_scale_factor(core, *setup.scale_factor);
  if (setup.appearance != 0) {
    RuntimeScope scope(*state.reactive);
    qel_core::frame::request_now(core, qel_core::records::TaskKind::ColorScheme,
                                 {qel_core::records::ColorSchemeRequest{setup.appearance}});
  }
}

void report_start_failure(EngineState& state, const std::string& text) {
  QEL_ERROR(kScriptLogTarget, kFailedToStart, text);
  error::ScriptError record = error::from_script_message(error::ScriptErrorKind::Bundle, text);
  record.origin = state.reporter->origin;
  if (state.reporter->fatal_hook && *state.reporter->fatal_hook) (*state.reporter->fatal_hook)(record);
  if (state.sink) state.sink->show_error(record);
}

}  // namespace

bool bring_up_script(EngineState& state, const EngineSetup& setup) {
  const uint64_t thread_stack = current_thread_stack_size().value_or(kEngineStackSize);
  host::HostOptions options;
  options.heap_limit = setup.limits.memory_limit;
  options.stack_size = clamp_stack_limit(setup.limits.max_stack_size, thread_stack);
  options.bundle_budget = setup.limits.bundle_budget;
  options.call_budget = setup.limits.call_budget;
  options.clock = setup.clock.get();
  // The entry budgets are real time even when the script's time is virtual.
  options.budget_clock = &qel_util::real_clock();

  RuntimeScope scope(*state.reactive);
  auto made = host::create(options);
  if (!made) {
    report_start_failure(state, made.error().message);
    return false;
  }
  std::unique_ptr<host::JsHost> js = std::move(*made);
  js->shared->batch_cap = setup.batch_cap;
  js->shared->channel = script_channel(state, setup.capabilities);
  // The script's services check the same cell the core's checks read.
  if (setup.capabilities) js->shared->services.capabilities = setup.capabilities;
  js->shared->services.package_host = setup.package_host;
  if (setup.data_dir) js->shared->services.data_dir = setup.data_dir->string();
  js->shared->services.directories = runtime_directories(setup);
  if (auto log_file = logging::log_file_path()) js->shared->services.log_file = log_file->string();
  if (setup.assets_folder) {
    js->shared->services.asset_roots = {qel_core::element::AssetRoots::Kind::Directories,
                                        {setup.assets_folder->string()},
                                        {setup.assets_folder->string(), setup.assets_digests}};
  }
  // `process.exit`: the application quits as it does when its last window
  // closes, through the quit phase (its quit listeners run first).
  js->shared->services.exit_request = [engine = &state](int32_t code) {
    QEL_INFO(kScriptLogTarget, fmt::runtime(kExitRequested), code);
    if (!engine->core_state) return;
    qel_core::frame::requests::send_runner_command(*engine->core_state, qel_core::messages::ViewCommand{
        qel_core::messages::ViewCommandKind::Desktop, qel_core::records::kRootNode,
        qel_core::messages::WindowCommand{.form = qel_core::messages::kQuitForm}});
  };
  // WebSocket connections: the transport's network thread starts with the
  // first one, and its events reach the script through tasks of this
  // engine's executor.
  js->shared->services.websocket_transport = qel_core::net::make_websocket_client(
      [executor = std::weak_ptr<qel_core::executor::TaskExecutor>(state.executor)](
          qel_core::executor::BoxedFuture future) {
        if (std::shared_ptr<qel_core::executor::TaskExecutor> live = executor.lock()) {
          qel_core::executor::spawn(*live, qel_core::executor::kCoreOwnerTag, std::move(future)).detach();
        }
      });
  install_script_hooks(state, *js);

  // Every context gets a module of each named component library: the
  // engine's libraries (the records the core's table came from), then each
  // UI set's, in merge order.
  std::vector<qel_core::components::library::ComponentLibrary> script_libraries = state.component_libraries;
  script_libraries.insert(script_libraries.end(), state.ui_tables.libraries.begin(), state.ui_tables.libraries.end());
  std::optional<std::string> set_up_failure;
  host::enter_lock_only(*js, [&](JSContext* ctx) {
    auto result = qel_js::engine_context::set_up(ctx, {.shared = js->shared,
                                                       .no_code_from_strings = setup.no_code_from_strings,
                                                       .url = std::nullopt,
                                                       .component_libraries = std::move(script_libraries)});
    if (!result) {
      set_up_failure = result.error().message;
      return;
    }
    // A call that native code files into the script's queue wakes an engine
    // waiting for events, so the next turn runs it.
    if (state.sender) {
      if (qel_js::state::JsContextState* st = qel_js::state::context_state(ctx))
        qel_js::callbacks::install_waker(*st->callbacks.queue, engine_hooks::wake_engine(*state.sender));
    }
    if (setup.root_global) {
      JSValue global = JS_GetGlobalObject(ctx);
      JS_SetPropertyStr(ctx, global, setup.root_global->c_str(), qel_js::dom::root_node(ctx));
      JS_FreeValue(ctx, global);
    }
  });
  if (set_up_failure) {
    report_start_failure(state, *set_up_failure);
    return false;
  }
  // Modules load through our loader only: native modules, node-compatible
  // names and delivered chunks.
  host::enter_lock_only(*js, [](JSContext* ctx) { qel_js::modules::loader::install(JS_GetRuntime(ctx)); });
  // The interrupt check now also answers the UI thread's stop request.
  js->cells->stop = state.stop_requested;
  // The bundle reads the environment the window reported before it ran,
  // and its keyed lists the pacing byte.
  give_script_environment(state, *js);
  if (state.early_pacing) give_script_pacing(*js, *state.early_pacing);
  // The script's theme reader is the component library's, and its default
  // theme the script's first; then what the runner knows of the app.
  host::install_theme_hook(*js, state.component_library.theme_provider);
  // A theme the platform installed before the script existed.
  if (state.core_state && state.core_state->theme.override_tokens) {
    host::deliver_theme(*js, state.core_state->theme.override_tokens);
  }
  host::install_app_identity(*js, setup.app_identity, setup.app_directory);
  // A failure of the bundle finds its source map filed.
  if (setup.source_map) {
    state.reporter->source_maps.push_back(symbolicate::entry_for(kSourceModuleName, *setup.source_map));
  }

  for (const qel_core::messages::ChunkLoaded& chunk : setup.chunks) file_chunk(state, *js, chunk);

  // The context's set-up runs once a process; the bundle and the frames
  // after it run little of its code again (qel_util/code_pages.h).
  (void)qel_util::code_pages::release_set_up_code();
  const Instant eval_start = std::chrono::steady_clock::now();
  std::optional<std::string> failure;
  qel_js::handles::HeldValue pending;
  // What the build left for the collector waits past the first commit and
  // its hand-over (finish_start): collected before, it would walk every
  // node the build made on the way to the first frame.
  js->hold_bundle_collection = true;
  host::enter_js(
      *js, [&](JSContext* ctx) { failure = evaluate_bundle(*js, ctx, setup, pending); },
      host::JsPhase::LoadingBundle, 0);
  // A module that awaited: its promise has had the job pump. One that is
  // still pending is watched, so a later rejection of its top-level await is
  // the bundle's failure too.
  if (pending && !failure && js->context.borrow()->has_value()) {
    std::shared_ptr<ScriptReporter> reporter = state.reporter;
    std::shared_ptr<SurfaceSink> sink = state.sink;
    std::optional<host::ScriptErrorReport> settled = host::watch_returned_promise(
        *js, std::move(pending), [reporter, sink](const host::ScriptErrorReport& report) {
          report_error(*reporter, sink.get(), error::ScriptErrorKind::Bundle, kBundleFailed, report.text);
        });
    if (settled) failure = settled->text;
  }
  pending.reset();
  {
    auto fatal = js->shared->fatal_message.borrow();
    if (fatal->has_value()) failure = **fatal;
  }
  if (failure) {
    report_error(*state.reporter, state.sink.get(), error::ScriptErrorKind::Bundle, kBundleFailed, *failure);
    // A stop during the evaluation is the bundle's failure, reported now.
    state.stop_reported = js->shared->has_fatal();
  }
  state.eval_time = std::chrono::steady_clock::now() - eval_start;
  state.host = std::move(js);
  return true;
}

std::unique_ptr<EngineState> start(EngineStart& record) {
  auto state = std::make_unique<EngineState>();
  state->engine_id = g_engine_ids.fetch_add(1, std::memory_order_relaxed) + 1;
  if (state->engine_id == 0) qel_util::invariant_stop(kEngineIdsExhausted);
  EngineSetup& setup = record.setup;
  state->sink = record.sink;
  state->sender = record.sender;
  state->clock = setup.clock;
  state->stop_requested = record.stop_requested;
  state->quit_listeners = record.quit_listeners;
  state->reporter = std::make_shared<ScriptReporter>(ScriptReporter{setup.fatal_hook, setup.origin});
  state->perf_log = setup.perf_log;
  state->local_host = setup.local_host;
  set_up_executor(*state);
  // The runtime's app storage: the store of its data directory's file, which
  // every runtime and the UI thread share; without one a store for the run.
  qel_core::storage::attach_runtime_storage(*state->reactive, qel_engine::storage::open_storage(setup.storage, setup.data_dir));
  // The core's list-row requests go into the script's lists.
  // The rows of a component view's list are mounted in the watch step's
  // list-window settle instead.
  state->list_row_entry = [](EngineState& engine, const qel_core::commands::SettledCells& request) {
    if (qel_core::state::CoreState* core = engine.core_state.get();
        core && core->components.list_records.contains(request.list)) {
      qel_core::frame::lists::queue_list_window(*core, request);
      return;
    }
    if (engine.host) qel_js::list_rows::enter_row_update(*engine.host, request.list, request.cells);
  };
  // The core: its state with the command dispatcher and the root (node 1),
  // on the engine's runtime and executor, and the handler of its messages.
  qel_core::state::CoreSettings core_settings = setup.core_settings;
  core_settings.dispatcher = setup.dispatcher;
  // The engine's perf log also traces each element event and its script
  // delivery.
  core_settings.perf_trace = core_settings.perf_trace || setup.perf_log;
  state->core_state =
      std::make_unique<qel_core::state::CoreState>(*state->reactive, state->executor, setup.text_system, core_settings);
  state->core_state->quit_listeners_flag = state->quit_listeners;
  // The UI thread answers every clipboard write with its outcome.
  state->core_state->requests.platform_answers_clipboard_writes = true;
  if (setup.main_window_attributes) {
    (void)qel_core::frame::windows::queue_window_attributes(*state->core_state, qel_core::records::kRootNode,
                                                             *setup.main_window_attributes);
    // The manifest's window block gives the mode the main window opens with.
    qel_core::frame::windows::note_size_to_content(*state->core_state, qel_core::records::kRootNode,
                                                   *setup.main_window_attributes, true);
  }
  state->core_state->settle_list_window = qel_core::frame::lists::settle_list_window;
  state->core_state->downloads.staging = setup.download_staging;
  state->core_state->downloads.cleanup = setup.download_staging;
  if (setup.data_dir) state->core_state->downloads.data_directory = setup.data_dir->string();
  state->core_state->requests.file_checks = {runtime_directories(setup),
                                             setup.data_dir ? setup.data_dir->string() : std::string()};
  state->core_state->device_services.login_item.backend = setup.login_item;
  state->core_state->device_services.sound.backend = setup.sound;
  state->dispatcher = &state->core_state->dispatcher;
  hand_over_grants(*state->dispatcher, setup);
  apply_app_settings(*state, setup);
  set_up_request_host(*state, record);
  set_up_components(*state, setup);
  // The UI sets' registrations join the libraries' (a name two sets use
  // stops the thread); their fonts load once the text engine is set up.
  ui_sets::install(*state, setup);
  state->asset_host = setup.asset_host;
  state->core = setup.core ? setup.core : std::make_shared<CoreEventHandler>();

  // The host channel passes to this engine: the events kept from the engine
  // before are sent into this engine's channel first, in order,
  // so a stop among the early messages still hands them back.
  if (setup.host_link) {
    state->host_link = setup.host_link;
    auto counter = setup.host_call_counter ? setup.host_call_counter
                                           : std::make_shared<host_channel::HostCallCounter>();
    state->host_call_counter = counter;
    state->host_channel.emplace(
        host_channel::attach_engine(setup.host_link, counter, record.sender, state->engine_id));
  }

  // Messages that arrived before the application runs: what its bring-up
  // needs is applied now, the rest waits for the end of start-up.
  std::vector<EngineEvent> early;
  if (!drain_early_events(*state, record.receiver, early)) {
    early.clear();
    drop_engine_state(std::move(state), record.receiver);
    return nullptr;
  }

  state->bring_up_start = real_now();
  // The opened-windows host follows a native root under node 1; a script's
  // comes once its bundle ran, before its commands are applied.
  if (setup.kind == AppKind::NativeRoot) {
    if (setup.native_theme) qel_core::state::set_base_tokens(*state->core_state, setup.native_theme);
    mount_native_root(*state, setup);
  }
  install_platform_hooks(*state, setup);
  fonts::register_startup_fonts(*state, setup);
  if (setup.kind != AppKind::NativeRoot && !bring_up_script(*state, setup)) {
    drop_engine_state(std::move(state), record.receiver);
    return nullptr;
  }
  // A display switched on before the script existed shows in its value now.
  if (state->perf && state->host) host::set_fps_enabled(*state->host, true);
  if (!finish_start(*state, record.receiver, std::move(early))) {
    drop_engine_state(std::move(state), record.receiver);
    return nullptr;
  }
  return state;
}

}  // namespace qel_engine::engine
