// Composition: trees of visuals that the compositor shows in windows.
//
// A composition device makes targets and visuals. A target binds a visual
// tree to a top-level window: each window may have one normal and one
// topmost target (a second of a kind answers
// DCOMPOSITION_ERROR_WINDOW_ALREADY_COMPOSED until the first is released).
// Visuals form ordered trees: a visual's content (a composition swap chain)
// is drawn at the visual's origin, its children above it in their order;
// offsets add up from the root, clips (in the visual's own coordinates)
// cut the visual and everything below it, opacities multiply.
//
// Nothing changes on screen until `commit`, which snapshots every tree of
// the device's targets; the flatten step (os/gfx/presentation.h) shows the
// last snapshot with each content chain's last presented buffer, above the
// window's plain surface and in place of the window's own swap chain: the
// normal tree, then the topmost one. Releasing a target takes its tree off
// the window at once.
//
// Pixels: offsets and clip edges are rounded to whole pixels. A visual's
// size is its clip's extent from its origin (to the clip's right and bottom
// edges); a DXGI_SCALING_STRETCH chain on a visual with a clip is stretched
// to that size (nearest pixel), any other content shows 1:1 at the origin.
// An opacity scales every channel of the premultiplied content it covers
// (each content on its own: overlapping children of a half-transparent
// visual show through one another).
//
// Codes: DXGI_ERROR_DEVICE_REMOVED from creations and commit once the
// device the composition device was made on is lost (a composition device
// made without one is never lost); E_INVALIDARG for a window that is no
// top-level window, a visual of another device, a visual that has a parent
// or is a root already, a reference that is no child, a cycle, content that
// is a window's chain, and values that are not finite. A fault point's code
// changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "os/draw/types.h"
#include "os/gfx/device.h"
#include "os/gfx/swap_chain.h"
#include "os/handles.h"
#include "os/ref.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/testing/recorder.h"

namespace os::gfx {
struct TreeContent;
}

namespace os::gfx::comp {

// Fails comp::create_device.
inline constexpr os::testing::FaultPoint kFaultCreateDevice{"os::gfx::comp::create_device"};
// Fails create_target_for_window (subject: the window handle in decimal).
inline constexpr os::testing::FaultPoint kFaultCreateTarget{"os::gfx::comp::create_target"};
// Fail create_visual and commit (subject: the composition device's id in
// decimal).
inline constexpr os::testing::FaultPoint kFaultCreateVisual{"os::gfx::comp::create_visual"};
inline constexpr os::testing::FaultPoint kFaultCommit{"os::gfx::comp::commit"};

class CompositionDevice;
class Target;

class Visual final : public RefCounted {
 public:
  explicit Visual(Ref<CompositionDevice> device);
  ~Visual() override;

  // A composition chain (not a window's); null takes the content away.
  HrResult<void> set_content(SwapChain* chain);
  // Adds `child` just above (insert_above) or below `reference`; without a
  // reference, below all children (insert_above) or above them all.
  HrResult<void> add_visual(Visual& child, bool insert_above, Visual* reference);
  HrResult<void> remove_visual(Visual& child);
  HrResult<void> remove_all_visuals();
  HrResult<void> set_offset(float x, float y);
  // In the visual's own coordinates; none: no clip.
  HrResult<void> set_clip(std::optional<draw::RectF> clip);
  // Clamped to 0..1.
  HrResult<void> set_opacity(float opacity);

  CompositionDevice& device() const { return *device_; }

 private:
  friend class CompositionDevice;
  friend class Target;

  // Guarded by the device's mutex.
  Ref<CompositionDevice> device_;
  Ref<SwapChain> content_;
  float x_ = 0, y_ = 0;
  std::optional<draw::RectF> clip_;
  float opacity_ = 1;
  std::vector<Ref<Visual>> children_;  // bottom first
  Visual* parent_ = nullptr;
  Target* root_of_ = nullptr;
};

class Target final : public RefCounted {
 public:
  Target(Ref<CompositionDevice> device, Hwnd window, bool topmost);
  ~Target() override;

  // The tree to show from the next commit on (null: none). E_INVALIDARG
  // for a visual of another device, a child, or another target's root.
  HrResult<void> set_root(Visual* root);

  Hwnd window() const { return window_; }
  bool topmost() const { return topmost_; }

 private:
  friend class CompositionDevice;

  Ref<CompositionDevice> device_;
  Hwnd window_;
  bool topmost_;
  Ref<Visual> root_;             // guarded by the device's mutex
  size_t committed_contents_ = 0;  // guarded by the device's mutex: the last commit's
};

class CompositionDevice final : public RefCounted {
 public:
  CompositionDevice(Ref<Device> device, uint64_t id);

  HrResult<Ref<Target>> create_target_for_window(Hwnd window, bool topmost);
  HrResult<Ref<Visual>> create_visual();
  // Snapshots every tree of the device's live targets for the flatten step.
  HrResult<void> commit();

  uint64_t id() const { return id_; }
  uint32_t commit_count_for_testing() const;

 private:
  friend class Visual;
  friend class Target;

  bool lost() const { return device_ && device_->lost(); }
  // The contents of `v`'s subtree in paint order: its own content, then its
  // children bottom first, each child's subtree whole before the next.
  // Under mutex_.
  static void collect_contents(const Visual& v, float x, float y, const draw::RectF& clip, float opacity,
                               std::vector<TreeContent>& out);

  Ref<Device> device_;  // null: made without a rendering device
  uint64_t id_;
  mutable std::mutex mutex_;
  std::vector<Target*> targets_;  // guarded by mutex_; live ones, in creation order
  uint32_t commits_ = 0;          // guarded by mutex_
};

// A composition device, on `device` (its loss ends the composition
// device's creations and commits) or on none.
HrResult<Ref<CompositionDevice>> create_device(Device* device);

// One commit, as the commit recorder logs it: per target of the device, in
// creation order, its window, its kind and the chains (their ids) its
// committed tree shows, in paint order.
struct CommittedTarget {
  Hwnd window;
  bool topmost = false;
  std::vector<uint64_t> contents;
  friend bool operator==(const CommittedTarget&, const CommittedTarget&) = default;
};
struct CommitRecord {
  uint64_t device = 0;
  uint32_t commit = 0;  // the device's commit count after it
  std::vector<CommittedTarget> targets;
  friend bool operator==(const CommitRecord&, const CommitRecord&) = default;
};
// Commits, when recording is on (it is off unless a test turns it on).
os::testing::Recorder<CommitRecord>& commit_recorder();
void set_commit_recording_for_testing(bool on);

}  // namespace os::gfx::comp
