#include "qel_platform_windows/image/view_loads.h"

#include <cmath>
#include <unordered_map>

#include "qel_core/records/element_event.h"
#include "qel_core/image/source.h"
#include "qel_platform_windows/image/image_info.h"
#include "qel_platform_windows/image/load.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/surface/tick.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/view.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_util/log.h"

namespace qel_platform_windows::image {

namespace {

using qel_core::records::EventKind;
using qel_core::records::EventPayload;
using qel_core::records::Field;
using qel_core::records::FieldList;
using qel_core::records::NoPayload;

constexpr char kMessageField[] = "message";

// Holds a pending request in its slot: dropping it cancels the request.
std::move_only_function<void()> holding(ImageHandle handle) {
  return [held = std::make_shared<ImageHandle>(std::move(handle))] {};
}

class ViewLoads final : public view::ImageLoads {
 public:
  ViewLoads(LoadContext context, float scale, uint64_t surface_key)
      : context_(std::move(context)), scale_(scale), surface_key_(surface_key) {}

  void start_load(view::View& v) override {
    if (!v.image) return;
    start_main(v);
    start_placeholder(v);
  }

  // A view that got its size (or a new one) while it has no load yet
  // starts its load; one whose image is now too small for it loads a
  // sharper one; a running load is kept.
  void refresh_request(view::View& v) override {
    if (!v.image) return;
    if (v.frame.width <= 0 && v.frame.height <= 0) return;
    if (v.image->first.load_state == kSlotLoaded) {
      reload_if_too_small(v);
      return;
    }
    if (v.image->first.load_state != 0) return;
    v.image->deferred_load = false;
    start_load(v);
  }

  // A view without a size loads when its frame arrives (`refresh_request`
  // above) or, failing that, when this closure runs from the surface's
  // message loop: it finds the view again by node and starts its load if
  // the load is still deferred.
  bool post_deferred_load(std::uint64_t, qel_core::records::NodeId node) override {
    if (surface_key_ == 0) return false;
    window::init_ui_thread();
    const uint64_t key = surface_key_;
    return run_loop::post_to(window::dispatcher_window(), [key, node] { run_deferred_load(key, node); }).has_value();
  }

  static void run_deferred_load(uint64_t surface_key, qel_core::records::NodeId node) {
    surface::SurfaceRef s = surface::surface_for_window(surface_key);
    if (!s || !s->image_loads || s->mount_table.is_borrowed()) return;
    view::ViewRef v;
    {
      auto table = s->mount_table.borrow();
      auto it = table->views.find(node);
      if (it == table->views.end()) return;
      v = it->second;
    }
    if (!v->image || !std::exchange(v->image->deferred_load, false)) return;
    s->image_loads->start_load(*v);
  }

  // One image a canvas's display list names: an entry without image at
  // once, the loaded image in it later (a still, at low priority) when the
  // canvas still names the source; the canvas keeps no cache lease.
  void load_canvas_image(view::View& canvas, const std::string& source, float) override {
    if (!canvas.canvas) return;
    const uint64_t request = ++canvas_requests_;
    canvas.canvas->images[source] = view::CanvasImage{nullptr, request};
    view::View* target = &canvas;
    auto returned = std::make_shared<bool>(false);
    std::optional<ImageHandle> handle = load_image(
        context_, {.text = source}, {.width = 0, .height = 0, .scale = scale_}, true, 1,
        [this, target, returned, source, request, key = surface_key_, node = canvas.node_id](ImageResult r) {
          canvas_loads_.erase(request);
          view::View* v = *returned ? canvas_view(key, node) : target;
          if (v) canvas_image_loaded(*v, source, request, std::move(r));
        });
    *returned = true;
    if (handle) canvas_loads_.emplace(request, std::move(*handle));
  }

  std::shared_ptr<void> load_icon(const std::string& source, std::uint32_t pixels, view::IconDone done) override {
    // Asked as a 16 x 16 image at the scale that makes it `pixels` wide.
    std::optional<ImageHandle> handle = load_image(
        context_, {.text = source}, {.width = 16, .height = 16, .scale = static_cast<float>(pixels) / 16.0f}, true, 1,
        [done = std::move(done)](ImageResult r) mutable {
          if (const auto* error = std::get_if<std::string>(&r)) {
            done(*error);
            return;
          }
          const CacheHit& hit = std::get<CacheHit>(r);
          if (!hit.frame) {
            done(std::string("no image"));
            return;
          }
          done(view::IconImage{hit.frame->pixels, hit.frame->width, hit.frame->height});
        });
    if (!handle) return nullptr;
    return std::make_shared<ImageHandle>(std::move(*handle));
  }

  void request_image_info(std::uint32_t request_id, const std::string& source) override {
    image_info::request(context_, surface_key_, request_id, source);
  }

 private:
  static std::optional<ImageSourceSpec> spec_of(const view::ImageSlot& slot) {
    if (!slot.source || (!slot.source->url && !slot.source->bytes)) return std::nullopt;
    ImageSourceSpec spec{.text = slot.source->url ? *slot.source->url : std::string(), .bytes = slot.source->bytes};
    if (slot.source->size) spec.declared_size = std::pair{(*slot.source->size)[0], (*slot.source->size)[1]};
    return spec;
  }

  SizeRequest size_of(const view::View& v) const {
    return {v.frame.width, v.frame.height, scale_, static_cast<uint8_t>(v.image->display.fit)};
  }

  // Sends the event when the view listens to it.
  void send(view::View& v, EventKind kind, EventPayload payload) const {
    if (!v.side->event_flags.has(kind) || surface_key_ == 0) return;
    if (surface::SurfaceRef s = surface::surface_for_window(surface_key_)) {
      surface::send_engine_event(*s, v.node_id, kind, std::move(payload));
    }
  }

  void start_main(view::View& v) {
    view::ImageSlot& slot = v.image->first;
    std::optional<ImageSourceSpec> spec = spec_of(slot);
    if (!spec || slot.decoded || slot.load_state == kSlotLoading) return;
    slot.load_state = kSlotLoading;
    const uint64_t generation = slot.generation;
    // The view outlives the request: its slot holds the handle, and the
    // handle's release (a new source, the view's teardown) cancels it and
    // forgets both callables.
    view::View* target = &v;
    auto returned = std::make_shared<bool>(false);
    UiProgress progress;
    if (v.side->event_flags.has(EventKind::Progress)) {
      progress = [this, target, generation](uint64_t loaded, uint64_t total) {
        if (!target->image || target->image->first.generation != generation) return;
        FieldList fields;
        fields.fields.push_back({"loaded", static_cast<double>(loaded)});
        fields.fields.push_back({"total", static_cast<double>(total)});
        send(*target, EventKind::Progress, std::move(fields));
      };
    }
    std::optional<ImageHandle> handle = load_image(
        context_, *spec, size_of(v), false, 2,
        [this, target, generation, returned](ImageResult r) { main_loaded(*target, generation, *returned, std::move(r)); },
        std::move(progress));
    *returned = true;
    if (!handle) return;
    slot.pending_completion = holding(std::move(*handle));
    send(v, EventKind::LoadStart, NoPayload{});
  }

  // The main image shown, no load pending: when the view now needs a
  // larger decode than the image has, the same source again at that size.
  void reload_if_too_small(view::View& v) {
    view::ImageSlot& slot = v.image->first;
    const auto* shown = static_cast<const SlotImage*>(slot.decoded.get());
    std::optional<ImageSourceSpec> spec = spec_of(slot);
    if (!shown || slot.pending_completion || !spec) return;
    const float density = qel_core::image::scale_from_name(spec->text);
    const uint32_t need = decode_size(size_of(v), shown->hit.natural_size, density, spec->declared_size);
    const uint32_t have = std::max(shown->hit.frame->width, shown->hit.frame->height);
    if (need <= have || need <= shown->sharper_asked) return;
    shown->sharper_asked = need;
    const uint64_t generation = slot.generation;
    view::View* target = &v;
    std::optional<ImageHandle> handle =
        load_image(context_, *spec, size_of(v), false, 2, [target, generation, need](ImageResult r) {
          sharper_loaded(*target, generation, need, std::move(r));
        });
    if (handle && v.image && v.image->first.generation == generation) slot.pending_completion = holding(std::move(*handle));
  }

  // The sharper image replaces the shown one quietly (no events, no fade);
  // a failure keeps what is shown.
  static void sharper_loaded(view::View& v, uint64_t generation, uint32_t asked, ImageResult r) {
    if (!v.image || v.image->first.generation != generation) return;
    view::ImageSlot& slot = v.image->first;
    slot.pending_completion = nullptr;
    auto* hit = std::get_if<CacheHit>(&r);
    if (!hit) {
      QEL_DEBUG(kLogTarget, "image: no sharper image: {}", std::get<std::string>(r));
      return;
    }
    const auto* shown = static_cast<const SlotImage*>(slot.decoded.get());
    if (shown && shown->hit.frame == hit->frame) return;
    auto image = std::make_shared<SlotImage>(SlotImage{std::move(*hit)});
    image->sharper_asked = asked;
    if (image->hit.animation) {
      image->playback = std::make_shared<Playback>(image->hit.animation, &v);
      (void)step_animation(*image->playback);
    }
    slot.decoded = image;
    view::mark_dirty(v);
  }

  void main_loaded(view::View& v, uint64_t generation, bool asynchronous, ImageResult r) {
    if (!v.image || v.image->first.generation != generation) return;
    view::ImageSlot& slot = v.image->first;
    // The request is over: its handle goes (its entries are gone already).
    slot.pending_completion = nullptr;
    auto* hit = std::get_if<CacheHit>(&r);
    if (!hit) {
      const std::string& message = std::get<std::string>(r);
      QEL_WARN(kLogTarget, fmt::runtime(kImageFailed), message);
      slot.load_state = kSlotFailed;
      // The old picture does not stand in for a source that failed.
      v.image->previous = {};
      view::mark_dirty(v);
      FieldList fields;
      fields.fields.push_back({kMessageField, message});
      send(v, EventKind::Error, std::move(fields));
      send(v, EventKind::LoadEnd, NoPayload{});
      return;
    }
    auto image = std::make_shared<SlotImage>(SlotImage{std::move(*hit)});
    if (image->hit.animation) {
      image->playback = std::make_shared<Playback>(image->hit.animation, &v);
      (void)step_animation(*image->playback);
    }
    const float fade_ms = v.image->display.fade_ms;
    if (asynchronous && fade_ms > 0) {
      image->opacity = 0;
      image->fade = FadeState::waiting;
      image->fade_duration = fade_ms / 1000.0;
    } else {
      // Shown at once: the previous image goes, and a placeholder still
      // loading is not needed.
      v.image->previous = {};
      if (v.image->second.load_state == kSlotLoading) v.image->second.reset_load();
    }
    const NaturalSize natural = image->hit.natural_size;
    slot.decoded = image;
    slot.load_state = kSlotLoaded;
    if (image->fade != FadeState::none) start_fade(v, image);
    view::mark_dirty(v);
    const auto [w, h] = reported_size(natural);
    FieldList fields;
    fields.fields.push_back({"width", static_cast<double>(w)});
    fields.fields.push_back({"height", static_cast<double>(h)});
    send(v, EventKind::Load, std::move(fields));
    send(v, EventKind::LoadEnd, NoPayload{});
    if (v.image && v.image->first.generation == generation) reload_if_too_small(v);
  }

  void start_fade(view::View& v, const std::shared_ptr<SlotImage>& image) {
    if (surface_key_ == 0) {
      image->opacity = 1;
      image->fade = FadeState::none;
      v.image->previous = {};
      return;
    }
    surface::SurfaceRef s = surface::surface_for_window(surface_key_);
    if (!s) return;
    view::View* target = &v;
    s->frame_callbacks.borrow_mut()->push_back(surface::FrameCallback{
        [weak = std::weak_ptr<const SlotImage>(image), target](double now) -> surface::FrameAnswer {
          const std::shared_ptr<const SlotImage> faded = weak.lock();
          if (!faded) return {0, 0};
          const bool more = fade_step(*faded, now);
          // Faded in: the image it covered goes (unless a newer source has
          // made this one the previous image meanwhile).
          if (!more && target->image && target->image->first.decoded == faded) target->image->previous = {};
          view::mark_dirty(*target);
          return {static_cast<uint8_t>(more ? 1 : 0), 0};
        }});
    surface::ensure_ticker(*s);
  }

  void start_placeholder(view::View& v) {
    view::ImageSlot& slot = v.image->second;
    std::optional<ImageSourceSpec> spec = spec_of(slot);
    if (!spec || slot.decoded || slot.load_state == kSlotLoading || v.image->first.decoded) return;
    slot.load_state = kSlotLoading;
    const uint64_t generation = slot.generation;
    view::View* target = &v;
    std::optional<ImageHandle> handle =
        load_image(context_, *spec, size_of(v), false, 2, [target, generation](ImageResult r) {
          if (!target->image || target->image->second.generation != generation) {
            if (auto* message = std::get_if<std::string>(&r)) QEL_WARN(kLogTarget, fmt::runtime(kPlaceholderFailed), *message);
            return;
          }
          view::ImageSlot& s = target->image->second;
          if (auto* message = std::get_if<std::string>(&r)) {
            QEL_WARN(kLogTarget, fmt::runtime(kPlaceholderFailed), *message);
            s.load_state = kSlotFailed;
            return;
          }
          // Kept only while it shows: no main image yet, or one fading in.
          const auto* main = static_cast<const SlotImage*>(target->image->first.decoded.get());
          if (main && main->fade == FadeState::none) {
            s.load_state = kSlotLoaded;
            return;
          }
          s.decoded = std::make_shared<SlotImage>(SlotImage{std::move(std::get<CacheHit>(r))});
          s.load_state = kSlotLoaded;
          view::mark_dirty(*target);
        });
    if (handle && target->image && target->image->second.generation == generation) {
      target->image->second.pending_completion = holding(std::move(*handle));
    }
  }

  // The view of `node` in the surface's view table; none while the table is
  // in use or when either is gone.
  static view::View* canvas_view(uint64_t surface_key, qel_core::records::NodeId node) {
    surface::SurfaceRef s = surface::surface_for_window(surface_key);
    if (!s || s->mount_table.is_borrowed()) return nullptr;
    auto table = s->mount_table.borrow();
    auto it = table->views.find(node);
    return it == table->views.end() ? nullptr : it->second.get();
  }

  // An offscreen canvas's image: loaded like a canvas view's, answered
  // with its table entry's image; the loader keeps the pending request.
  void load_offscreen_image(const std::string& source, OffscreenImageDone done) override {
    const uint64_t request = ++canvas_requests_;
    auto returned = std::make_shared<bool>(false);
    std::optional<ImageHandle> handle =
        load_image(context_, {.text = source}, {.width = 0, .height = 0, .scale = scale_}, true, 1,
                   [this, returned, request, done = std::move(done)](ImageResult r) mutable {
                     if (*returned) canvas_loads_.erase(request);
                     if (auto* message = std::get_if<std::string>(&r)) return done(std::move(*message));
                     done(std::shared_ptr<const void>(canvas_image_of(std::get<CacheHit>(r))));
                   });
    *returned = true;
    if (handle) canvas_loads_.emplace(request, std::move(*handle));
  }

  // The canvas table's image of a loaded hit, at the density of its pixels
  // over its natural width; the hit's lease and animation are let go.
  static std::shared_ptr<const CanvasImage> canvas_image_of(CacheHit& hit) {
    hit.animation.reset();
    hit.lease.release();
    const NaturalSize& n = hit.natural_size;
    const float natural_width =
        n.kind == NaturalSize::Kind::pixels ? static_cast<float>(n.width) : n.vector_width;
    const float scale = natural_width > 0 ? static_cast<float>(hit.frame->width) / natural_width : 1.0f;
    return std::make_shared<const CanvasImage>(CanvasImage{hit.frame, scale});
  }

  static void canvas_image_loaded(view::View& v, const std::string& source, uint64_t request, ImageResult r) {
    if (auto* message = std::get_if<std::string>(&r)) {
      QEL_WARN(kCanvasLogTarget, "canvas: {}", *message);
      return;
    }
    std::shared_ptr<const CanvasImage> image = canvas_image_of(std::get<CacheHit>(r));
    if (!v.canvas) return;
    auto it = v.canvas->images.find(source);
    // The canvas no longer draws the source (or asked again since): dropped.
    if (it == v.canvas->images.end() || it->second.request != request) return;
    it->second.decoded = std::move(image);
    v.canvas->drop_pictures();
    view::mark_dirty(v);
  }

  LoadContext context_;
  float scale_;
  uint64_t surface_key_;
  uint64_t canvas_requests_ = 0;
  std::unordered_map<uint64_t, ImageHandle> canvas_loads_;  // pending canvas images by request
};

}  // namespace

bool fade_step(const SlotImage& image, double now) {
  if (image.fade == FadeState::none) return false;
  if (image.fade == FadeState::waiting) {
    image.fade = FadeState::running;
    image.fade_start = now;
  }
  const double p = std::min((now - image.fade_start) / std::max(image.fade_duration, 0.000001), 1.0);
  image.opacity = static_cast<float>(p);
  if (image.opacity >= 1.0f) {
    image.opacity = 1;
    image.fade = FadeState::none;
    return false;
  }
  return true;
}

std::pair<uint32_t, uint32_t> reported_size(const NaturalSize& size) {
  if (size.kind == NaturalSize::Kind::pixels) return {size.width, size.height};
  const auto side = [](float v) -> uint32_t {
    if (std::isnan(v)) return 0;
    const double r = std::clamp(std::round(static_cast<double>(v)), 1.0, 2147483648.0);
    return r >= 2147483647.0 ? 2147483647u : static_cast<uint32_t>(r);
  };
  return {side(size.vector_width), side(size.vector_height)};
}

std::unique_ptr<view::ImageLoads> make_view_loads(LoadContext context, float scale, uint64_t surface_key) {
  return std::make_unique<ViewLoads>(std::move(context), scale, surface_key);
}

}  // namespace qel_platform_windows::image
