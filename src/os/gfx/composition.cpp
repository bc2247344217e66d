/*
 * Keeps editable trees of visuals and turns them, at commit, into flat lists of contents for the
 * flatten step. Setters only change fields under the device's one mutex; commit walks the targets'
 * trees under that same mutex and hands the window side a fresh ComposedTree per target. Visuals
 * and targets hold the device by Ref, while links back to them are raw pointers that destructors
 * clear. A visual's destructor takes the mutex, which is not recursive, so references given up
 * under the lock are moved to locals that outlive it.
 */
#include "os/gfx/composition.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "os/gfx/composed_tree.h"
#include "os/gfx/gfx_values.h"
#include "os/gfx/presentation.h"
#include "os/window/appearance.h"

namespace os::gfx::comp {
namespace {

// Ids start at 1. Relaxed order is enough, since only their uniqueness matters.
std::atomic<uint64_t> g_next_composition_device{1};
std::atomic<bool> g_commit_recording{false};

std::unexpected<Error> fault_error(uint32_t code) { return hr_error(HResult{static_cast<int32_t>(code)}); }

// Whole pixels, kept far from int32's ends so that sums cannot overflow.
int32_t composition_pixel(float v) {
  // Edges stay within ±2^29, so the difference of two is at most 2^30 and fits an int32_t. Halves
  // round away from zero: 2.5 gives 3, -2.5 gives -3.
  constexpr float kLimit = 1 << 29;
  return static_cast<int32_t>(std::lround(std::clamp(v, -kLimit, kLimit)));
}

// A float rectangle in client-area coordinates, edges rounded.
PixelRect composition_pixels(const draw::RectF& r) {
  return PixelRect{composition_pixel(r.left), composition_pixel(r.top), composition_pixel(r.right),
                   composition_pixel(r.bottom)};
}

// Rectangles that do not meet give left > right or top > bottom. Further cuts never undo this, as
// left and top only grow while right and bottom only shrink.
draw::RectF composition_intersection(const draw::RectF& a, const draw::RectF& b) {
  return draw::RectF{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
}

}  // namespace

// x, y, clip and opacity come in as the parent's totals and are passed by value or as a new
// rectangle, so siblings do not affect one another. A visual at (10, 5) under one at (3, 2) lands
// at (13, 7).
void CompositionDevice::collect_contents(const Visual& v, float x, float y, const draw::RectF& clip, float opacity,
                                         std::vector<TreeContent>& out) {
  x += v.x_;
  y += v.y_;
  draw::RectF cut = clip;
  if (v.clip_) {
    // The clip moves with the visual's own offset, which is why x and y are summed first.
    cut = composition_intersection(cut, {x + v.clip_->left, y + v.clip_->top, x + v.clip_->right, y + v.clip_->bottom});
  }
  opacity *= v.opacity_;
  // Rounded only for this content; children get the unrounded product, so errors do not pile up.
  // Two nested opacities of 0.5 give 0.25 * 255 = 63.75, stored as 64.
  const auto alpha = static_cast<uint8_t>(std::lround(opacity * 255));
  if (v.content_ && alpha != 0) {
    TreeContent c{v.content_, composition_pixel(x), composition_pixel(y), 0, 0, composition_pixels(cut), alpha};
    bool shows = !c.clip.empty();
    if (v.clip_ && v.content_->desc().scaling == DXGI_SCALING_STRETCH) {
      // Stretched to the visual's size: its clip's extent from its origin.
      c.width = composition_pixel(x + v.clip_->right) - c.x;
      c.height = composition_pixel(y + v.clip_->bottom) - c.y;
      // Must be dropped here: 0 x 0 in a TreeContent means the buffer's own size, so an empty
      // stretch would show at full size.
      shows = shows && c.width > 0 && c.height > 0;
    }
    if (shows) out.push_back(std::move(c));
  }
  // Recursing after the push puts children above their parent's content. They get `cut`, so this
  // visual's clip holds for its whole subtree.
  for (const Ref<Visual>& child : v.children_) collect_contents(*child, x, y, cut, opacity, out);
}

Visual::Visual(Ref<CompositionDevice> device) : device_(std::move(device)) {}

// Children may outlive this visual through other references, so their parent_ is cleared;
// add_visual would otherwise walk a dangling pointer. Swapping them into a local declared before
// the lock lets their own destructors take the mutex after it is released.
Visual::~Visual() {
  std::vector<Ref<Visual>> children;
  std::lock_guard lock(device_->mutex_);
  for (const Ref<Visual>& child : children_) child->parent_ = nullptr;
  children.swap(children_);
}

HrResult<void> Visual::set_content(SwapChain* chain) {
  if (chain != nullptr && chain->window()) return hr_error(E_INVALIDARG);
  Ref<SwapChain> released;
  std::lock_guard lock(device_->mutex_);
  released = std::exchange(content_, Ref<SwapChain>::retain(chain));
  return {};
}

HrResult<void> Visual::add_visual(Visual& child, bool insert_above, Visual* reference) {
  // Read without the lock, since device_ is set once at construction. Equal devices also mean that
  // one mutex guards all the visuals involved.
  if (child.device_ != device_ || (reference != nullptr && reference->device_ != device_)) return hr_error(E_INVALIDARG);
  std::lock_guard lock(device_->mutex_);
  if (child.parent_ != nullptr || child.root_of_ != nullptr) return hr_error(E_INVALIDARG);
  // The child may not be this visual or one of its ancestors.
  for (const Visual* up = this; up != nullptr; up = up->parent_) {
    // Starting at `this` also refuses adding a visual to itself. A cycle would make
    // collect_contents recurse without end and keep the visuals alive through their own
    // references.
    if (up == &child) return hr_error(E_INVALIDARG);
  }
  auto at = children_.end();
  if (reference != nullptr) {
    at = std::find_if(children_.begin(), children_.end(), [&](const Ref<Visual>& c) { return c.get() == reference; });
    if (at == children_.end()) return hr_error(E_INVALIDARG);
    // insert() places before the iterator, so going above the reference means stepping past it;
    // the list runs bottom first.
    if (insert_above) ++at;
  } else if (insert_above) {
    at = children_.begin();
  }
  children_.insert(at, Ref<Visual>::retain(&child));
  child.parent_ = this;
  return {};
}

HrResult<void> Visual::remove_visual(Visual& child) {
  Ref<Visual> released;
  std::lock_guard lock(device_->mutex_);
  auto it = std::find_if(children_.begin(), children_.end(), [&](const Ref<Visual>& c) { return c.get() == &child; });
  if (it == children_.end()) return hr_error(E_INVALIDARG);
  child.parent_ = nullptr;
  // Moved out before erase, so a last reference drops after the unlock and not inside erase.
  released = std::move(*it);
  children_.erase(it);
  return {};
}

HrResult<void> Visual::remove_all_visuals() {
  std::vector<Ref<Visual>> released;
  std::lock_guard lock(device_->mutex_);
  for (const Ref<Visual>& child : children_) child->parent_ = nullptr;
  released.swap(children_);
  return {};
}

HrResult<void> Visual::set_offset(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return hr_error(E_INVALIDARG);
  std::lock_guard lock(device_->mutex_);
  x_ = x;
  y_ = y;
  return {};
}

HrResult<void> Visual::set_clip(std::optional<draw::RectF> clip) {
  if (clip && !(std::isfinite(clip->left) && std::isfinite(clip->top) && std::isfinite(clip->right) &&
                std::isfinite(clip->bottom))) {
    return hr_error(E_INVALIDARG);
  }
  std::lock_guard lock(device_->mutex_);
  clip_ = clip;
  return {};
}

HrResult<void> Visual::set_opacity(float opacity) {
  // clamp would let NaN through, and it would then reach the rounding to alpha in every commit.
  if (std::isnan(opacity)) return hr_error(E_INVALIDARG);
  std::lock_guard lock(device_->mutex_);
  opacity_ = std::clamp(opacity, 0.0f, 1.0f);
  return {};
}

Target::Target(Ref<CompositionDevice> device, Hwnd window, bool topmost)
    : device_(std::move(device)), window_(window), topmost_(topmost) {}

// Leaving targets_ under the mutex waits for a running commit and hides this target from later
// ones, so no tree can be handed over for it after detach_target. That call and the release of the
// root both happen outside the lock.
Target::~Target() {
  Ref<Visual> root;
  {
    std::lock_guard lock(device_->mutex_);
    std::erase(device_->targets_, this);
    if (root_) root_->root_of_ = nullptr;
    root = std::move(root_);
  }
  detail::detach_target(window_, topmost_, this);
}

HrResult<void> Target::set_root(Visual* root) {
  if (root != nullptr && root->device_ != device_) return hr_error(E_INVALIDARG);
  Ref<Visual> released;
  std::lock_guard lock(device_->mutex_);
  if (root != nullptr && (root->parent_ != nullptr || (root->root_of_ != nullptr && root->root_of_ != this))) {
    return hr_error(E_INVALIDARG);
  }
  // Clearing before setting matters when the same root is set again: the other way round would
  // leave its root_of_ null while it is still the root.
  if (root_) root_->root_of_ = nullptr;
  released = std::exchange(root_, Ref<Visual>::retain(root));
  if (root_) root_->root_of_ = this;
  return {};
}

CompositionDevice::CompositionDevice(Ref<Device> device, uint64_t id) : device_(std::move(device)), id_(id) {}

HrResult<Ref<Target>> CompositionDevice::create_target_for_window(Hwnd window, bool topmost) {
  if (auto code = os::testing::take_fault(kFaultCreateTarget, std::to_string(window.value))) return fault_error(*code);
  if (lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  window::ComposedWindowState state;
  if (!window::composed_window_state(window, state)) return hr_error(E_INVALIDARG);
  auto target = make_ref<Target>(Ref<CompositionDevice>::retain(this), window, topmost);
  // The window side is given a raw pointer, which the target's destructor detaches. The mutex is
  // taken only afterwards: on failure the target dies on return, and its destructor locks that
  // mutex itself.
  if (!detail::attach_target(window, topmost, target.get())) return hr_error(DCOMPOSITION_ERROR_WINDOW_ALREADY_COMPOSED);
  std::lock_guard lock(mutex_);
  targets_.push_back(target.get());
  return target;
}

HrResult<Ref<Visual>> CompositionDevice::create_visual() {
  if (auto code = os::testing::take_fault(kFaultCreateVisual, std::to_string(id_))) return fault_error(*code);
  if (lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  return make_ref<Visual>(Ref<CompositionDevice>::retain(this));
}

HrResult<void> CompositionDevice::commit() {
  if (auto code = os::testing::take_fault(kFaultCommit, std::to_string(id_))) return fault_error(*code);
  if (lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  // The lock stays held while the trees are handed over, so that two
  // commits of one device reach the windows in their order.
  std::lock_guard lock(mutex_);
  // Counted only past the fault and device checks, so a refused commit does not advance the
  // number.
  ++commits_;
  CommitRecord record{id_, commits_, {}};
  // Read once, so that a switch during the commit cannot leave a record with only some of its
  // targets.
  const bool recording = g_commit_recording.load(std::memory_order_relaxed);
  for (Target* target : targets_) {
    auto tree = std::make_shared<ComposedTree>();
    // The last commit's count is a size hint that saves regrowing the list; it does not limit it.
    tree->contents.reserve(target->committed_contents_);
    // A target without a root still hands over an empty tree, which replaces the one committed
    // before.
    if (target->root_) collect_contents(*target->root_, 0, 0, draw::kInfiniteRect, 1, tree->contents);
    target->committed_contents_ = tree->contents.size();
    if (recording) {
      CommittedTarget committed{target->window_, target->topmost_, {}};
      for (const TreeContent& c : tree->contents) committed.contents.push_back(c.chain->id());
      record.targets.push_back(std::move(committed));
    }
    // Comes last in the loop because it moves the tree away, after its size and chain ids were
    // read. It runs under mutex_, so nothing it calls may lock this device again.
    detail::commit_tree(target->window_, target->topmost_, target, std::move(tree));
  }
  if (recording) commit_recorder().append(std::move(record));
  return {};
}

uint32_t CompositionDevice::commit_count_for_testing() const {
  std::lock_guard lock(mutex_);
  return commits_;
}

HrResult<Ref<CompositionDevice>> create_device(Device* device) {
  if (auto code = os::testing::take_fault(kFaultCreateDevice, "")) return fault_error(*code);
  if (device != nullptr && device->lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  return make_ref<CompositionDevice>(Ref<Device>::retain(device),
                                     g_next_composition_device.fetch_add(1, std::memory_order_relaxed));
}

os::testing::Recorder<CommitRecord>& commit_recorder() {
  // Built on first use, which the language makes safe across threads.
  static os::testing::Recorder<CommitRecord> recorder;
  return recorder;
}

void set_commit_recording_for_testing(bool on) { g_commit_recording.store(on, std::memory_order_relaxed); }

}  // namespace os::gfx::comp
