// The layer that draws a text field in its view: its placeholder while
// the field is empty, the service's text in the field's client rectangle,
// then the caret while the field has the focus and the blink shows it.
// Drawn after the view's own background, culled with the view. The text
// colour's alpha is the text's opacity (alpha 0 draws no text). The caret
// is not drawn while the window lacks the keyboard focus, in a field that
// is not editable, or with `caretHidden`. A multi-line field whose text is
// taller than it shows a scroll indicator's thumb at its right edge.
//
// The placeholder is laid out with the field's text style on the UI
// thread's text system (text_input/field_font.h), in the text colour at
// half its alpha, aligned as the field's text, one line with an ellipsis
// in a single-line field (centred vertically), wrapped in a multi-line one
// (from the top). Its layout is kept until the props, the text colour,
// the width, the custom fonts or the text epoch change.
//
// The client rectangle is the field's content box in DIPs (the view's
// box less its borders and paddings, as the engine laid it out; the whole
// box before the engine sent one); a single-line field centres its line
// vertically in it.
//
// The service's text is rendered into a bitmap of the layer's size in
// device pixels, kept and drawn again until the service asks for a repaint
// or what it was drawn for changes (the device generation, the text epoch
// of the render caches, the custom
// fonts, the scale, the size, the client rectangle, the rendering path,
// secure, the focus). A field of a custom font renders through the
// device-context path: the text drawn opaquely on black and on white, the
// two renderings giving each pixel's coverage as its alpha, so that
// anti-aliased edges stay translucent over the field's background. A
// rendering that fails on either path is logged and leaves nothing
// cached; the view is marked again so that the next frame renders once
// more, at most twice in a row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "os/draw/bitmap.h"
#include "os/window/types.h"
#include "qel_platform_windows/view/view.h"

namespace qel_core::text {
struct TextParams;
class LaidOutText;
}  // namespace qel_core::text
namespace qel_core::tree {
struct InputProps;
}

namespace qel_platform_windows::text_input {

class FieldLayer final : public view::Host {
 public:
  explicit FieldLayer(view::View* view) : view_(view) {}
  void draw(render::RenderPass& pass, float width, float height) override;
  bool drawn_by_view() const override { return true; }
  // The field is going: the layer draws nothing from now on.
  void detach() { view_ = nullptr; }

 private:
  struct Placeholder {
    std::shared_ptr<const qel_core::tree::InputProps> props;  // made for these props
    float width = 0;
    std::uint64_t font_generation = 0;
    std::uint32_t color = 0;  // the field's text colour it was laid out in
    std::uint64_t text_epoch = 0;
    std::shared_ptr<const qel_core::text::TextParams> params;
    std::shared_ptr<const qel_core::text::LaidOutText> lines;
    float height = 0;
  };
  // What the cached text was rendered for.
  struct TextKey {
    std::uint64_t device_generation = 0;
    std::uint64_t text_epoch = 0;  // a purge of the render caches renders again
    std::uint64_t font_generation = 0;
    float scale = 0;
    bool gdi = false;
    bool secure = false;
    bool focused = false;
    std::uint32_t width = 0, height = 0;  // device pixels
    os::window::Rect client;
    bool operator==(const TextKey&) const = default;
  };
  struct TextPicture {
    TextKey key;
    os::Ref<os::draw::Bitmap> bitmap;
  };
  void draw_placeholder(render::RenderPass& pass, float width, float height);
  // Renders the service's text for `key` (none when it fails).
  os::Ref<os::draw::Bitmap> render_text(render::RenderPass& pass, const TextKey& key);

  view::View* view_;
  std::optional<Placeholder> placeholder_;
  std::optional<TextPicture> text_;
};

// The device-context path's pixels: each pixel of the black and the white
// rendering (BGRA, the same size) made one premultiplied pixel whose alpha
// is the text's coverage. Written over `black`.
void coverage_from_renderings(std::span<std::uint8_t> black, std::span<const std::uint8_t> white);

struct TextField;

// Whether the field's caret is drawn in the blink's on phase: the field has
// the focus in a window that has the keyboard focus, its service shows the
// caret, it is editable and its props do not hide the caret.
bool caret_drawn(const TextField& field);

// Hosts the field in its view once the view has a positive width and
// height: the service's client rectangle is made for that size and the
// field's layer becomes the view's content. A field without a size yet
// gets nothing (its first sized frame attaches it).
void attach_field_host(view::View& view, TextField& field);

// The view's box changed: a field not hosted yet is attached when the box
// has a size; an attached layer and the service's client rectangle follow
// the box.
void field_frame_changed(view::View& view);
// Whether the view's field layer is the view's content: the view had a
// size since the field was made.
bool field_hosted(const view::View& view);
// The engine laid the field's content box out again (x, y, width, height
// in DIPs from the view's top-left corner): the service's client rectangle
// follows it.
void set_content_box(view::View& view, const std::array<float, 4>& box);

}  // namespace qel_platform_windows::text_input
