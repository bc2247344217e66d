// JsContextState: the per-context record of the script world, owned through
// the context's opaque pointer and released by the runtime host at teardown.
//
// The thread's state registry maps a runtime to its state, so finalizers and
// mark functions, which see only the runtime, can find it; a runtime without
// an entry (during teardown) makes them do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/input/keymap.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/reactive/reactive.h"
#include "qel_js/animated/operations.h"
#include "qel_js/context/app_identity.h"
#include "qel_js/context/borrow.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/frames.h"
#include "qel_js/host/host.h"
#include "qel_core/i18n/translations.h"
#include "qel_core/tokens/theme_provider.h"
#include "qel_core/tokens/tokens.h"
#include "qel_js/context/host_channel.h"
#include "qel_js/modules/hot.h"
#include "qel_js/ui/component_element.h"
#include "qel_js/ui/desktop_events.h"
#include "qel_js/ui/list_table.h"
#include "qel_js/ui/menus.h"
#include "qel_js/modules/loader.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/ui/node_table.h"
#include "qel_js/ui/render_slots.h"
#include "qel_js/ui/touch.h"
#include "qel_js/ui/url_scheme.h"
#include "qel_js/protocol/style_cache.h"
#include "qel_js/protocol/warnings.h"
#include "qel_js/context/deadline.h"
#include "qel_js/context/string_memo.h"
#include "qel_js/web/byte_source.h"
#include "qel_js/web/cache.h"
#include "qel_js/ui/window.h"

namespace qel_js::inline ui::application {
struct ApplicationListeners;  // ui/application.cpp
}  // namespace qel_js::ui::application

namespace qel_js::web::format::locale {
class LocaleRegistry;
}  // namespace qel_js::web::format::locale

namespace qel_js::web::fetch {
struct FetchState;
}
namespace qel_js::web::format::zone {
struct ZoneList;
}  // namespace qel_js::web::format::zone

namespace qel_js::inline context::state {

inline constexpr size_t kEnvironmentSlots = 23;

struct EnvironmentRecord {
  uintptr_t value = 0;
  std::shared_ptr<const void> record;
};

// A script function that a root element event reaches, under its id.
struct RootHandler {
  uint32_t id = 0;
  handles::HeldValue handler;
};
struct BackHandlerLists {
  std::vector<RootHandler> press;
  std::vector<RootHandler> progress;
};

// One binding of `keymap.bind`: the keystroke as the script wrote it, the
// window it is limited to, its chord, its handler, its id (the key
// command's number) and how it matches: repeat, passThrough, forFocus,
// when (0 auto, 1 always, 2 notEditing) and overFocused (0, 1, 2
// "pointer").
struct KeyBinding {
  std::string keystroke;
  std::optional<uint32_t> window;
  qel_core::input::Keystroke chord;
  handles::HeldValue handler;
  uint32_t id = 0;
  bool repeat = false;
  bool pass_through = false;
  bool for_focus = false;
  uint8_t when = 0;
  uint8_t over_focused = 0;
};

// One `keymap.onAction` registration: the action's name, its handler and
// its id (from the key bindings' counter).
struct ActionHandler {
  std::string action;
  handles::HeldValue handler;
  uint32_t id = 0;
};

// The action side of `qel/keymap`: the action keymap (made from the
// platform's defaults on first use, grown by `bind` with an action name and
// by `load`), the handlers `onAction` registered, and the chords the last
// key-command set announced as actions (entry i is command 0x40000000 + i).
struct KeyActions {
  borrow::BorrowCell<std::optional<qel_core::input::Keymap>> keymap;
  borrow::BorrowCell<std::vector<ActionHandler>> handlers;
  borrow::BorrowCell<std::vector<qel_core::input::Keystroke>> chords;
};

struct PromiseFunctions {
  handles::HeldValue resolve;
  handles::HeldValue reject;
};

// The responder dispatch of element events, installed by the element
// bindings; the payload is the event's record as the platform sends it.
using TouchDispatcher =
    std::function<void(JSContext* ctx, uint32_t node, uint8_t event_kind, const std::shared_ptr<const void>& payload)>;

// The hooks of the element classes (Node, EachRows, Each, Shown, Context),
// provided by the element bindings; a null hook is left out of the class.
struct ElementClassHooks {
  JSClassFinalizer* finalizer[5] = {};
  JSClassGCMark* mark[5] = {};
  // Call handlers of Each (index 2) and Context (index 4).
  JSClassCall* call[5] = {};
  // Runs a node method on a Node `this`.
  JSValue (*node_method)(JSContext* ctx, JSValueConst node, const char* name, int argc, JSValueConst* argv) = nullptr;
};

struct NumberSignals {
  std::shared_ptr<const std::map<std::string, float, std::less<>>> map;
  std::map<std::string, qel_core::reactive::ReactiveHandle, std::less<>> signals;
};

// What the environment tells of the platform (unset: index 0, no name,
// version 0.0, form factor 0). Index: 0 iOS, 1 Android, 2 macOS, 3 Windows,
// 4 Linux, 5 web; form factor: 0 phone, 1 pad, 2 mac, 3 tv, 4 desktop,
// 5 terminal.
struct PlatformDescription {
  std::optional<std::string> name;
  uint8_t index = 0;
  uint16_t major = 0;
  uint16_t minor = 0;
  uint8_t form_factor = 0;
};

// What the app declared of itself through `setup` (every field optional,
// development false when not given).
struct AppInfo {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<double> build;
  bool development = false;
};

// The app-wide settings of the script: the theme that `token` reads, the
// reader of theme texts and the texts and declarations `setup` and
// `target` received.
struct AppSettings {
  std::shared_ptr<const qel_core::tokens::Tokens> current_theme;
  // The theme the platform installed over the application's (the engine's
  // theme tokens message); `token` reads its entries before the current
  // theme's. None while the platform installs none.
  std::shared_ptr<const qel_core::tokens::Tokens> installed_theme;
  uint32_t theme_revision = 0;
  qel_core::reactive::ReactiveHandle theme_revision_signal;
  handles::HeldValue theme_revision_object;
  // The component library's reader of theme texts; none: texts go to the
  // root without a theme on the script side.
  qel_core::tokens::ThemeProviderHook theme_hook;
  std::optional<std::string> base_theme_text;
  AppInfo declared_app_info;
  std::optional<AppIdentity> app_identity;
  std::optional<std::array<uint32_t, 3>> target_version;
  // The font families `font` recorded, in call order, duplicates kept.
  std::vector<std::string> declared_fonts;
  // The app's local directory, the first base of `metaUrl` (the context's
  // `url` is the next).
  std::optional<std::string> app_directory;
  // The layout direction: the one last sent to the root (2 before the
  // first) and the current one.
  uint8_t layout_direction_sent = 2;
  bool layout_rtl = false;
};

struct JsContextState {
  qel_util::Rc<host::JsHostShared> shared;
  bool no_code_from_strings = false;
  bool engine_thread_marker = false;
  std::optional<std::string> url;
  borrow::BorrowCell<EnvironmentRecord> environment;

  JSClassID signal_class = 0;
  JSClassID signal_setter_class = 0;
  JSClassID memo_class = 0;
  JSClassID resource_class = 0;
  // Node, EachRows, Each, Shown, Context.
  std::array<JSClassID, 5> element_classes{};
  ElementClassHooks element_hooks;
  // The engine thread's reactive runtime, found installed at set-up; it
  // outlives the context. Script signals and memos are nodes of it.
  qel_core::reactive::ReactiveRuntime* reactive = nullptr;
  // Every node the script side made, disposed at teardown.
  std::vector<qel_core::reactive::ReactiveHandle> script_nodes;
  // The script reactive runtime's own part (signals.h): the exception that
  // a computation, cleanup or `equals` function threw, kept for the next
  // post-call step to throw into the script (one at a time; later ones are
  // dropped while it waits), the errors queued for error boundaries
  // (target signal, error; the first per target wins), the number of
  // script compute functions running now, and the runaway-guard trips of
  // the core runtime already turned into an exception.
  std::optional<handles::Value> pending_exception;
  std::vector<std::pair<handles::Value, handles::Value>> error_deliveries;
  uint32_t compute_depth = 0;
  uint64_t runaway_trips_seen = 0;
  // The environment slots: each a signal (its node handle and its Signal
  // wrapper) and a Memo wrapper computed by a getter that calls the signal.
  std::array<qel_core::reactive::ReactiveHandle, kEnvironmentSlots> environment_slots{};
  std::array<handles::HeldValue, kEnvironmentSlots> environment_signals;
  std::array<handles::HeldValue, kEnvironmentSlots> environment_memos;
  qel_core::reactive::ReactiveHandle zero_signal;
  handles::HeldValue zero_signal_object;
  // The getters of the environment slots (each calls its signal with no
  // arguments), which `qel/device` and `qel/accessibility` hand out.
  std::array<handles::HeldValue, kEnvironmentSlots> environment_accessors;

  // The animation part: id counters, the promises that the animation
  // graph's answers settle, the composite animations (animated/operations.h).
  animated::AnimationHostState animation;

  borrow::BorrowCell<host_channel::PendingCalls> pending_host_calls;
  borrow::BorrowCell<host_channel::ChannelState> host_channel;
  // The ids of the handlers that the root element's events reach (the host
  // channel's element-path listeners and the back handlers), first id 1.
  uint32_t root_handler_counter = 0;
  // The back handlers, press and progress, oldest first (back_handler.h).
  borrow::BorrowCell<BackHandlerLists> back_handlers;
  // The key bindings of `keymap.bind`, in the order they were made, and the
  // last binding id handed out.
  borrow::BorrowCell<std::vector<KeyBinding>> key_bindings;
  uint32_t key_binding_counter = 0;
  KeyActions key_actions;
  // The app's colour scheme: 0 system, 1 light, 2 dark.
  uint8_t app_color_scheme = 0;
  // The script's translations, replaced as a whole by each addition, and
  // how many additions there were (written into `zero_signal`, which
  // `t` and `availableLocales` read).
  borrow::BorrowCell<qel_core::i18n::TranslationsRef> translations;
  uint64_t translations_revision = 0;
  // Asynchronous native calls: call id -> the promise's functions.
  borrow::BorrowCell<std::unordered_map<uint32_t, PromiseFunctions>> promise_table;
  TouchDispatcher touch_dispatcher;
  // The responder system's state (touch.h).
  touch::ResponderState responder;
  // The engine's named numbers and their signals.
  borrow::BorrowCell<NumberSignals> numbers;

  // The web classes' prototypes and constructors, built on first use
  // (web/classes.h).
  web::WebCache web;

  // Installed only with a clock override: the performance origin and the
  // engine's own Date constructor.
  std::optional<deadline::Instant> time_origin;
  handles::HeldValue builtin_date;

  window::WindowState windows;

  // The element bindings: the next node id to hand out (0 once they are
  // exhausted) and the live Node objects by id (not counted: a Node's
  // finalizer clears its entry), and how many Modal nodes were made.
  uint32_t next_node_id = 2;
  borrow::BorrowCell<node_table::NodeTable> nodes;
  uint64_t modal_count = 0;
  // The culling flag that `each` reads (rows past the first 32 are
  // placeholders while it is set): the platform's pacing byte, which also
  // switches the core's culling by distance. And the deferred-row table: a
  // placeholder's node id to the EachRows object that owns its row.
  uint8_t culling = 0;
  borrow::BorrowCell<std::unordered_map<uint32_t, handles::HeldValue>> deferred_rows;
  // The page-insets context of navigation pages: a Context whose default
  // is the safe-area value, made on first use (navigation.h).
  handles::HeldValue page_insets_context;
  // The virtualised lists' states, by list node id, and the names the list
  // code reads (list_table.h).
  list_table::ListTable lists;
  list_table::ListNames list_names;
  // The prop protocol's warnings, each logged once.
  protocol::WarningSink warnings;
  // The decodings of recent plain `style` objects (style_cache.h).
  protocol::StyleObjectCache style_objects;
  // The last tag string `element` read a known kind from, and the last
  // name string `prop` read as "style" (string_memo.h).
  StringMemo element_tag;
  StringMemo style_name;
  // Parent kinds (kind & 63) already warned about text outside a Text.
  uint64_t text_warnings = 0;
  // The root node (id 1) that the set-up makes.
  handles::HeldValue root_node;
  // The onDismiss handlers of removed Modal nodes, oldest first (at most 16),
  // so that a dismissal reported after the removal still finds its handler.
  borrow::BorrowCell<std::vector<std::pair<uint32_t, handles::Value>>> dismiss_keepers;
  // The platform ("ios" 0, "android" 1, "macos" 2, "windows" 3, "linux" 4,
  // "web" 5) and the desktop flag. The runner is a Windows desktop: the
  // context set-up writes 3 and true, the platform snapshot the same later.
  uint8_t platform = 0;
  bool desktop = false;
  // The platform description that `qel/device`'s `platform` reports.
  PlatformDescription platform_description;
  // The canvas classes (context, path, gradient, text metrics), registered
  // together on first use of any of them, and their prototypes.
  bool canvas_registered = false;
  std::array<JSClassID, 4> canvas_classes{};
  std::array<handles::HeldValue, 4> canvas_prototypes;
  // The OffscreenCanvas class, made on first use, and its prototype.
  JSClassID offscreen_canvas_class = 0;
  handles::HeldValue offscreen_canvas_prototype;

  // Native functions and classes, callback handles and the call queue, and
  // the module loader's table (native_functions.h, callbacks.h,
  // modules/loader.h); released at teardown by `release_context_data`.
  native_functions::NativeTables natives;
  callbacks::CallbackState callbacks;
  modules::loader::ModuleTable modules;
  // Menu items' `onSelect` functions by (node id, slot) (menus.h).
  menus::ItemCallbacks item_callbacks;
  // Whether the root node's "onMenu" handler, which calls those functions
  // and the desktop registries' callbacks, is installed.
  bool menu_handler = false;
  // The callbacks of the application menus, the popup menu, the tray and
  // the global shortcuts, with the tray's bounds ids and the close callback
  // (desktop_events.h).
  desktop_events::DesktopRegistries desktop_registries;
  // The event props that the script gave each component element, by host
  // node id (component_element.h).
  borrow::BorrowCell<component_element::ListenedEvents> listened_events;
  // The render slots of native components' elements, and the props proxy
  // factory, compiled on the first render that needs it (render_slots.h).
  borrow::BorrowCell<render_slots::SlotTable> render_slots;
  handles::HeldValue props_factory;

  // The registered `blob:` object URLs.
  borrow::BorrowCell<web::blob::BlobUrlStore> object_urls;
  // The script's network fetches, made on the first one (web/fetch.h).
  std::shared_ptr<web::fetch::FetchState> fetch;

  // The Buffer class (the global's, kept for the `buffer` module) and the
  // URL classes, made once (standard/node_modules.h).
  handles::HeldValue buffer_class;
  handles::HeldValue url_classes;

  // The hot-update registry behind `__qel_hot` (hot.h).
  borrow::BorrowCell<modules::hot::HotState> hot;

  // `Application`'s listener lists, made on its first `on` (application.h).
  std::shared_ptr<application::ApplicationListeners> application;
  // `UrlScheme`'s listeners and the application's address (url_scheme.h).
  std::shared_ptr<url_scheme::UrlSchemeState> url_scheme;
  // The application's locale data and the resolved locales, made on the
  // first resolution (web/format/locale_registry.h).
  std::shared_ptr<web::format::locale::LocaleRegistry> locale_registry;
  // The application's time-zone records, made on first use; it only grows
  // (web/format/zone.h).
  std::shared_ptr<web::format::zone::ZoneList> zone_list;
  // Theme, app info and the compiled code's declarations (ui/app_setup.h).
  AppSettings app;
};

// The state of a context (its opaque value), or null.
JsContextState* context_state(JSContext* ctx);
// The state registered for a runtime, or null.
JsContextState* context_state_lookup(JSRuntime* rt);
// Makes `state` the context's opaque value and registers it for the
// context's runtime.
JsContextState& attach(JSContext* ctx, std::unique_ptr<JsContextState> state);
// Teardown: runs the dispose callbacks, unregisters, detaches and frees the
// state with the script values it holds. Nothing when the context has none.
void release_context_data(JSContext* ctx);

}  // namespace qel_js::context::state
