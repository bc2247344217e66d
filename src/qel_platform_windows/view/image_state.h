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
#include <variant>
#include <vector>

#include "qel_core/records/node_id.h"
#include "os/text/rendering_params.h"
#include "qel_core/paint/display_list.h"
#include "qel_core/records/view_update.h"
#include "qel_platform_windows/canvas/view_parts.h"

namespace qel_platform_windows::view {

class View;

// One image of an image view: its source, what the loader gave back, and a
// generation counted up at every change of the source, so that a load that
// completes for an older source is recognised and dropped.
struct ImageSlot {
  std::optional<qel_core::records::ImageSourceSpec> source;
  std::shared_ptr<const void> decoded;
  std::uint8_t load_state = 0;  // 0 none; the loader's states above
  std::move_only_function<void()> pending_completion;
  std::uint64_t generation = 0;

  // Forgets the loaded image: the decoded picture goes, a waiting completion
  // runs once and is dropped.
  void reset_load();
};

// The load state of a slot whose image arrived (the loader's own states
// are 1 loading, 2 loaded, 3 failed).
inline constexpr std::uint8_t kImageSlotLoaded = 2;

struct ImageState {
  ImageSlot first;
  ImageSlot second;  // the placeholder shown while the first loads
  // The main image shown before the source changed, with its source: drawn
  // under the new image while that loads and while it fades in, dropped
  // when the new image is fully shown (or fails, or the source goes).
  ImageSlot previous;
  qel_core::records::ImageDisplay display;
  std::uint8_t flags = 0;
  float second_fade = 0;
  std::uint64_t window_key = 0;
  qel_core::records::NodeId node = 0;
  bool deferred_load = false;  // a load waits for the view to get a size
};

// A decoded image of a canvas's image table.
struct CanvasImage {
  std::shared_ptr<const void> decoded;
  std::uint64_t request = 0;
};

// A canvas view's part: its display list and the values of its slots,
// the damage walk's and the damage index's records, the text layouts of
// its texts, and the pictures its last drawing recorded (the full one, and
// the static prefix before the first animated operation) with what they
// were made for.
struct CanvasState {
  std::shared_ptr<const qel_core::records::CanvasDisplayList> list;
  std::uint64_t version = 0;
  // The list version the last animated update saw: the damage index
  // answers only updates after the first of a list.
  std::uint64_t analysed_version = 0;
  // The slot table animations write; a new list brings its own.
  std::vector<qel_core::paint::CanvasSlot> slots;
  // The slots an update changes, for the damage walk and the index.
  std::vector<std::uint32_t> changed;
  std::vector<canvas::DamageState> damage_saves;
  std::vector<canvas::OpRect> op_rects;
  std::optional<canvas::CanvasDamageIndex> index;
  bool index_usable = false;
  std::vector<canvas::CanvasDamage> slot_regions;
  std::vector<std::uint8_t> slot_cached;
  canvas::CanvasTextCache text;
  canvas::CanvasPicture full;
  canvas::CanvasPicture prefix;
  std::uint64_t prefix_length = 0;
  std::uint64_t device_generation = 0;
  std::optional<os::text::RenderingParams> params;
  std::uint64_t settings_generation = 0;
  std::uint64_t text_epoch = 0;
  bool drawing = false;  // the part is borrowed by its drawing
  // Both pictures go; the next draw records them again.
  void drop_pictures() {
    full.drop();
    prefix.drop();
    prefix_length = 0;
  }
  std::move_only_function<void()> pending_draw;
  std::move_only_function<void()> pending_read;
  // Source text to its decoded image; at most kMaxCanvasImages entries.
  std::unordered_map<std::string, CanvasImage> images;
};

inline constexpr std::size_t kMaxCanvasImages = 256;

// How the views ask for images: the image loader implements it and the
// surface hands it to mounting (`WindowTables::image_loads`). Without one
// the views keep their sources and nothing is loaded.
// A decoded icon: premultiplied BGRA pixels, top row first, or the
// failure's message.
struct IconImage {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0, height = 0;
};
using IconDone = std::move_only_function<void(std::variant<IconImage, std::string>)>;

class ImageLoads {
 public:
  virtual ~ImageLoads() = default;
  // Loads a menu icon for `pixels` device pixels a side. The completion
  // runs on this thread, once: before the call returns for an image the
  // cache holds, else later unless the answer is released first (which
  // cancels the load).
  virtual std::shared_ptr<void> load_icon(const std::string& source, std::uint32_t pixels, IconDone done) {
    (void)source;
    (void)pixels;
    done(std::string("no image loader"));
    return nullptr;
  }
  // Loads the view's image at the view's present size.
  virtual void start_load(View& view) = 0;
  // The source is unchanged: the running request is checked against the
  // view's size again.
  virtual void refresh_request(View& view) = 0;
  // Asks the window to start the view's load later, from its message loop,
  // when the view may have a size; false when the request cannot be posted
  // (then it is dropped unrun).
  virtual bool post_deferred_load(std::uint64_t window_key, qel_core::records::NodeId node) = 0;
  // Loads one image of a canvas's display list at `scale`.
  virtual void load_canvas_image(View& canvas, const std::string& source, float scale) = 0;
  // Loads an image info request's source; its answer goes to the script
  // (image/image_info.h).
  virtual void request_image_info(std::uint32_t request_id, const std::string& source) = 0;
  // Loads one image an offscreen canvas draws: `done` runs once on this
  // thread (before the call returns for a cached image) with the image for
  // a canvas image table (`CanvasImage::decoded`) or the failure's message;
  // never when the loader goes first.
  using OffscreenImageDone = std::move_only_function<void(std::variant<std::shared_ptr<const void>, std::string>)>;
  virtual void load_offscreen_image(const std::string& source, OffscreenImageDone done) {
    (void)source;
    done(std::string("no image loader"));
  }
};

}  // namespace qel_platform_windows::view
