#include "qel_platform_windows/navigation/navigation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/mount/commands.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/navigation/shader_transition_start.h"
#include "qel_platform_windows/navigation/snapshot.h"
#include "qel_platform_windows/render/colour_host.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::navigation {
namespace {

using qel_core::records::EventKind;
using qel_core::records::kRootNode;
using view::ViewKind;

// The screen option that makes a header transparent (`headerTransparent`).
constexpr std::size_t kHeaderTransparentOption = 5;

// A page that a slide covers or uncovers moves by this share of the
// stack's width, and the layer over it dims it by up to this much.
constexpr float kParallaxShare = 0.3f;
constexpr float kDimmingShare = 0.12f;

void send(NavigationOutput& out, NodeId node, EventKind kind,
          qel_core::records::EventPayload payload = qel_core::records::NoPayload{}) {
  out.events.push_back({node, kind, std::move(payload)});
}

void set_translate(view::View& v, float x, float y) {
  const bool same = v.side->translate[0] == x && v.side->translate[1] == y;  // NaN counts as changed
  if (same) return;
  view::set_side(v, &view::ViewSideRecord::translate, std::array<float, 2>{x, y});
  view::mark_dirty(v);
}

void set_opacity(view::View& v, float opacity) {
  if (v.side->transition_opacity == opacity) return;
  view::set_side(v, &view::ViewSideRecord::transition_opacity, opacity);
  view::mark_dirty(v);
}

// A page back at rest, for reuse.
void reset(view::View& v) {
  set_translate(v, 0, 0);
  set_opacity(v, 1.0f);
}

// How far a layer travels to leave through its parent's bottom edge: from
// its top to that edge (its own height where the parent has none).
float rise_distance(const view::View& v) {
  const view::View* parent = v.parent();
  const float bottom = parent != nullptr && parent->frame.height > 0 ? parent->frame.height : v.frame.y + v.frame.height;
  return bottom - v.frame.y;
}

// The dimming layer's colour: black at `alpha`.
void set_dimming(view::View& layer, std::uint8_t alpha) {
  if (layer.side->hosted.empty()) return;
  auto& host = static_cast<render::ColourHost&>(*layer.side->hosted.front().content);
  if (host.colour() == alpha) return;
  host.set_colour(alpha);
  view::mark_dirty(layer);
}

// A slide between two pages dims the lower one: a layer of the stack's size
// goes right under the page that moves over it (the arriving one, or the
// one going back), clear until the change is posed.
void add_dimming(PageChange& change) {
  view::View* upper = change.back ? change.outgoing.get() : change.incoming.get();
  view::View* lower = change.back ? change.incoming.get() : change.outgoing.get();
  if (change.motion != PageChange::Motion::Slide || !change.stack_view || upper == nullptr || lower == nullptr) return;
  view::View& stack = *change.stack_view;
  view::ViewRef layer = view::new_view(view::kUnowned, ViewKind::Plain);
  layer->frame = {0, 0, stack.frame.width, stack.frame.height};
  (void)render::attach_colour_host(*layer);
  view::insert_child(stack, *layer, upper->parent() == &stack ? upper : nullptr);
  change.dimming = view::AttachedView(std::move(layer), 0);
}

void set_suppressed(mount::WindowTables& tables, view::View& v, bool hidden) {
  if (v.suppressed == hidden) return;
  if (hidden) mount::drop_focus_in_subtree(tables, v);
  v.suppressed = hidden;
  view::mark_dirty(v);
}

view::View* child_with_id(const view::View& parent, NodeId id) {
  for (const auto& child : parent.children()) {
    if (child->node_id == id) return child.get();
  }
  return nullptr;
}

// The view of node `id` in the subtree of `root` (depth first), or none.
view::View* descendant_with_id(view::View& root, NodeId id) {
  if (root.node_id == id) return &root;
  for (const auto& child : root.children()) {
    if (view::View* found = descendant_with_id(*child, id)) return found;
  }
  return nullptr;
}

// Where `v` sits in `ancestor` (its top-left, through the frames and the
// page offsets between them); none when `ancestor` is not above it.
std::optional<std::array<float, 2>> offset_in(const view::View& v, const view::View& ancestor) {
  std::array<float, 2> at{0, 0};
  for (const view::View* k = &v; k != nullptr; k = k->parent()) {
    if (k == &ancestor) return at;
    at[0] += k->frame.x + k->side->translate[0];
    at[1] += k->frame.y + k->side->translate[1];
  }
  return std::nullopt;
}

// A change between two pages whose transition names a source element (the
// arriving page's going forward, the leaving page's going back) moves that
// page from the source's place, which lies in the other page.
void take_source_motion(PageChange& change) {
  if (change.motion != PageChange::Motion::Slide || !change.page_options || !change.page_options->source ||
      !change.stack_view) {
    return;
  }
  view::View* other = change.back ? change.incoming.get() : change.outgoing.get();
  if (other == nullptr) return;
  const view::View* source = descendant_with_id(*other, *change.page_options->source);
  if (source == nullptr) return;
  const std::optional<std::array<float, 2>> at = offset_in(*source, *change.stack_view);
  if (!at) return;
  change.motion = PageChange::Motion::FromSource;
  change.source_offset = *at;
}

std::vector<NodeId> screens_of(const view::View& stack) {
  std::vector<NodeId> ids;
  for (const auto& child : stack.children()) {
    if (child->kind == ViewKind::NavigationScreen) ids.push_back(child->node_id);
  }
  return ids;
}

bool contains(const std::vector<NodeId>& ids, NodeId id) { return std::ranges::find(ids, id) != ids.end(); }

void note_dirty(NavigationState& navigation, NodeId stack) {
  if (!contains(navigation.dirty_stacks, stack)) navigation.dirty_stacks.push_back(stack);
}

// The screen option that names a page's transition (`animation`): 0 the
// standard one, 1 quick, 2 none.
constexpr std::size_t kHeaderAnimationOption = 19;

struct PageTiming {
  PageChange::Motion motion = PageChange::Motion::Slide;
  double seconds = kStandardSeconds;
};

// A page's transition: the standard one slides over 300 ms, or with reduce
// motion fades over 200 ms; a quick one fades over 200 ms; none changes
// the page at once.
std::shared_ptr<const qel_core::tree::HeaderOptions> header_options(const NavigationState& navigation, NodeId page) {
  auto it = navigation.headers.find(page);
  return it == navigation.headers.end() ? nullptr : it->second.options;
}

std::optional<PageTiming> page_timing(const NavigationState& navigation, NodeId page) {
  std::uint8_t mode = kLayerDefault;
  if (auto options = header_options(navigation, page)) mode = options->bytes[kHeaderAnimationOption];
  if (mode == kLayerDefault && !navigation.reduce_motion) return PageTiming{};
  if (mode == kLayerDefault || mode == kLayerQuick) return PageTiming{PageChange::Motion::Fade, kShortSeconds};
  return std::nullopt;
}

// Applies a change at its end: the views at rest, the stand-in gone, the
// stack's pages hidden but for the top, the script told.
void finish(mount::WindowTables& tables, PageChange& change, NavigationOutput& out) {
  apply_transition_frame(change, 1.0f);
  change.slot = view::AttachedView();
  change.dimming = view::AttachedView();
  change.transition = view::AttachedView();
  change.frozen.clear();
  switch (change.kind) {
    case PageChange::Kind::Stack: {
      if (change.outgoing) reset(*change.outgoing);
      if (change.incoming) reset(*change.incoming);
      auto it = tables.navigation.stacks.find(change.target);
      if (it != tables.navigation.stacks.end()) update_inert_pages(tables, it->second);
      break;
    }
    case PageChange::Kind::Present:
      if (change.incoming) reset(*change.incoming);
      break;
    case PageChange::Kind::Dismiss:
      break;
  }
  if (change.notify) {
    send(out, change.notify_node, change.kind == PageChange::Kind::Present ? EventKind::Show : EventKind::Dismiss);
  }
}

// The changes of `kind` for `target` are completed at once, so that a new
// change of that stack or layer never interleaves with one in flight.
void complete_changes(mount::WindowTables& tables, PageChange::Kind kind, NodeId target, NavigationOutput& out) {
  std::vector<PageChange> taken;
  auto& pending = tables.navigation.pending;
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->kind == kind && it->target == target) {
      taken.push_back(std::move(*it));
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  for (PageChange& change : taken) finish(tables, change, out);
}

// Queues a change for the steps, posed at its start (a change drawn by its
// own view rests at its end meanwhile). The first step after it takes its
// start time. A change of no length is applied at once.
void start(mount::WindowTables& tables, PageChange change, double now, NavigationOutput& out) {
  (void)now;
  (void)start_shader_transition(tables, change);
  if (change.length.seconds == 0 && change.length.nanoseconds == 0) {
    finish(tables, change, out);
    return;
  }
  change.started = false;
  apply_transition_frame(change, change.transition.view() ? 1.0f : 0.0f);
  tables.navigation.pending.push_back(std::move(change));
}

bool listens(const view::View& v, EventKind kind) { return v.side->event_flags.has(kind); }

// Whether the stack's view and each of its ancestors with a parent have a
// size, and the stack is shown.
bool laid_out_and_shown(view::View& v) {
  for (view::View* a = &v; a != nullptr && a->parent() != nullptr; a = a->parent()) {
    if (!(a->frame.width > 0 && a->frame.height > 0)) return false;
  }
  return view::is_displayed(v);
}

// Whether a back request has something to do in the stack: a page to pop,
// or a top page to tell.
bool can_go_back(const StackEntry& stack) {
  if (stack.pages.empty()) return false;
  if (stack.pages.size() >= 2) return true;
  const view::View* top = child_with_id(*stack.view, stack.pages.back());
  return top != nullptr && listens(*top, EventKind::BackRequest);
}

// The innermost of the back candidates inside `scope` (the whole window
// when none): the one that holds no other candidate.
std::optional<NodeId> innermost_stack(mount::WindowTables& tables, view::View* scope) {
  std::vector<StackEntry*> candidates;
  BackCandidates walk = back_candidates(tables.navigation, scope);
  while (StackEntry* stack = next_back_candidate(walk)) candidates.push_back(stack);
  const StackEntry* inner = nullptr;
  for (const StackEntry* c : candidates) {
    const bool holds_another = std::ranges::any_of(candidates, [&](const StackEntry* o) {
      return o != c && view::is_ancestor_or_self(*o->view, *c->view);
    });
    // Among equals the lowest id, so that the answer never depends on the
    // table's order.
    if (!holds_another && (inner == nullptr || c->id < inner->id)) inner = c;
  }
  if (inner == nullptr) return std::nullopt;
  return inner->id;
}

// Pops the stack's top page: a page listening to onBackRequest is told and
// keeps its place; the first page is never popped. The revealed page shows
// at once; the popped one slides off and is told onDismiss at the end.
void pop(mount::WindowTables& tables, StackEntry& stack, double now, NavigationOutput& out) {
  complete_changes(tables, PageChange::Kind::Stack, stack.id, out);
  if (stack.pages.empty()) return;
  const NodeId top = stack.pages.back();
  view::View* outgoing = child_with_id(*stack.view, top);
  if (outgoing != nullptr && listens(*outgoing, EventKind::BackRequest)) {
    send(out, top, EventKind::BackRequest);
    return;
  }
  if (stack.pages.size() == 1) return;
  stack.pages.pop_back();
  stack.popped.push_back(top);
  view::View* revealed = child_with_id(*stack.view, stack.pages.back());
  const std::optional<PageTiming> timing = page_timing(tables.navigation, top);
  if (outgoing == nullptr || !(stack.view->frame.width > 0) || !timing) {
    update_inert_pages(tables, stack);
    send(out, top, EventKind::Dismiss);
    return;
  }
  if (revealed != nullptr) set_suppressed(tables, *revealed, false);
  PageChange change;
  change.kind = PageChange::Kind::Stack;
  change.motion = timing->motion;
  change.back = true;
  change.target = stack.id;
  change.stack_view = stack.view;
  change.outgoing = view::ViewRef(outgoing);
  if (revealed != nullptr) change.incoming = view::ViewRef(revealed);
  change.notify = true;
  change.notify_node = top;
  change.length = length_of_seconds(timing->seconds);
  change.page_options = header_options(tables.navigation, top);
  take_source_motion(change);
  add_dimming(change);
  start(tables, std::move(change), now, out);
}

// The window a layer is presented in: its host's, else the main window.
NodeId window_of_layer(const PresentedLayer& layer) { return layer.host ? layer.host->node_id : kRootNode; }

bool is_root_of_a_window(const mount::WindowTables& tables, const view::View& v) {
  return v.node_id == kRootNode || mount::is_window_root(tables, v.node_id);
}

// Gives back the focus a layer saved, when its view is still in a window
// and can take it and no text field has the focus meanwhile.
// Where focus may return in the layer's window: the innermost layer still
// presented there, else anywhere in the window (none: no limit).
const view::View* focus_scope(const NavigationState& navigation, const PresentedLayer& leaving) {
  const NodeId window = window_of_layer(leaving);
  for (auto id = navigation.presented.rbegin(); id != navigation.presented.rend(); ++id) {
    auto it = navigation.layers.find(*id);
    if (*id == leaving.id || it == navigation.layers.end() || !it->second.view) continue;
    if (window_of_layer(it->second) == window) return it->second.view.get();
  }
  return nullptr;
}

void restore_focus(mount::WindowTables& tables, PresentedLayer& layer) {
  view::ViewRef field = std::move(layer.return_focus_field);
  view::ViewRef focused = std::move(layer.return_focus_view);
  if (tables.focused_field) return;
  // A view under a layer still shown takes no focus.
  const view::View* scope = focus_scope(tables.navigation, layer);
  const auto in_scope = [&](const view::View& v) { return scope == nullptr || view::is_ancestor_or_self(v, *scope); };
  if (field && view::root_with_hook(*field) != nullptr && view::is_focusable(*field) && in_scope(*field)) {
    mount::move_field_focus(tables, field.get());
    return;
  }
  // The keyboard focus serves it once the view tree is free, with Focus and
  // the state report.
  if (focused && !is_root_of_a_window(tables, *focused) && focused->kind != ViewKind::Input &&
      view::root_with_hook(*focused) != nullptr && view::is_focusable(*focused) && in_scope(*focused)) {
    tables.focus_requests.push_back({std::move(focused), mount::WindowTables::FocusRequest::Kind::Return});
  }
}

// Ends a presented layer (see `remove_layer`).
void end_layer(mount::WindowTables& tables, PresentedLayer& layer, bool quiet) {
  NavigationState& navigation = tables.navigation;
  std::erase(navigation.presented, layer.id);
  std::erase(navigation.newly_presented, layer.id);
  view::ViewRef page = std::move(layer.view);
  if (!page) return;
  const bool reduce = navigation.reduce_motion;
  const bool animated = layer.animation != kLayerNone;
  SnapshotRef snapshot;
  if (animated && page->frame.width > 0 && view::is_displayed(*page)) snapshot = capture(*page, tables.scale);
  const view::RectF frame = page->frame;
  // The picture leaves in the window the layer was shown in.
  view::ViewRef container = layer.host && layer.host.get() == page->parent() ? layer.host : view::ViewRef();
  mount::drop_focus_in_subtree(tables, *page);
  view::remove_from_parent(*page);
  reset(*page);
  restore_focus(tables, layer);
  layer.host = view::ViewRef();
  layer.placed_under = view::ViewRef();
  if (!snapshot) {
    if (!quiet) navigation.exits.push_back({layer.id, nullptr, frame, {}, false, false});
    return;
  }
  navigation.exits.push_back(
      {layer.id, std::move(snapshot), frame, std::move(container), quiet, reduce || layer.animation == kLayerQuick});
}

// Starts the exits recorded by `end_layer`: each snapshot leaves as the
// layer's stand-in, onDismiss at its end; a layer without one is told at
// once.
void start_exits(mount::WindowTables& tables, view::View& root, double now, NavigationOutput& out) {
  for (LayerExit& exit : std::exchange(tables.navigation.exits, {})) {
    // A presentation still running ends now (its onShow before the
    // dismissal), never after the layer has gone.
    complete_changes(tables, PageChange::Kind::Present, exit.layer, out);
    if (!exit.snapshot) {
      send(out, exit.layer, EventKind::Dismiss);
      continue;
    }
    view::ViewRef stand_in = snapshot_view(std::move(exit.snapshot), exit.frame);
    view::insert_child(exit.container ? *exit.container : root, *stand_in, nullptr);
    PageChange change;
    change.kind = PageChange::Kind::Dismiss;
    change.motion = exit.quick ? PageChange::Motion::Fade : PageChange::Motion::Rise;
    change.target = exit.layer;
    change.outgoing = stand_in;
    change.slot = view::AttachedView(stand_in, 0);
    change.notify = !exit.quiet;
    change.notify_node = exit.layer;
    change.length = length_of_seconds(exit.quick ? kShortSeconds : kStandardSeconds);
    start(tables, std::move(change), now, out);
  }
}

// The presented views end their window root's children, in presentation
// order, followed by the pictures of the layers leaving it: the main
// window's (`root`) and each further window's that shows layers.
void keep_layers_on_top_of(NavigationState& navigation, view::View& root);

void keep_layers_on_top(NavigationState& navigation, view::View& root) {
  keep_layers_on_top_of(navigation, root);
  std::vector<view::View*> hosts;
  for (NodeId id : navigation.presented) {
    auto it = navigation.layers.find(id);
    if (it == navigation.layers.end() || !it->second.host) continue;
    view::View* host = it->second.host.get();
    if (host != &root && std::ranges::find(hosts, host) == hosts.end()) hosts.push_back(host);
  }
  for (view::View* host : hosts) keep_layers_on_top_of(navigation, *host);
}

void keep_layers_on_top_of(NavigationState& navigation, view::View& root) {
  std::vector<view::View*> wanted;
  for (NodeId id : navigation.presented) {
    auto it = navigation.layers.find(id);
    if (it != navigation.layers.end() && it->second.view && it->second.view->parent() == &root) {
      wanted.push_back(it->second.view.get());
    }
  }
  // The pictures of layers that are leaving stay over them until they go.
  for (const PageChange& change : navigation.pending) {
    if (change.kind == PageChange::Kind::Dismiss && change.outgoing && change.outgoing->parent() == &root) {
      wanted.push_back(change.outgoing.get());
    }
  }
  const auto& children = root.children();
  bool in_place = children.size() >= wanted.size();
  for (std::size_t i = 0; in_place && i < wanted.size(); ++i) {
    in_place = children[children.size() - wanted.size() + i].get() == wanted[i];
  }
  if (in_place) return;
  for (view::View* v : wanted) view::insert_child(root, *v, nullptr);
}

// The root of the further window whose tree holds `v`; none for the main
// window or a view in no window.
view::View* further_window_root(const mount::WindowTables& tables, view::View& v) {
  view::View* top = &v;
  while (top->parent() != nullptr) top = top->parent();
  return top->node_id != kRootNode && mount::is_window_root(tables, top->node_id) ? top : nullptr;
}

// Moves a shown layer over the root of another window.
void move_layer(mount::WindowTables& tables, PresentedLayer& layer, view::View& window_root) {
  mount::drop_focus_in_subtree(tables, *layer.view);
  view::insert_child(window_root, *layer.view, nullptr);
  layer.host = view::ViewRef(&window_root);
}

// Whether the layer's options name a window that is open: the layer is
// shown there, wherever its modal was inserted.
bool targets_open_window(const mount::WindowTables& tables, const PresentedLayer& layer) {
  return layer.options && layer.options->target_window != layer.id &&
         mount::is_window_root(tables, layer.options->target_window);
}

// A layer goes to the further window its modal was inserted in: one shown
// in the main window because the engine inserted it before its parent
// joined that window's tree moves there once it has. A layer never moves
// back to the main window (its window closing leaves it where it is).
void follow_layer_windows(mount::WindowTables& tables) {
  NavigationState& navigation = tables.navigation;
  for (NodeId id : navigation.presented) {
    auto it = navigation.layers.find(id);
    if (it == navigation.layers.end()) continue;
    PresentedLayer& layer = it->second;
    if (!layer.view || !layer.placed_under || targets_open_window(tables, layer)) continue;
    view::View* window_root = further_window_root(tables, *layer.placed_under);
    if (window_root != nullptr && window_root != layer.host.get()) move_layer(tables, layer, *window_root);
  }
}

// Every page of the stack's order has its header laid out for the stack's
// size; a header whose layout stands reports nothing.
void lay_out_headers(NavigationState& navigation, const StackEntry& stack) {
  for (NodeId page : stack.pages) {
    if (view::View* screen = child_with_id(*stack.view, page)) {
      HeaderRecord& header = header_record(navigation, *screen);
      layout_header(navigation, header, stack.view->frame.width, stack.view->frame.height,
                    header_insets(navigation, header));
    }
  }
}

void reconcile_stack(mount::WindowTables& tables, NodeId id, double now, NavigationOutput& out) {
  NavigationState& navigation = tables.navigation;
  complete_changes(tables, PageChange::Kind::Stack, id, out);
  auto it = navigation.stacks.find(id);
  if (it == navigation.stacks.end()) return;
  StackEntry& stack = it->second;
  const std::vector<NodeId> children = screens_of(*stack.view);
  std::erase_if(stack.popped, [&](NodeId p) { return !contains(children, p); });
  std::vector<NodeId> order;
  for (NodeId page : stack.pages) {
    if (contains(children, page)) order.push_back(page);
  }
  for (NodeId child : children) {
    if (!contains(order, child) && !contains(stack.popped, child)) order.push_back(child);
  }
  const std::vector<NodeId> previous = std::exchange(stack.pages, order);
  const std::optional<NodeId> old_top = previous.empty() ? std::nullopt : std::optional(previous.back());
  const std::optional<NodeId> new_top = order.empty() ? std::nullopt : std::optional(order.back());
  SnapshotRef removed_picture;
  if (old_top && new_top && old_top != new_top) {
    for (auto r = navigation.removed_pages.begin(); r != navigation.removed_pages.end(); ++r) {
      if (r->first == *old_top) {
        removed_picture = std::move(r->second);
        navigation.removed_pages.erase(r);
        break;
      }
    }
  }
  // The transition is the leaving page's when going back, else the
  // arriving page's; read before the pages that left lose their header.
  const bool back = new_top && contains(previous, *new_top);
  std::optional<PageTiming> timing;
  std::shared_ptr<const qel_core::tree::HeaderOptions> options;
  if (old_top && new_top && old_top != new_top) {
    timing = page_timing(navigation, back ? *old_top : *new_top);
    options = header_options(navigation, back ? *old_top : *new_top);
  }
  // Pages that left the stack lose their header; the others are laid out
  // for the stack's size.
  for (NodeId page : previous) {
    if (!contains(children, page)) navigation.headers.erase(page);
  }
  lay_out_headers(navigation, stack);
  if (children.empty() && stack.view->parent() == nullptr) {
    navigation.stacks.erase(it);
    return;
  }
  update_inert_pages(tables, stack);
  if (!timing || !(stack.view->frame.width > 0)) return;
  view::View* incoming = child_with_id(*stack.view, *new_top);
  view::View* outgoing = child_with_id(*stack.view, *old_top);
  PageChange change;
  change.kind = PageChange::Kind::Stack;
  change.motion = timing->motion;
  change.back = back;
  change.target = id;
  change.stack_view = stack.view;
  change.length = length_of_seconds(timing->seconds);
  change.page_options = std::move(options);
  if (incoming != nullptr) {
    set_suppressed(tables, *incoming, false);
    change.incoming = view::ViewRef(incoming);
  }
  if (outgoing != nullptr) {
    set_suppressed(tables, *outgoing, false);
    change.outgoing = view::ViewRef(outgoing);
  } else if (removed_picture) {
    // The page is gone from the stack: its last picture leaves in its place.
    view::ViewRef stand_in =
        snapshot_view(std::move(removed_picture), {0, 0, stack.view->frame.width, stack.view->frame.height});
    view::insert_child(*stack.view, *stand_in, nullptr);
    change.outgoing = stand_in;
    change.slot = view::AttachedView(stand_in, 0);
  }
  take_source_motion(change);
  add_dimming(change);
  start(tables, std::move(change), now, out);
}

void present_pending_layers(mount::WindowTables& tables, double now, NavigationOutput& out) {
  NavigationState& navigation = tables.navigation;
  for (NodeId id : std::exchange(navigation.newly_presented, {})) {
    auto it = navigation.layers.find(id);
    if (it == navigation.layers.end() || !it->second.view) continue;
    PresentedLayer& layer = it->second;
    PageChange change;
    change.kind = PageChange::Kind::Present;
    change.target = id;
    change.incoming = layer.view;
    change.notify = true;
    change.notify_node = id;
    if (layer.animation == kLayerNone) {
      set_opacity(*layer.view, 1.0f);
      send(out, id, EventKind::Show);
      continue;
    }
    const bool quick = layer.animation == kLayerQuick || navigation.reduce_motion;
    change.motion = quick ? PageChange::Motion::Fade : PageChange::Motion::Rise;
    change.length = length_of_seconds(quick ? kShortSeconds : kStandardSeconds);
    if (!quick) set_opacity(*layer.view, 1.0f);
    start(tables, std::move(change), now, out);
  }
}

// The headers laid out since the last pass, for the engine: each screen's
// layout size and insets, and onInsets where the insets changed.
void report_headers(NavigationState& navigation, NavigationOutput& out) {
  for (const HeaderReport& report : std::exchange(navigation.header_reports, {})) {
    out.frames.push_back({report.screen, report.width, report.height, report.insets});
    if (!report.insets_changed) continue;
    qel_core::records::FieldList insets;
    const char* const names[] = {"top", "right", "bottom", "left"};
    for (std::size_t i = 0; i < 4; ++i) insets.fields.push_back({names[i], double{report.insets[i]}});
    send(out, report.screen, EventKind::Insets, std::move(insets));
  }
}

}  // namespace

// --- Mount side ---

void register_page(mount::WindowTables& tables, view::View& stack, view::View& child) {
  NavigationState& navigation = tables.navigation;
  auto [it, made] = navigation.stacks.try_emplace(stack.node_id);
  StackEntry& entry = it->second;
  if (made) {
    entry.id = stack.node_id;
    entry.view = view::ViewRef(&stack);
  }
  std::erase(entry.popped, child.node_id);
  if (child.kind == ViewKind::NavigationScreen && !entry.pages.empty() && entry.pages.back() != child.node_id) {
    set_suppressed(tables, child, true);
  }
  note_dirty(navigation, stack.node_id);
}

NodeId layer_window(const mount::WindowTables& tables, NodeId layer, const view::View* placed_under) {
  auto it = tables.navigation.layers.find(layer);
  if (it != tables.navigation.layers.end() && it->second.options) {
    const NodeId target = it->second.options->target_window;
    if (target != layer && mount::is_window_root(tables, target)) return target;
  }
  return placed_under != nullptr ? mount::window_id_of(tables, *placed_under) : kRootNode;
}

void present_layer(mount::WindowTables& tables, view::View& root, view::View& modal, view::View* placed_under) {
  // A window element is shown by its window.
  if (mount::is_window_root(tables, modal.node_id)) return;
  NavigationState& navigation = tables.navigation;
  auto [it, made] = navigation.layers.try_emplace(modal.node_id);
  PresentedLayer& layer = it->second;
  layer.id = modal.node_id;
  if (layer.view) return;
  const NodeId window = root.node_id;
  // The focus held now comes back when the layer goes.
  if (tables.focused_field && !view::is_ancestor_or_self(*tables.focused_field, modal)) {
    layer.return_focus_field = tables.focused_field;
    mount::move_field_focus(tables, nullptr);
  }
  // The window's focused view loses the focus at once; its Blur and state
  // report follow once the view tree is free.
  if (auto f = tables.focused_views.find(window); f != tables.focused_views.end()) {
    layer.return_focus_view = f->second;
    tables.focus_requests.push_back({f->second, mount::WindowTables::FocusRequest::Kind::LeftWindow});
    tables.focused_views.erase(f);
  }
  layer.view = view::ViewRef(&modal);
  layer.host = window == kRootNode ? view::ViewRef() : view::ViewRef(&root);
  layer.placed_under = placed_under != nullptr ? view::ViewRef(placed_under) : view::ViewRef();
  layer.dismissing = false;
  view::insert_child(root, modal, nullptr);
  navigation.presented.push_back(modal.node_id);
  if (layer.animation != kLayerNone) set_opacity(modal, 0.0f);
  navigation.newly_presented.push_back(modal.node_id);
}

void window_opened(mount::WindowTables& tables, view::View& window_root) {
  NavigationState& navigation = tables.navigation;
  const NodeId window = window_root.node_id;
  // The window element itself was presented as a layer until now: it is
  // the window's root, no layer.
  if (auto own = navigation.layers.find(window); own != navigation.layers.end()) {
    std::erase(navigation.presented, window);
    std::erase(navigation.newly_presented, window);
    std::erase_if(navigation.pending, [&](const PageChange& c) { return c.target == window; });
    navigation.layers.erase(own);
    reset(window_root);
  }
  for (NodeId id : navigation.presented) {
    auto it = navigation.layers.find(id);
    if (it == navigation.layers.end()) continue;
    PresentedLayer& layer = it->second;
    if (!layer.view || layer.host) continue;
    const bool targets = layer.options && layer.options->target_window == window;
    const bool inside = layer.placed_under && view::is_ancestor_or_self(*layer.placed_under, window_root);
    if (targets || inside) move_layer(tables, layer, window_root);
  }
  keep_layers_on_top_of(navigation, window_root);
}

void set_layer_options(mount::WindowTables& tables, NodeId layer,
                       std::shared_ptr<const qel_core::tree::LayerSettings> options) {
  // A window element is shown by its window.
  if (mount::is_window_root(tables, layer)) return;
  PresentedLayer& entry = tables.navigation.layers[layer];
  entry.id = layer;
  entry.animation = options ? options->modal_animation : kLayerDefault;
  entry.options = std::move(options);
}

void route_to_listed_view(mount::WindowTables& tables, const mount::ViewTable& views, NodeId id) {
  NavigationState& navigation = tables.navigation;
  if (!contains(navigation.presented, id)) return;
  auto it = navigation.layers.find(id);
  if (it == navigation.layers.end() || !it->second.view) return;
  PresentedLayer& layer = it->second;
  const NodeId window = layer_window(tables, id, layer.placed_under.get());
  if (window == window_of_layer(layer)) return;
  auto root = views.find(window);
  if (root == views.end() || !root->second) return;
  move_layer(tables, layer, *root->second);
  if (window == kRootNode) layer.host = view::ViewRef();
}

HeaderRecord& header_record(NavigationState& navigation, view::View& screen) {
  HeaderRecord& header = navigation.headers[screen.node_id];
  if (header.screen.get() != &screen) header.screen = view::ViewRef(&screen);
  return header;
}

void set_header_options(mount::WindowTables& tables, view::View& screen,
                        std::shared_ptr<const qel_core::tree::HeaderOptions> options) {
  NavigationState& navigation = tables.navigation;
  HeaderRecord& header = header_record(navigation, screen);
  header.options = std::move(options);
  const view::View* stack = screen.parent();
  if (stack == nullptr || stack->kind != ViewKind::NavigationStack) return;
  layout_header(navigation, header, stack->frame.width, stack->frame.height, header_insets(navigation, header));
}

std::array<float, 4> header_insets(const NavigationState& navigation, const HeaderRecord& header) {
  std::array<float, 4> insets = navigation.safe_area;
  if (header.options && header.options->bytes[kHeaderTransparentOption] != 0) insets[0] = 0;
  return insets;
}

void layout_header(NavigationState& navigation, HeaderRecord& header, float width, float height,
                   const std::array<float, 4>& insets) {
  if (!(width > 0) || !header.screen) return;
  HeaderLayout& cache = header.layout;
  if (cache.laid_out && cache.width == width && cache.height == height && cache.insets == insets) return;
  const bool insets_changed = !cache.laid_out || cache.insets != insets;
  cache = {true, width, height, insets};
  navigation.header_reports.push_back({header.screen->node_id, width, height, insets, insets_changed});
}

void screen_removed(mount::WindowTables& tables, view::View& screen) {
  view::View* parent = screen.parent();
  if (parent == nullptr || parent->kind != ViewKind::NavigationStack) return;
  NavigationState& navigation = tables.navigation;
  auto it = navigation.stacks.find(parent->node_id);
  if (it == navigation.stacks.end()) return;
  note_dirty(navigation, parent->node_id);
  const StackEntry& stack = it->second;
  if (stack.pages.empty() || stack.pages.back() != screen.node_id) return;
  if (!(screen.frame.width > 0) || !view::is_displayed(screen)) return;
  if (SnapshotRef picture = capture(screen, tables.scale)) {
    std::erase_if(navigation.removed_pages, [&](const auto& r) { return r.first == screen.node_id; });
    navigation.removed_pages.emplace_back(screen.node_id, std::move(picture));
  }
}

void keep_transition_snapshots(mount::WindowTables& tables, view::View& removed) {
  NavigationState& navigation = tables.navigation;
  if (navigation.pending.empty()) return;
  for (view::View* page = &removed; page != nullptr; page = page->parent()) {
    if (page->kind != ViewKind::NavigationScreen) continue;
    view::View* stack = page->parent();
    if (stack == nullptr) return;
    for (PageChange& change : navigation.pending) {
      if (change.kind != PageChange::Kind::Stack || change.target != stack->node_id) continue;
      view::ViewRef* moved = change.incoming.get() == page   ? &change.incoming
                             : change.outgoing.get() == page ? &change.outgoing
                                                             : nullptr;
      if (moved == nullptr || !(page->frame.width > 0) || !view::is_displayed(*page)) continue;
      SnapshotRef picture = capture(*page, tables.scale);
      if (!picture) continue;
      view::ViewRef stand_in = snapshot_view(std::move(picture), page->frame);
      view::set_side(*stand_in, &view::ViewSideRecord::translate, page->side->translate);
      view::set_side(*stand_in, &view::ViewSideRecord::transition_opacity, page->side->transition_opacity);
      // Over the page, where it was drawn.
      const auto& siblings = stack->children();
      const auto at = std::ranges::find_if(siblings, [&](const view::ViewRef& c) { return c.get() == page; });
      const view::View* before = at != siblings.end() && at + 1 != siblings.end() ? (at + 1)->get() : nullptr;
      view::insert_child(*stack, *stand_in, before);
      set_suppressed(tables, *page, true);
      reset(*page);
      *moved = stand_in;
      change.frozen.emplace_back(std::move(stand_in), 0);
    }
  }
}

bool remove_layer(mount::WindowTables& tables, view::View& view, bool quiet) {
  auto it = tables.navigation.layers.find(view.node_id);
  if (it == tables.navigation.layers.end() || it->second.view.get() != &view) {
    if (it != tables.navigation.layers.end() && it->second.dismissing) {
      it->second.dismissing = false;
      return true;
    }
    return false;
  }
  end_layer(tables, it->second, quiet);
  return true;
}

void stack_removed(mount::WindowTables& tables, view::View& stack) {
  NavigationState& navigation = tables.navigation;
  auto it = navigation.stacks.find(stack.node_id);
  view::View* container = stack.parent();
  if (it == navigation.stacks.end() || it->second.pages.empty() || container == nullptr) return;
  view::View* top = child_with_id(stack, it->second.pages.back());
  if (top == nullptr) return;
  SnapshotRef snapshot;
  if (top->frame.width > 0 && view::is_displayed(*top)) snapshot = capture(*top, tables.scale);
  const view::RectF frame{stack.frame.x + top->frame.x, stack.frame.y + top->frame.y, top->frame.width,
                          top->frame.height};
  navigation.exits.push_back(
      {stack.node_id, std::move(snapshot), frame, view::ViewRef(container), false, navigation.reduce_motion});
}

void forget_node(NavigationState& navigation, NodeId node) {
  if (!contains(navigation.released, node)) navigation.released.push_back(node);
}

bool take_dismissing(NavigationState& navigation, NodeId stack) {
  auto it = navigation.stacks.find(stack);
  if (it == navigation.stacks.end() || !it->second.dismissing) return false;
  it->second.dismissing = false;
  return true;
}

// --- Surface side ---

void update_inert_pages(mount::WindowTables& tables, const StackEntry& stack) {
  const std::optional<NodeId> top = stack.pages.empty() ? std::nullopt : std::optional(stack.pages.back());
  // A copy: hiding a page may release views that the list holds.
  const std::vector<view::ViewRef> children = stack.view->children().to_vector();
  for (const view::ViewRef& child : children) {
    if (child->kind != ViewKind::NavigationScreen) continue;
    set_suppressed(tables, *child, child->node_id != top);
    reset(*child);
  }
}

void process_pending(mount::WindowTables& tables, view::View& root, double now, NavigationOutput& out) {
  NavigationState& navigation = tables.navigation;
  // A released stack is reconciled no more; a released page keeps its
  // header through the reconciling, which reads the transition it asked for.
  const std::vector<NodeId> released = std::exchange(navigation.released, {});
  for (NodeId id : released) {
    navigation.stacks.erase(id);
    std::erase(navigation.dirty_stacks, id);
  }
  for (NodeId id : std::exchange(navigation.dirty_stacks, {})) reconcile_stack(tables, id, now, out);
  for (NodeId id : released) {
    navigation.headers.erase(id);
    if (auto it = navigation.layers.find(id); it != navigation.layers.end() && !it->second.view) {
      navigation.layers.erase(it);
    }
  }
  // A stack resized without a page change has its pages laid out again.
  for (const auto& [id, stack] : navigation.stacks) {
    if (stack.view) lay_out_headers(navigation, stack);
  }
  start_exits(tables, root, now, out);
  present_pending_layers(tables, now, out);
  follow_layer_windows(tables);
  keep_layers_on_top(navigation, root);
  navigation.removed_pages.clear();
  report_headers(navigation, out);
}

bool go_back(mount::WindowTables& tables, view::View& root, double now, NavigationOutput& out, bool from_script) {
  NavigationState& navigation = tables.navigation;
  // The innermost presented layer takes it first.
  for (auto id = navigation.presented.rbegin(); id != navigation.presented.rend(); ++id) {
    auto it = navigation.layers.find(*id);
    if (it == navigation.layers.end() || !it->second.view) continue;
    PresentedLayer& layer = it->second;
    if (std::optional<NodeId> stack = innermost_stack(tables, layer.view.get())) {
      pop(tables, navigation.stacks.at(*stack), now, out);
      return true;
    }
    qel_core::records::FieldList reason;
    reason.fields.push_back({"reason", std::string("cancel")});
    send(out, layer.id, EventKind::RequestClose, std::move(reason));
    if (layer.dismissable) {
      const NodeId layer_id = layer.id;
      layer.dismissing = true;
      send(out, layer_id, EventKind::Dismiss);
      end_layer(tables, layer, true);
      start_exits(tables, root, now, out);
    }
    return true;
  }
  if (!from_script && root.side->event_flags.has(EventKind::BackPress)) {
    send(out, kRootNode, EventKind::BackPress);
    return true;
  }
  if (std::optional<NodeId> stack = innermost_stack(tables, nullptr)) {
    pop(tables, navigation.stacks.at(*stack), now, out);
    return true;
  }
  return false;
}

BackCandidates back_candidates(NavigationState& navigation, const view::View* scope) {
  return {navigation.stacks.begin(), navigation.stacks.end(), scope};
}

StackEntry* next_back_candidate(BackCandidates& walk) {
  for (; walk.at != walk.end; ++walk.at) {
    StackEntry& stack = walk.at->second;
    if (!stack.view) continue;
    if (walk.scope != nullptr && !view::is_ancestor_or_self(*stack.view, *walk.scope)) continue;
    if (!can_go_back(stack) || !laid_out_and_shown(*stack.view)) continue;
    ++walk.at;
    return &stack;
  }
  return nullptr;
}

TransitionLength length_of_seconds(double seconds) {
  if (!(seconds > 0)) return {};
  const double whole = std::floor(seconds);
  if (!(whole < 1.8e19)) return {std::numeric_limits<std::uint64_t>::max(), 999'999'999};
  const auto nanoseconds = static_cast<std::uint32_t>(std::min(std::round((seconds - whole) * 1e9), 999'999'999.0));
  return {static_cast<std::uint64_t>(whole), nanoseconds};
}

double length_ms(TransitionLength length) {
  const double microseconds =
      static_cast<double>(length.seconds) * 1'000'000.0 + static_cast<double>(length.nanoseconds / 1000);
  return std::max(microseconds / 1000.0, 1.0);
}

float eased_progress(float p) {
  const float rest = 1 - std::clamp(p, 0.0f, 1.0f);
  return 1 - rest * rest * rest;
}

StepAnswer step_transitions(mount::WindowTables& tables, double now, NavigationOutput& out) {
  std::vector<PageChange> running = std::exchange(tables.navigation.pending, {});
  std::vector<PageChange> kept;
  for (PageChange& change : running) {
    if (!change.started) {
      change.started = true;
      change.start = now;
    }
    const double progress = (now - change.start) * 1000.0 / length_ms(change.length);
    // A hair below 1 is the end too: surface times are sums of seconds.
    if (progress >= 1.0 - 1e-9) {
      finish(tables, change, out);
      continue;
    }
    if (const view::ViewRef& drawn = change.transition.view()) {
      view::mark_dirty(*drawn);
    } else {
      apply_transition_frame(change, eased_progress(static_cast<float>(progress)));
    }
    kept.push_back(std::move(change));
  }
  // Changes started while finishing others come after the kept ones.
  for (PageChange& added : tables.navigation.pending) kept.push_back(std::move(added));
  tables.navigation.pending = std::move(kept);
  if (tables.navigation.pending.empty()) {
    tables.navigation.driver_registered = false;
    return {};
  }
  // The earliest end among them, and a millisecond, so that the step it
  // asks for comes after that end.
  double deadline = std::numeric_limits<double>::infinity();
  for (const PageChange& change : tables.navigation.pending) {
    // A change queued meanwhile starts at the next step; a length counts at
    // least 1 ms.
    const double begins = change.started ? change.start : now;
    deadline = std::min(deadline, begins + length_ms(change.length) / 1000.0);
  }
  return {2, deadline + 0.001};
}

void complete_drawn_changes(mount::WindowTables& tables, NavigationOutput& out) {
  std::vector<PageChange> running = std::exchange(tables.navigation.pending, {});
  std::vector<PageChange> kept;
  for (PageChange& change : running) {
    if (change.transition.view()) {
      finish(tables, change, out);
    } else {
      kept.push_back(std::move(change));
    }
  }
  // Changes started while finishing others come after the kept ones.
  for (PageChange& added : tables.navigation.pending) kept.push_back(std::move(added));
  tables.navigation.pending = std::move(kept);
}

void apply_transition_frame(const PageChange& change, float t) {
  const float width = change.stack_view ? change.stack_view->frame.width : 0;
  switch (change.motion) {
    case PageChange::Motion::Slide: {
      // Forward the arriving page comes in from the right over the page it
      // covers, which drifts a little to the left; back is the same run in
      // reverse.
      const float covered = change.back ? 1 - t : t;
      view::View* upper = change.back ? change.outgoing.get() : change.incoming.get();
      view::View* lower = change.back ? change.incoming.get() : change.outgoing.get();
      if (upper != nullptr) set_translate(*upper, width * (1 - covered), 0);
      if (lower != nullptr) set_translate(*lower, -kParallaxShare * width * covered, 0);
      if (const view::ViewRef& layer = change.dimming.view()) {
        const float alpha = std::round(255 * std::clamp(kDimmingShare * covered, 0.0f, 1.0f));
        set_dimming(*layer, static_cast<std::uint8_t>(alpha));
      }
      break;
    }
    case PageChange::Motion::Fade:
      if (change.kind == PageChange::Kind::Dismiss || change.back) {
        if (change.outgoing) set_opacity(*change.outgoing, 1 - t);
      } else if (change.incoming) {
        set_opacity(*change.incoming, t);
      }
      break;
    case PageChange::Motion::FromSource: {
      // The page moves from the source's place to its own, and going back
      // from its own to the source's.
      const float away = change.back ? t : 1 - t;
      view::View* moving = change.back ? change.outgoing.get() : change.incoming.get();
      if (moving != nullptr) set_translate(*moving, change.source_offset[0] * away, change.source_offset[1] * away);
      break;
    }
    case PageChange::Motion::Rise:
      // A layer rises from its parent's bottom edge to its place, and
      // leaves the same way down.
      if (change.kind == PageChange::Kind::Dismiss) {
        if (change.outgoing) set_translate(*change.outgoing, 0, rise_distance(*change.outgoing) * t);
      } else if (change.incoming) {
        set_translate(*change.incoming, 0, rise_distance(*change.incoming) * (1 - t));
      }
      break;
  }
}

}  // namespace qel_platform_windows::navigation
