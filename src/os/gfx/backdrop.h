// The system compositor that shows a window's host backdrop: a per-thread
// compositor (made on a thread that runs a dispatcher queue) whose visual
// trees sit on desktop window targets, with sprites painted by the host
// backdrop brush.
//
// Callers build, per window, a root container whose children are one
// container per backdrop region (its size and an inset clip cut the region's
// rectangle), each holding a sprite (size, opacity, transform, a rounded
// rectangle geometry as its clip) painted with the host backdrop brush. What
// the system backdrop looks like is the system's: nothing here draws pixels.
// Instead a window's shown regions can be read back (`shown_regions`), and
// every insertion and removal of a visual, every root set and every target
// closed is recorded in order. Property changes need no commit.
//
// Codes: RPC_E_WRONG_THREAD from activating a compositor on a thread with no
// dispatcher queue, and from any call on an object off the thread that made
// its compositor; E_INVALIDARG for a window that is no top-level window, a
// dispatcher-queue options record of another size, a visual that already has
// a parent or is a root, a removal of a visual that is not a child;
// RO_E_CLOSED from a closed target. Property values are taken as they come
// (NaN included); opacities are clamped to 0 ... 1. A fault
// point's code changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "os/handles.h"
#include "os/ref.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/testing/recorder.h"

namespace os::gfx::backdrop {

inline constexpr HResult RPC_E_WRONG_THREAD{static_cast<int32_t>(0x8001010Eu)};
inline constexpr HResult RO_E_CLOSED{static_cast<int32_t>(0x80000013u)};

// DispatcherQueueOptions: its size must be 12 (three 4-byte fields).
inline constexpr uint32_t DQTYPE_THREAD_DEDICATED = 1;
inline constexpr uint32_t DQTYPE_THREAD_CURRENT = 2;
inline constexpr uint32_t DQTAT_COM_NONE = 0;
inline constexpr uint32_t DQTAT_COM_ASTA = 1;
inline constexpr uint32_t DQTAT_COM_STA = 2;
struct DispatcherQueueOptions {
  uint32_t size = 12;
  uint32_t thread_type = DQTYPE_THREAD_CURRENT;
  uint32_t apartment_type = DQTAT_COM_NONE;
};

// Fail the dispatcher queue, the compositor's activation, the creations
// (subject: "container", "sprite", "inset_clip", "brush", "geometry",
// "geometric_clip", "target"), a target's root, the changes of a visual
// collection (subject: "insert", "remove") and the property sets (subject:
// the property: "size", "clip", "opacity", "transform", "brush",
// "left_inset", "top_inset", "corner_radius").
inline constexpr os::testing::FaultPoint kFaultDispatcherQueue{"os::gfx::backdrop::dispatcher_queue"};
inline constexpr os::testing::FaultPoint kFaultActivate{"os::gfx::backdrop::activate"};
inline constexpr os::testing::FaultPoint kFaultCreate{"os::gfx::backdrop::create"};
inline constexpr os::testing::FaultPoint kFaultSetRoot{"os::gfx::backdrop::set_root"};
inline constexpr os::testing::FaultPoint kFaultCollection{"os::gfx::backdrop::collection"};
inline constexpr os::testing::FaultPoint kFaultProperty{"os::gfx::backdrop::property"};

struct Vector2 {
  float x = 0, y = 0;
  friend bool operator==(const Vector2&, const Vector2&) = default;
};
// Row-vector convention, rows m11..m14, m21..m24, ...
using Matrix4x4 = std::array<float, 16>;
inline constexpr Matrix4x4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Compositor;

// What every compositor object shares: the thread of its compositor.
class Object : public RefCounted {
 public:
  explicit Object(std::thread::id thread) : thread_(thread) {}

 protected:
  HrResult<void> on_thread() const;
  // A call's fault point for `subject`, then the thread.
  HrResult<void> checked(os::testing::FaultPoint point, std::string_view subject) const;
  HrResult<void> may_set(std::string_view property) const { return checked(kFaultProperty, property); }
  HrResult<void> may_create(std::string_view kind) const { return checked(kFaultCreate, kind); }
  HrResult<void> may_change(std::string_view change) const { return checked(kFaultCollection, change); }

 private:
  std::thread::id thread_;
};

class DispatcherQueueController final : public RefCounted {
 public:
  explicit DispatcherQueueController(std::thread::id thread) : thread_(thread) {}
  ~DispatcherQueueController() override;
  std::thread::id thread() const { return thread_; }

 private:
  std::thread::id thread_;
};
// CreateDispatcherQueueController: only DQTYPE_THREAD_CURRENT is offered.
HrResult<Ref<DispatcherQueueController>> create_dispatcher_queue_controller(const DispatcherQueueOptions& options);

class Brush final : public Object {
 public:
  using Object::Object;
  bool host_backdrop() const { return true; }
};

class Geometry final : public Object {
 public:
  using Object::Object;
  HrResult<void> set_size(Vector2 size);
  HrResult<void> set_corner_radius(Vector2 radius);
  Vector2 size() const { return size_; }
  Vector2 corner_radius() const { return radius_; }

 private:
  Vector2 size_, radius_;
};

// An inset clip or a geometric clip (one of the two is used).
class Clip final : public Object {
 public:
  Clip(std::thread::id thread, Ref<Geometry> geometry) : Object(thread), geometry_(std::move(geometry)) {}
  HrResult<void> set_left_inset(float v);
  HrResult<void> set_top_inset(float v);
  float left_inset() const { return left_; }
  float top_inset() const { return top_; }
  const Ref<Geometry>& geometry() const { return geometry_; }

 private:
  float left_ = 0, top_ = 0;
  Ref<Geometry> geometry_;
};

class Visual : public Object {
 public:
  Visual(std::thread::id thread, uint64_t id, bool container) : Object(thread), id_(id), container_(container) {}
  HrResult<void> set_size(Vector2 size);
  HrResult<void> set_clip(Clip* clip);
  HrResult<void> set_opacity(float opacity);
  HrResult<void> set_transform_matrix(const Matrix4x4& m);
  // Sprites only: the brush that paints the sprite.
  HrResult<void> set_brush(Brush* brush);

  // Containers only: the children, bottom first.
  HrResult<void> insert_at_top(Visual& child);
  HrResult<void> remove(Visual& child);

  uint64_t id() const { return id_; }
  bool container() const { return container_; }
  Vector2 size() const { return size_; }
  float opacity() const { return opacity_; }
  const Matrix4x4& transform() const { return transform_; }
  const Ref<Clip>& clip() const { return clip_; }
  const Ref<Brush>& brush() const { return brush_; }
  const std::vector<Ref<Visual>>& children() const { return children_; }
  bool has_parent() const { return has_parent_; }

 private:
  friend class DesktopWindowTarget;
  uint64_t id_;
  bool container_;
  Vector2 size_;
  float opacity_ = 1;
  Matrix4x4 transform_ = kIdentity;
  Ref<Clip> clip_;
  Ref<Brush> brush_;
  std::vector<Ref<Visual>> children_;
  bool has_parent_ = false;
  bool is_root_ = false;
};

class DesktopWindowTarget final : public Object {
 public:
  DesktopWindowTarget(std::thread::id thread, Hwnd window, bool topmost);
  ~DesktopWindowTarget() override;
  HrResult<void> set_root(Visual* root);
  // Takes the tree off the window; later calls answer RO_E_CLOSED.
  void close();
  Hwnd window() const { return window_; }
  bool topmost() const { return topmost_; }
  bool closed() const { return closed_; }
  const Ref<Visual>& root() const { return root_; }

 private:
  Hwnd window_;
  bool topmost_;
  bool closed_ = false;
  Ref<Visual> root_;
};

class Compositor final : public Object {
 public:
  using Object::Object;
  HrResult<Ref<Visual>> create_container_visual();
  HrResult<Ref<Visual>> create_sprite_visual();
  HrResult<Ref<Clip>> create_inset_clip();
  HrResult<Ref<Brush>> create_host_backdrop_brush();
  HrResult<Ref<Geometry>> create_rounded_rectangle_geometry();
  HrResult<Ref<Clip>> create_geometric_clip(Geometry& geometry);
  // ICompositorDesktopInterop::CreateDesktopWindowTarget.
  HrResult<Ref<DesktopWindowTarget>> create_desktop_window_target(Hwnd window, bool topmost);
};
// Activates the compositor class on the calling thread, which must run a
// dispatcher queue (RPC_E_WRONG_THREAD otherwise).
HrResult<Ref<Compositor>> activate_compositor();

// One shown region of a window, read from its open targets' trees: a child
// of the root container (bottom first), its inset clip, and its sprite.
struct ShownRegion {
  Vector2 container_size;
  float left_inset = 0, top_inset = 0;
  Vector2 sprite_size;
  float opacity = 1;
  Matrix4x4 transform = kIdentity;
  Vector2 clip_size;     // the sprite's rounded geometry
  Vector2 corner_radius;
  bool host_backdrop = false;  // the sprite is painted by the host backdrop brush
  friend bool operator==(const ShownRegion&, const ShownRegion&) = default;
};
std::vector<ShownRegion> shown_regions(Hwnd window);
// Whether a target that is not closed shows a tree on the window.
bool has_open_target(Hwnd window);

// The order of the tree's changes: a child inserted into or removed from a
// container, a target's root set (child: the root, 0 for none), a target
// closed.
struct TreeRecord {
  enum class Kind { inserted, removed, root_set, closed };
  Kind kind = Kind::inserted;
  uint64_t parent = 0;  // the container's id; 0 for a target's records
  uint64_t child = 0;
  Hwnd window;          // the target's window; null for a container's records
  friend bool operator==(const TreeRecord&, const TreeRecord&) = default;
};
os::testing::Recorder<TreeRecord>& tree_recorder();

namespace testing {
// Forgets every dispatcher queue and open target, and the records.
void reset();
}  // namespace testing

}  // namespace os::gfx::backdrop
