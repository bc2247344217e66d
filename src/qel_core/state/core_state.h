// CoreState: the element core's state on the engine thread, which the
// engine message handling, the op batch and the frame pipeline share.
//
// It holds the node command dispatcher with its element tree (the root
// element, node 1, made with the state), the engine's reactive runtime (not
// owned: the engine owns it and outlives the state), the core's task
// executor, the platform text system, and the queues and one-shot flags
// that the frame pipeline's phases fill and drain. Engine thread only; no
// locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/state/app_language.h"
#include "qel_core/state/canvas_renders.h"
#include "qel_core/state/app_launches.h"
#include "qel_core/state/component_requests.h"
#include "qel_core/state/pending_answers.h"
#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/windows/window_states.h"
#include "qel_core/state/theme_application.h"
#include "qel_core/records/core_call.h"
#include "qel_core/components/instances/instance_updates.h"
#include "qel_core/state/slot_providers.h"
#include "qel_core/tree/pointer_query.h"
#include "qel_core/state/scroll_velocity.h"
#include "qel_core/state/request_state.h"
#include "qel_core/tree/scroll_view.h"
#include "qel_core/state/focus_records.h"
#include "qel_core/state/device_services.h"
#include "qel_core/state/host_state.h"
#include "qel_core/state/host_teardown.h"
#include "qel_core/net/downloads.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_core/state/touch_routing.h"
#include "qel_core/state/element_dispatch_steps.h"
#include "qel_core/layout/text_lines.h"
#include "qel_core/state/list_frame_records.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/element_event.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/state/query_records.h"
#include "qel_core/list/window.h"
#include "qel_core/net/core_requests.h"
#include "qel_core/net/request_link.h"
#include "qel_core/state/link_inbox.h"
#include "qel_core/access/linking.h"
#include "qel_core/state/web_evaluations.h"
#include "qel_core/tree/transition_state.h"
#include "qel_core/style/window_attributes.h"
#include "qel_core/records/node_id.h"
#include "qel_core/text/measuring.h"
#include "qel_core/text/text_system.h"
#include "qel_core/records/time.h"
#include "qel_core/records/view_update.h"

namespace qel_core::state {

// The answer of a script call that the core ran: the call id the script
// waits under, and the result.
struct CallAnswer {
  std::uint32_t call = 0;
  records::CallResult result;
};

// A queued call of a handler that a component instance keeps: the handler
// (found again by identity in the instance's table of `element` when the
// call is delivered, so that a handler removed meanwhile is not called), the
// key it was recorded under, if any, the payload, the host element whose
// instance keeps it and the element it is kept for.
struct HandlerCall {
  components::EventHandlerRef handler;
  std::optional<std::array<std::uint32_t, 2>> key;
  records::EventPayload payload;
  records::NodeId host = 0;
  records::NodeId element = 0;
};

// A record queued for the script: an element event (variant 2), a handler
// call (variant 3), a batch of node ids (variant 8), a call's answer
// (variant 9), a slot notification (content changed, variants 0 and 1;
// slot removed, variant 7) or a native component's request for script work.
struct ScriptEvent {
  std::variant<records::ElementEvent, std::vector<records::NodeId>, CallAnswer, SlotContentChanged, SlotRemoved,
               HandlerCall, component_requests::Request>
      record;
};

// Where the component runtime recorded elements during a frame: the queue
// length at the time it recorded each one. Updates that create (tag 3) or
// insert (tag 6) such an element and stand before that position are
// superseded, and the view-update compaction drops them.
struct ViewUpdateIndex {
  std::unordered_map<records::NodeId, std::uint32_t> positions;
};

// The core's record of an open window, by the NodeId of its root element:
// the main window (node 1) and the secondary windows, each shown for a
// modal element (the window table).
struct WindowRecord {
  // A secondary window's label (its saved placement's key) and whether it
  // restores its bounds across launches.
  std::string label;
  bool restores_bounds = false;
  // A window of the framework's own: not counted against
  // `capabilities.windows.max`.
  bool builtin = false;
  std::uint8_t size_to_content = 0;  // 0 none, 1 both, 2 width, 3 height
  std::uint8_t size_to_content_override = 255;
  bool content_size_sent = false;
  float sent_width = 0;
  float sent_height = 0;
  // Closing this window quits the application (whatever the quit mode,
  // unless a quit mode was set at run time).
  bool quit_when_closed = false;
  // The attribute changes not sent yet, and what the platform was told;
  // the frame update's attribute sync sends the difference once a frame.
  style::WindowAttributes pending;
  style::WindowAttributes sent;
  // A sheet's detent: which axes follow its content (0 none, 1 both, 2 the
  // width, 3 the height; 255 defers to the second byte), and the content
  // size last reported for it (whole points).
  std::uint8_t sheet_detent = 0;
  std::uint8_t second_detent = 0;
  std::optional<std::array<float, 2>> sheet_report;
};

// A window the script opened through the desktop module, by its root's
// NodeId: its label.
struct DesktopWindow {
  std::string label;
};

// The quit modes: the manifest's `quitMode` (`platform`, `lastWindowClosed`,
// `explicit`), and the marker of no run-time override.
inline constexpr std::uint8_t kQuitModePlatform = 0;
inline constexpr std::uint8_t kQuitModeLastWindowClosed = 1;
inline constexpr std::uint8_t kQuitModeExplicit = 2;
inline constexpr std::uint8_t kNoQuitModeOverride = 0xFF;

// A status-bar setting as elements and the application give it: the content
// style (0 default, 1 light, 2 dark; 0xFF unset), hidden and animated (0
// false, 1 true, 2 unset).
struct StatusBarSetting {
  std::uint8_t style = 0xFF;
  std::uint8_t hidden = 2;
  std::uint8_t animated = 2;
  friend bool operator==(const StatusBarSetting&, const StatusBarSetting&) = default;
};

// One registered status-bar setting: its registration number, its element
// (id and key) and the setting.
struct StatusBarEntry {
  std::uint64_t serial = 0;
  records::NodeId node = 0;
  std::uint32_t key = 0;
  StatusBarSetting setting;
};

// The status bar's effective configuration, every field set.
struct StatusBarConfig {
  std::uint8_t style = 0;
  bool hidden = false;
  bool animated = false;
  friend bool operator==(const StatusBarConfig&, const StatusBarConfig&) = default;
};

// The status-bar stack: the settings of connected elements, oldest first,
// the last registration number, whether the stack changed since the last
// fold, and the configuration sent last (none before the first send).
struct StatusBarState {
  std::vector<StatusBarEntry> stack;
  std::uint64_t serial = 0;
  bool dirty = false;
  std::optional<StatusBarConfig> sent;
};

// A host name registration: which node holds the name, and whether the
// registration is on.
struct HostNameEntry {
  bool active = false;
  records::NodeId node = 0;
};

// A coalesced pointer move waiting for delivery.
struct CoalescedMove {
  records::NodeId target = 0;
  records::ElementEvent event;
};

// A text block laid out this frame that carries attachments, for their
// placement after text measuring.
struct PlacedText {
  text::SharedLaidOutText layout;
  std::uint32_t key = 0;
  records::RectF box;
};

// The script's answer for the key of a list item: `registered` false when
// the script keeps no List for that list element; else the item's key as
// text, none when the script gave no usable key.
struct ListItemKey {
  bool registered = false;
  std::optional<std::string> key;
};

// What the script host offers the core's message handling: delivery of an
// element event, the animation-frame callbacks of a tick, and the
// environment's screens. The engine implements it over its script host.
class ScriptDelivery {
 public:
  virtual ~ScriptDelivery() = default;
  virtual void deliver(records::ElementEvent event) = 0;
  virtual void run_frame_callbacks() = 0;
  virtual void update_displays(const ambient::DisplayList& displays) = 0;
  // Runs the script's responder dispatch (touch and gesture responders) for
  // one node and event.
  virtual void run_touch_dispatch(records::NodeId node, records::EventKind kind,
                                  const records::EventPayload& payload) = 0;
  // Hands a call's answer to the script in a script entry of its own (its
  // own deadline, the runtime lock, the job drain). Without a script the
  // answer is released.
  virtual void answer_call(CallAnswer answer) { (void)answer; }
  // The key of item `item` of the List the script keeps for list element
  // `list`. A script that keeps no List records knows none.
  virtual ListItemKey list_item_key(records::NodeId list, std::uint32_t item) {
    (void)list;
    (void)item;
    return {};
  }
  // Hands the results of finished animations that no native wait took to
  // the script's completion callbacks, in one script entry.
  virtual void deliver_animation_completions(std::vector<messages::AnimationResult> results) { (void)results; }
  // An answer part, or the refusal of a redirect, of the script's fetch
  // `request` (the request host's queue 1), for the script's fetch glue.
  // Without a script they are released.
  virtual void deliver_fetch(std::uint32_t request, net::Delivery outcome) {
    (void)request;
    (void)outcome;
  }
  // The host channel and the notifications, each in a script entry of its
  // own: an embedding application's event for the script's listeners of
  // its name (kept for a later listener when none listens), the answer to
  // one of the script's host calls, a loaded chunk for the script's
  // waiting imports, the input modality ("pointer" or "keyboard").
  virtual void deliver_host_event(std::string name, qel_util::JsonValue value) {
    (void)name;
    (void)value;
  }
  virtual void deliver_host_reply(std::uint64_t call, messages::HostResult result) {
    (void)call;
    (void)result;
  }
  virtual void deliver_chunk(messages::ChunkLoaded chunk) { (void)chunk; }
  virtual void set_input_modality(bool pointer) { (void)pointer; }
  // Hands the script the environment just applied (the `generation`th
  // record), in one script entry: its device values follow it.
  virtual void environment_snapshot(const ambient::AmbientEnvironment& environment, std::uint64_t generation) {
    (void)environment;
    (void)generation;
  }
  // The theme the platform installed over the application's (none: the
  // platform installs none), for the script's `token`, in one script entry.
  virtual void deliver_theme(std::shared_ptr<const tokens::Tokens> tokens) { (void)tokens; }
  // The platform's pacing byte, for the script's own state.
  virtual void set_pacing_flag(std::uint8_t value) { (void)value; }
  // A batch of node ids for the script (the elements whose size estimate
  // paused with no callback waiting), in one delivery. A script that reads
  // none releases it.
  virtual void deliver_node_batch(std::vector<records::NodeId> ids) { (void)ids; }
  // A native component's request (render slots, native events, children
  // notices, placeholder rows), in a script entry of its own; an exception
  // it answers is reported. Without a script the request is released.
  virtual void handle_component_request(component_requests::Request request) { (void)request; }
};

// A call on a component host that waits while the host is busy: the host's
// node, the call id and the closure. The frame pipeline retries it.
struct DeferredHostCall {
  records::NodeId target = 0;
  std::uint32_t call = 0;
  std::shared_ptr<records::CallBody> body;
};

// A native component's entry in the component host table.
struct ComponentHostRecord {
  bool live = true;
  std::shared_ptr<records::ComponentHost> host;
};

// A web-view evaluation's outcome: a JSON value, or an error record.
using WebEvaluationOutcome = executor::WebEvaluationOutcome;

// A list window whose settle work is not done yet.
struct PendingListWindow {
  records::NodeId list = 0;
  std::uint32_t state = 0;
  // (cell slot, row) pairs, in the order the list settled them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
};

// A published text layout kept for its `onTextLayout` delivery: the lines
// (each with its text cut from the element's text), the params and the
// laid-out text they come from, and the ids of the text's inline
// attachments, sorted and without repeats.
struct TextLayoutEntry {
  layout::SharedTextLines lines;
  text::SharedTextParams params;
  text::SharedLaidOutText layout;
  std::shared_ptr<const std::vector<std::uint32_t>> attachment_ids;
};
using SharedTextLayoutEntry = std::shared_ptr<const TextLayoutEntry>;

struct CoreState;
// The list-window settle: answers whether the entry must stay pending and
// sets `rerun` when the frame update must run again.
using ListWindowSettle = std::function<bool(CoreState&, PendingListWindow&, bool& rerun)>;

// A list row the list layout works on: its slot, its item and its element.
struct ListRowRef {
  std::uint32_t slot = 0;
  std::uint32_t item = 0;
  std::uint32_t key = 0;
};

// The list rows' motion under the turn's layout transition: the frame each
// element had when the list layout first saw it, the elements placed at
// their index for the first time, and each list's summed compensation.
// The watch step empties it (and the transition) when it starts.
struct ListMotion {
  // The turn's transition: its id and animation; none: rows jump.
  std::optional<records::Transaction> transition;
  std::unordered_map<std::uint32_t, std::array<float, 4>> frames_before;
  std::unordered_set<std::uint32_t> appearing;
  std::unordered_map<std::uint32_t, float> list_shift;
  void clear() {
    transition.reset();
    frames_before.clear();
    appearing.clear();
    list_shift.clear();
  }
};

struct CoreSettings {
  commands::DispatcherSettings dispatcher;
  // Terminal mode: lays out on character cells of this size instead of
  // points. Off by default.
  std::optional<layout::terminal::TerminalSettings> terminal;
  float window_width = 800;
  float window_height = 600;
  float device_scale = 1;
  // Traces each element event under "qel::perf".
  bool perf_trace = false;
  // The main window restores its bounds: its placement is saved.
  bool placement_saving = false;
  // The manifest's quit mode (kQuitModePlatform ... kQuitModeExplicit).
  std::uint8_t quit_mode = kQuitModePlatform;
  // The manifest's claimed schemes ("file" among them when it declares file
  // types) and web links: the rules incoming links are held to.
  access::Linking linking;
};

struct CoreState {
  CoreState(reactive::ReactiveRuntime& runtime, std::shared_ptr<executor::TaskExecutor> executor,
            text::SharedTextSystem text_system, CoreSettings settings = {});
  // Out of line: destroying every table below is a large function, which
  // each file that holds a state would otherwise compile again. The
  // pending work goes first, in order (state/host_teardown.h).
  ~CoreState();

  tree::ElementTree& tree() { return dispatcher.tree_mut(); }
  const tree::ElementTree& tree() const { return dispatcher.tree(); }
  std::vector<records::ViewUpdate>& view_updates() { return dispatcher.tree_mut().view_updates(); }

  // The engine's reactive runtime once the engine hands it over for the
  // teardown (state/host_teardown.h): declared first, so released after
  // every other member.
  RuntimeOwner owned_runtime;
  commands::Dispatcher dispatcher;
  // The component runtime's tables; its commands go to `dispatcher`.
  components::ComponentState components{dispatcher};
  // The component prop kinds' route from the dispatcher into the runtime.
  std::unique_ptr<commands::ComponentProps> component_props;
  reactive::ReactiveRuntime* reactive_runtime;
  std::shared_ptr<executor::TaskExecutor> executor;
  text::SharedTextSystem text_system;
  // The platform's measuring callables and text geometry, handed over at
  // engine start; empty until then.
  text::TextMeasurer text_measurer;
  text::SharedTextGeometry text_geometry;
  CoreSettings settings;

  std::uint32_t root_key = layout::kNoNode;
  std::array<float, 2> window_size{800, 600};
  // The main window's header offsets, the heights its navigation bar takes
  // (first and second form); (0, 0) while it reports none, and then screens
  // lay their own header items out above their content.
  std::array<float, 2> header_offsets{0, 0};
  // The bottom line of the root's space, kept by the root layout.
  float root_bottom = 600;
  float device_scale = 1;
  float font_scale = 1;
  std::unordered_map<records::NodeId, WindowRecord> windows;

  // Provided slots and their queued changes (the slot phase settles them).
  SlotTable slot_table;
  // Made by the component runtime while it records positions in a frame;
  // dropped by the view-update compaction.
  std::optional<ViewUpdateIndex> view_update_index;

  // Outgoing queues besides the view updates.
  std::vector<ScriptEvent> script_events;
  std::vector<ScriptEvent> delivery_queue;
  // Hot updates in arrival order; each engine turn takes the whole queue.
  std::vector<messages::HotUpdate> hot_updates;

  // Frame pipeline queues.
  std::vector<std::uint32_t> text_layout_queue;
  // Mounted elements whose frame or whose children's frames changed: their
  // overflow extents are worked out after the frame's geometry settled
  // (`overflow_queued` lists each once).
  std::vector<std::uint32_t> overflow_queue;
  std::vector<std::uint32_t> text_blocks_with_attachments;
  std::vector<std::uint32_t> pointer_events_dirty;
  std::vector<PlacedText> placed_texts;
  std::vector<std::function<void()>> frame_callbacks;
  // Text elements whose layout a live resize held back and that came near
  // the window since (the layout stage's lazy-region walk): the text
  // measuring lays them out; each once, guarded by `revealed_queued`.
  std::vector<std::uint32_t> revealed;
  // Text blocks marked stale (held back by a live resize) and not laid out
  // since. A block removed while stale is never taken off, so the count
  // errs high: while it is 0 no block waits, and the lazy-region walk over
  // the whole tree has nothing to find.
  std::uint32_t held_back_texts = 0;
  // The overlay pass: elements whose style-driven layer request may have
  // changed, (key, id) pairs queued by the style application; modals the
  // pass attached again, as candidates of the automatic focus move; raised
  // when the pass detached a modal.
  std::vector<std::pair<std::uint32_t, records::NodeId>> layer_sync_queue;
  std::vector<std::pair<std::uint32_t, records::NodeId>> focus_candidates;
  bool overlay_visibility_changed = false;
  // The text layouts published this frame for elements that listen for
  // their lines, by node, waiting for their `onTextLayout` delivery, which
  // takes the entry out into the thread's current text-layout slot; the
  // watch step drops what no delivery took.
  std::unordered_map<records::NodeId, SharedTextLayoutEntry> pending_text_layouts;
  // Environment changes: the last environment record, the pixel ratio and
  // cell size text is laid out for, the pass requests of the frame update
  // (first to fourth), and the application menus' rebuild requests.
  ambient::AmbientEnvironment environment;
  float text_pixel_ratio = 1;
  std::optional<std::pair<float, float>> text_cell_size;
  std::array<bool, 4> pass_requests{false, false, false, false};
  // The overlay placement value changed: overlays anchored to the root are
  // placed again.
  bool overlay_environment_changed = false;
  bool app_menus_dirty = false;
  std::uint64_t app_menu_rebuilds = 0;
  // Environment reports and their application (core/reports/): the
  // window part of the last record applied (none: no window); the record
  // held back while only the window's geometry moves, and when it is due;
  // the values the application forces over the platform's; whether shaders
  // are suppressed (no shader device); the last record applied, and how
  // many were; the language the application puts first; whether the
  // layout direction goes to the root as a command instead of being read
  // from it.
  std::optional<ambient::WindowState> environment_current;
  std::optional<ambient::AmbientEnvironment> environment_pending;
  std::optional<records::Instant> environment_deadline;
  struct EnvironmentOverrides {
    std::optional<ambient::ShortText<15>> locale;
    struct Languages {
      std::array<ambient::ShortText<15>, 8> tags{};
      std::uint8_t count = 0;
    };
    std::optional<Languages> languages;
    std::optional<ambient::ShortText<63>> time_zone;
    std::optional<std::uint8_t> temperature_unit;
    std::optional<std::uint8_t> measurement_system;
    std::optional<std::uint8_t> hour_cycle;
    std::optional<std::uint8_t> first_day_of_week;
    std::optional<bool> rtl;
  } environment_overrides;
  bool environment_suppress = false;
  ambient::AmbientEnvironment environment_stored;
  std::uint64_t environment_applications = 0;
  std::optional<ambient::ShortText<15>> forced_language;
  // A language override the run queue took (inner none: no override),
  // held until the script's next turn has been applied; and whether the
  // last record is to be applied again then (the run queue changed the
  // scheme or the system's languages).
  std::optional<std::optional<ambient::ShortText<15>>> held_language;
  bool environment_again = false;
  bool direction_by_command = false;
  // The main window's placement was reported as changed once.
  bool main_placement_changed = false;
  // Custom fonts waiting for the text engine, in arrival order. They
  // register with the engine in this thread's text engine slot
  // (`text::thread_text_engine`), once the thread has stored one.
  std::vector<PendingFontRegistration> pending_fonts;
  // The focus pass's chain and marks, and the key and inset phase's state.
  FocusChainState focus_chain;
  KeyPhaseState key_phase;
  // The negotiated language and the menu labels' state; the theme tokens
  // in force.
  state::AppLanguageState language;
  state::ThemeState theme;
  // Host names: each node's registered name, and each name's holder.
  std::unordered_map<records::NodeId, tree::SharedText> host_name_of;
  std::unordered_map<std::string, HostNameEntry> host_names;
  // Ownership: keys every owner accepts, and each key's direct owner key.
  std::unordered_set<std::uint32_t> always_accepted;
  std::unordered_map<std::uint32_t, std::uint32_t> owner_of;
  // Component instances and their update queue.
  components::InstanceUpdates instance_updates;
  // The reusable id lists of event bubbling and of the key routing.
  std::vector<records::NodeId> bubble_scratch;
  std::vector<records::NodeId> key_scratch;
  // The component lists' pending windows, settled by the list code's
  // `settle_list_window` during the watch step's cycles.
  std::vector<PendingListWindow> pending_list_windows;
  ListWindowSettle settle_list_window;
  // Hands a script's download decision to the download coordinator, which
  // answers the script's request (the events layer, through
  // `connect_layers`).
  void (*decide_download)(CoreState&, records::DownloadDecisionRequest) = nullptr;
  // The list layout's scratch lists, reused between passes; the elements
  // whose sticky records changed.
  std::vector<ListRowRef> list_rows_scratch;
  std::vector<list::MeasuredRow> list_sizes_scratch;
  // The rows that host slot content moved this frame update (the slot
  // phase's slots with a provider: every element on the path up from the
  // top provider whose parent is a list or a scroll view), sorted and
  // without repeats; the list layout leaves their sizes for a later pass.
  std::vector<std::uint32_t> slot_host_rows;
  // The list rows laid out again in this watch step at an unchanged cross
  // size, so for a change of their own content (their frames follow in the
  // list pass): a list that grows from them does not follow its end.
  std::vector<std::uint32_t> list_content_changes;
  std::vector<std::uint32_t> sticky_changed;
  ListMotion list_motion;

  // Sticky positioning: the scroll containers that got sticky ranges in
  // the last computation, and its reused working lists (each range with
  // its container's key; containers).
  struct StickyWork {
    std::uint32_t container = 0;
    list::StickyRecord record;
  };
  std::vector<std::uint32_t> sticky_hosts;
  std::vector<StickyWork> sticky_work;
  std::vector<std::uint32_t> sticky_scratch;
  // The missing-inset warning was logged; never cleared.
  bool warned_sticky_inset = false;
  // Paced attaching: order and budget waiting elements by their distance
  // from the visible area (clear: every one counts as visible); set while
  // one element is mounted; the candidates' reused list.
  bool pace_by_distance = true;
  bool attaching = false;
  struct AttachCandidate {
    std::uint32_t key = 0;
    records::NodeId id = 0;
    float distance = 0;
  };
  std::vector<AttachCandidate> attach_scratch;
  // The frame's budget of incremental work (off-screen elements mounted):
  // when the first item was considered, the items done, the most items and
  // the time allowed. Reset before each frame.
  std::optional<records::Instant> work_start;
  std::uint64_t work_count = 0;
  std::uint64_t work_limit = 32;
  records::Duration work_budget = records::Duration::from_millis(4);
  // Follow: an element frame changed while followers exist.
  bool follow_dirty = false;
  // List rows, scroll anchoring, size estimates, culling and list windows
  // (src/qel_core/frame/lists/).
  //
  // Elements with a pending scroll (`state::adjust_scroll`), each
  // listed once; the scroll requests after the settle cycles take them.
  std::vector<std::uint32_t> scroll_requests;
  // The anchors the layout stage captured, for the adjustment after the
  // list row layout in the same frame update.
  std::vector<ScrollAnchor> scroll_anchors;
  // Estimated elements, the callbacks waiting under their ids until their
  // estimate pauses, the ids whose estimate paused with no callback
  // waiting, and the per-frame table of sibling averages.
  std::vector<SizeEstimate> size_estimates;
  std::unordered_map<records::NodeId, std::function<void()>> size_estimate_index;
  std::vector<records::NodeId> paused_estimates;
  std::vector<SiblingAverage> sibling_averages;
  // The scroll views registered for culling, their number, and the second
  // cull pass asked for after sticky positioning.
  std::vector<CullContainer> cull_containers;
  CullState cull;
  std::uint32_t cull_roots = 0;
  bool cull_again = false;
  // Rows that stay mounted whatever their list's window says (they hold the
  // top provider of a slot), sorted; rebuilt every frame.
  std::vector<std::uint32_t> pinned_rows;
  // Kept list rows (state/kept_rows.h): the nodes whose rows stay, and the
  // lists given kept rows last time, sorted.
  std::vector<std::uint32_t> retained_nodes;
  std::vector<std::uint32_t> kept_row_lists;
  // The scroll views that were given nested lists (lists in a parent
  // viewport that they scroll), so that lists removed or taken out of that
  // mode leave their `nested_lists`.
  std::vector<std::uint32_t> nested_scrollers;

  // Canvas paint and tree watches: the canvas elements whose drawings wait
  // for layout (the canvas phase paints them); the text inputs that report
  // their scroll because a scroll watch targets them (ascending, no
  // repeats); the elements the order watches' marking found touched.
  std::vector<std::uint32_t> deferred_canvases;
  std::vector<records::NodeId> scroll_reporting_inputs;
  std::unordered_set<std::uint32_t> watch_touched;

  // Pointer queries waiting for the frame update, and the hovered elements
  // of each window root, innermost first (a root whose list empties
  // leaves the map). The hit list and the id lists the pointer phase
  // reuses between queries.
  std::vector<tree::PointerQuery> pointer_queries;
  std::unordered_map<records::NodeId, std::vector<records::NodeId>> hover_lists;
  struct PointerScratch {
    std::vector<tree::PointerHit> hits;
    std::vector<records::NodeId> hovered;
  } pointer_scratch;
  // The questions about elements and the presses at a point that wait for
  // the frame update's query phases (frame/queries/), in arrival order.
  std::vector<state::FrameQuery> frame_queries;
  std::vector<state::ListPositionQuery> list_position_queries;
  std::vector<state::TransitionQuery> transition_queries;
  std::vector<state::TextQuery> text_queries;
  std::vector<state::PressQuery> press_queries;
  // Built-in scroll bars: the component library's makers (the default bar,
  // and bars given as a component type; without the second the first
  // serves), the theme handed to every maker, and the views that have a
  // bar, for the bar layout.
  tree::ScrollbarMaker view_scrollbar_hook = nullptr;
  tree::ScrollbarMaker typed_scrollbar_hook = nullptr;
  tokens::ThemeProviderHook theme_provider;
  // The app-wide scroll-bar theme, boxed, handed to every maker (none until
  // the application sets one).
  reactive::ValueRef scrollbar_theme;
  std::vector<std::uint32_t> scroll_bar_hosts;
  // A bar was made for a scroll view: the sticky step looks again.
  bool sticky_dirty = false;

  // One-shot flags and counters.
  bool layout_needed = false;
  bool frame_needed = false;
  bool anchors_requested = false;
  bool cull_changed = false;
  bool estimates_changed = false;
  bool list_viewport_changed = false;
  // The request dispatch handed scroll requests to lists: their layout
  // passes serve them in another frame update of the same watch step.
  bool list_scrolls_queued = false;
  bool frame_resets_held = false;
  // The warning about animated `top` / `left` was logged; never cleared.
  bool warned_sticky_animation = false;
  std::uint32_t live_resize = 0;
  std::uint32_t resize_generation = 0;
  std::uint32_t layout_epoch = 0;
  std::uint64_t geometry_generation = 0;
  std::uint64_t frame_serial = 0;
  // How many frame updates ran, over the core's life.
  std::uint64_t frame_updates = 0;

  // The application's hook lists live on the executor
  // (executor/quit_hooks.h). The watch step publishes two facts about
  // them: whether "quitRequest" hooks exist (what it last told the
  // platform with SetQuitOnRequest, false until the first hook), and
  // whether "quit" hooks exist, in the flag the engine shares with the UI
  // thread (its quit grace waits only for them).
  bool quit_listeners_published = false;
  bool quit_on_request = true;
  std::shared_ptr<std::atomic<bool>> quit_listeners_flag;

  // The window phases of the frame update (src/qel_core/frame/windows/):
  // the status-bar stack and the orientations sent last (0: none); the
  // windows opened through the desktop module; the manifest's quit mode,
  // the one set at run time (kNoQuitModeOverride: none). The hooks called
  // when the last desktop window closed are the executor's
  // "lastWindowClosed" list.
  StatusBarState status_bar;
  std::uint8_t orientation_sent = 0;
  std::unordered_map<records::NodeId, DesktopWindow> desktop_windows;
  // Each secondary window's last reports and the binding of the component
  // observing it (components/windows/window_states.h).
  components::WindowStates window_states;
  // The windows opened by id: the element each id names last.
  std::unordered_map<std::string, records::NodeId> window_registry;
  std::uint8_t quit_mode = kQuitModePlatform;
  std::uint8_t quit_mode_override = kNoQuitModeOverride;
  // The main window's close ran the "lastWindowClosed" hooks.
  bool main_window_closed = false;

  // Script calls the core runs: the native component hosts by node, the
  // host calls waiting for a busy host, the services behind the answer
  // tasks (none: the evaluation or render fails at once), and the command
  // runner the dispatcher hands those commands to.
  std::unordered_map<records::NodeId, ComponentHostRecord> component_hosts;
  std::vector<DeferredHostCall> deferred_host_calls;
  CanvasRenderer canvas_renderer;
  CanvasRenders canvas_renders;
  std::unique_ptr<commands::CoreCommandRunner> command_runner;
  // Native touch routing for the components' responders.
  TouchRouting touch_routing;
  // The overlay layer's steps of element event dispatch (connect_layers).
  std::unique_ptr<OverlayEventSteps> overlay_event_steps;

  // The launches second instances handed over and the files handed to the
  // app to open, kept for the script's next request (kinds 28 and 29).
  app_launches::AppLaunches app_launches;

  // Callbacks run when a launch is handed to a window; a callback may
  // change the list, which then holds for later launches.
  struct LaunchCallbacks {
    executor::BorrowFlag borrow;
    std::vector<std::shared_ptr<std::function<void()>>> callbacks;
  } launch_callbacks;
  // The links, opened files and page changes from outside (link_inbox.h).
  LinkInbox link_inbox;

  // Message handling.
  std::uint64_t element_event_count = 0;
  // The size reports the end of the turn hands to the UI thread once the
  // frame for that size is made: the main window's (set when its size
  // arrives) and other windows' (by their root NodeId), in order.
  struct SizeReport {
    records::NodeId window = records::kRootNode;
    float width = 0;
    float height = 0;
  };
  std::optional<SizeReport> root_point;
  std::vector<SizeReport> node_points;
  bool perf_trace = false;
  std::vector<CoalescedMove> coalesced_moves;
  std::optional<records::Instant> moves_flushed_at;
  // The touch move waiting for the script: later moves merge into it; the
  // next other touch and the per-turn step deliver it.
  std::optional<records::ElementEvent> pending_touch;
  // A press that an overlay swallowed when it began: the pressed node and
  // its ancestors; the press events of that gesture on them go nowhere.
  // `began`: its press-down went by.
  struct SwallowedPress {
    std::vector<records::NodeId> ancestry;
    bool began = false;
  };
  std::optional<SwallowedPress> swallowed_press;
  bool frame_wait = false;
  bool ticked_since_batch = false;
  bool ticks_started = false;
  std::deque<executor::TaskCellRef> frame_waiters;
  ambient::DisplayList displays;
  // The URL requests core code waits for, answered from the request
  // host's parts on the core's queue.
  net::RequestTable core_requests;
  // Shared-element transitions: the running ones by element id, and the
  // elements they raised.
  tree::RunningTransitions running_transitions;
  // The engine's table of URL requests in flight (set by the engine at
  // start; none in a bare core): answer parts and asset results go
  // through it (`services/fetches.h`), and it serves the core's downloads on
  // queue 0. A request the table no longer needs is cancelled there.
  std::shared_ptr<net::RequestLink> request_host;

  // Window reports (src/qel_core/events/reports/window_reports.h). The end of
  // the current burst of resizes (a live resize runs while `live_resize`
  // is 1, until the turn finds this deadline passed); the main window's size
  // as last reported; each secondary window's, in report order.
  struct WindowSize {
    records::NodeId window = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
  };
  std::optional<records::Instant> resize_deadline;
  std::optional<std::array<float, 2>> reported_window_size;
  std::vector<WindowSize> window_sizes;
  // The side record of each separately laid-out root (the main root and the
  // windows of the window table), by root NodeId: its reported size and
  // insets (top, right, bottom, left), and its inset value.
  struct RootState {
    bool size_present = false;
    std::array<float, 2> size{0, 0};
    std::array<float, 4> insets{0, 0, 0, 0};
    std::optional<float> inset_value;
  };
  std::unordered_map<records::NodeId, RootState> root_states;
  // Elements that keep their pressed bit until a deadline, after an
  // interaction report asked for the hold.
  struct TimedFocus {
    std::uint32_t key = 0;
    records::NodeId id = 0;
    records::Instant deadline;
  };
  std::vector<TimedFocus> timed_focus;
  // The anchors the windows reported, at most one per window id (the
  // overlay placement reads them; the palette in force is
  // `theme.override_tokens`).
  std::vector<tree::ExternalAnchorEntry>& window_anchors() { return tree().overlays().external_anchors; }
  const std::vector<tree::ExternalAnchorEntry>& window_anchors() const { return tree().overlays().external_anchors; }

  // The node request dispatch and the focus moves: handlers, the menu
  // signal and the focus move records; the answers the script waits for.
  RequestState requests;
  state::PendingAnswers pending_answers;
  // The overlay (its element key) that a back press (true) or a cancel
  // (false) closes: the overlay layer's choice (overlay/cancel_target.h),
  // which connect_layers installs; none without it.
  std::function<std::optional<std::uint32_t>(const CoreState&, bool for_back)> cancel_target;
  // A back gesture is being tracked for the back-progress listeners (from
  // its start to its end or cancel).
  bool back_gesture_tracked = false;

  // The host channel's and the script notifications' records (animation
  // waits, input modality, the core's host call answers, id streams).
  state::HostState host_state;
  // The downloads of the web view elements.
  net::DownloadTable downloads;
  // The web-view evaluations waiting for their answers.
  WebEvaluations web_evaluations;
  // The login item and the sound players.
  state::DeviceServices device_services;
  // View reports (src/qel_core/events/reports/view_reports.h): the ids of the
  // last visible-nodes report, the keys of text inputs whose reported value
  // waits for them to be mounted (each once), and the velocity of scrolled
  // views.
  std::vector<records::NodeId> reported_ids;
  std::vector<std::uint32_t> text_input_queue;
  state::VelocityTracker scroll_velocity;
};

// The element and layout node counts.
std::pair<std::uint64_t, std::uint64_t> node_counts(const CoreState& core);

// The layout epoch after `epoch`: it grows by one and skips 0 when it wraps.
inline std::uint32_t next_layout_epoch(std::uint32_t epoch) {
  return epoch == std::numeric_limits<std::uint32_t>::max() ? 1 : epoch + 1;
}

// The last step of a core state's construction: its connections to the
// layers above it, which this folder cannot see. Script calls, evaluations
// and renders are run by the core (the command runner), the task records
// the executor hands back go to the run queue's dispatcher
// (frame/service_requests.h), back presses and cancels find their overlay
// through `cancel_target`, and "0" in a class value is measured in the
// font the node's text would have. Defined at the top of the library, where every layer it
// connects is in sight (frame/core_connections.cpp).
void connect_layers(CoreState& core);

}  // namespace qel_core::state
