#include "qel_platform_windows/image/view_loads.h"

#include "qel_platform_windows/image/load.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/log.h"

namespace qel_platform_windows::image {

namespace {

class ViewLoads final : public view::ImageLoads {
 public:
  ViewLoads(qel_core::style::AssetBase assets, float scale) : assets_(std::move(assets)), scale_(scale) {}

  void start_load(view::View& v) override {
    if (!v.image || !v.image->first.source || !v.image->first.source->url) return;
    view::ImageSlot& slot = v.image->first;
    const auto& source = *slot.source;
    ImageSourceSpec spec{.text = *source.url};
    if (source.size) spec.declared_size = std::pair{(*source.size)[0], (*source.size)[1]};
    const SizeRequest size{v.frame.width, v.frame.height, scale_, static_cast<uint8_t>(v.image->display.fit)};
    slot.load_state = kSlotLoading;
    const uint64_t generation = slot.generation;
    // The view outlives the request: its slot holds the handle, and the
    // handle's release (a new source, the view's teardown) cancels it.
    view::View* target = &v;
    std::optional<ImageHandle> handle = load_image(assets_, spec, size, false, 2, [target, generation](ImageResult r) {
      if (!target->image || target->image->first.generation != generation) return;
      view::ImageSlot& s = target->image->first;
      if (auto* hit = std::get_if<CacheHit>(&r)) {
        s.decoded = std::make_shared<const SlotImage>(SlotImage{std::move(*hit)});
        s.load_state = kSlotLoaded;
      } else {
        QEL_DEBUG(kLogTarget, "image: {}", std::get<std::string>(r));
        s.load_state = kSlotFailed;
      }
      view::mark_dirty(*target);
    });
    if (handle) {
      slot.pending_completion = [held = std::make_shared<ImageHandle>(std::move(*handle))] {};
    }
  }

  // A view that got its size (or a new one) while it has no load yet
  // starts its load; a running or finished load is kept (reloading at a
  // sharper size is the image view's own later step).
  void refresh_request(view::View& v) override {
    if (!v.image || v.image->first.load_state != 0) return;
    if (v.frame.width <= 0 && v.frame.height <= 0) return;
    v.image->deferred_load = false;
    start_load(v);
  }

  // Nothing is posted: a view without a size keeps its deferred flag and
  // loads when its frame arrives (`refresh_request` above).
  bool post_deferred_load(std::uint64_t, qel_core::node_id::NodeId) override { return false; }

  // Canvas images are not loaded yet: canvases draw no images so far.
  void load_canvas_image(view::View&, const std::string&, float) override {}

 private:
  qel_core::style::AssetBase assets_;
  float scale_;
};

}  // namespace

std::unique_ptr<view::ImageLoads> make_view_loads(qel_core::style::AssetBase assets, float scale) {
  return std::make_unique<ViewLoads>(std::move(assets), scale);
}

}  // namespace qel_platform_windows::image
