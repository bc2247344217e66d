/*
 * Wraps the engine's requests to a window in surface events. The operations go through send, which
 * pushes the event on the channel and then applies the posting rule. connect_surface_events comes
 * first, because it creates the channel and the flag that the surface and the sink share.
 */
#include "qel_platform_windows/surface/sink.h"

#include <string>

#include "qel_core/records/view_update_fusion.h"
#include "qel_platform_windows/surface/node_events.h"
#include "qel_platform_windows/window/messages.h"

namespace qel_platform_windows::surface {

namespace surface_event = qel_engine::surface_event;

// A second call replaces the surface's receiver and flag, which cuts off a sink built from the
// earlier parts.
SinkParts connect_surface_events(Surface& surface) {
  auto [sender, receiver] = qel_util::channel<surface_event::SurfaceEvent>();
  auto pending_post = std::make_shared<std::atomic<bool>>(false);
  surface.event_receiver.replace(std::move(receiver));
  surface.pending_post.replace(pending_post);
  return {.sender = std::move(sender), .window_cell = surface.window_cell, .pending_post = std::move(pending_post)};
}

void post_surface_events(const WindowCell& window_cell, std::atomic<bool>& pending_post) {
  if (pending_post.exchange(true)) return;
  const os::window::Hwnd window = window_cell.get();
  if (!window || !os::window::post_message(window, window::MSG_SURFACE_EVENTS, 0, 0)) pending_post.store(false);
}

void PlatformSink::send(surface_event::SurfaceEvent event) {
  // A disconnected channel hands the event back; it is released here.
  (void)parts_.sender.send(std::move(event));
  // The push has to come first: a drain that ran between an early post and the push would find
  // nothing, and the event would wait with no message on its way.
  post_surface_events(*parts_.window_cell, *parts_.pending_post);
}

void PlatformSink::submit_view_ops(std::vector<qel_core::records::ViewUpdate> updates) {
  // A new plain view's four records go as one: a page's start hands over a
  // quarter of the records, and the UI thread looks its views up once.
  (void)qel_core::records::fuse_new_views(updates);
  send(surface_event::ViewUpdates{std::move(updates)});
}

void PlatformSink::submit_node_events(std::vector<qel_core::tree::NodeEvent> events) {
  if (events.empty()) return;
  send(surface_event::RunOnUi{[events = std::move(events)] {
    // The surface is looked up when the callable runs, not when it is sent; with none current the
    // events are dropped.
    if (Surface* surface = current_surface()) apply_node_events(*surface, events);
  }});
}

// The extent arguments are ignored, in line with wants_content_extent answering false.
void PlatformSink::submit_view_ops_with_extent(std::vector<qel_core::records::ViewUpdate> updates, bool, float) {
  if (updates.empty()) return;
  (void)qel_core::records::fuse_new_views(updates);
  send(surface_event::ViewUpdates{std::move(updates)});
}

void PlatformSink::report_error_bytes(std::span<const uint8_t> bytes) {
  // The bytes are copied, since the event can outlive the caller's buffer.
  send(surface_event::ErrorText{std::string(bytes.begin(), bytes.end())});
}

void PlatformSink::show_error(const qel_engine::error::ScriptError& error) {
  send(surface_event::ErrorText{error.rendered()});
}

void PlatformSink::request_frame() { send(surface_event::RequestFrame{}); }

void PlatformSink::notify_host() { send(surface_event::Notify{}); }

void PlatformSink::run_on_ui(std::move_only_function<void()> callable) {
  send(surface_event::RunOnUi{std::move(callable)});
}

void PlatformSink::main_resize_done(float width, float height) {
  send(surface_event::ResizeDone{.window = qel_core::records::kRootNode, .width = width, .height = height});
}

void PlatformSink::window_resize_done(uint32_t window, float width, float height) {
  send(surface_event::ResizeDone{.window = window, .width = width, .height = height});
}

}  // namespace qel_platform_windows::surface
