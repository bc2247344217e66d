#include "qel_core/commands/dispatcher.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "qel_util/panic.h"

namespace qel_core::commands {

namespace {

using core::kNoNode;

constexpr std::uint64_t kIdPage = 1024;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

core::ElementKind core_kind(NodeKind kind) {
  switch (kind) {
    case NodeKind::Text:
    case NodeKind::TextNode: return core::ElementKind::text;
    case NodeKind::Modal: return core::ElementKind::modal;
    case NodeKind::HeaderItem: return core::ElementKind::header_item;
    case NodeKind::InputAccessory: return core::ElementKind::input_accessory;
    case NodeKind::Canvas: return core::ElementKind::canvas;
    case NodeKind::Shader: return core::ElementKind::shader;
    default: return core::ElementKind::view;
  }
}

}  // namespace

std::optional<NodeKind> node_kind_of(std::uint8_t element_kind) {
  if (element_kind == 0) return NodeKind::View;
  if (element_kind == 1) return NodeKind::Text;
  if (element_kind <= 16) return static_cast<NodeKind>(element_kind + 1);
  if (element_kind <= 21) return NodeKind::Shader;
  if (element_kind == 22) return NodeKind::GpuView;
  return std::nullopt;
}

Dispatcher::Dispatcher(DispatcherSettings settings) : settings_(settings) {
  root_key_ = tree_.create_element(node_id::kRootNode, core::ElementKind::view, core::LayoutStyleRecord{});
  kinds_.resize(root_key_ + 1, NodeKind::View);
  live_ = 1;
  id_range_mark_ = kIdPage;
}

NodeKind Dispatcher::node_kind(std::uint32_t key) const {
  return key < kinds_.size() ? kinds_[key] : NodeKind::View;
}

const std::string* Dispatcher::text_of(NodeId id) const {
  if (auto it = pending_.find(id); it != pending_.end()) return &it->second.text;
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return nullptr;
  auto it = texts_.find(*key);
  return it == texts_.end() ? nullptr : &it->second;
}

ListenerSet Dispatcher::listeners(NodeId id) const {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key || *key >= listeners_.size()) return {};
  return listeners_[*key];
}

std::expected<bool, TreeError> Dispatcher::set_event_listener(NodeId id, std::uint8_t kind, bool on) {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  if (*key >= listeners_.size()) listeners_.resize(static_cast<std::size_t>(*key) + 1);
  if (kind >= ListenerSet::kKinds) return false;
  ListenerSet& set = listeners_[*key];
  ListenerSet before = set;
  std::uint64_t bit = std::uint64_t{1} << (kind % 64);
  if (on) {
    set.words[kind / 64] |= bit;
  } else {
    set.words[kind / 64] &= ~bit;
  }
  return set != before;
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

void Dispatcher::drain_stale_children() {
  const std::vector<std::uint32_t>& stale = tree_.stale_parents();
  for (; stale_drained_ < stale.size(); ++stale_drained_) {
    std::uint32_t k = stale[stale_drained_];
    if (tree_.contains(k) && tree_.element(k).children_stale) tree_.compact_children(k);
  }
}

void Dispatcher::mark_text_block_dirty(std::uint32_t key) {
  if (key >= text_queued_.size()) text_queued_.resize(static_cast<std::size_t>(key) + 1, 0);
  if (text_queued_[key]) return;
  text_queued_[key] = 1;
  dirty_text_blocks_.push_back(key);
}

std::vector<std::uint32_t> Dispatcher::take_dirty_text_blocks() {
  for (std::uint32_t k : dirty_text_blocks_) text_queued_[k] = 0;
  return std::exchange(dirty_text_blocks_, {});
}

OpResult Dispatcher::apply_op(op_record::OpRecord command) {
  using namespace op_record;
  const bool structural = command.get_if<CreateElement>() || command.get_if<CreateText>() ||
                          command.get_if<RemoveChild>() || command.get_if<ReleaseNodeRecord>();
  if (!structural) drain_stale_children();
  ++commands_;
  // A command that addresses one node makes a deferred text node real first.
  std::optional<NodeId> addressed;
  if (const auto* p = command.get_if<SetEventListening>()) addressed = p->node;
  if (const auto* p = command.get_if<Remeasure>()) addressed = p->node;
  if (addressed && pending_.contains(*addressed)) {
    if (OpResult r = take_node_record(*addressed); !r) return r;
  }
  return std::visit(
      [&](auto& p) -> OpResult {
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
          if (p.run && *p.run) std::exchange(*p.run, nullptr)();
          return {};
        } else if constexpr (std::is_same_v<T, SetEventListening>) {
          auto changed = set_event_listener(p.node, p.event, p.listening == 1);
          if (!changed) return std::unexpected(changed.error());
          return {};
        } else {
          // The view marker: only the node check belongs to the tree.
          if (!tree_.find(p.node)) return std::unexpected(unknown_node(p.node));
          return {};
        }
      },
      command.payload);
}

std::expected<std::uint32_t, TreeError> Dispatcher::check_new_node_id(NodeId id, NodeKind kind) {
  if (counted_nodes() >= settings_.node_limit) return std::unexpected(too_many_nodes(settings_.node_limit));
  if (id > saturating_add(settings_.node_limit, id_range_mark_)) return std::unexpected(id_out_of_range(id));
  if (tree_.find(id) || pending_.contains(id)) return std::unexpected(duplicate_node(id));
  std::uint32_t key = tree_.create_element(id, core_kind(kind), core::LayoutStyleRecord{});
  if (key >= kinds_.size()) kinds_.resize(static_cast<std::size_t>(key) + 1, NodeKind::View);
  kinds_[key] = kind;
  if (key >= listeners_.size()) listeners_.resize(static_cast<std::size_t>(key) + 1);
  listeners_[key] = {};
  ++live_;
  // The id table's pages reach at least the page of this id.
  id_range_mark_ = std::max(id_range_mark_, (static_cast<std::uint64_t>(id) / kIdPage + 1) * kIdPage);
  return key;
}

OpResult Dispatcher::create_element(NodeId id, std::uint8_t element_kind) {
  NodeKind kind = node_kind_of(element_kind).value_or(NodeKind::View);
  if (auto key = check_new_node_id(id, kind); !key) return std::unexpected(key.error());
  return {};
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
  texts_[*key] = std::move(text);
  return {};
}

OpResult Dispatcher::set_text(NodeId id, std::string text) {
  if (auto it = pending_.find(id); it != pending_.end()) {
    if (it->second.text != text) {
      it->second.text = std::move(text);
      if (it->second.holder != kNoNode) mark_text_block_dirty(it->second.holder);
    }
    return {};
  }
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  std::string& stored = texts_[*key];
  if (stored != text) {
    stored = std::move(text);
    std::uint32_t parent = tree_.element(*key).parent;
    mark_text_block_dirty(parent != kNoNode ? parent : *key);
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
  texts_[*key] = std::move(entry.text);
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
    mark_text_block_dirty(entry.holder);
  }
  entry.holder = parent_key;
  deferred_parent_[parent_key] = child;
  mark_text_block_dirty(parent_key);
  orphans_.erase(child);
  return true;
}

std::uint64_t Dispatcher::subtree_height_capped(std::uint32_t key, std::uint64_t cap) const {
  std::uint64_t highest = 0;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> stack{{key, 0}};
  while (!stack.empty()) {
    auto [k, depth] = stack.back();
    stack.pop_back();
    highest = std::max(highest, depth);
    if (highest > cap) return highest;
    for (std::uint32_t c : tree_.element(k).children) {
      if (tree_.contains(c) && tree_.element(c).parent == k) stack.emplace_back(c, depth + 1);
    }
  }
  return highest;
}

OpResult Dispatcher::insert_child(NodeId parent, NodeId child, std::optional<NodeId> anchor) {
  std::optional<std::uint32_t> parent_key = tree_.find(parent);
  if (!parent_key) return std::unexpected(unknown_node(parent));
  if (!pending_.empty()) {
    if (!anchor && keep_text_deferred(*parent_key, child)) return {};
    if (OpResult r = take_node_record(child); !r) return r;
    if (anchor) {
      if (OpResult r = take_node_record(*anchor); !r) return r;
    }
    if (auto held = deferred_child(*parent_key)) {
      if (OpResult r = take_node_record(*held); !r) return r;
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
  std::uint64_t chain = 0;
  for (std::uint32_t k = *parent_key; k != kNoNode; k = tree_.element(k).parent) {
    if (k == *child_key) return std::unexpected(cycle(child));
    ++chain;
  }
  if (chain > kMaxDepth || chain + subtree_height_capped(*child_key, kMaxDepth - chain) > kMaxDepth) {
    return std::unexpected(too_deep());
  }
  if (anchor_key && (*anchor_key == *child_key || tree_.element(*anchor_key).parent != *parent_key)) {
    return std::unexpected(bad_anchor(*anchor));
  }

  if (tree_.element(*child_key).parent != kNoNode) tree_.detach_node(*child_key, {});
  orphans_.erase(child);
  if (!anchor_key) {
    tree_.append_child(*parent_key, *child_key);
    return {};
  }
  // The element tree appends only: take the children from the anchor on off
  // the end, append the child, and put them back in order.
  const std::vector<std::uint32_t>& children = tree_.element(*parent_key).children;
  auto at = std::find(children.begin(), children.end(), *anchor_key);
  if (at == children.end()) qel_util::invariant_stop("anchor is a child");
  std::vector<std::uint32_t> tail(at, children.end());
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) tree_.detach_node(*it, {});
  tree_.append_child(*parent_key, *child_key);
  for (std::uint32_t k : tail) tree_.append_child(*parent_key, k);
  return {};
}

OpResult Dispatcher::remove_child(NodeId parent, NodeId child) {
  std::optional<std::uint32_t> parent_key = tree_.find(parent);
  if (!parent_key) return std::unexpected(unknown_node(parent));
  if (auto it = pending_.find(child); it != pending_.end()) {
    if (it->second.holder != *parent_key) return std::unexpected(not_a_child(child));
    it->second.holder = kNoNode;
    deferred_parent_.erase(*parent_key);
    mark_text_block_dirty(*parent_key);
    return {};
  }
  std::optional<std::uint32_t> child_key = tree_.find(child);
  if (!child_key) return std::unexpected(unknown_node(child));
  if (tree_.element(*child_key).parent != *parent_key) return std::unexpected(not_a_child(child));
  tree_.detach_node(*child_key, {.allow_deferred = true});
  return {};
}

OpResult Dispatcher::release_removed_subtree(NodeId id) {
  if (auto it = pending_.find(id); it != pending_.end()) {
    if (it->second.holder != kNoNode) {
      deferred_parent_.erase(it->second.holder);
      mark_text_block_dirty(it->second.holder);
    }
    pending_.erase(it);
    orphans_.erase(id);
    return {};
  }
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  if (*key == root_key_) return {};
  release_key(*key);
  return {};
}

void Dispatcher::release_key(std::uint32_t key) {
  if (auto held = deferred_child(key)) {
    deferred_parent_.erase(key);
    pending_.at(*held).holder = kNoNode;
    orphans_.insert(*held);
  }
  if (tree_.element(key).children_stale) tree_.compact_children(key);
  // Children stay alive without parent; they are recorded so that the end
  // of the turn frees those that nothing took in again.
  while (!tree_.element(key).children.empty()) {
    std::uint32_t c = tree_.element(key).children.back();
    orphans_.insert(tree_.element(c).id);
    tree_.detach_node(c, {});
  }
  NodeId id = tree_.element(key).id;
  tree_.remove_element(key);
  --live_;
  kinds_[key] = NodeKind::View;
  texts_.erase(key);
  if (key < text_queued_.size() && text_queued_[key]) {
    std::erase(dirty_text_blocks_, key);
    text_queued_[key] = 0;
  }
  orphans_.erase(id);
}

std::size_t Dispatcher::end_turn() {
  std::size_t freed = 0;
  while (!orphans_.empty()) {
    std::vector<NodeId> ids(orphans_.begin(), orphans_.end());
    orphans_.clear();
    for (NodeId id : ids) {
      if (auto it = pending_.find(id); it != pending_.end()) {
        if (it->second.holder == kNoNode) {
          pending_.erase(it);
          ++freed;
        }
        continue;
      }
      std::optional<std::uint32_t> key = tree_.find(id);
      if (!key || *key == root_key_ || tree_.element(*key).parent != kNoNode) continue;
      release_key(*key);
      ++freed;
    }
  }
  return freed;
}

}  // namespace qel_core::commands
