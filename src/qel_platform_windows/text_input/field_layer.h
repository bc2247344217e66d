// The layer that draws a text field in its view: the service's text in the
// field's client rectangle, then the caret while the field has the focus
// and the blink shows it. Drawn after the view's own background, culled
// with the view.
//
// The client rectangle is the view's box in DIPs; a single-line field
// centres its line vertically. A rendering the service could not make is
// logged and leaves nothing cached, so the next frame draws again.
#pragma once

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::text_input {

class FieldLayer final : public view::HostedContent {
 public:
  explicit FieldLayer(view::View* view) : view_(view) {}
  void draw(render::RenderPass& pass, float width, float height) override;
  bool drawn_by_view() const override { return true; }
  // The field is going: the layer draws nothing from now on.
  void detach() { view_ = nullptr; }

 private:
  view::View* view_;
};

// The view's box changed: its layer and the service's client rectangle
// follow it.
void field_frame_changed(view::View& view);

}  // namespace qel_platform_windows::text_input
