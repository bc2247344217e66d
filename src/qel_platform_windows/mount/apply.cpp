#include "qel_platform_windows/mount/apply.h"

#include <algorithm>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/file_drop/file_drop.h"
#include "qel_platform_windows/input/chrome_region.h"
#include "qel_platform_windows/mount/commands.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/mount/view_animations.h"
#include "qel_platform_windows/navigation/navigation.h"
#include "qel_platform_windows/text_input/field_layer.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/appliers.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/interaction_record.h"
#include "qel_util/log.h"

namespace qel_platform_windows::mount {
namespace {

namespace vu = qel_core::records;
using view::ViewKind;

inline constexpr std::string_view kTextInputTarget = "qel_platform_windows::text_input";

thread_local bool t_tree_changed = false;

// The updates after which an open text selection must be looked at again.
constexpr bool changes_tree(vu::ViewUpdateTag tag) {
  switch (tag) {
    case vu::ViewUpdateTag::InsertView:
    case vu::ViewUpdateTag::RemoveView:
    case vu::ViewUpdateTag::ReleaseView:
    case vu::ViewUpdateTag::SetFrame:
    case vu::ViewUpdateTag::SetTransform:
    case vu::ViewUpdateTag::SetTextLayout:
    case vu::ViewUpdateTag::SetPaint:
    case vu::ViewUpdateTag::SetSemantics:
    case vu::ViewUpdateTag::MountView:
      return true;
    default:
      return false;
  }
}

// Gives the view `next` as its semantics: the default holds no block, and
// semantics equal to the last ones set share their block.
void set_semantics(MountState& state, view::View& v, const view::Semantics& next) {
  if (*v.side->semantics == next) return;
  if (next == view::Semantics{}) {
    view::set_side(v, &view::ViewSideRecord::semantics, qel_util::SharedRecord<view::Semantics>{});
    return;
  }
  if (!state.last_semantics || *state.last_semantics != next) {
    state.last_semantics = std::make_shared<const view::Semantics>(next);
  }
  view::set_side(v, &view::ViewSideRecord::semantics, qel_util::SharedRecord<view::Semantics>(state.last_semantics));
}

// The second, silent lookup after an update that asks for a repaint of its
// node once it has been applied.
// A scroll view whose applier left an animation or a settle is handed to
// the scroll code, which serves it after the batch; listed once.
void note_scroll_work(WindowTables& tables, view::View& v) {
  if (!v.scroll || (!v.scroll->animation && !v.scroll->settle_pending)) return;
  if (std::ranges::any_of(tables.scroll_followups, [&](const view::ViewRef& r) { return r.get() == &v; })) return;
  tables.scroll_followups.emplace_back(&v);
}

void mark_node_dirty(const MountState& state, NodeId node) {
  if (view::View* v = state.views.get(node)) view::mark_dirty(*v);
}

// Every window of the surface repaints whole.
void repaint_all_windows(const MountState& state, const WindowTables& tables) {
  auto repaint = [&](NodeId root) {
    auto it = state.views.find(root);
    if (it == state.views.end()) return;
    view::ViewRef top = it->second;  // held: the hook may change the table
    if (view::RepaintHookRef hook = top->repaint_hook()) (*hook)(view::RepaintRequest{});
  };
  repaint(qel_core::records::kRootNode);
  for (NodeId root : tables.window_roots) repaint(root);
}

struct Applier {
  MountState& state;
  WindowTables& tables;

  void operator()(const vu::CreateView& u) const {
    if ((u.node == qel_core::records::kRootNode || is_window_root(tables, u.node)) && state.views.contains(u.node)) {
      // A window's root view is made with its window and keeps its hook.
      QEL_DEBUG(kLogTarget, "mount: the view of window root {} is kept", u.node);
      return;
    }
    view::ViewRef v = view::new_view(u.node, u.kind);
    switch (u.kind) {
      case ViewKind::Image:
        v->image = std::make_unique<view::ImageState>();
        break;
      case ViewKind::Input:
        text_input::create_field(*v, tables.surface_key);
        break;
      case ViewKind::Canvas:
        v->canvas = std::make_unique<view::CanvasState>();
        break;
      default:
        break;
    }
    state.views.insert_or_assign(u.node, std::move(v));
  }

  void operator()(const vu::SetInputFlags& u) const {
    if (view::View* v = view_for_node(state, u.node)) set_reported_states(tables, *v, u.flags);
  }

  void operator()(const vu::InsertView& u) const {
    view::View* parent = view_for_node(state, u.parent);
    view::View* child = view_for_node(state, u.child);
    if (parent == nullptr || child == nullptr) return;
    if (child->kind == ViewKind::InputAccessory) {
      QEL_DEBUG(kTextInputTarget, "input accessory {} is not shown on Windows", u.child);
      return;
    }
    // A modal is never inserted under its parent: the navigation state
    // presents it in a layer of its own, over its window.
    if (child->kind == ViewKind::Modal) {
      view::View* root = view_for_node(state, navigation::layer_window(tables, u.child, parent));
      if (root == nullptr) root = view_for_node(state, qel_core::records::kRootNode);
      if (root != nullptr) navigation::present_layer(tables, *root, *child, parent);
      return;
    }
    if (view::is_ancestor_or_self(*parent, *child)) {
      // The engine never nests a view inside itself; the tree stays as it is.
      QEL_DEBUG(kLogTarget, "mount: view {} cannot go under its own subtree at {}", u.child, u.parent);
      return;
    }
    // The engine names the sibling whose view paints just above the child;
    // an anchor that is not (or no longer) under this parent appends.
    const view::View* anchor = u.anchor ? view_for_node(state, *u.anchor) : nullptr;
    // A view fading out that comes back stays.
    cancel_exit(tables, *child);
    view::insert_child(*parent, *child, anchor != nullptr && anchor->parent() == parent ? anchor : nullptr);
    animate_appearance(tables, *child, creation());
    if (parent->kind == ViewKind::NavigationStack) navigation::register_page(tables, *parent, *child);
    if (child->kind == ViewKind::HeaderItem) {
      // A header item takes no keyboard focus with it into its new place.
      drop_focus_in_subtree(tables, *child);
      view::mark_dirty(*parent);
    }
  }

  // The four records it stands for. A fresh view takes its paint and frame
  // before it goes under its parent, so that only the insertion marks it
  // in its window: in order, the paint and the frame would mark it twice
  // more, each mark walking up to the root and asking the window's hook
  // again. The result is the same wherever nothing reads the view's paint
  // or frame at its insertion: not while the batch animates layout (a view
  // that appears then starts from no frame), not under a navigation stack
  // (which registers the page as it comes), not for a frame without a
  // size (it only moves the view, or leaves it as it is, and a move keeps
  // the stamp of the view's picture: in order that stamp is the paint's or
  // the insertion's, the short way's insertion would stamp it after the
  // frame). Those take the records in order, the view looked up once for
  // its paint and frame (a plain view holds no text field). A paint's
  // motion preset reads only the view and its window's tables, so it
  // starts alike either way.
  void operator()(const vu::MountView& u) const { mount_view(u, u.paint); }
  // The same with the record's paint handed over (taken from a list that is
  // applied once).
  void mount_view(const vu::MountView& u, std::shared_ptr<const view::NodePaint> paint) const {
    view::View* parent = state.views.get(u.parent);
    const bool root = u.node == qel_core::records::kRootNode || is_window_root(tables, u.node);
    const bool sized = u.frame.width != 0 || u.frame.height != 0;
    if (parent != nullptr && sized && u.parent != u.node && !root && !state.layout_animation &&
        parent->kind != ViewKind::NavigationStack) {
      view::ViewRef made = view::new_view(u.node, ViewKind::Plain);
      view::View& v = *made;
      state.views.insert_or_assign(u.node, std::move(made));
      set_paint(tables, v, std::move(paint));
      set_frame(tables, v, u.frame, layout_update());
      view::insert_child(*parent, v, nullptr);
      animate_appearance(tables, v, creation());
      return;
    }
    (*this)(vu::CreateView{u.node, ViewKind::Plain});
    (*this)(vu::InsertView{std::nullopt, u.parent, u.node});
    if (view::View* v = view_for_node(state, u.node)) {
      set_paint(tables, *v, std::move(paint));
      set_frame(tables, *v, u.frame, layout_update());
    }
  }

  // The batch's layout transitions for views that appear, removals and
  // frame changes.
  const std::optional<vu::LayoutTransition>& creation() const {
    static const std::optional<vu::LayoutTransition> kNone;
    return state.layout_animation ? state.layout_animation->create : kNone;
  }
  const std::optional<vu::LayoutTransition>& removal() const {
    static const std::optional<vu::LayoutTransition> kNone;
    return state.layout_animation ? state.layout_animation->remove : kNone;
  }
  const std::optional<vu::LayoutTransition>& layout_update() const {
    static const std::optional<vu::LayoutTransition> kNone;
    return state.layout_animation ? state.layout_animation->update : kNone;
  }

  void operator()(const vu::RemoveView& u) const {
    view::View* v = view_for_node(state, u.node);
    if (v != nullptr && !animate_removal(tables, *v, removal())) unmount_view(tables, *v);
  }

  void operator()(const vu::ReleaseView& u) const {
    auto it = state.views.find(u.node);
    if (it == state.views.end()) {
      file_drop::forget_node(tables.drop_targets, u.node);
      return;
    }
    view::ViewRef v = std::move(it->second);
    state.views.erase(it);
    tables.gesture_settings.erase(u.node);
    release_node(tables, *v);
    if (!animate_removal(tables, *v, removal())) {
      drop_animator(*v);
      unmount_view(tables, *v);
    }
    navigation::forget_node(tables.navigation, u.node);
  }

  void operator()(const vu::SetFrame& u) const {
    if (view::View* v = view_for_node(state, u.node)) {
      set_frame(tables, *v, u.frame, layout_update());
      if (v->text_field) text_input::field_frame_changed(*v);
    }
  }

  void operator()(const vu::HitRect& u) const {
    if (view::View* v = view_for_node(state, u.node)) view::set_side(*v, &view::ViewSideRecord::subtree_bounds, u.rect);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetTransform& u) const {
    if (view::View* v = view_for_node(state, u.node)) set_transform(*v, u.transform);
  }

  void operator()(const vu::SetTextLayout& u) const {
    if (view::View* v = view_for_node(state, u.node)) set_text(tables, *v, u);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetEventMask& u) const {
    if (view::View* v = view_for_node(state, u.node)) set_event_flags(tables, *v, {u.low, u.high});
  }

  void operator()(const vu::SetPaint& u) const {
    if (view::View* v = view_for_node(state, u.node)) set_paint(tables, *v, u.paint);
  }

  view::ApplierContext context() const { return {tables.image_loads, tables.window_key, tables.scale}; }

  void operator()(const vu::SetImageSource& u) const {
    if (view::View* v = view_for_node(state, u.node)) view::set_image_source(context(), *v, u);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetScrollSettings& u) const {
    if (view::View* v = view_for_node(state, u.node)) view::set_scroll_flags(*v, u);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetContentSize& u) const {
    if (view::View* v = view_for_node(state, u.node)) {
      view::set_scroll_content_size(*v, u.width, u.height);
      note_scroll_work(tables, *v);
    }
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::ScrollBy& u) const {
    if (view::View* v = view_for_node(state, u.node)) view::shift_scroll_offset(*v, u.dx, u.dy);
    mark_node_dirty(state, u.node);
  }

  // The ScrollTo before a right-to-left step already moved the mirrored
  // view; the step shifts nothing.
  void operator()(const vu::ScrollStep&) const {}

  // The views draw no navigation bar: a screen's bar record has no view to
  // go to yet.
  void operator()(const vu::SetBarRecord&) const {}

  void operator()(const vu::SetStickyList& u) const {
    if (view::View* v = view_for_node(state, u.node)) view::set_sticky_headers(*v, u.entries);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetScrollDetails& u) const {
    static const vu::ScrollConfig kDefault;
    if (view::View* v = view_for_node(state, u.node)) {
      view::set_scroll_config(*v, u.config ? *u.config : kDefault);
      note_scroll_work(tables, *v);
    }
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetScrollFlag& u) const {
    if (view::View* v = view_for_node(state, u.node)) {
      view::set_refreshing(*v, u.refreshing != 0);
      note_scroll_work(tables, *v);
    }
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetCanvas& u) const {
    if (view::View* v = view_for_node(state, u.node)) view::set_canvas_display_list(context(), *v, u.list);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetInputValue& u) const {
    if (view::View* v = view_for_node(state, u.node)) {
      if (text_input::set_value(*v, u.value, u.revision)) state.stale_values.push_back(u.node);
    }
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::Command& u) const {
    apply_command(state, tables, u.node, u.command);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::SetAccessibility& u) const {
    if (view::View* v = view_for_node(state, u.node)) {
      view::set_side(*v, &view::ViewSideRecord::accessibility, u.info);
      note_accessibility_change(tables, *v);
    }
  }

  void operator()(const vu::SetSurfaceFlag& u) const {
    state.surface_flag = u.flag;
    repaint_all_windows(state, tables);
  }

  // The surface has the shader code capture the children first.
  void operator()(const vu::CaptureChildren& u) const {
    view_for_node(state, u.node);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::RefreshShader& u) const {
    view_for_node(state, u.node);
    mark_node_dirty(state, u.node);
  }

  void operator()(const vu::Transaction& u) const {
    if (u.animation) {
      state.layout_animation = *u.animation;
    } else {
      state.layout_animation.reset();
    }
  }

  // The traversal order and the focus context have no effect on the views
  // yet.
  void operator()(const vu::SetTraversalOrder&) const {}
  // The focus context is for the key handling, which does not read it yet;
  // it changes no view.
  void operator()(const vu::SetFocusContext&) const {}

  // The animation graph's own updates change no view: the surface hands
  // them to its graph.
  void operator()(const vu::SetAnimationBindings&) const {}
  void operator()(const vu::AnimationGraphOp&) const {}

  // Shaders and media sources are read by views that do not take them
  // yet; they change no view.
  void operator()(const vu::SetGesture& u) const {
    view::View* v = view_for_node(state, u.node);
    if (v == nullptr) return;
    input::set_gesture_settings(tables.gesture_settings, *v,
                                {u.pan[0].enabled, u.pan[1].enabled, u.pinch.enabled, u.rotation.enabled});
  }
  // The surface hands shader records to the shader code (shader/shader.h).
  void operator()(const vu::SetShader&) const {}
  void operator()(const vu::SetInputProps& u) const {
    if (view::View* v = view_for_node(state, u.node)) {
      const bool first = v->text_field && !v->text_field->props;
      text_input::set_props(*v, u.props);
      // autoFocus is honoured with the field's first props only; a field
      // whose root is not shown by a window yet waits for one.
      if (first && u.props && u.props->record.auto_focus != 0) {
        if (view::root_has_host(*v)) {
          move_field_focus(tables, v);
        } else {
          tables.auto_focus_waiting.emplace_back(v);
        }
      }
    }
    mark_node_dirty(state, u.node);
  }
  void operator()(const vu::SetMediaSource&) const {}
  void operator()(const vu::SetLayerSettings& u) const {
    navigation::set_layer_options(tables, u.node, u.settings);
    navigation::route_to_listed_view(tables, state.views, u.node);
  }
  void operator()(const vu::SetSharedTransition& u) const {
    view::View* v = view_for_node(state, u.node);
    if (v != nullptr && v->kind == ViewKind::NavigationScreen) navigation::set_header_options(tables, *v, u.options);
  }
  // The surface hands native components their names, props and commands
  // after the views have them (native/host.h).
  void operator()(const vu::SetNativeComponent&) const {}
  void operator()(const vu::SetNativePropNames&) const {}
  void operator()(const vu::SetNativeProps&) const {}
  // The view's interaction record: disabled views take no focus and no
  // press; `focusable` decides whether the view takes the keyboard focus;
  // the slop widens its hit area; the focus fields place it and its
  // children in the Tab order. Without a view nothing more happens.
  void operator()(const vu::SetSemantics& u) const {
    view::View* v = view_for_node(state, u.node);
    if (v == nullptr) return;
    // Clients hear of a view that becomes enabled or disabled.
    if (v->side->semantics->disabled != u.disabled) note_accessibility_change(tables, *v);
    set_semantics(state, *v, view::build_interaction_record(u, *v->side->semantics));
    input::update_chrome_views(tables, *v);
    view::mark_dirty(*v);
  }
  // How the view takes presses and pans; the pointer road reads them at
  // each press. Settings equal to the defaults hold no block.
  void operator()(const vu::SetPressSettings& u) const {
    view::View* v = view_for_node(state, u.node);
    if (v == nullptr) return;
    const view::PressSettings next{u.long_press_delay, u.pan, u.pan_edge, u.pan_extra};
    if (next == view::PressSettings{}) {
      view::set_side(*v, &view::ViewSideRecord::press, qel_util::SharedRecord<view::PressSettings>{});
    } else if (*v->side->press != next) {
      view::set_side(*v, &view::ViewSideRecord::press, qel_util::SharedRecord<view::PressSettings>(next));
    }
  }
  // A text input's content box: the field's text goes inside it.
  void operator()(const vu::SetTextInputState& u) const {
    if (view::View* v = view_for_node(state, u.node)) {
      text_input::set_content_box(*v, {u.content_box.x, u.content_box.y, u.content_box.width, u.content_box.height});
    }
  }
  // The large kinds travel in blocks of their own.
  template <class T>
  void operator()(const qel_util::OutOfLine<T>& u) const {
    (*this)(*u);
  }
};

}  // namespace

view::View* view_for_missing_node(const MountState& state, NodeId node) {
  // An entry that holds no view is not logged.
  if (!state.views.contains(node)) QEL_DEBUG(kLogTarget, "mount: no view {}", node);
  return nullptr;
}

namespace {

// Applies the update when it holds a T, with no visit over every kind.
template <class T>
bool apply_if_held(const Applier& apply, const vu::ViewUpdate& update) {
  const T* u = update.get_if<T>();
  if (u == nullptr) return false;
  if constexpr (changes_tree(T::kTag)) t_tree_changed = true;
  apply(*u);
  return true;
}

}  // namespace

void apply_update(MountState& state, WindowTables& tables, const vu::ViewUpdate& update) {
  const Applier apply{state, tables};
  // The kinds every view of a page gets, each read straight from its slot.
  if (apply_if_held<vu::MountView>(apply, update) || apply_if_held<vu::SetFrame>(apply, update) ||
      apply_if_held<vu::SetPaint>(apply, update) ||
      apply_if_held<vu::InsertView>(apply, update) || apply_if_held<vu::CreateView>(apply, update) ||
      apply_if_held<vu::SetTransform>(apply, update)) {
    return;
  }
  if (changes_tree(update.tag())) t_tree_changed = true;
  std::visit(apply, update.payload);
}

void take_update(MountState& state, WindowTables& tables, vu::ViewUpdate& update) {
  if (auto* mount = update.get_if<vu::MountView>()) {
    t_tree_changed = true;
    Applier{state, tables}.mount_view(*mount, std::move(mount->paint));
    return;
  }
  if (auto* paint = update.get_if<vu::SetPaint>()) {
    t_tree_changed = true;
    if (view::View* v = view_for_node(state, paint->node)) set_paint(tables, *v, std::move(paint->paint));
    return;
  }
  apply_update(state, tables, update);
}

void finish_batch(MountState& state) {
  state.stale_values.clear();
  state.layout_animation.reset();
}

void apply_batch(MountState& state, WindowTables& tables, std::span<const vu::ViewUpdate> updates) {
  for (const auto& update : updates) apply_update(state, tables, update);
  finish_batch(state);
}

bool take_tree_changed() { return std::exchange(t_tree_changed, false); }

}  // namespace qel_platform_windows::mount
