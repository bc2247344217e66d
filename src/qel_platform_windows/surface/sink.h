// The platform's surface sink: the engine thread's only way to a window.
//
// Each operation sends one SurfaceEvent on the surface's unbounded channel
// and then posts MSG_SURFACE_EVENTS to the main window unless one is already
// on its way: `pending_post` is exchanged with true, and only the sender that
// found it false posts. The UI thread's drain stores false before it takes
// events, so an event sent during a drain is either taken by it or posts
// anew. Per event that is one channel push and one atomic exchange; a whole
// frame costs one message.
//
// When there is no window yet or the post fails, `pending_post` is cleared
// again, so that the next send tries to post; otherwise no later send would
// post and the surface would get no more frames.
#pragma once

#include <atomic>
#include <memory>

#include "qel_engine/engine/surface_sink.h"
#include "qel_engine/surface_event/surface_event.h"
#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

// What the engine start hands to the engine thread for its sink.
struct SinkParts {
  SurfaceEventSender sender;
  std::shared_ptr<WindowCell> window_cell;
  std::shared_ptr<std::atomic<bool>> pending_post;
};

// Creates the surface event channel: the receiver and a fresh
// `pending_post` go into the surface, the sink's parts are answered.
SinkParts connect_surface_events(Surface& surface);

// The posting rule, shared by the sink and the UI side's re-post: posts
// MSG_SURFACE_EVENTS when none is on its way.
void post_surface_events(const WindowCell& window_cell, std::atomic<bool>& pending_post);

class PlatformSink final : public qel_engine::engine::SurfaceSink {
 public:
  explicit PlatformSink(SinkParts parts) : parts_(std::move(parts)) {}

  void submit_view_ops(std::vector<qel_core::records::ViewUpdate> updates) override;
  // Run on the UI thread through `apply_node_events`, after the view
  // updates sent before them.
  void submit_node_events(std::vector<qel_core::tree::NodeEvent> events) override;
  bool wants_content_extent() override { return false; }
  void submit_view_ops_with_extent(std::vector<qel_core::records::ViewUpdate> updates, bool has_extent,
                                   float extent) override;
  void report_error_bytes(std::span<const uint8_t> bytes) override;
  // report_script_error: the message, then a line feed and the stack.
  void show_error(const qel_engine::error::ScriptError& error) override;
  void request_frame() override;
  void notify_host() override;
  void run_on_ui(std::move_only_function<void()> callable) override;
  void main_resize_done(float width, float height) override;
  void window_resize_done(uint32_t window, float width, float height) override;

  // Sends one event and posts by the rule above.
  void send(qel_engine::surface_event::SurfaceEvent event);

 private:
  SinkParts parts_;
};

}  // namespace qel_platform_windows::surface
