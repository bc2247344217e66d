#include "qel_platform_windows/text_input/field_layer.h"


#include "os/textedit/textedit_values.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/surface/caret_timer.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_util/log.h"

namespace qel_platform_windows::text_input {

namespace te = os::textedit;

void field_frame_changed(view::View& view) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  if (field->layer) view::attach_host(view, field->layer, {0, 0, view.frame.width, view.frame.height});
  update_client_rect(*field, view.frame.width, view.frame.height);
}

void FieldLayer::draw(render::RenderPass& pass, float width, float height) {
  if (view_ == nullptr || !view_->text_field) return;
  TextField& field = *view_->text_field;
  if (!field.pair) return;
  update_client_rect(field, width, height);
  richedit::TextHost& host = *field.pair.host;
  const os::window::Rect client = host.client_rect;
  if (auto drawn = field.pair.services->draw(pass.context(), client, nullptr); !drawn) {
    QEL_WARN(richedit::kLogTarget, "drawing the text of input {} failed: 0x{:08X}", view_->node_id,
             static_cast<uint32_t>(drawn.error().hr.value));
    host.needs_repaint = true;
    return;
  }
  host.needs_repaint = false;
  if (field.active && field.caret_on && host.caret_shown && surface::caret_visible()) {
    const uint32_t rgba = field.props ? field.props->text_style.color : 0x000000FF;
    pass.context().fill_rectangle(
        {static_cast<float>(host.caret_x), static_cast<float>(host.caret_y),
         static_cast<float>(host.caret_x + host.caret_width), static_cast<float>(host.caret_y + host.caret_height)},
        pass.brush(rgba));
  }
}

}  // namespace qel_platform_windows::text_input
