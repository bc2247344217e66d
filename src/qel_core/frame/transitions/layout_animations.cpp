#include "qel_core/frame/transitions/layout_animations.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/frame/transitions/timing.h"
#include "qel_core/messages/transition_spec.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::transitions {

namespace vu = records;
using records::NodeId;

namespace {

// The group a scope opens: its update timing for frame changes, its
// create timing for views that appear and its delete timing for views
// that go away.
struct Group {
  std::optional<Timing> timing;
  std::optional<Timing> create;
  std::optional<Timing> remove;
  friend bool operator==(const Group&, const Group&) = default;
};

// One request as the walk over the updates uses it: the target, its
// ancestors (parent first; none when only the target's subtree counts) and
// the timings.
struct Scope {
  std::uint32_t target = layout::kNoNode;
  std::vector<std::uint32_t> ancestors;
  Group group;
};

// The kinds of update a layout animation times, each by its own timing.
enum class Change : std::uint8_t { Frame, Insert, Removal };

const std::optional<Timing>& timing_for(const Group& group, Change change) {
  switch (change) {
    case Change::Frame: return group.timing;
    case Change::Insert: return group.create;
    case Change::Removal: break;
  }
  return group.remove;
}

vu::Transaction group_transaction(const Group& group) {
  if (!group.create && !group.remove) return timed_transaction(*group.timing);
  vu::LayoutAnimation animation;
  if (group.timing) animation.update = messages::layout_transition(*group.timing);
  if (group.create) animation.create = messages::layout_transition(*group.create);
  if (group.remove) animation.remove = messages::layout_transition(*group.remove);
  vu::Transaction t;
  t.animation = std::make_shared<const vu::LayoutAnimation>(std::move(animation));
  return t;
}

void sort_unique(std::vector<std::uint32_t>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

bool sorted_has(const std::vector<std::uint32_t>& keys, std::uint32_t key) {
  return std::binary_search(keys.begin(), keys.end(), key);
}

// Whether the scope covers an element whose parent is `p`: the walk from
// `p` up reaches the target, or one of the target's ancestors through
// elements that moved without a change of their children.
bool covers_below(const tree::ElementTree& tree, const Scope& scope, const std::vector<std::uint32_t>& moved,
                  std::uint32_t p) {
  bool check = true;
  for (; p != layout::kNoNode; p = tree.element(p).parent) {
    if (check) {
      if (std::find(scope.ancestors.begin(), scope.ancestors.end(), p) != scope.ancestors.end()) return true;
      check = sorted_has(moved, p);
    }
    if (p == scope.target) return true;
  }
  return false;
}

// The scope covers the target's subtree, every child of the target's
// ancestors, and what lies below those through elements that moved without
// a change of their children.
bool covers(const tree::ElementTree& tree, const Scope& scope, const std::vector<std::uint32_t>& moved,
            std::uint32_t n) {
  return n == scope.target || covers_below(tree, scope, moved, tree.element(n).parent);
}

// The place an element that went away left: the parent it was last
// detached from, or, when that went away too, the place that one left,
// and so on up to a parent that is still there.
std::optional<std::uint32_t> place_left(const tree::ElementTree& tree, const std::vector<tree::DetachedChild>& detached,
                                        NodeId node) {
  for (std::size_t hops = 0; hops < detached.size(); ++hops) {
    auto at = std::find_if(detached.rbegin(), detached.rend(),
                           [&](const tree::DetachedChild& d) { return d.child == node; });
    if (at == detached.rend()) return std::nullopt;
    if (std::optional<std::uint32_t> parent = tree.find(at->parent)) return parent;
    node = at->parent;
  }
  return std::nullopt;
}

// The first scope covering the element an update names. An element that
// went away is covered by the place it left.
const Scope* covering_scope(const tree::ElementTree& tree, const std::vector<Scope>& scopes,
                            const std::vector<std::uint32_t>& moved,
                            const std::vector<tree::DetachedChild>& detached, NodeId node, Change change) {
  const std::optional<std::uint32_t> key = tree.find(node);
  const std::optional<std::uint32_t> left =
      change == Change::Removal ? place_left(tree, detached, node) : std::nullopt;
  for (const Scope& s : scopes) {
    if (left ? (key == s.target || covers_below(tree, s, moved, *left)) : key && covers(tree, s, moved, *key)) {
      return &s;
    }
  }
  return nullptr;
}

}  // namespace

void take_turn_transition(state::CoreState& core) {
  if (core.list_motion.transition) return;
  for (const tree::LayoutAnimationRequest& r : core.tree().commit_marks().layout_animations) {
    if (!r.timing) continue;
    core.list_motion.transition = timed_transaction(*r.timing);
    return;
  }
}

void apply_layout_animations(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::CommitMarks& marks = tree.commit_marks();
  if (marks.layout_animations.empty()) return;
  std::vector<tree::LayoutAnimationRequest> requests = std::exchange(marks.layout_animations, {});
  std::vector<std::uint32_t> moved = std::move(marks.moved_elements);
  std::vector<std::uint32_t> parents = std::move(marks.moved_parents);
  std::vector<tree::DetachedChild> detached = std::move(marks.detached_children);
  const auto give_back = [&] {
    moved.clear();
    parents.clear();
    detached.clear();
    marks.moved_elements = std::move(moved);
    marks.moved_parents = std::move(parents);
    marks.detached_children = std::move(detached);
  };
  std::vector<vu::ViewUpdate>& updates = tree.view_updates();
  if (std::any_of(updates.begin(), updates.end(),
                  [](const vu::ViewUpdate& u) { return u.tag() == vu::ViewUpdateTag::Transaction; })) {
    give_back();
    return;
  }
  std::vector<Scope> scopes;
  scopes.reserve(requests.size());
  for (tree::LayoutAnimationRequest& r : requests) {
    const std::optional<std::uint32_t> target = tree.find(r.target);
    if (!target) continue;
    Scope scope{*target, {}, {std::move(r.timing), std::move(r.create), std::move(r.remove)}};
    if (!r.self_only) {
      for (std::uint32_t p = tree.element(*target).parent; p != layout::kNoNode; p = tree.element(p).parent) {
        scope.ancestors.push_back(p);
      }
    }
    scopes.push_back(std::move(scope));
  }
  for (const vu::ViewUpdate& u : updates) {
    const auto* insert = u.get_if<vu::InsertView>();
    if (!insert) continue;
    if (std::optional<std::uint32_t> parent = tree.find(insert->parent)) parents.push_back(*parent);
  }
  sort_unique(parents);
  std::erase_if(moved, [&](std::uint32_t k) { return sorted_has(parents, k); });
  sort_unique(moved);

  if (!scopes.empty()) {
    std::vector<vu::ViewUpdate> old = std::move(updates);
    updates.clear();
    updates.reserve(old.size() + 2);
    std::optional<Group> open;
    for (vu::ViewUpdate& u : old) {
      // Frame changes move with the covering scope's update timing, views
      // inserted there come in with its create timing, views removed there
      // leave with its delete timing.
      std::optional<Change> change;
      NodeId node = 0;
      if (const auto* frame = u.get_if<vu::SetFrame>()) {
        change = Change::Frame;
        node = frame->node;
      } else if (const auto* insert = u.get_if<vu::InsertView>()) {
        change = Change::Insert;
        node = insert->child;
      } else if (const auto* remove = u.get_if<vu::RemoveView>()) {
        change = Change::Removal;
        node = remove->node;
      } else if (const auto* release = u.get_if<vu::ReleaseView>()) {
        change = Change::Removal;
        node = release->node;
      }
      if (!change) {
        updates.push_back(std::move(u));
        continue;
      }
      const Scope* scope = covering_scope(tree, scopes, moved, detached, node, *change);
      const bool timed = scope != nullptr && timing_for(scope->group, *change);
      if (timed) {
        if (open != scope->group) {
          updates.emplace_back(group_transaction(scope->group));
          open = scope->group;
        }
      } else if (open && (*change == Change::Frame || timing_for(*open, *change))) {
        // An untimed frame change closes the open group; an insertion or a
        // removal that happens at once closes only a group that would
        // animate it.
        updates.emplace_back(plain_transaction());
        open.reset();
      }
      updates.push_back(std::move(u));
    }
    if (open) updates.emplace_back(plain_transaction());
  }
  give_back();
}

}  // namespace qel_core::frame::transitions
