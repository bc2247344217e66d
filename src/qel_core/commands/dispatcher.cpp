#include "qel_core/commands/dispatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "qel_core/messages/element_kinds.h"
#include "qel_core/tree/classes/class_mode.h"
#include "qel_core/tree/cull.h"
#include "qel_core/tree/terminal_hints.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::commands {

namespace {

using layout::kNoNode;

constexpr std::uint64_t kIdPage = 1024;

constexpr const char* kCreateAheadFailed = "a view made ahead of its run failed the checks it had passed";

// Event kinds whose listeners have follow-ups.
constexpr std::uint8_t kOnPanStart = 2;
constexpr std::uint8_t kOnPanEnd = 3;
constexpr std::uint8_t kOnLayout = 15;
constexpr std::uint8_t kOnPressOutside = 59;
constexpr std::uint8_t kOnCancel = 60;
constexpr std::uint8_t kOnKeyDown = 83;
constexpr std::uint8_t kOnKeyUp = 84;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

tree::ElementKind core_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::Text:
    case NodeKind::TextNode:
      return tree::ElementKind::text;
    case NodeKind::Modal:
      return tree::ElementKind::modal;
    case NodeKind::HeaderItem:
      return tree::ElementKind::header_item;
    case NodeKind::InputAccessory:
      return tree::ElementKind::input_accessory;
    case NodeKind::Canvas:
      return tree::ElementKind::canvas;
    case NodeKind::Shader:
      return tree::ElementKind::shader;
    default:
      return tree::ElementKind::view;
  }
}

}  // namespace

std::optional<NodeKind> node_kind_of(std::uint8_t element_kind) {
  namespace ek = qel_core::messages::element_kind;
  if (element_kind == ek::kView) return NodeKind::View;
  if (element_kind == ek::kText) return NodeKind::Text;
  // From the image to the overlay the core's kinds follow the script's,
  // one further on (the core's text node kind sits between them).
  if (element_kind <= ek::kOverlay) return static_cast<NodeKind>(element_kind + 1);
  if (element_kind <= ek::kScreenTransition) return NodeKind::Shader;
  if (element_kind == ek::kGpuView) return NodeKind::GpuView;
  return std::nullopt;
}

Dispatcher::Dispatcher(DispatcherSettings settings) : settings_(settings) {
  root_key_ = tree_.create_element(records::kRootNode, tree::ElementKind::view, tree::kDefaultLayoutStyle);
  live_ = 1;
  id_range_mark_ = kIdPage;
}

Dispatcher::Dispatcher(Dispatcher&&) noexcept = default;
Dispatcher& Dispatcher::operator=(Dispatcher&&) noexcept = default;
Dispatcher::~Dispatcher() = default;

// The setters and takers below are out of line: moving a view command, a
// download or a callable is large to compile, and most of the core's files
// include the dispatcher.
std::vector<NodeId> Dispatcher::take_freed_ids() { return std::exchange(freed_ids_, {}); }

void Dispatcher::set_canvas_image_service(CanvasImageService service) { canvas_images_ = std::move(service); }

void Dispatcher::set_download_handover(DownloadHandover handover) { download_handover_ = std::move(handover); }

void Dispatcher::add_download(ViewDownload download) { downloads_.push_back(download); }

void Dispatcher::set_partner(NodeId id, Partner partner) { partners_[id] = partner; }

std::optional<messages::ViewCommand> Dispatcher::take_root_slot() { return std::exchange(root_slot_, std::nullopt); }

void Dispatcher::set_node_id_source(std::function<NodeId()> source) { node_id_source_ = std::move(source); }

const std::string* Dispatcher::text_of(NodeId id) const {
  if (auto it = pending_.find(id); it != pending_.end()) return &it->second.text;
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key || tree_.element(*key).node_kind != NodeKind::TextNode) return nullptr;
  return &*tree_.element(*key).text;
}

ListenerSet Dispatcher::listeners(NodeId id) const {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return {};
  return tree_.element(*key).listeners();
}

std::expected<bool, TreeError> Dispatcher::set_event_listener(NodeId id, std::uint8_t kind, bool on) {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  if (kind >= ListenerSet::kKinds) return false;
  tree::ElementNode& node = tree_.element_mut(*key);
  ListenerSet before = node.listeners();
  std::uint64_t bit = std::uint64_t{1} << (kind % 64);
  if (on) {
    node.side_mut().listeners.words[kind / 64] |= bit;
  } else if (node.side) {
    node.side->listeners.words[kind / 64] &= ~bit;
  }
  const ListenerSet after = node.listeners();
  if (kind == kOnLayout && on && !before.has(kind)) queue_layout_event(*key);
  if (after == before) return false;
  // A press listener on an inline span makes the span pressable, which its
  // text block draws.
  constexpr std::uint64_t kPressable = (1u << 0) | (1u << 1) | (1u << 13) | (1u << 14);
  bool pressable_span = node.inline_text && tree_.text_block_of(*key) &&
                        ((before.words[0] | after.words[0]) & kPressable) != 0;
  tree_.invalidate_node(*key, tree::dirty::kEventMask);
  (void)tree::update_terminal_hints(tree_, *key);
  if (kind == kOnPressOutside || kind == kOnCancel) {
    if (node.node_kind == NodeKind::Overlay || tree::node_extra_or_default(node).layer) {
      flags_.overlay_pass[0] = true;
      flags_.overlay_pass[1] = true;
    }
  }
  if (kind == kOnKeyDown || kind == kOnKeyUp) flags_.overlay_refresh = true;
  if (pressable_span) tree_.mark_text_block_dirty(*key);
  if (kind == kOnPanStart || kind == kOnPanEnd) refresh_pan_flag(*key);
  // A list in its parent's viewport cannot give the scroll events.
  if (on) {
    if (auto list = lists_.find(*key); list != lists_.end() && list->second->window.uses_parent_viewport) {
      report_refused_list_settings(*key, *list->second);
    }
  }
  return true;
}

void Dispatcher::refresh_pan_flag(std::uint32_t key) {
  tree::ElementNode& node = tree_.element_mut(key);
  const bool activation =
      node.interaction() && !std::holds_alternative<std::monostate>(node.interaction()->pan_activation.payload);
  const bool enabled = activation || node.listeners().has(kOnPanStart) || node.listeners().has(kOnPanEnd);
  if (node.pan_enabled == enabled) return;
  node.pan_enabled = enabled;
  tree_.invalidate_node(key, tree::dirty::kEventMask | tree::dirty::kGesture);
}

std::optional<records::RectF> Dispatcher::known_layout(NodeId id) const {
  const std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::nullopt;
  const tree::ElementNode& node = tree_.element(*key);
  if (!node.layout) return std::nullopt;
  const layout::LayoutNode& layout = tree_.layout_tree().node(*node.layout);
  if (!layout.has_last_layout || std::isnan(layout.layout.x)) return std::nullopt;
  return records::RectF{layout.layout.x, layout.layout.y, layout.layout.size.width, layout.layout.size.height};
}

void Dispatcher::queue_layout_event(std::uint32_t key) {
  const tree::ElementNode& node = tree_.element(key);
  const std::optional<records::RectF> frame = known_layout(node.id);
  if (frame) push_layout_event(node.id, *frame);
}

void Dispatcher::push_layout_event(NodeId id, const records::RectF& frame) {
  records::FieldList fields;
  fields.fields.push_back({kLayoutField, frame});
  outgoing_events_.push_back({std::move(fields), id, records::EventKind::Layout});
}

std::vector<NodeId> Dispatcher::child_ids(NodeId parent) const {
  std::vector<NodeId> ids;
  std::optional<std::uint32_t> key = tree_.find(parent);
  if (!key) return ids;
  for (std::uint32_t c : tree_.element(*key).children) {
    if (tree_.contains(c) && tree_.element(c).parent == *key) ids.push_back(tree_.element(c).id);
  }
  return ids;
}

std::optional<NodeId> Dispatcher::deferred_child(std::uint32_t holder) const {
  auto it = deferred_parent_.find(holder);
  if (it == deferred_parent_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t Dispatcher::counted_nodes() const { return saturating_add(live_, pending_.size()); }

OpResult Dispatcher::apply_op(messages::OpRecord command) { return apply_op_in_place(command); }

OpResult Dispatcher::apply_op_in_place(messages::OpRecord& command) {
  if (std::optional<OpResult> plain = apply_plain(command)) return *plain;
  return apply_op_general(command);
}

// The three commands of a plain box (made as a view, given a style, linked
// at the end of its parent's children) while no text node is deferred: the
// same work as the general path below, without its two visits of the
// payload, and the style without the checks for what a plain style never
// declares. Anything else, and any style that is not plain, is left to the
// general path untouched (none).
std::optional<OpResult> Dispatcher::apply_plain(messages::OpRecord& command) {
  using namespace messages;
  if (!pending_.empty()) return std::nullopt;
  if (auto* create = std::get_if<CreateElement>(&command.payload)) {
    if (create->kind != element_kind::kView) return std::nullopt;
    ++commands_;
    return create_element(create->node, create->kind);
  }
  if (auto* insert = std::get_if<InsertChild>(&command.payload)) {
    if (insert->anchor_present == 1) return std::nullopt;
    tree_.drain_stale_parents();
    ++commands_;
    return insert_child(insert->parent, insert->child, std::nullopt);
  }
  if (auto* style = std::get_if<SetStyle>(&command.payload)) {
    tree_.drain_stale_parents();
    if (!set_plain_style(*style)) return std::nullopt;
    return OpResult{};
  }
  return std::nullopt;
}

bool Dispatcher::creates_may_run_ahead() const { return pending_.empty() && tree_.overlays().anchored.empty(); }

// The checks of `check_new_node_id`, made before anything is changed, so
// that a view made ahead never fails where it would have failed later.
bool Dispatcher::create_ahead(const messages::CreateElement& command) {
  if (command.kind != messages::element_kind::kView || new_node_refusal(command.node)) return false;
  ++commands_;
  if (!create_element(command.node, command.kind)) qel_util::invariant_stop(kCreateAheadFailed);
  return true;
}

OpResult Dispatcher::apply_op_general(messages::OpRecord& command) {
  using namespace messages;
  // One look at the alternative tells what the command is before it is
  // applied: whether it changes the tree's structure (everything else
  // drains the stale parents first) and which node it addresses, if any.
  std::optional<NodeId> addressed;
  const bool structural = std::visit(
      [&](auto& held) {
        const auto& p = held_payload(held);
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, SetEventListening> || std::is_same_v<T, Remeasure> ||
                      std::is_same_v<T, SetStyle> || std::is_same_v<T, SetNativeProp> ||
                      std::is_same_v<T, SetCanvasDisplayList> || std::is_same_v<T, EvaluateScript> ||
                      std::is_same_v<T, ViewCommand>) {
          addressed = p.node;
        }
        return std::is_same_v<T, CreateElement> || std::is_same_v<T, CreateText> || std::is_same_v<T, RemoveChild> ||
               std::is_same_v<T, ReleaseNodeRecord>;
      },
      command.payload);
  if (!structural) tree_.drain_stale_parents();
  ++commands_;
  // A command that addresses one node makes a deferred text node real first.
  if (addressed && !pending_.empty() && !tree_.find(*addressed) && pending_.contains(*addressed)) {
    if (OpResult r = take_node_record(*addressed); !r) return r;
  }
  return std::visit(
      [&](auto& held) -> OpResult {
        // A payload kept out of line is applied as the payload it holds.
        auto& p = held_payload(held);
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, CreateElement>) {
          return create_element(p.node, p.kind);
        } else if constexpr (std::is_same_v<T, CreateText>) {
          return create_text(p.node, std::move(p.text));
        } else if constexpr (std::is_same_v<T, SetText>) {
          return set_text(p.node, std::move(p.text));
        } else if constexpr (std::is_same_v<T, InsertChild>) {
          std::optional<NodeId> anchor;
          if (p.anchor_present == 1) anchor = p.anchor;
          return insert_child(p.parent, p.child, anchor);
        } else if constexpr (std::is_same_v<T, RemoveChild>) {
          return remove_child(p.parent, p.child);
        } else if constexpr (std::is_same_v<T, ReleaseNodeRecord>) {
          return release_removed_subtree(p.node);
        } else if constexpr (std::is_same_v<T, CoreCall>) {
          // The work runs now, in command order; it addresses no node.
          if (p.call) {
            if (command_runner_) command_runner_->run_call(std::move(p));
          } else if (p.run && *p.run) {
            std::exchange(*p.run, nullptr)();
          }
          return {};
        } else if constexpr (std::is_same_v<T, EvaluateScript>) {
          // What happens to the evaluation reaches the script through its
          // request, never as a tree error.
          if (command_runner_) command_runner_->evaluate_script(std::move(p));
          return {};
        } else if constexpr (std::is_same_v<T, EncodeOffscreenCanvas>) {
          if (command_runner_) command_runner_->render_canvas(std::move(p));
          return {};
        } else if constexpr (std::is_same_v<T, SetEventListening>) {
          auto changed = set_event_listener(p.node, p.event, p.listening == 1);
          if (!changed) return std::unexpected(changed.error());
          return {};
        } else if constexpr (std::is_same_v<T, SetStyle>) {
          return set_style(std::move(p));
        } else if constexpr (std::is_same_v<T, SetNativeProp>) {
          return apply_prop(p.node, std::move(p.value));
        } else if constexpr (std::is_same_v<T, Animate>) {
          animate(std::move(p.operation));
          return {};
        } else if constexpr (std::is_same_v<T, ViewCommand>) {
          return apply_view_command(std::move(p));
        } else if constexpr (std::is_same_v<T, SetCanvasDisplayList>) {
          return set_canvas_display_list(p.node, std::move(p.list));
        } else {
          static_assert(std::is_same_v<T, Remeasure>);
          return mark_view(p.node);
        }
      },
      command.payload);
}

std::optional<TreeError> Dispatcher::new_node_refusal(NodeId id) const {
  if (counted_nodes() >= settings_.node_limit) return too_many_nodes(settings_.node_limit);
  if (id > saturating_add(settings_.node_limit, id_range_mark_)) return id_out_of_range(id);
  if (tree_.find(id) || (!pending_.empty() && pending_.contains(id))) return duplicate_node(id);
  return std::nullopt;
}

std::expected<std::uint32_t, TreeError> Dispatcher::check_new_node_id(NodeId id, NodeKind kind) {
  if (std::optional<TreeError> refused = new_node_refusal(id)) return std::unexpected(*refused);
  std::uint32_t key = tree_.create_element(id, core_kind(kind), tree::kDefaultLayoutStyle, kind);
  ++live_;
  // The id table's pages reach at least the page of this id.
  id_range_mark_ = std::max(id_range_mark_, (static_cast<std::uint64_t>(id) / kIdPage + 1) * kIdPage);
  // Overlays anchored to this id find their anchor in the next overlay pass.
  if (const auto& anchored = tree_.overlays().anchored; !anchored.empty() && anchored.contains(id)) {
    for (bool& pass : flags_.overlay_pass) pass = true;
  }
  return key;
}

OpResult Dispatcher::create_element(NodeId id, std::uint8_t element_kind) {
  std::optional<NodeKind> known = node_kind_of(element_kind);
  // A kind this runner does not know is still made, as a view; the script
  // learns of it in the log, once per kind.
  if (!known && unknown_kinds_logged_.insert(element_kind).second) {
    QEL_WARN(kDispatcherLogTarget, fmt::runtime(kUnknownKindLog), element_kind);
  }
  NodeKind kind = known.value_or(NodeKind::View);
  auto key = check_new_node_id(id, kind);
  if (!key) return std::unexpected(key.error());
  make_kind_records(*key, kind, known ? element_kind : 0);
  // The element is made all the same; the script learns through onError
  // that it will show nothing.
  if (kind == NodeKind::WebView && !settings_.web_views) {
    records::FieldList fields;
    fields.fields.push_back({kErrorMessageField, std::string(kWebViewsUnavailable)});
    fields.fields.push_back({kErrorCodeField, std::string(kFeatureUnavailableCode)});
    outgoing_events_.push_back({std::move(fields), id, records::EventKind::Error});
  }
  return {};
}

void Dispatcher::make_kind_records(std::uint32_t key, NodeKind kind, std::uint8_t element_kind) {
  if (kind == NodeKind::List) lists_[key] = std::make_unique<ListState>();
  init_new_element(key, element_kind);
  // Scroll views, lists and inputs lay out in their own way from the start.
  (void)tree_.classes().refresh_layout_input(key);
  // A new scroll view or list gets its built-in scroll bar in the frame.
  if (kind == NodeKind::Scroll || kind == NodeKind::List) flags_.bar_requests.push_back(key);
  // A scroll view culls the children far from its visible area.
  if (kind == NodeKind::Scroll) flags_.cull_candidates.push_back(key);
}

OpResult Dispatcher::change_element_kind(NodeId id, std::uint8_t element_kind) {
  const std::optional<NodeKind> kind = node_kind_of(element_kind);
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  const tree::ElementNode& before = tree_.element(*key);
  if (!kind || before.node_kind != NodeKind::View || !before.children.empty()) {
    return std::unexpected(not_a_child(id));
  }
  if (*kind == NodeKind::View) return {};
  // Where it stands: its parent and the sibling after it.
  const std::uint32_t parent = before.parent;
  NodeId parent_id = 0;
  std::optional<NodeId> next;
  if (parent != kNoNode) {
    const tree::ElementNode& p = tree_.element(parent);
    parent_id = p.id;
    auto at = std::find(p.children.begin(), p.children.end(), *key);
    for (auto it = at == p.children.end() ? at : at + 1; it != p.children.end(); ++it) {
      if (tree_.contains(*it) && tree_.element(*it).parent == parent) {
        next = tree_.element(*it).id;
        break;
      }
    }
    if (OpResult out = remove_child(parent_id, id); !out) return out;
  }
  tree::ElementNode& node = tree_.element_mut(*key);
  if (node.view_created) {
    tree_.view_updates().emplace_back(records::ReleaseView{id});
    node.view_created = false;
    node.view_inserted = false;
  }
  node.node_kind = *kind;
  node.kind = core_kind(*kind);
  if (node.kind == tree::ElementKind::header_item) ++tree_.work().header_items;
  if (*kind == NodeKind::Scroll || *kind == NodeKind::List)
    node.side_mut().scroll_view = std::make_unique<tree::ScrollViewRecord>();
  if (*kind == NodeKind::Scroll) tree_.note_scroll_view(*key);
  make_kind_records(*key, *kind, element_kind);
  tree::update_node_visibility(tree_, *key);
  // Its cached layout does not hold for the new kind.
  if (const auto& layout = tree_.element(*key).layout) tree_.layout_tree().mark_dirty(*layout);
  if (parent == kNoNode) return {};
  return insert_child(parent_id, id, next);
}

OpResult Dispatcher::create_text(NodeId id, std::string text) {
  if (tree_.find(id) || pending_.contains(id)) return std::unexpected(duplicate_node(id));
  if (id > saturating_add(settings_.node_limit, id_range_mark_)) return std::unexpected(id_out_of_range(id));
  if (settings_.defer_text) {
    if (counted_nodes() >= settings_.node_limit) return std::unexpected(too_many_nodes(settings_.node_limit));
    pending_.emplace(id, PendingText{std::move(text), kNoNode});
    id_range_mark_ = std::max<std::uint64_t>(id_range_mark_, static_cast<std::uint64_t>(id) + 1);
    return {};
  }
  auto key = check_new_node_id(id, NodeKind::TextNode);
  if (!key) return std::unexpected(key.error());
  tree_.element_mut(*key).text = std::move(text);
  return {};
}

OpResult Dispatcher::set_text(NodeId id, std::string text) {
  if (auto it = pending_.find(id); it != pending_.end()) {
    if (it->second.text != text) {
      it->second.text = std::move(text);
      if (it->second.holder != kNoNode) tree_.mark_text_block_dirty(it->second.holder);
    }
    return {};
  }
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  tree::ElementNode& node = tree_.element_mut(*key);
  if (*node.text != text) {
    node.text = std::move(text);
    tree_.mark_text_block_dirty(*key);
  }
  return {};
}

OpResult Dispatcher::take_node_record(NodeId id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return {};
  PendingText entry = std::move(it->second);
  pending_.erase(it);
  auto key = check_new_node_id(id, NodeKind::TextNode);
  if (!key) {
    pending_.emplace(id, std::move(entry));
    return std::unexpected(key.error());
  }
  tree_.element_mut(*key).text = std::move(entry.text);
  if (entry.holder != kNoNode) {
    deferred_parent_.erase(entry.holder);
    (void)insert_child(tree_.element(entry.holder).id, id, std::nullopt);
  }
  return {};
}

bool Dispatcher::keep_text_deferred(std::uint32_t parent_key, NodeId child) {
  auto it = pending_.find(child);
  if (it == pending_.end()) return false;
  if (node_kind(parent_key) != NodeKind::Text) return false;
  if (!tree_.element(parent_key).children.empty() || deferred_parent_.contains(parent_key)) return false;
  PendingText& entry = it->second;
  if (entry.holder != kNoNode) {
    deferred_parent_.erase(entry.holder);
    tree_.mark_text_block_dirty(entry.holder);
  }
  entry.holder = parent_key;
  deferred_parent_[parent_key] = child;
  tree_.mark_text_block_dirty(parent_key);
  orphans_.erase(child);
  return true;
}

OpResult Dispatcher::insert_child(NodeId parent, NodeId child, std::optional<NodeId> anchor) {
  std::optional<std::uint32_t> parent_key = tree_.find(parent);
  if (!parent_key) return std::unexpected(unknown_node(parent));
  if (!pending_.empty()) {
    // A live id is never in the pending table, and only text elements hold
    // a deferred child: most insertions look nothing up there.
    const bool child_live = tree_.find(child).has_value();
    if (!child_live) {
      if (!anchor && keep_text_deferred(*parent_key, child)) return {};
      if (OpResult r = take_node_record(child); !r) return r;
    }
    if (anchor && !tree_.find(*anchor)) {
      if (OpResult r = take_node_record(*anchor); !r) return r;
    }
    if (tree_.element(*parent_key).node_kind == NodeKind::Text) {
      if (auto held = deferred_child(*parent_key)) {
        if (OpResult r = take_node_record(*held); !r) return r;
      }
    }
  }
  std::optional<std::uint32_t> child_key = tree_.find(child);
  if (!child_key) return std::unexpected(unknown_node(child));
  std::optional<std::uint32_t> anchor_key;
  if (anchor) {
    anchor_key = tree_.find(*anchor);
    if (!anchor_key) return std::unexpected(unknown_node(*anchor));
  }
  if (*child_key == root_key_) return std::unexpected(cycle(child));
  // Elements keep their places in the slab while they live.
  const tree::ElementNode& parent_node = tree_.element(*parent_key);
  const tree::ElementNode& child_node = tree_.element(*child_key);
  std::uint64_t chain = 0;
  for (std::uint32_t k = *parent_key; k != kNoNode; k = tree_.element(k).parent) {
    if (k == *child_key) return std::unexpected(cycle(child));
    ++chain;
  }
  // The stored height is an upper bound; only when it says too deep is the
  // subtree measured.
  std::uint64_t height = child_node.height;
  if (chain + height > kMaxDepth) height = tree_.exact_height(*child_key);
  if (chain + height > kMaxDepth) return std::unexpected(too_deep());
  if (anchor_key && (*anchor_key == *child_key || tree_.element(*anchor_key).parent != *parent_key)) {
    return std::unexpected(bad_anchor(*anchor));
  }

  // A screen effect covers the screen; what is put into it is not shown.
  if (auto variant = parent_node.node_kind == NodeKind::Shader ? shader_variants_.find(*parent_key)
                                                               : shader_variants_.end();
      variant != shader_variants_.end() && variant->second >= kScreenEffectVariant) {
    QEL_WARN(kScreenEffectLogTarget, fmt::runtime(kScreenEffectChildLog), child, parent);
  }
  const std::uint32_t old_parent = child_node.parent;
  if (old_parent != kNoNode) {
    drop_input_bar(*child_key);
    note_parents(tree_.element(old_parent).id, parent);
    note_overlay_tree_change();
    note_mode_region_left(*child_key);
    tree_.detach_node(*child_key, {});
  }
  if (!orphans_.empty()) orphans_.erase(child);
  tree_.insert_child(*parent_key, *child_key, anchor_key);
  note_linked_child(*parent_key, *child_key, old_parent != kNoNode);
  return {};
}

void Dispatcher::note_linked_child(std::uint32_t parent, std::uint32_t child, bool had_parent) {
  note_insertion(parent, child, had_parent);
  const tree::ElementNode& container = tree_.element(parent);
  const tree::ElementNode& inserted = tree_.element(child);
  for (NodeId id : {container.id, inserted.id}) {
    if (changed_ids_.empty() || changed_ids_.back() != id) changed_ids_.push_back(id);
  }
  if (inserted.node_kind == NodeKind::Overlay) flags_.overlay_refresh = true;
  if (inserted.scroll_view() || inserted.input()) flags_.bar_requests.push_back(child);
  // The hit-test modes follow where the element now stands: under a `none`
  // element that passes the pointer to its children, inside a region whose
  // mode is not auto, or carried out of such a region with a mode resolved
  // there, it is resolved again.
  if (container.hit_mode == tree::classes::kModeBoxNone || container.in_mode_region ||
      inserted.hit_mode != tree::classes::kModeAuto) {
    flags_.pointer_events_dirty.push_back(child);
  }
  // A header item changes its screen's header.
  if (inserted.node_kind == NodeKind::HeaderItem && !inserted.inline_text)
    tree_.invalidate_node(parent, tree::dirty::kSharedTransition);
  if (tree::node_extra_or_default(inserted).parent_corners == 1) {
    tree_.invalidate_node(child, tree::dirty::kTransform | tree::dirty::kPaint);
  }
  if (!had_parent) register_native_id(child, true);
}

void Dispatcher::drop_input_bar(std::uint32_t key) {
  tree::ElementNode& n = tree_.element_mut(key);
  tree::InputRecord* input = n.input();
  if (!input || !input->builtin_bar) return;
  flags_.dropped_bars.push_back(input->bar_id);
  input->builtin_bar = false;
  input->bar_id = 0;
  input->bar_made_from.reset();
  flags_.bar_requests.push_back(key);
  tree_.invalidate_node(key, tree::dirty::kInputProps);
}

void Dispatcher::replace_child(std::uint32_t parent, std::size_t index, std::size_t layout_index, std::uint32_t old,
                               std::uint32_t fresh) {
  ++commands_;
  orphans_.erase(tree_.element(fresh).id);
  tree_.replace_child(parent, index, layout_index, old, fresh);
  note_linked_child(parent, fresh, false);
}

void Dispatcher::reorder_children(std::uint32_t parent, std::vector<std::uint32_t> order,
                                  std::span<const layout::NodeKey> layout_keys,
                                  std::span<const std::pair<std::size_t, std::uint32_t>> moved) {
  for (const auto& [at, child] : moved) {
    ++commands_;
    orphans_.erase(tree_.element(child).id);
    drop_input_bar(child);
  }
  tree_.reorder_children(parent, std::move(order), layout_keys, moved);
  for (const auto& [at, child] : moved) note_linked_child(parent, child, true);
}

OpResult Dispatcher::remove_child(NodeId parent, NodeId child) {
  std::optional<std::uint32_t> parent_key = tree_.find(parent);
  if (!parent_key) return std::unexpected(unknown_node(parent));
  if (auto it = pending_.find(child); it != pending_.end()) {
    if (it->second.holder != *parent_key) return std::unexpected(not_a_child(child));
    it->second.holder = kNoNode;
    deferred_parent_.erase(*parent_key);
    tree_.mark_text_block_dirty(*parent_key);
    return {};
  }
  std::optional<std::uint32_t> child_key = tree_.find(child);
  if (!child_key) return std::unexpected(unknown_node(child));
  if (tree_.element(*child_key).parent != *parent_key) return std::unexpected(not_a_child(child));
  note_overlay_tree_change();
  detach_node_by_key(*child_key);
  // A removed subtree may take registered status-bar settings with it.
  if (!pending_status_bars_.empty()) flags_.status_bar = true;
  return {};
}

void Dispatcher::note_mode_region_left(std::uint32_t key) {
  // Out of a region whose mode is not auto, the subtree resolves by its own
  // modes alone, and the region it left by what remains in it.
  const tree::ElementNode& n = tree_.element(key);
  if (!n.in_mode_region) return;
  flags_.pointer_events_dirty.push_back(key);
  if (n.parent != kNoNode) flags_.pointer_events_dirty.push_back(n.parent);
}

void Dispatcher::detach_node_by_key(std::uint32_t key) {
  note_mode_region_left(key);
  drop_input_bar(key);
  // A canvas that leaves is no longer found by its name; inserted again,
  // it registers again.
  if (tree_.element(key).node_kind == NodeKind::Canvas) register_native_id(key, false);
  tree_.detach_node_by_key(key);
}

void Dispatcher::note_overlay_tree_change() {
  // What leaves or moves may hold overlays: the overlay pass commits the
  // stack again.
  if (tree_.overlays().layers.empty()) return;
  flags_.overlay_pass[0] = true;
  flags_.overlay_pass[2] = true;
}

OpResult Dispatcher::release_removed_subtree(NodeId id) {
  if (auto it = pending_.find(id); it != pending_.end()) {
    if (it->second.holder != kNoNode) {
      deferred_parent_.erase(it->second.holder);
      tree_.mark_text_block_dirty(it->second.holder);
    }
    pending_.erase(it);
    orphans_.erase(id);
    return {};
  }
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  abort_web_work(id);
  if (*key == root_key_) return {};
  release_key(*key);
  return {};
}

namespace {

// What removing an overlay host entry does: the content element is taken out
// of its parent, the host element is released.
class ReleaseHosts final : public tree::HostActions {
 public:
  explicit ReleaseHosts(Dispatcher& d) : d_(d) {}
  void detach_node_by_key(std::uint32_t key) override { d_.detach_node_by_key(key); }
  void remove_element(NodeId id) override { (void)d_.release_removed_subtree(id); }

 private:
  Dispatcher& d_;
};

}  // namespace

void Dispatcher::release_key(std::uint32_t key) {
  {
    const NodeId id = tree_.element(key).id;
    abort_web_work(id);
    release_partner(id);
    // A partner's release may have taken this node with it.
    if (tree_.find(id) != key) return;
  }
  if (auto held = deferred_child(key)) {
    deferred_parent_.erase(key);
    pending_.at(*held).holder = kNoNode;
    orphans_.insert(*held);
  }
  const tree::ElementNode& node = tree_.element(key);
  const NodeId id = node.id;
  if (node.extra && node.extra->follow) std::erase(follow_.list, key);
  parent_corner_nodes_.erase(id);
  hit_slop_changed_.remove(key);
  text_fit_.remove(key);
  view_refresh_.remove(key);
  shared_transitions_.erase(key);
  shader_frame_set_.erase(id);
  std::erase(zoom_transitions_, id);
  std::erase_if(orientations_, [&](const auto& entry) { return entry.first == id; });
  std::erase_if(runtime_origin_views_, [&](const auto& entry) { return entry.first == key; });
  if (auto list = lists_.find(key); list != lists_.end()) {
    // A list in its parent's viewport takes its spacer with it.
    if (list->second->spacer && tree_.layout_tree().contains(*list->second->spacer)) {
      tree_.layout_tree().remove_node(*list->second->spacer);
    }
    lists_.erase(list);
  }
  forget_side_records(key);
  tree::RemovedElement removed = tree_.remove_element(key);
  node_events_.note_released(id);
  --live_;
  orphans_.erase(id);
  // Children stay alive without parent; they are recorded so that the end
  // of the turn frees those that nothing took in again.
  for (std::uint32_t c : removed.orphans) orphans_.insert(tree_.element(c).id);
  if (removed.anchored_overlays) {
    for (bool& pass : flags_.overlay_pass) pass = true;
  }
  if (!tree_.overlays().hosts.empty()) {
    ReleaseHosts hosts{*this};
    tree::remove_host_entry(tree_.overlays(), tree_, key, hosts);
  }
}

std::size_t Dispatcher::end_turn() {
  // The work lists of one turn that no step took are not kept for the next:
  // the watch list, the marked views and the animation operations (which
  // went out with the frame's view updates).
  watch_list_.clear();
  marked_views_.clear();
  forwarded_animations_.clear();
  std::size_t freed = 0;
  auto note_freed = [&](NodeId id) {
    freed_ids_.push_back(id);
    ++freed;
  };
  while (!orphans_.empty()) {
    std::vector<NodeId> ids(orphans_.begin(), orphans_.end());
    orphans_.clear();
    for (NodeId id : ids) {
      if (auto it = pending_.find(id); it != pending_.end()) {
        if (it->second.holder == kNoNode) {
          pending_.erase(it);
          note_freed(id);
        }
        continue;
      }
      std::optional<std::uint32_t> key = tree_.find(id);
      if (!key || *key == root_key_ || tree_.element(*key).parent != kNoNode) continue;
      if (free_observer_) {
        free_observer_(id);
        // The observer may have released the orphan (it is freed all the
        // same) or inserted it again.
        key = tree_.find(id);
        if (!key) {
          note_freed(id);
          continue;
        }
        if (tree_.element(*key).parent != kNoNode) continue;
      }
      release_key(*key);
      note_freed(id);
    }
  }
  return freed;
}

}  // namespace qel_core::commands
