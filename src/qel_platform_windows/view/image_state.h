// The per-kind state of an image view (view kind 2) and of a canvas (view
// kind 10), and the link through which the views ask for image loads.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"

namespace qel_platform_windows::view {

class View;

// One image of an image view: its source, what the loader gave back, and a
// generation counted up at every change of the source, so that a load that
// completes for an older source is recognised and dropped.
struct ImageSlot {
  std::optional<qel_core::view_update::ImageSourceSpec> source;
  std::shared_ptr<const void> decoded;
  std::uint8_t load_state = 0;  // 0 none; the loader's states above
  std::move_only_function<void()> pending_completion;
  std::uint64_t generation = 0;

  // Forgets the loaded image: the decoded picture goes, a waiting completion
  // runs once and is dropped.
  void reset_load();
};

struct ImageState {
  ImageSlot first;
  ImageSlot second;  // the placeholder shown while the first loads
  qel_core::view_update::ImageDisplay display;
  std::uint8_t flags = 0;
  std::array<float, 2> alignment{0.5f, 0.5f};
  float second_fade = 0;
  std::uint64_t window_key = 0;
  qel_core::node_id::NodeId node = 0;
  bool deferred_load = false;  // a load waits for the view to get a size
};

// A decoded image of a canvas's image table.
struct CanvasImage {
  std::shared_ptr<const void> decoded;
  std::uint64_t request = 0;
};

struct CanvasState {
  std::shared_ptr<const qel_core::view_update::CanvasDisplayList> list;
  std::shared_ptr<const void> cached_rendering;
  std::uint64_t version = 0;
  std::move_only_function<void()> pending_draw;
  std::move_only_function<void()> pending_read;
  // Source text to its decoded image; at most kMaxCanvasImages entries.
  std::unordered_map<std::string, CanvasImage> images;
};

inline constexpr std::size_t kMaxCanvasImages = 256;

// How the views ask for images: the image loader implements it and the
// surface hands it to mounting (`WindowTables::image_loads`). Without one
// the views keep their sources and nothing is loaded.
class ImageLoads {
 public:
  virtual ~ImageLoads() = default;
  // Loads the view's image at the view's present size.
  virtual void start_load(View& view) = 0;
  // The source is unchanged: the running request is checked against the
  // view's size again.
  virtual void refresh_request(View& view) = 0;
  // Asks the window to start the view's load later, from its message loop,
  // when the view may have a size; false when the request cannot be posted
  // (then it is dropped unrun).
  virtual bool post_deferred_load(std::uint64_t window_key, qel_core::node_id::NodeId node) = 0;
  // Loads one image of a canvas's display list at `scale`.
  virtual void load_canvas_image(View& canvas, const std::string& source, float scale) = 0;
};

}  // namespace qel_platform_windows::view
