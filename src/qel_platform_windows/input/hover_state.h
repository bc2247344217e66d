// What a surface keeps of the mouse between presses: the text range under
// it (a link inside a text view, with its own enter and leave), the hosted
// view that follows it (a text field's I-beam and host mouse handling,
// hosted content), and the native pointer grabs: a native component that
// took a pointer's press gets every record of that pointer until the
// buttons that pressed on it are up. The hovered views themselves are the
// window tables' hover chain (mount/mount_state.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_js/context/borrow.h"
#include "qel_platform_windows/text_input/pointer_target.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::input {

// A text range under the mouse: the view that shows it, the range's node
// and handler set, and its kind (`kNoMouseTarget` is none).
inline constexpr std::uint8_t kNoMouseTarget = 2;
struct MouseTarget {
  view::ViewRef view;
  qel_core::records::NodeId node = 0;
  view::EventFlags handlers;
  std::uint8_t kind = kNoMouseTarget;
};

// What a native component's pointer handling receives: modifiers (shift,
// control, alt, meta), the point local to its view less the grab's origin,
// the click count, the pointer id, the touch and pen bytes, the phase
// (0 down, 1 move, 2 up, 3 cancel, 4 leave) and the button.
struct NativePointerEvent {
  std::array<std::uint8_t, 4> modifiers{};
  float x = 0, y = 0;
  std::uint32_t clicks = 0;
  std::uint32_t pointer_id = 0;
  std::uint8_t touch = 0;
  std::uint8_t pen = 0;
  std::uint8_t phase = 0;
  std::uint8_t button = 0;
  friend bool operator==(const NativePointerEvent&, const NativePointerEvent&) = default;
};

// The pointer side of a native component hosted in a view: hosted content
// that also implements this interface may take pointers for itself.
class NativePointerHandler {
 public:
  virtual ~NativePointerHandler() = default;
  // Whether the component takes pointer input itself.
  virtual bool accepts_pointer_input() const = 0;
  virtual void pointer_event(const NativePointerEvent& event) = 0;
};

// The kind of a native component's grab; a grab of any other kind lets the
// dispatch go on as if there were none.
inline constexpr std::uint8_t kNativeGrab = 0;

struct PointerGrab {
  std::uint8_t kind = kNativeGrab;
  // The content that took the pointer (kept alive by the grab) and its
  // pointer side.
  qel_util::Rc<view::Host> content;
  NativePointerHandler* handler = nullptr;
  view::ViewRef view;
  // The content's origin in its view (DIPs), taken off every point.
  float origin_x = 0, origin_y = 0;
  // 0 for the mouse, 1 for a pen or touch pointer; and its id.
  std::uint32_t pointer_flag = 0;
  std::uint32_t pointer_id = 0;
  // Bit n: button n is held on the grab (buttons 7 and above share bit 7).
  std::uint8_t buttons = 0;
};

struct HoverState {
  // The room of the last hovered list, reused for the next one, so that a
  // move allocates nothing once the lists have grown.
  std::vector<view::ViewRef> spare_list;
  qel_js::borrow::BorrowCell<std::optional<MouseTarget>> mouse_target;
  qel_js::borrow::BorrowCell<text_input::PointerTarget> host_hover;
  qel_js::borrow::BorrowCell<std::vector<PointerGrab>> grabs;
};

}  // namespace qel_platform_windows::input
