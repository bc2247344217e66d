// SurfaceEvent: one message from the engine thread to a window's surface.
//
// The engine never touches a window: everything it tells a surface on the UI
// thread goes through the surface sink, each sink operation sending one
// SurfaceEvent on the surface's unbounded channel (and posting at most one
// drain message to the window). The engine's turn sends these and the UI side
// applies them; both sit above this library, the core below it only builds
// the view updates that kind 0 carries.
//
// Within one turn the engine sends the frame's view updates first, then the
// closures it queued for the UI thread, then the resize acknowledgements, so
// an acknowledgement always follows the frame laid out at the new size.
// Dropping an undelivered event releases its payload; a RunOnUi callable is
// destroyed without running.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"

namespace qel_engine::surface_event {

enum class SurfaceEventKind : std::uint32_t {
  ViewUpdates = 0,   // the frame's view updates, in order
  ErrorText = 1,     // UTF-8 text, already logged by the engine, shown to the error hook
  RequestFrame = 2,  // keeps the ticker running; the next tick asks for a frame
  Notify = 3,        // calls the surface's notify hook (none is installed)
  ResizeDone = 4,    // the engine's frame for that window and size is done
  RunOnUi = 5,       // a one-shot callable run with this surface current
};

inline constexpr std::uint32_t to_word(SurfaceEventKind kind) { return static_cast<std::uint32_t>(kind); }

// Sent by the sink's `submit_view_ops`, even when the vector is empty.
struct ViewUpdates {
  static constexpr SurfaceEventKind kKind = SurfaceEventKind::ViewUpdates;
  std::vector<qel_core::records::ViewUpdate> updates;
};

// Sent by `report_error_bytes` and `report_script_error` (the message, then
// a line feed and the stack when there is one).
struct ErrorText {
  static constexpr SurfaceEventKind kKind = SurfaceEventKind::ErrorText;
  std::string text;
};

struct RequestFrame {
  static constexpr SurfaceEventKind kKind = SurfaceEventKind::RequestFrame;
};

// Sent by `notify_host`, for example after a batch of hot module updates.
struct Notify {
  static constexpr SurfaceEventKind kKind = SurfaceEventKind::Notify;
};

// Sent by `main_resize_done` (window 1) and `window_resize_done`. A window id
// is the NodeId of the window's root element.
struct ResizeDone {
  static constexpr SurfaceEventKind kKind = SurfaceEventKind::ResizeDone;
  qel_core::records::NodeId window = qel_core::records::kRootNode;
  float width = 0;
  float height = 0;
};

// Sent by `run_on_ui`. The callable must be safe to move to the UI thread.
struct RunOnUi {
  static constexpr SurfaceEventKind kKind = SurfaceEventKind::RunOnUi;
  std::move_only_function<void()> callable;
};

struct SurfaceEvent {
  using Payload = std::variant<ViewUpdates, ErrorText, RequestFrame, Notify, ResizeDone, RunOnUi>;
  Payload payload;

  template <class T>
    requires std::is_constructible_v<Payload, T&&> && (!std::is_same_v<std::decay_t<T>, SurfaceEvent>)
  SurfaceEvent(T&& p) : payload(std::forward<T>(p)) {}

  SurfaceEventKind kind() const {
    return std::visit([](const auto& p) { return std::decay_t<decltype(p)>::kKind; }, payload);
  }

  template <class T>
  T* get_if() {
    return std::get_if<T>(&payload);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload);
  }
};

}  // namespace qel_engine::surface_event
