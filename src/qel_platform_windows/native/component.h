// The contract between the runner and a native component: code registered
// under a name that draws a `native` element's view itself.
//
// A `NativeComponent` is a registered component type; the host of each
// native view asks it for one `NativeInstance` when the view's element names
// it. The instance is then told the element's props (as JSON value trees),
// its commands, the animated values the frame update samples, and the
// wheel and pointer input that lands on the view; it draws into the render
// pass, may answer a window of its own (made a child of the app window that
// shows the view) and the cursor over a point. The host calls each
// operation with the instance taken out of its cell, so an instance may
// cause further requests to its host while it runs (UI thread only).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "os/gfx/composition.h"
#include "os/handles.h"
#include "qel_platform_windows/surface/engine_thread.h"
#include "qel_util/json.h"

namespace os::draw {
class DeviceContext;
}

namespace qel_platform_windows::compose {
struct WindowComposition;
}
namespace qel_platform_windows::render {
struct PixelPlacement;
}

namespace qel_platform_windows::native {

// What `NativeComponent::create` is given: the engine's sender (so that the
// instance can send engine events), the surface's key and main window
// handle, and the native view's node id.
struct NativeContext {
  surface::EngineHandle engine;
  std::array<std::uint64_t, 2> surface_words{};
  std::uint32_t view_id = 0;
};

// A wheel turn over the view: the point in view-local logical pixels, the
// deltas in pixels and in lines (pixels / (16 x the system's wheel scroll
// lines)), then the precise flag, the modifier bits (shift 0, control 1,
// alt 2, meta 3) and a byte the wheel record leaves 0.
struct NativeWheel {
  float x = 0, y = 0;
  float dx = 0, dy = 0;
  float lines_x = 0, lines_y = 0;
  std::uint8_t precise = 0;
  std::uint16_t modifiers = 0;
  std::uint8_t reserved = 0;
};

// A pointer phase over the view: the point relative to the view (logical
// pixels), the modifiers (shift bit 0, control bit 8, alt bit 16, platform
// key bit 24), the phase (0 down, 1 move, 2 up, 3 cancel, 4 leave), the
// click count and a byte left 0.
struct NativePointer {
  float x = 0, y = 0;
  std::uint32_t modifiers = 0;
  std::uint8_t phase = 0;
  std::uint16_t clicks = 0;
  std::uint8_t reserved = 0;
};

// One instance of a component, owned by its view's host.
class NativeInstance {
 public:
  virtual ~NativeInstance() = default;
  // Draws the component at the context's current transform; the host clips
  // the drawing to (0, 0, width, height).
  virtual void paint(os::draw::DeviceContext& context, float width, float height) {
    (void)context, (void)width, (void)height;
  }
  // The component's own window, asked once when it is mounted.
  virtual std::optional<os::Hwnd> window() { return std::nullopt; }
  // Whether the component shows itself through a composition visual of its
  // own, asked once when it is mounted.
  virtual bool uses_visual() { return false; }
  // The component's visual for a window's composition (made on its
  // device); none: it cannot show itself there, and is painted instead.
  virtual os::Ref<os::gfx::comp::Visual> make_visual(compose::WindowComposition& composition) {
    (void)composition;
    return {};
  }
  // Where the visual goes in this frame (target pixels); none: it is not
  // placed any longer.
  virtual void set_visual_frame(const render::PixelPlacement* frame) { (void)frame; }
  // A prop changed; none: the prop was removed.
  virtual void set_prop(std::string_view name, const qel_util::JsonValue* value) { (void)name, (void)value; }
  virtual void command(std::string_view name, const qel_util::JsonValue& args) { (void)name, (void)args; }
  // The animated values the frame update samples: a number, a colour
  // (alpha in the highest byte).
  virtual void frame_value_a(std::string_view name, double value) { (void)name, (void)value; }
  virtual void frame_value_b(std::string_view name, std::uint32_t argb) { (void)name, (void)argb; }
  // Answers whether the component handled the wheel or the pointer.
  virtual bool wheel(const NativeWheel& wheel) {
    (void)wheel;
    return false;
  }
  // A query the host passes through unchanged (`Host::component_query`):
  // what the values and the answer mean is the component's own.
  virtual std::uint64_t query(double a, float b, float c, float d) {
    (void)a, (void)b, (void)c, (void)d;
    return 0;
  }
  virtual bool pointer(const NativePointer& pointer) {
    (void)pointer;
    return false;
  }
  // The cursor over (x, y), view-local logical pixels: a code from -1 to
  // 28 (`cursor_choice_of` in host.h says which cursor each one shows); -1
  // and 0 leave it to the views.
  virtual std::int8_t cursor(float x, float y) {
    (void)x, (void)y;
    return -1;
  }
  // The component takes the keyboard focus itself when pressed, so a press
  // on it leaves the focus where it is (`Host::keeps_focus`).
  virtual bool keeps_focus() const { return false; }
};

// A registered component type.
class NativeComponent {
 public:
  virtual ~NativeComponent() = default;
  virtual std::unique_ptr<NativeInstance> create(const NativeContext& context) = 0;
};

}  // namespace qel_platform_windows::native
