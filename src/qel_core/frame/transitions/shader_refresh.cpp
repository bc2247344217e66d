/*
 * Works on the queued batch of view updates and appends a `RefreshShader` for shader elements
 * whose picture that batch may have changed. `refresh_shaders` sorts the shaders in
 * `dependent_shaders` by their program: those that depend on everything are refreshed at once, the
 * others go to a backdrop list, a content list or both. The predicates on update tags choose which
 * updates count for each list, and `touched_keys` turns those updates into live elements. A
 * backdrop is then tested by paint order, a content shader by walking up from each touched
 * element. The batch is only read until the last step, so it must already hold the frame's changes
 * when this runs.
 */
#include "qel_core/frame/transitions/shader_refresh.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qel_core/messages/op_record.h"

namespace qel_core::frame::transitions {

namespace vu = records;
using records::NodeId;
using tree::ElementNode;
using Tag = vu::ViewUpdateTag;

namespace {

// A view command forwarded with its target names an element unless its
// kind is one of these.
bool command_names_element(std::uint8_t code) {
  // Codes left out of the ranges do name an element: 49, 69 and 70 give true, while 50, 68 and 71
  // give false.
  return !(code == 16 || code == 27 || code == 28 || code == 41 || code == 42 || code == 47 ||
           (code >= 50 && code <= 68) || (code >= 71 && code <= 73));
}

constexpr std::uint8_t kRepaintAllCommand = 36;

// Updates that can change what lies below a backdrop.
bool touches_backdrop(const vu::ViewUpdate& u) {
  switch (u.tag()) {
    case Tag::CreateView: case Tag::Reserved5: case Tag::InsertView: case Tag::SetFrame: case Tag::HitRect:
    case Tag::SetTransform: case Tag::SetTextLayout: case Tag::SetScrollSettings: case Tag::SetContentSize:
    case Tag::ScrollBy: case Tag::SetStickyList: case Tag::SetScrollDetails: case Tag::SetScrollFlag:
    case Tag::SetCanvas: case Tag::SetShader: case Tag::AnimationGraph26: case Tag::SetAnimationBindings:
    case Tag::SetPaint: case Tag::SetInputProps: case Tag::SetInputValue: case Tag::SetSharedTransition:
    case Tag::SetMediaSource: case Tag::SetLayerSettings: case Tag::SetNativeComponent: case Tag::SetNativeProps:
      return true;
    case Tag::Command: return command_names_element(u.get_if<vu::Command>()->command.code);
    default: return vu::is_image_update(u.tag());
  }
}

// Updates that change the content of the views they name.
bool touches_content(const vu::ViewUpdate& u) {
  // Scrolling (`ScrollBy`, `SetScrollSettings`) counts for a backdrop but not here.
  switch (u.tag()) {
    case Tag::CreateView: case Tag::SetInputFlags: case Tag::InsertView: case Tag::RemoveView:
    case Tag::ReleaseView: case Tag::SetFrame: case Tag::HitRect: case Tag::SetTransform: case Tag::SetTextLayout:
    case Tag::SetContentSize: case Tag::SetCanvas: case Tag::SetShader: case Tag::AnimationGraph26:
    case Tag::SetPaint: case Tag::SetInputProps: case Tag::SetInputValue: case Tag::SetMediaSource:
    case Tag::SetNativeComponent: case Tag::SetNativeProps:
      return true;
    default: return vu::is_image_update(u.tag());
  }
}

// Updates after which every backdrop is drawn again.
bool refreshes_every_backdrop(const vu::ViewUpdate& u) {
  switch (u.tag()) {
    case Tag::SetTraversalOrder: case Tag::SetSurfaceFlag: case Tag::SetSystemSettingsWatch:
    case Tag::CaptureChildren: case Tag::SetLayerExtra:
      return true;
    case Tag::Command: return u.get_if<vu::Command>()->command.code == kRepaintAllCommand;
    default: return false;
  }
}

// The keys of the live elements the counted updates name, in queue order,
// then of the newly attached ones; each once.
template <class Counts>
std::vector<std::uint32_t> touched_keys(const tree::ElementTree& tree, const std::vector<vu::ViewUpdate>& updates,
                                        const std::vector<NodeId>& attached, Counts counts) {
  std::vector<std::uint32_t> keys;
  std::unordered_set<NodeId> seen;
  const auto add = [&](NodeId id) {
    // The id is marked as seen before the lookup, so an id that is no longer in the tree is looked
    // up once and then dropped.
    if (!seen.insert(id).second) return;
    if (std::optional<std::uint32_t> key = tree.find(id)) keys.push_back(*key);
  };
  for (const vu::ViewUpdate& u : updates) {
    if (counts(u)) add(vu::view_update_node(u));
  }
  for (NodeId id : attached) add(id);
  return keys;
}

// Whether `a` paints before `b`, two children of one parent.
bool paints_before(const tree::ElementTree& tree, std::uint32_t parent, std::uint32_t a, std::uint32_t b) {
  const auto sa = tree::node_stacking(tree.element(a));
  const auto sb = tree::node_stacking(tree.element(b));
  // The first stacking value decides, then the second (false paints before true), and only on a
  // full tie the position among the parent's children.
  if (sa.first != sb.first) return sa.first < sb.first;
  if (sa.second != sb.second) return !sa.second;
  const auto& children = tree.element(parent).children;
  return std::find(children.begin(), children.end(), a) < std::find(children.begin(), children.end(), b);
}

// Whether a change of the touched element can show through the backdrop
// element `e`, given `chain`, the positions of e and its ancestors (e at 0).
// None: the touched element does not decide.
std::optional<bool> below_backdrop(const tree::ElementTree& tree, std::uint32_t t,
                                   const std::unordered_map<std::uint32_t, std::size_t>& chain,
                                   const std::vector<std::uint32_t>& chain_keys) {
  // Trails one step behind `k`, so at the common ancestor it holds that ancestor's child on the
  // touched element's side.
  std::uint32_t child_on_path = layout::kNoNode;
  for (std::uint32_t k = t; k != layout::kNoNode; child_on_path = k, k = tree.element(k).parent) {
    const auto found = chain.find(k);
    if (found == chain.end()) continue;
    if (found->second == 0) return std::nullopt;  // inside the backdrop element
    // Must come before the paint-order test: with `k == t` no step has been taken and
    // `child_on_path` is still `kNoNode`.
    if (k == t) return true;                       // an ancestor of it
    // The common ancestor's children on the two paths decide by paint order.
    if (paints_before(tree, k, child_on_path, chain_keys[found->second - 1])) return true;
    return std::nullopt;
  }
  return true;  // another tree
}

}  // namespace

void refresh_shaders(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  tree::CommitMarks& marks = tree.commit_marks();
  // Taken out before the early return, so that attachments of a frame that refreshes nothing are
  // not counted again in a later one.
  std::vector<NodeId> attached = std::move(marks.newly_attached);
  marks.newly_attached.clear();
  std::vector<vu::ViewUpdate>& updates = tree.view_updates();
  const bool worth_it = std::any_of(updates.begin(), updates.end(),
                                    [](const vu::ViewUpdate& u) { return u.tag() != Tag::Transaction; });
  if (marks.dependent_shaders.empty() || !worth_it) return;

  std::vector<NodeId> refresh;
  std::vector<std::pair<NodeId, std::uint32_t>> backdrops;
  std::vector<std::pair<NodeId, std::uint32_t>> contents;
  // A copy, because the loop erases from the set while it runs.
  const std::vector<NodeId> shaders(marks.dependent_shaders.begin(), marks.dependent_shaders.end());
  for (NodeId id : shaders) {
    const std::optional<std::uint32_t> key = tree.find(id);
    if (!key) {
      marks.dependent_shaders.erase(id);
      continue;
    }
    const ElementNode& n = tree.element(*key);
    const tree::ShaderRecord* shader = n.extra ? n.extra->shader.get() : nullptr;
    // A shader without a bound program is passed over but stays in the set; only ids missing from
    // the tree are erased.
    if (shader == nullptr || !shader->bound || !shader->bound->program) continue;
    const tree::ShaderProgram& program = *shader->bound->program;
    if (program.mode >= kEverythingMode) {
      // Skips both lists below, so the shader is queued once.
      refresh.push_back(id);
      continue;
    }
    if ((program.flags & kSamplesBackdrop) != 0) backdrops.emplace_back(id, *key);
    // Not an `else`: a program with the backdrop bit and mode 1 or 2 lands in both lists.
    if (program.mode == 1 || program.mode == 2) contents.emplace_back(id, *key);
  }

  if (!backdrops.empty()) {
    if (std::any_of(updates.begin(), updates.end(), refreshes_every_backdrop)) {
      for (const auto& b : backdrops) refresh.push_back(b.first);
    } else {
      const std::vector<std::uint32_t> touched = touched_keys(tree, updates, attached, touches_backdrop);
      std::unordered_map<std::uint32_t, std::size_t> chain;
      std::vector<std::uint32_t> chain_keys;
      for (const auto& [id, key] : backdrops) {
        chain.clear();
        chain_keys.clear();
        // The backdrop itself gets position 0, its parent 1, and so on up; `chain_keys` is the
        // same path indexed by position.
        for (std::uint32_t k = key; k != layout::kNoNode; k = tree.element(k).parent) {
          chain.emplace(k, chain_keys.size());
          chain_keys.push_back(k);
        }
        for (std::uint32_t t : touched) {
          // An undecided element counts as no, and the next touched one is tried; the first yes is
          // enough.
          if (below_backdrop(tree, t, chain, chain_keys).value_or(false)) {
            refresh.push_back(id);
            break;
          }
        }
      }
    }
  }

  if (!contents.empty()) {
    std::unordered_map<std::uint32_t, NodeId> content_keys;
    for (const auto& [id, key] : contents) content_keys.emplace(key, id);
    for (std::uint32_t t : touched_keys(tree, updates, attached, touches_content)) {
      for (std::uint32_t k = t; k != layout::kNoNode; k = tree.element(k).parent) {
        const auto hit = content_keys.find(k);
        // The walk goes on to the top after a hit too, so nested content shaders are each
        // refreshed for a change inside the inner one.
        if (hit == content_keys.end()) continue;
        // The shader may already be queued, by the backdrop rule or by another touched element
        // below it.
        if (std::find(refresh.begin(), refresh.end(), hit->second) == refresh.end()) refresh.push_back(hit->second);
      }
    }
  }
  // Appended only now because growing `updates` earlier would invalidate the loops over it; the
  // refreshes also end up behind the changes they answer.
  for (NodeId id : refresh) updates.emplace_back(vu::RefreshShader{id});
}

}  // namespace qel_core::frame::transitions
