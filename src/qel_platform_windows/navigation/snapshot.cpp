#include "qel_platform_windows/navigation/snapshot.h"

#include <utility>
#include <vector>

#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/dirty.h"

namespace qel_platform_windows::navigation {
namespace {

// The type behind each SnapshotRef that `capture` returns. The functions below cast down to it
// without a check, so no other kind of Snapshot may be passed to them.
struct RecordedPage final : Snapshot {
  os::Ref<os::draw::CommandList> list;
};

class SnapshotContent final : public view::Host {
 public:
  explicit SnapshotContent(qel_util::Rc<RecordedPage> page) : page_(std::move(page)) {}
  void draw(render::RenderPass& pass, float, float) override {
    if (page_->generation != gfx::device_generation()) return;  // recorded on a device that is gone
    pass.context().draw_image(*page_->list, nullptr, nullptr, os::draw::InterpolationMode::linear,
                              os::draw::CompositeMode::source_over);
  }

 private:
  qel_util::Rc<RecordedPage> page_;
};

// Drawing a subtree writes where each view was drawn and takes its damage;
// a recording must leave the window's bookkeeping as it was.
struct DrawingMarks {
  view::View* view;
  std::optional<view::PixelRect> visible_rect;
  std::optional<view::PixelRect> damage;
  bool drawn;
  bool subtree_damaged;
};

// Parents come before their children. The entries hold plain pointers, so the subtree must keep
// its views until the marks are written back.
void save_marks(view::View& v, std::vector<DrawingMarks>& out) {
  out.push_back({&v, v.visible_rect, v.damage, v.drawn, v.subtree_damaged});
  for (const auto& child : v.children()) save_marks(*child, out);
}

}  // namespace

SnapshotRef capture(view::View& page, float scale) {
  auto device = gfx::thread_device();
  if (!device) return {};
  os::draw::DeviceContext& context = *(*device)->context;
  auto list = context.create_command_list();
  if (!list) return {};
  os::Ref<os::draw::Image> previous = context.get_target();
  const float dpi_x = context.dpi_x(), dpi_y = context.dpi_y();
  const os::draw::Matrix3x2 transform = context.get_transform();
  context.set_target(list->get());
  // 96 dpi is one pixel per logical unit, so a scale of 1.5 records at 144.
  context.set_dpi(96 * scale, 96 * scale);
  context.begin_draw();
  context.set_transform({});
  std::vector<DrawingMarks> marks;
  save_marks(page, marks);
  bool drew = false;
  {
    // The thread's geometries: a snapshot's rounded shapes are the ones the
    // page's frames draw, and a purge of the render caches reaches them.
    render::RenderPass pass(context, *(*device)->factory, render::thread_geometries(), scale);
    if (pass.valid()) {
      const float opacity = page.side->transition_opacity;
      const std::array<float, 2> offset = page.side->translate;
      view::set_side(page, &view::ViewSideRecord::transition_opacity, 1.0f);
      view::set_side(page, &view::ViewSideRecord::translate, std::array<float, 2>{0, 0});
      render::draw_view(pass, page, {}, {}, true);
      view::set_side(page, &view::ViewSideRecord::transition_opacity, opacity);
      view::set_side(page, &view::ViewSideRecord::translate, offset);
      drew = true;
    }
  }
  // Runs after the `set_side` calls, so a mark they changed in the subtree is put back too.
  for (const DrawingMarks& m : marks) {
    m.view->visible_rect = m.visible_rect;
    m.view->damage = m.damage;
    m.view->drawn = m.drawn;
    m.view->subtree_damaged = m.subtree_damaged;
  }
  // The drawing is ended and the context restored before any result is looked at, so a failed
  // recording also leaves the context as it was found.
  const auto ended = context.end_draw();
  context.set_target(previous.get());
  context.set_dpi(dpi_x, dpi_y);
  context.set_transform(transform);
  const auto closed = (*list)->close();
  if (!drew || !ended || !closed) return {};
  qel_util::Rc<RecordedPage> recorded(new RecordedPage);
  recorded->list = std::move(*list);
  recorded->generation = gfx::device_generation();
  return recorded;
}

os::Ref<os::draw::Image> snapshot_picture(const SnapshotRef& snapshot) {
  if (!snapshot) return nullptr;
  return static_cast<const RecordedPage*>(snapshot.get())->list;
}

qel_util::Rc<view::Host> snapshot_content(SnapshotRef snapshot) {
  // The snapshot must not be empty: the content's `draw` reads its generation without a null
  // check.
  auto* page = static_cast<RecordedPage*>(snapshot.get());
  return qel_util::Rc<view::Host>(new SnapshotContent(qel_util::Rc<RecordedPage>(page)));
}

view::ViewRef snapshot_view(SnapshotRef snapshot, view::RectF frame) {
  view::ViewRef v = view::new_view(view::kUnowned, view::ViewKind::Plain);
  v->frame = frame;
  // The content's box is in the view's own coordinates: a frame of {10, 10, 40, 40} gives {0, 0,
  // 40, 40}.
  view::attach_host(*v, snapshot_content(std::move(snapshot)), {0, 0, frame.width, frame.height});
  return v;
}

}  // namespace qel_platform_windows::navigation
