// The node command dispatcher: applies the script's queued OpRecords to the
// element tree. It creates elements under checked node ids, keeps standalone
// text nodes deferred in a pending-text table, inserts, moves and removes
// children with cycle and depth checks, releases nodes, applies element props
// and inline styles, and keeps the flags and lists that the frame update
// reads. A command fails only with a TreeError and then leaves the tree as it
// was.
//
// Removing or releasing a node runs the element tree's detachment: named
// shared elements of the subtree leave departure records, and a released
// node leaves the shared-element, viewport and overlay tables, its overlay
// host entry included.
//
// Releasing a node leaves its children without parent. Such orphans are
// recorded, and `end_turn` frees every orphan that nothing re-inserted in the
// same turn, with its whole subtree, so a script that releases only the top
// of a subtree does not leak the rest.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/read_roots.h"
#include "qel_core/animation/reach.h"
#include "qel_core/commands/canvas_images.h"
#include "qel_core/commands/follow.h"
#include "qel_core/commands/list_cells.h"
#include "qel_core/commands/node_key_list.h"
#include "qel_core/commands/shader_cache.h"
#include "qel_core/commands/tree_error.h"
#include "qel_core/commands/ui_theme.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/node_events.h"
#include "qel_core/tree/relations.h"
#include "qel_core/messages/prop.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/commands/tooltip.h"
#include "qel_core/messages/prop_value.h"
#include "qel_util/json.h"

namespace qel_core::commands {

using records::NodeId;
using tree::ListenerSet;
using tree::NodeKind;

// The node kind of a script element kind (0 to 22), or none.
std::optional<NodeKind> node_kind_of(std::uint8_t element_kind);

// A few million nodes: far above what a real interface builds, low enough
// that a runaway script is stopped before memory runs out.
inline constexpr std::uint64_t kDefaultNodeLimit = 4'000'000;

// The log target of the core's warnings, and how many distinct texts
// `Dispatcher::warn_once` remembers; later ones are dropped silently.
inline constexpr std::string_view kCoreLogTarget = "qel_core::commands";
inline constexpr std::size_t kWarnedTextLimit = 256;

// The field of an onLayout event that carries the node's frame.
inline constexpr const char* kLayoutField = "layout";

// The onError event of a web view that the platform cannot show.
inline constexpr const char* kErrorMessageField = "message";
inline constexpr const char* kErrorCodeField = "code";
inline constexpr const char* kWebViewsUnavailable = "web views are not available on this platform";
inline constexpr const char* kFeatureUnavailableCode = "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM";

struct DispatcherSettings {
  // Live element nodes plus deferred text nodes.
  std::uint64_t node_limit = kDefaultNodeLimit;
  // CreateText keeps standalone text nodes in the pending-text table.
  bool defer_text = true;
  // Whether the platform shows web views; this platform layer has none.
  bool web_views = false;
  // The state-event switch: a changed interaction-flags word of a mounted
  // node is sent to the platform (node event kind 5).
  bool state_events = true;
};

// A text node kept as a table entry until something addresses it.
struct PendingText {
  std::string text;
  // The element key of the text element that holds it, kNoNode standing alone.
  std::uint32_t holder = layout::kNoNode;
};

// What commands leave for the frame update besides the nodes' dirty bits;
// the frame update reads and clears them.
struct FrameFlags {
  bool relayout_needed = false;
  // A reach range changed while something reads the reach table.
  bool reach_changed = false;
  // The modals or what sits under them changed.
  bool modal_changed = false;
  // A node asks for its classes again.
  bool restyle_pending = false;
  // Work of the status-bar and sticky-header steps. `status_bar`: a
  // status-bar setting was given, changed or dropped, or the tree changed
  // while settings exist.
  bool status_bar = false;
  bool sticky = false;
  // Re-examine every overlay.
  bool overlay_refresh = false;
  // Run the overlay pass: general, first set, second set.
  bool overlay_pass[3] = {false, false, false};
  bool key_capture_changed = false;
  // Elements whose pointer-events setting may have changed.
  std::vector<std::uint32_t> pointer_events_dirty;
  // Views whose built-in scroll bar may have to change (scroll views and
  // lists made, inserted or given a `scrollbar`; text inputs inserted,
  // moved, made multi-line or given a `scrollbar`).
  std::vector<std::uint32_t> bar_requests;
  // The bars of text inputs that left their place beside the bar: the bar
  // pass releases them (a bar is its input's sibling, so it stays behind).
  std::vector<NodeId> dropped_bars;
  // Scroll views made since the cull pass last registered them.
  std::vector<std::uint32_t> cull_candidates;
};

using OpResult = std::expected<void, TreeError>;

// The root's settings of the root-only props: the key bindings kept for the
// platform with their mode (2: none), the byte setting behind the mode and
// its switch, and the layout direction in force.
struct RootSettings {
  std::shared_ptr<const tree::RootKeyBindings> key_bindings;
  std::uint8_t key_binding_mode = 2;
  std::uint32_t key_binding_switch = 0;
  std::uint8_t key_binding_setting = 0;
  std::uint8_t layout_direction = 0;
  // `appearance`: 0 follows the system's colour scheme, 1 light, any other
  // value dark; `system_dark` is the system's scheme as the environment
  // last reported it.
  std::uint8_t appearance = 0;
  bool system_dark = false;
  // Whether the interface is drawn dark: the appearance's choice.
  bool dark() const { return appearance == 0 ? system_dark : appearance != 1; }
};

// Warnings of the element props, under "js".
inline constexpr const char* kScriptLogTarget = "js";
inline constexpr const char* kComponentRenamedLog =
    "a native component cannot change from `{}` to `{}`; render a new element";
inline constexpr const char* kWebViewSettingLog = "a web view's {} read when it is made; render a new element to change it";
inline constexpr const char* kIncognitoSubject = "`incognito` is";
inline constexpr const char* kZoomableSubject = "`zoomable` is";
inline constexpr const char* kUrlSchemesSubject = "URL schemes are";

// Log lines of the dispatcher's own target.
inline constexpr const char* kDispatcherLogTarget = "qel_core::commands::dispatcher";
inline constexpr const char* kUnknownKindLog = "element kind {} is unknown; the element is a view";
inline constexpr const char* kUnhandledViewCommandLog = "view command {} is not handled yet";
inline constexpr const char* kUnroutedKindLog = "prop kind {} has no case yet; it is ignored";
inline constexpr const char* kScreenEffectChildLog =
    "node {} in screen effect {}: a screen effect or transition has no children";
inline constexpr const char* kScreenEffectLogTarget = "qel_core::commands";

// What a pending web-view evaluation is answered with when its view goes.
inline constexpr const char* kWebViewAbortedCode = "ERR_QEL_WEBVIEW_ABORTED";
inline constexpr const char* kWebViewAbortedMessage = "the web view went away";
inline constexpr const char* kWebViewNotMounted = "the web view is not mounted";

// The shader variants of the five shader element kinds (element kind minus
// 17): from 3 on, screen effects and screen transitions.
inline constexpr std::uint8_t kFirstShaderKind = 17;
inline constexpr std::uint8_t kScreenEffectVariant = 3;

// An element's shared transition: its partner's options (none without a
// partner) and the handle the transition machinery sets while it runs.
struct SharedTransitionEntry {
  bool partnered = false;
  std::shared_ptr<const messages::TransitionSpec> options;
  std::shared_ptr<const void> handle;
};

// Where a view command (tags 0 to 77) lands.
enum class ViewRoute : std::uint8_t {
  RootSlot,       // node 1, codes 0 to 9: the root's stored payload
  NodeCommand,    // codes 0 to 9: the node command queue
  Appearance,     // 38 for node 1: the root appearance triple
  ResponderSet,   // 41: responder slot 0 takes the byte
  ResponderClear, // 42: responder slot 0 emptied, for any id
  ActiveNode,     // 43: the active touch node
  MeasureAnswer,  // 52 and 53 for a node that is gone: answered at once
  WindowAttributes,  // 71 in a window form: the window's attributes
  Pending,        // everything else: the pending list for the frame update
  Unhandled,      // nothing serves the kind yet: logged once, dropped
};

// A web view's own origin grant: its `allowOrigin` as applied, if any.
std::optional<std::string_view> web_view_allowed_origin(const tree::ElementNode& node);

// The route of a view command, before the node check.
ViewRoute view_route(const messages::ViewCommand& command, bool node_live);

// The root's appearance: three bytes and whether they changed since the
// frame update took them.
struct AppearanceTriple {
  std::uint8_t bytes[3] = {0, 0, 255};
  bool changed = false;
};

// A measure request answered at once because its node is gone.
struct MeasureAnswer {
  NodeId node = 0;
  std::uint32_t request = 0;
  bool scroll_position = false;
  friend bool operator==(const MeasureAnswer&, const MeasureAnswer&) = default;
};

// A node's queued layout-animation part, until the frame update does it.
struct NodeCommand {
  NodeId node = 0;
  messages::ViewCommand part;
  bool done = false;
};

// The touch responder slot and the node that touches go to. A press
// cancel (view command 43) also arms the press watch on its node: the
// next Press inside that node's subtree is swallowed, and a PressIn or a
// fresh touch gesture ends the watch (events/element_dispatch).
struct TouchState {
  std::optional<std::uint8_t> responder;
  NodeId active_node = 0;
  bool press_watch_armed = false;
  NodeId press_watch = 0;
};

// A pending web-view evaluation: its node and where its answer goes. The
// answer is a JSON value, or an error code with its message.
struct EvaluationError {
  std::string code;
  std::string message;
  friend bool operator==(const EvaluationError&, const EvaluationError&) = default;
};
using EvaluationResult = std::variant<qel_util::JsonValue, EvaluationError>;
using EvaluationAnswer = std::move_only_function<void(EvaluationResult)>;

// A download that belongs to a web view.
struct ViewDownload {
  std::uint64_t id = 0;
  NodeId node = 0;
};

// The downloads coordinator's part in a release: each download of a web
// view that goes is handed over with the reason; true keeps it under a
// fresh id (and the platform is told), false lets it go.
using DownloadHandover = std::function<bool(const ViewDownload&, std::string_view reason)>;

// Two nodes that live and die together (a node and its stand-in): kind bit
// 0 set means the first partner is taken out of its parent when the entry
// goes; kind 2 releases nothing.
struct Partner {
  std::uint8_t kind = 0;
  NodeId first = 0;
  NodeId second = 0;
};

// What the canvas image registry is told of each new drawing.
using CanvasImageService = std::function<void(NodeId, const messages::CanvasDrawing&)>;

// The element props that reach into the component runtime: `component` on
// a view or a GPU view, the slot and render names, a compiled component's
// prop and a GPU renderer (prop kinds 0, 1, 2, 5 and 8). The component
// runtime, which sits above the dispatcher, installs it.
class ComponentProps {
 public:
  virtual ~ComponentProps() = default;
  virtual void apply(NodeId id, std::uint32_t key, messages::PropValue value) = 0;
};

// The core's runner of the commands that need more than the element tree:
// script calls that answer (call kinds 0 and 2), web-view evaluations and
// offscreen canvas renders. The core state installs it; a dispatcher
// without one releases these commands unrun.
class CoreCommandRunner {
 public:
  virtual ~CoreCommandRunner() = default;
  virtual void run_call(messages::CoreCall call) = 0;
  virtual void evaluate_script(messages::EvaluateScript command) = 0;
  virtual void render_canvas(messages::EncodeOffscreenCanvas command) = 0;
};

// What the op batch's styles applied ahead of their places queued, held
// apart until the batch reaches each one's place (batch.cpp).
class HeldStyleWork;

class Dispatcher {
 public:
  explicit Dispatcher(DispatcherSettings settings = {});
  // Out of line: the tables below make these large, and most of the core's
  // files include the dispatcher.
  Dispatcher(Dispatcher&&) noexcept;
  Dispatcher& operator=(Dispatcher&&) noexcept;
  ~Dispatcher();

  OpResult apply_op(messages::OpRecord command);
  // The same, applied where the command lies: what its payload owns is
  // moved out of it, and the record, left with what was not taken, stays
  // its owner's to destroy (the op batch applies its buffer so, without a
  // move of each record).
  OpResult apply_op_in_place(messages::OpRecord& command);
  // The general path alone, as `apply_op_in_place` takes it for every
  // command but those of a plain box, which take a short path of their own
  // to the same result. The op batch never calls it; the tests compare the
  // two paths through it.
  OpResult apply_op_general(messages::OpRecord& command);
  // The op batch's creates ahead (batch.cpp). Whether views may be made
  // ahead of the commands queued before them: no text is deferred (the
  // commands that look one up would then see the new ids) and no overlay is
  // anchored by id (a new id sets the overlay passes).
  bool creates_may_run_ahead() const;
  // Makes the view now, as `apply_op` would, when its making is sure to
  // succeed whatever was queued before it: a view kind, a free id, room
  // under the node limit and an id in range. False, with nothing done, for
  // any other command.
  bool create_ahead(const messages::CreateElement& command);
  // Frees, with their subtrees, the orphans of this turn's releases that are
  // still without parent, and empties the turn's watch list, marked views
  // and forwarded animations. Returns how many nodes it freed.
  std::size_t end_turn();
  // The ids `end_turn` freed since the last take, for the script side,
  // whose node table must forget them.
  std::vector<NodeId> take_freed_ids();
  // The element's laid-out rectangle (x, y, width, height), once it has
  // one.
  std::optional<records::RectF> known_layout(NodeId id) const;
  // Called by `end_turn` with each orphan's id just before it is freed with
  // its subtree, while the subtree is still whole: the layer above takes
  // down what it keeps for the subtree's elements (component instances,
  // their effects and slot records), which the freeing goes past.
  void set_free_observer(std::function<void(NodeId)> observer) { free_observer_ = std::move(observer); }
  // Told of the script's gesture block (view commands 41 and 42): whether
  // the node blocks the platform's own gestures.
  void set_script_block_observer(std::function<void(bool blocks, NodeId)> observer) {
    script_block_observer_ = std::move(observer);
  }

  // The tree operations behind the commands, also used directly.
  // Why a node of this id cannot be made now (too many nodes, the id out
  // of range, a duplicate), or none.
  std::optional<TreeError> new_node_refusal(NodeId id) const;
  std::expected<std::uint32_t, TreeError> check_new_node_id(NodeId id, NodeKind kind);
  OpResult create_element(NodeId id, std::uint8_t element_kind);
  // A live view without element children takes another known element kind
  // (a component's first root): it leaves its parent, its platform view
  // (when one was made) is released, the records of the new kind are made,
  // and it goes back in before the sibling it stood before, where mounting
  // makes its view anew. Refused with NotAChild for an element that is no
  // childless view or a kind this runner does not know.
  OpResult change_element_kind(NodeId id, std::uint8_t element_kind);
  OpResult create_text(NodeId id, std::string text);
  OpResult set_text(NodeId id, std::string text);
  OpResult insert_child(NodeId parent, NodeId child, std::optional<NodeId> anchor);
  // The batch mode of child insertion, for the batched reorder of a plain
  // parent (`ElementTree::reorder_children`): every moved element counts as
  // one command and, like an inserted child, is no longer an orphan.
  void reorder_children(std::uint32_t parent, std::vector<std::uint32_t> order,
                        std::span<const layout::NodeKey> layout_keys,
                        std::span<const std::pair<std::size_t, std::uint32_t>> moved);
  // The in-place replacement of one child by a detached element
  // (`ElementTree::replace_child`), counted as one command.
  void replace_child(std::uint32_t parent, std::size_t index, std::size_t layout_index, std::uint32_t old,
                     std::uint32_t fresh);
  OpResult remove_child(NodeId parent, NodeId child);
  // Takes a placed element out of its parent for good (a `RemoveChild`, an
  // overlay host's content): its host record goes first (a text input's
  // built-in bar is dropped and the input queued for the bar pass), a
  // canvas leaves the native-id table, then the tree detaches it.
  void detach_node_by_key(std::uint32_t key);
  // Queues the hit-test modes of an element about to leave its parent, and
  // of that parent, when a mode other than auto reached the element.
  void note_mode_region_left(std::uint32_t key);
  // Makes a deferred text node real (an id without one is left alone).
  OpResult take_node_record(NodeId id);
  OpResult release_removed_subtree(NodeId id);
  // Sets or clears one event kind with its follow-ups; true when the set
  // changed. A kind past the set's 128 bits changes nothing.
  std::expected<bool, TreeError> set_event_listener(NodeId id, std::uint8_t kind, bool on);
  // Applies one element prop (prop_apply.cpp). The only failure is an id
  // that names no node; a prop that does not fit its element is accepted and
  // ignored.
  OpResult apply_prop(NodeId id, messages::PropValue value);
  // Replaces the element's inline style and gives the node the computed
  // style made from it: its layout part to the layout node, the whole as the
  // node's visual style.
  OpResult set_inline_style(NodeId id, style::SharedEntries declarations);
  // The style command whole: a node whose classes take part, or whose
  // declarations need the inline passes, is restyled; any other takes the
  // precomputed style as it is. The animated properties are kept either
  // way.
  OpResult set_style(messages::SetStyle command);
  // Replaces a canvas element's drawing; another element ignores it.
  OpResult set_canvas_display_list(NodeId id, std::shared_ptr<const messages::CanvasDrawing> list);
  // Mirrors an animation operation in the reach table and forwards it.
  void animate(messages::AnimationOp operation);
  // Routes a view command (tags 0 to 77).
  OpResult apply_view_command(messages::ViewCommand command);
  // Marks a view element once for its marked view; another kind is left.
  OpResult mark_view(NodeId id);

  // Services and tables of the node kinds' side records.
  void set_canvas_image_service(CanvasImageService service);
  void set_command_runner(CoreCommandRunner* runner) { command_runner_ = runner; }
  void set_download_handover(DownloadHandover handover);
  // None: the component props are accepted and ignored.
  void set_component_props(ComponentProps* props) { component_props_ = props; }
  // A web view's evaluation that waits for its answer.
  void add_web_evaluation(NodeId node, EvaluationAnswer answer);
  void add_download(ViewDownload download);
  void set_partner(NodeId id, Partner partner);
  // A screen's status-bar setting; none drops it.
  void set_status_bar(NodeId screen, std::optional<messages::PropValue> setting);
  // A node with a sticky header record, until it is released.
  void add_sticky(std::uint32_t key);
  void remove_sticky(std::uint32_t key);
  // A plain scroll view's stickyHeaderIndices (see scroll_sticky_headers).
  void apply_scroll_sticky_headers(std::uint32_t key, const messages::PropValue& value);
  // How many readers the reach table has; the reach-changed flag is raised
  // only while there are any.
  void set_reach_consumers(std::uint32_t count) { reach_consumers_ = count; }

  // List cell settling. A list element's state, by node id.
  ListState* list_state(NodeId id);
  // Queues a list whose cells changed (the list layout's part), once.
  void queue_list(NodeId id);
  const std::vector<NodeId>& pending_lists() const { return pending_lists_; }
  // Whether a queued list has a pending cell inside its window.
  bool visible_cells_pending();
  // Every list element's state, by element key (the frame update's list pass).
  std::unordered_map<std::uint32_t, std::unique_ptr<ListState>>& lists() { return lists_; }
  const std::unordered_map<std::uint32_t, std::unique_ptr<ListState>>& lists() const { return lists_; }
  // A list's content part (`contentClass`) resolved again: its paddings
  // (lengths; a percentage counts as 0), row and column gaps and item
  // alignment become the list's class-made content style, which applies
  // unless the `contentStyle` prop gives one.
  void apply_list_content_part(std::uint32_t key);
  // A list's or scroll view's resolved direction changed: a horizontal list
  // mirrors its rows right to left; a horizontal scroll view goes back to
  // its start edge and is told whether it mirrors.
  void apply_scroll_direction(std::uint32_t key);
  // One list's step of a settling pass.
  bool settle_list_cell(SettlePass& pass, NodeId id);
  // One pass over the queued lists: each settles at most what the budget
  // allows; lists with cells still pending stay queued, those just served
  // behind the others.
  void settle_pass(SettlePass& pass);

  // The grants the core's checks test against (the application's shared
  // scope, kept, not copied), and the read roots of local files; the engine
  // hands them over at start. Until then everything is granted.
  void set_grants(access::SharedGrants scope, access::ReadRoots roots);
  const access::GrantScope& grants() const { return *grants_; }
  const access::ReadRoots& read_roots() const { return read_roots_; }
  // Logs a warning the first time its text is seen, up to 256 texts (the
  // core's one set of warned texts).
  void warn_once(std::string text);
  // A canvas drawing with the images the grants refuse taken out (each
  // refusal warned once) and granted sources in their resolved form.
  std::shared_ptr<const messages::CanvasDrawing> check_image_grants(
      std::shared_ptr<const messages::CanvasDrawing> drawing);
  // What props asked the platform to do to views (scroll and zoom to, text
  // selections), in command order, for the frame update's request dispatch.
  std::vector<tree::NodeRequest>& node_requests() { return node_requests_; }
  const std::vector<tree::NodeRequest>& node_requests() const { return node_requests_; }
  // Web views that may name origins of their own: (element key, node id),
  // each pair once.
  const std::vector<std::pair<std::uint32_t, NodeId>>& runtime_origin_views() const { return runtime_origin_views_; }
  // Screens that restrict their orientations, with their masks.
  const std::vector<std::pair<NodeId, std::uint8_t>>& orientations() const { return orientations_; }
  // Screens with a zoom transition, by id.
  const std::vector<NodeId>& zoom_transitions() const { return zoom_transitions_; }
  // Ids of shader elements drawn every frame.
  const std::unordered_set<NodeId>& shader_frame_set() const { return shader_frame_set_; }
  ShaderCache& shader_cache() { return shader_cache_; }
  // The options of screens, modals and header items changed: the frame
  // update lays out again and sends them.
  bool layout_changed() const { return layout_changed_; }

  // Reading the state.
  const tree::ElementTree& tree() const { return tree_; }
  tree::ElementTree& tree_mut() { return tree_; }
  std::optional<std::uint32_t> key_of(NodeId id) const { return tree_.find(id); }
  bool is_live(NodeId id) const { return tree_.find(id).has_value(); }
  NodeKind node_kind(std::uint32_t key) const { return tree_.element(key).node_kind; }
  const std::string* text_of(NodeId id) const;
  ListenerSet listeners(NodeId id) const;
  // The node ids of an element's children, in order.
  std::vector<NodeId> child_ids(NodeId parent) const;
  const std::unordered_map<NodeId, PendingText>& pending_text() const { return pending_; }
  // The deferred text child of a text element, by its element key.
  std::optional<NodeId> deferred_child(std::uint32_t holder) const;
  std::uint64_t live_nodes() const { return live_; }
  std::uint64_t commands() const { return commands_; }
  std::uint64_t id_range_mark() const { return id_range_mark_; }
  const std::unordered_set<NodeId>& orphans() const { return orphans_; }
  const DispatcherSettings& settings() const { return settings_; }
  const animation::ReachTable& reach() const { return reach_; }
  // This turn's animation operations, in order. Each also went out at once
  // as a view update (`AnimationGraphOp`) for the UI thread's animation
  // graph.
  std::vector<messages::AnimationOp>& forwarded_animations() { return forwarded_animations_; }
  const messages::CanvasDrawing* canvas_list(NodeId id) const;
  // A canvas element's drawing by element key, shared; none without one.
  std::shared_ptr<const messages::CanvasDrawing> canvas_drawing(std::uint32_t key) const;
  // The ids of elements that child insertions and reorders touched (the
  // parent and the child, an id equal to the last one not repeated) since
  // the watch step's tree watches last took them.
  std::vector<NodeId>& changed_ids() { return changed_ids_; }
  const std::optional<messages::ViewCommand>& root_slot() const { return root_slot_; }
  std::optional<messages::ViewCommand> take_root_slot();
  AppearanceTriple& appearance() { return appearance_; }
  const TouchState& touch() const { return touch_; }
  TouchState& touch() { return touch_; }
  std::vector<NodeCommand>& node_commands() { return node_commands_; }
  std::vector<MeasureAnswer>& measure_answers() { return measure_answers_; }
  std::vector<messages::ViewCommand>& window_attributes() { return window_attributes_; }
  std::vector<std::uint32_t>& marked_views() { return marked_views_; }
  // Element ids whose children changed, for the watch step; an id is not
  // written twice in a row.
  std::vector<NodeId>& watch_list() { return watch_list_; }
  // Screens, modals, header items and input accessories by key, in the
  // order they were made; each knows its index here.
  const std::vector<std::uint32_t>& page_list() const { return page_list_; }
  std::optional<std::size_t> page_index(std::uint32_t key) const;
  // The live modal elements, each registered in the element tree.
  std::uint32_t modal_count() const { return static_cast<std::uint32_t>(tree_.modal_registry().size()); }
  // Keys of lists to lay out and of text elements, as their elements are
  // made.
  const std::vector<std::uint32_t>& lists_to_lay_out() const { return lists_to_lay_out_; }
  const std::vector<std::uint32_t>& text_elements() const { return text_elements_; }
  const std::unordered_map<NodeId, Partner>& partners() const { return partners_; }
  const std::unordered_map<NodeId, messages::PropValue>& status_bars() const { return status_bars_; }
  const std::vector<NodeId>& pending_status_bars() const { return pending_status_bars_; }
  const std::vector<std::uint32_t>& sticky_list() const { return sticky_list_; }
  // The sticky header indices of plain scroll views by element key (a list
  // keeps its own): the scroll's children at those places stick to its
  // leading edge. `scroll_sticky_headers_changed` is set when one changed.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& scroll_sticky_headers() {
    return scroll_sticky_headers_;
  }
  bool scroll_sticky_headers_changed = false;
  const std::vector<ViewDownload>& downloads() const { return downloads_; }
  std::size_t web_evaluations() const { return evaluations_.size(); }
  // Downloads kept under a fresh id when their view went (update kind 45).
  const std::vector<ViewDownload>& redirected_downloads() const { return redirected_downloads_; }
  // The shader variant of a shader element (its element kind minus 17).
  std::optional<std::uint8_t> shader_variant(NodeId id) const;
  // The animated style properties that the node's inline style has.
  const std::vector<messages::AnimatedStyleProperty>* animated_style(NodeId id) const;

  FrameFlags& flags() { return flags_; }
  const FrameFlags& flags() const { return flags_; }
  // The outgoing node events for the platform; a release notes its node,
  // and the frame update prunes the list before the turn sends it.
  tree::NodeEventList& node_events() { return node_events_; }
  const tree::NodeEventList& node_events() const { return node_events_; }
  RootSettings& root_settings() { return root_settings_; }
  // The application's colour scheme (the root's `appearance` byte): the
  // platform hears the new byte and, when the scheme in force changes,
  // every node whose classes read it follows. False when it was already
  // that byte.
  bool set_appearance(std::uint8_t appearance);
  const RootSettings& root_settings() const { return root_settings_; }
  // The references of elements to other elements (the accessibility
  // relations, the scroll edge element), by element key; the frame update
  // resolves them into the elements' accessibility records.
  tree::NodeRelations& relations() { return relations_; }
  const tree::NodeRelations& relations() const { return relations_; }
  // The `nativeID` of each canvas element that has one, by element key.
  const std::unordered_map<std::uint32_t, messages::SharedText>& canvas_native_ids() const {
    return canvas_native_ids_;
  }
  // The native-id table: each placed element's `nativeID` to its node id;
  // the latest registration of a name wins, and a canvas that leaves takes
  // its name out only while the name still names it.
  const std::unordered_map<std::string, NodeId>& native_id_table() const { return native_id_table_; }
  // Node ids of the elements that the core makes itself (tooltip
  // overlays): from the source the core state installs, else from a counter
  // of the dispatcher's own; odd, advancing by 2.
  void set_node_id_source(std::function<NodeId()> source);
  NodeId take_core_node_id();
  // The tooltip table and the UI theme with its reader.
  commands::TooltipState& tooltips() { return tooltips_; }
  const commands::TooltipState& tooltips() const { return tooltips_; }
  commands::UiThemeState& ui_theme() { return ui_theme_; }
  // The margin (points, never below 0) by which overlays keep off the
  // window's edges (`snapToWindowMargin`, prop kind 110, any element). A
  // change resets the cached placement of every overlay that set no
  // margin of its own and asks for a layout.
  float snap_margin() const { return snap_margin_; }
  void set_snap_margin(float margin);
  // Stores the margin alone (negative and not-a-number as 0); answers
  // whether it changed. The caller decides which placements it resets.
  bool store_snap_margin(float margin);
  // Element events for the script (onLayout, a web view's onError), in
  // order.
  std::vector<records::ElementEvent>& outgoing_events() { return outgoing_events_; }
  const std::vector<records::ElementEvent>& outgoing_events() const { return outgoing_events_; }
  // Appends an onLayout event of the node with its frame.
  void push_layout_event(NodeId id, const records::RectF& frame);
  // View commands with their targets, in command order, until the frame
  // update carries them out.
  std::vector<messages::ViewCommand>& view_commands() { return view_commands_; }
  const std::vector<messages::ViewCommand>& view_commands() const { return view_commands_; }
  // The runner's own view commands (not the script's), sent after those
  // without their grant checks.
  std::vector<messages::ViewCommand>& runner_commands() { return runner_commands_; }
  // Keys of nodes whose hit slop changed, and of text elements whose text
  // must be fitted again; each key once.
  const NodeKeyList& hit_slop_changed() const { return hit_slop_changed_; }
  const NodeKeyList& text_fit() const { return text_fit_; }
  // The texts whose font-size fitting changed since the last call, for the
  // frame update's text measuring; the list is left empty.
  std::vector<std::uint32_t> take_text_fit() {
    std::vector<std::uint32_t> keys = text_fit_.keys();
    text_fit_.clear();
    return keys;
  }
  const std::unordered_map<std::uint32_t, SharedTransitionEntry>& shared_transitions() const {
    return shared_transitions_;
  }
  // Keys of elements whose view settings must be sent again.
  const NodeKeyList& view_refresh() const { return view_refresh_; }
  // Ids of elements whose `parentCorners` is set.
  const std::unordered_set<NodeId>& parent_corner_nodes() const { return parent_corner_nodes_; }
  // Whether any element was ever given its parent's corners: until one is,
  // a repainted element has no child to repaint for them.
  bool parent_corners_taken() const { return parent_corners_taken_; }
  const FollowState& follow() const { return follow_; }
  FollowState& follow_mut() { return follow_; }
  const SharedNameTable& shared_names() const { return tree_.shared().names; }
  SharedNameTable& shared_names_mut() { return tree_.shared().names; }

 private:
  std::uint64_t counted_nodes() const;
  bool keep_text_deferred(std::uint32_t parent_key, NodeId child);
  void release_key(std::uint32_t key);
  void queue_layout_event(std::uint32_t key);
  // The cases of prop application (prop_apply.cpp).
  void apply_prop_case(std::uint32_t key, messages::PropValue& value);
  void apply_interaction_prop(std::uint32_t key, messages::PropValue& value);
  // Pans are reported (and their bindings sent) while the element has a
  // pan activation or a PanStart or PanEnd handler.
  void refresh_pan_flag(std::uint32_t key);
  void apply_visual_prop(std::uint32_t key, messages::PropValue& value);
  void apply_list_prop(std::uint32_t key, const messages::PropValue& value);
  // A kind that no case takes: accepted and ignored, warned once per kind.
  void note_unrouted_kind(std::uint8_t kind);
  // The source grant step (source_grants.cpp): tests the sources of images,
  // videos and web views against the grants, reporting a refusal to the
  // element and replacing the source by none.
  void grant_sources(std::uint32_t key, messages::PropValue& value);
  // A web view's `allowOrigin` and `allowNavigation` read before the grant
  // step: the origin normalised and tested against the runtime-origin
  // grant, the navigation list parsed as host patterns; a refusal warns
  // once and leaves the prop with none.
  void read_web_view_rules(messages::PropValue& value);
  // The scroll props of a list that scrolls inside its parent, refused
  // (named once per list) instead of applied: true when the prop was taken.
  bool refuse_parent_viewport_scroll(std::uint32_t key, const messages::PropValue& value);
  void refuse_source(NodeId id, std::string text);
  // The first-stage kinds of the tree's own bookkeeping: the shared
  // transition and the node state and node set flags.
  void apply_node_bookkeeping(std::uint32_t key, messages::PropValue& value);
  // The props of images, scroll views, text inputs, shaders, screens,
  // sheets and header slots, and the clamps of the media props
  // (media_props.cpp).
  void apply_image_prop(std::uint32_t key, messages::PropValue& value);
  void apply_scroll_prop(std::uint32_t key, messages::PropValue& value);
  void apply_input_prop(std::uint32_t key, messages::PropValue& value);
  void apply_shader_prop(std::uint32_t key, messages::PropValue& value);
  void rebuild_shader(std::uint32_t key);
  // The program's uniform block for `uniforms`, each refusal warned once.
  paint::UniformBlock pack_logged(const tree::SharedProgram& program, const messages::UniformList& uniforms);
  void set_transition(std::uint32_t key, messages::PropValue& value);
  void apply_screen_prop(std::uint32_t key, messages::PropValue& value);
  void apply_sheet_prop(std::uint32_t key, messages::PropValue& value);
  void apply_header_slot(std::uint32_t key, messages::PropValue& value);
  void set_supported_orientations(NodeId id, std::uint8_t mask);
  // The props a list's cell carries for its parent list: its slot and the
  // item it shows.
  void apply_cell_prop(std::uint32_t key, const messages::PropValue& value);
  // The list's viewport mode, fixed once the platform has the list.
  void set_list_viewport_mode(std::uint32_t key, ListState& list, bool parent);
  void report_refused_list_settings(std::uint32_t key, ListState& list);
  // The class props (class_props.cpp): state styles, the theme props,
  // tooltips and `disabled`.
  void apply_class_prop(std::uint32_t key, messages::PropValue& value);
  void queue_text_fit(std::uint32_t key);
  // The element props of node layout, text inputs, the root, identity,
  // native components, accessibility, element records and overlay options
  // (element_props.cpp).
  void apply_layout_prop(std::uint32_t key, messages::PropValue& value);
  void apply_text_input_prop(std::uint32_t key);
  void apply_root_prop(std::uint32_t key, messages::PropValue& value);
  // Sets whether the list mirrors its rows (horizontal and right to left);
  // answers whether that changed.
  bool mirror_list_rows(std::uint32_t key, ListState& state);
  void apply_identity_prop(std::uint32_t key, messages::PropValue& value);
  // Enters (on) or takes out an element's `nativeID` in the native-id
  // table; a change marks the inputs that name it as their accessory view
  // (dirty bit kInputProps).
  void register_native_id(std::uint32_t key, bool on);
  void apply_native_component_prop(std::uint32_t key, messages::PropValue& value);
  void apply_accessibility_prop(std::uint32_t key, messages::PropValue& value);
  void apply_link_target(std::uint32_t key, messages::PropValue& value);
  // The references among the accessibility props (sub-kinds 15 to 17) and
  // `scrollEdgeElement`; true when the prop was taken by the relation table.
  bool apply_relation_prop(std::uint32_t key, messages::PropValue& value);
  void apply_element_record_prop(std::uint32_t key, messages::PropValue& value);
  void apply_overlay_option(std::uint32_t key, messages::PropValue& value);
  // Stores the gesture pairs of `pan` (two), `pinch` or `rotation`, marks
  // their animated values bound and the node 0x100.
  void set_gestures(std::uint32_t key, std::uint8_t kind, std::span<const tree::GesturePair> pairs);
  // What a child just linked under a parent asks of the flags and side lists.
  void note_linked_child(std::uint32_t parent, std::uint32_t child, bool had_parent);
  // A text input leaving its place: its built-in bar is dropped and the
  // input queued for the bar pass.
  void drop_input_bar(std::uint32_t key);
  // Stores the element's new inline declarations; false (nothing stored)
  // when they equal the stored ones.
  bool replace_inline_style(std::uint32_t key, style::SharedEntries& declarations);
  // The short path of a plain box's commands (dispatcher.cpp); none for a
  // command the general path takes.
  std::optional<OpResult> apply_plain(messages::OpRecord& command);
  // A plain style (routes.cpp): a precomputed style for a node that needs no
  // rule pass, has no inline declarations yet and no animated properties,
  // whose declarations hold no transform, pointer-events, implied or
  // current-colour entry. It is counted and installed as `set_style`
  // installs it; false, with nothing done, for any other.
  bool set_plain_style(messages::SetStyle& command);
  // Applies plain styles ahead of their places and puts their queued work
  // back in command order.
  friend class HeldStyleWork;
  // Kind-specific start state of a new element (side_records.cpp).
  void init_new_element(std::uint32_t key, std::uint8_t element_kind);
  // Everything a new element of a kind starts with beside its node: the
  // list state, the kind's records, the scroll bar request and culling.
  void make_kind_records(std::uint32_t key, NodeKind kind, std::uint8_t element_kind);
  // The side lists' part of an insertion and of a release.
  void note_insertion(std::uint32_t parent_key, std::uint32_t child_key, bool had_parent);
  void forget_side_records(std::uint32_t key);
  void release_partner(NodeId id);
  void abort_web_work(NodeId id);
  void note_parents(NodeId old_parent, NodeId new_parent);
  // A removal or move while overlays exist raises the overlay pass's
  // tree-changed and restack flags.
  void note_overlay_tree_change();

  DispatcherSettings settings_;
  tree::ElementTree tree_;
  std::unordered_map<NodeId, PendingText> pending_;
  std::unordered_map<std::uint32_t, NodeId> deferred_parent_;
  std::unordered_set<NodeId> orphans_;
  FrameFlags flags_;
  tree::NodeEventList node_events_;
  RootSettings root_settings_;
  std::unordered_map<std::uint32_t, messages::SharedText> canvas_native_ids_;
  tree::NodeRelations relations_;
  std::unordered_map<std::string, NodeId> native_id_table_;
  // Scratch keys of the native-id table's referrer scan.
  std::vector<std::uint32_t> name_referrers_;
  // Whether any input ever named an accessory view: until one does, a name
  // entering or leaving the table has no referrers to find, and no walk of
  // the tree is made for it.
  bool accessory_ids_named_ = false;
  std::vector<records::ElementEvent> outgoing_events_;
  std::vector<messages::ViewCommand> view_commands_;
  std::vector<messages::ViewCommand> runner_commands_;
  NodeKeyList hit_slop_changed_;
  NodeKeyList text_fit_;
  NodeKeyList view_refresh_;
  std::unordered_map<std::uint32_t, SharedTransitionEntry> shared_transitions_;
  access::SharedGrants grants_ = std::make_shared<const access::GrantScope>();
  access::ReadRoots read_roots_;
  std::unordered_set<std::string> warned_texts_;
  // The outcomes of canvas image sources that are no files.
  ImageGrantCache canvas_image_grants_;
  std::unordered_set<std::uint8_t> unrouted_kinds_logged_;
  std::vector<tree::NodeRequest> node_requests_;
  std::vector<std::pair<std::uint32_t, NodeId>> runtime_origin_views_;
  std::vector<std::pair<NodeId, std::uint8_t>> orientations_;
  std::vector<NodeId> zoom_transitions_;
  std::unordered_set<NodeId> shader_frame_set_;
  ShaderCache shader_cache_;
  bool layout_changed_ = false;
  std::unordered_set<NodeId> parent_corner_nodes_;
  bool parent_corners_taken_ = false;
  FollowState follow_;
  // The list state of list elements, by element key, until the list layout
  // hangs it on the element itself.
  std::unordered_map<std::uint32_t, std::unique_ptr<ListState>> lists_;
  std::vector<NodeId> pending_lists_;
  std::vector<NodeId> freed_ids_;
  std::unordered_set<std::uint8_t> unknown_kinds_logged_;
  std::unordered_set<std::uint8_t> unhandled_logged_;
  animation::ReachTable reach_;
  std::uint32_t reach_consumers_ = 0;
  std::vector<messages::AnimationOp> forwarded_animations_;
  std::unordered_map<std::uint32_t, std::shared_ptr<const messages::CanvasDrawing>> canvas_lists_;
  std::vector<NodeId> changed_ids_;
  CanvasImageService canvas_images_;
  CoreCommandRunner* command_runner_ = nullptr;
  std::optional<messages::ViewCommand> root_slot_;
  AppearanceTriple appearance_;
  TouchState touch_;
  std::vector<NodeCommand> node_commands_;
  std::vector<MeasureAnswer> measure_answers_;
  std::vector<messages::ViewCommand> window_attributes_;
  std::vector<std::uint32_t> marked_views_;
  std::unordered_set<std::uint32_t> marked_;
  std::vector<NodeId> watch_list_;
  std::vector<std::uint32_t> page_list_;
  std::unordered_map<std::uint32_t, std::size_t> page_index_;
  std::vector<std::uint32_t> lists_to_lay_out_;
  std::vector<std::uint32_t> text_elements_;
  std::unordered_map<std::uint32_t, std::uint8_t> shader_variants_;
  std::unordered_map<std::uint32_t, std::vector<messages::AnimatedStyleProperty>> animated_styles_;
  std::unordered_map<NodeId, Partner> partners_;
  std::unordered_map<NodeId, messages::PropValue> status_bars_;
  std::vector<NodeId> pending_status_bars_;
  std::vector<std::uint32_t> sticky_list_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> scroll_sticky_headers_;
  std::vector<std::pair<NodeId, EvaluationAnswer>> evaluations_;
  std::vector<ViewDownload> downloads_;
  std::vector<ViewDownload> redirected_downloads_;
  std::uint64_t next_download_id_ = 1;
  DownloadHandover download_handover_;
  std::function<NodeId()> node_id_source_;
  std::function<void(NodeId)> free_observer_;
  std::function<void(bool, NodeId)> script_block_observer_;
  NodeId next_own_node_id_ = 3;
  commands::TooltipState tooltips_;
  commands::UiThemeState ui_theme_;
  float snap_margin_ = 0;
  ComponentProps* component_props_ = nullptr;
  std::uint32_t root_key_ = 0;
  std::uint64_t live_ = 0;
  std::uint64_t commands_ = 0;
  std::uint64_t id_range_mark_ = 0;
};

}  // namespace qel_core::commands
