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

// One request as the walk over the updates uses it: the target, its
// ancestors (parent first; none when only the target's subtree counts) and
// the timing.
struct Scope {
  std::uint32_t target = layout::kNoNode;
  std::vector<std::uint32_t> ancestors;
  std::optional<Timing> timing;
  std::optional<Timing> create;
};

// The group a scope opens: its update timing for frame changes and its
// create timing for views that appear.
struct Group {
  std::optional<Timing> timing;
  std::optional<Timing> create;
  friend bool operator==(const Group&, const Group&) = default;
};

vu::Transaction group_transaction(const Group& group) {
  if (!group.create) return timed_transaction(*group.timing);
  vu::LayoutAnimation animation;
  if (group.timing) animation.update = messages::layout_transition(*group.timing);
  animation.create = messages::layout_transition(*group.create);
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

// The scope covers the target's subtree, every child of the target's
// ancestors, and what lies below those through elements that moved without
// a change of their children.
bool covers(const tree::ElementTree& tree, const Scope& scope, const std::vector<std::uint32_t>& moved,
            std::uint32_t n) {
  if (n == scope.target) return true;
  bool check = true;
  for (std::uint32_t p = tree.element(n).parent; p != layout::kNoNode; p = tree.element(p).parent) {
    if (check) {
      if (std::find(scope.ancestors.begin(), scope.ancestors.end(), p) != scope.ancestors.end()) return true;
      check = sorted_has(moved, p);
    }
    if (p == scope.target) return true;
  }
  return false;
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
  const auto give_back = [&] {
    moved.clear();
    parents.clear();
    marks.moved_elements = std::move(moved);
    marks.moved_parents = std::move(parents);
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
    Scope scope{*target, {}, std::move(r.timing), std::move(r.create)};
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
      // inserted there come in with its create timing.
      const auto* frame = u.get_if<vu::SetFrame>();
      const auto* insert = u.get_if<vu::InsertView>();
      if (frame == nullptr && insert == nullptr) {
        updates.push_back(std::move(u));
        continue;
      }
      const Scope* scope = nullptr;
      if (std::optional<std::uint32_t> key = tree.find(frame ? frame->node : insert->child)) {
        for (const Scope& s : scopes) {
          if (covers(tree, s, moved, *key)) {
            scope = &s;
            break;
          }
        }
      }
      // An insertion that comes in at once leaves a group of frame changes
      // open, but not one that makes the views it inserts appear.
      if (insert != nullptr && (scope == nullptr || !scope->create)) {
        if (open && open->create) {
          updates.emplace_back(plain_transaction());
          open.reset();
        }
        updates.push_back(std::move(u));
        continue;
      }
      if (scope != nullptr && (frame ? scope->timing : scope->create)) {
        const Group group{scope->timing, scope->create};
        if (open != group) {
          updates.emplace_back(group_transaction(group));
          open = group;
        }
      } else if (open) {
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
