// The platform's side of the engine, apart from the engine's state so that
// a window's sink can be written without parsing the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "qel_core/records/view_update.h"
#include "qel_core/tree/node_events.h"
#include "qel_engine/engine/script_report.h"

namespace qel_engine::engine {

using ViewUpdate = qel_core::records::ViewUpdate;
using UiClosure = std::move_only_function<void()>;

// The platform's side of the engine: everything the engine tells a window's
// surface, among them the error display, the frame request and the two
// hand-offs of a turn's results to the UI thread. Each operation of the
// platform's sink queues one surface event; the order of the calls is the
// order in which the UI thread sees them. A sink that cannot deliver a
// closure drops it unrun. The defaults do nothing, so an engine without a
// window (tests, the settle run) needs no sink of its own.
class SurfaceSink : public ErrorDisplay {
 public:
  // One turn's view updates, as one batch (ViewUpdates), even when empty.
  virtual void submit_view_ops(std::vector<ViewUpdate> updates) { (void)updates; }
  // Whether frames should go through `submit_view_ops_with_extent`.
  virtual bool wants_content_extent() { return false; }
  virtual void submit_view_ops_with_extent(std::vector<ViewUpdate> updates, bool has_extent, float extent) {
    (void)updates, (void)has_extent, (void)extent;
  }
  // The core's node events for the platform from one turn (the root's
  // direction, appearance and key bindings, interaction flags, native
  // component names, ...), in the order queued; handed over after the
  // turn's view updates.
  virtual void submit_node_events(std::vector<qel_core::tree::NodeEvent> events) { (void)events; }
  // UTF-8 error text shown as it is.
  virtual void report_error_bytes(std::span<const uint8_t> bytes) { (void)bytes; }
  virtual void request_frame() {}
  virtual void notify_host() {}
  // One closure to run on the UI thread with the surface current (RunOnUi).
  virtual void run_on_ui(UiClosure closure) { (void)closure; }
  virtual void main_resize_done(float width, float height) { (void)width, (void)height; }
  virtual void window_resize_done(uint32_t window, float width, float height) {
    (void)window, (void)width, (void)height;
  }
  virtual void event_count_changed(uint64_t count) { (void)count; }
  // Asks the platform to load a chunk of a split build; true when it will
  // post the chunk's ChunkLoaded itself. This platform loads no chunks.
  virtual bool load_chunk(const std::string& name) {
    (void)name;
    return false;
  }
};

}  // namespace qel_engine::engine
