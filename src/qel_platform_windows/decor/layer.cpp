#include "qel_platform_windows/decor/layer.h"

#include <vector>

#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_util/log.h"

namespace qel_platform_windows::decor::layer {

namespace {

struct Pool {
  std::vector<os::Ref<os::draw::DeviceContext>> contexts;
  std::uint64_t generation = 0;
  bool purge_registered = false;
};

Pool& pool() {
  thread_local Pool p;
  if (!p.purge_registered) {
    p.purge_registered = true;
    gfx::add_cache_purge(purge_pool);
  }
  return p;
}

}  // namespace

std::optional<TakenContext> take_context(os::gfx::Device& device) {
  const std::uint64_t generation = gfx::device_generation();
  Pool& p = pool();
  if (p.generation != generation) {
    p.contexts.clear();
    p.generation = generation;
  }
  if (!p.contexts.empty()) {
    TakenContext taken{std::move(p.contexts.back()), generation};
    p.contexts.pop_back();
    return taken;
  }
  auto made = os::draw::create_device_context(os::Ref<os::gfx::Device>::retain(&device));
  if (!made) {
    QEL_WARN(kLogTarget, kNoContext, os::system_message(made.error().hr));
    return std::nullopt;
  }
  return TakenContext{std::move(*made), generation};
}

void give_back_context(TakenContext taken) {
  Pool& p = pool();
  if (taken.context && p.generation == taken.generation && gfx::device_generation() == taken.generation) {
    p.contexts.push_back(std::move(taken.context));
  }
}

std::size_t pooled_contexts() { return pool().contexts.size(); }

void purge_pool() {
  Pool& p = pool();
  std::vector<os::Ref<os::draw::DeviceContext>>().swap(p.contexts);
  p.generation = 0;
}

render::RenderPass offscreen_pass(render::RenderPass& outer, os::draw::DeviceContext& context, float scale) {
  render::RenderPass pass(context, outer.factory(), outer.geometries(), scale);
  pass.group_opacity = outer.group_opacity;
  pass.record_visible = outer.record_visible;
  pass.inherited_clip = outer.track_clip ? outer.current_clip() : outer.inherited_clip;
  return pass;
}

bool draw_subtree_into_bitmap(render::RenderPass& outer, os::draw::Bitmap& target, float scale, view::View& view,
                              const transform::Mat4& parent) {
  std::optional<TakenContext> taken = take_context(outer.context().device());
  if (!taken) return false;
  os::draw::DeviceContext& context = *taken->context;
  context.set_target(&target);
  context.set_dpi(96.0f * scale, 96.0f * scale);
  context.set_text_antialias_mode(outer.context().text_antialias_mode());
  context.begin_draw();
  context.set_transform({});
  context.clear(os::draw::ColorF{0, 0, 0, 0});
  {
    render::RenderPass pass = offscreen_pass(outer, context, scale);
    if (pass.valid()) {
      render::draw_view(pass, view, parent, {}, true);
      while (pass.depth() > 0) pass.pop();
    } else {
      QEL_DEBUG(kLogTarget, kPassNotStarted, os::system_message(pass.start_error()->hr));
    }
  }
  auto ended = context.end_draw();
  if (!ended) QEL_DEBUG(kLogTarget, kDrawingFailed, os::system_message(ended.error().hr));
  context.set_target(nullptr);
  give_back_context(std::move(*taken));
  return ended.has_value();
}

}  // namespace qel_platform_windows::decor::layer
