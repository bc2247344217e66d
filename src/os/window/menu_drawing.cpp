/*
 * Draws menus in software-readable form: a list of bar steps or popup items goes in, and a Canvas
 * of four-byte pixels comes out. For a popup, layout_popup measures the labels and fixes the rows
 * first; draw_popup and choosable_row_at then read that layout, so all three must be given the
 * same items in the same order. Fills and text go through a Painter, which opens a drawing when
 * constructed and ends it in finish, while item bitmaps are blended into the finished pixels
 * afterwards. The only state kept between calls is the text format of the menu font, one per
 * thread.
 */
#include "os/window/menu_drawing.h"

#include <algorithm>
#include <cmath>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/text/factory.h"
#include "os/text/glyph_painter.h"
#include "os/window/appearance.h"
#include "os/window/dwm.h"
#include "os/window/metrics.h"
#include "os/window/window_values.h"
#include "qel_util/log.h"

namespace os::window::menu_drawing {
namespace {

constexpr char kMenuLogTarget[] = "os::window::menu";

// A popup's rows at 96 DPI: 22 pixels an item, 9 a separator; 28 pixels
// before a label (the check mark's column), 24 after the longest label and
// before a shortcut, 12 after it; a 1-pixel border. An item's bitmap keeps
// the margins a 16-pixel one has (3 above and below it, 6 on each side in
// the column): a larger one (a window at a higher DPI) makes its row
// taller and the column of every row wider.
constexpr int32_t kRowHeight = 22;
constexpr int32_t kSeparatorHeight = 9;
constexpr int32_t kLabelLeft = 28;
constexpr int32_t kBitmapRowMargins = kRowHeight - 16;
constexpr int32_t kBitmapColumnMargins = kLabelLeft - 16;
constexpr int32_t kShortcutGap = 24;
constexpr int32_t kRightPadding = 12;
constexpr int32_t kBorder = 1;
constexpr int32_t kMinPopupWidth = 120;

// The colours of the menus in the light and the dark theme.
struct Theme {
  draw::ColorF popup_fill, border, separator, selected, text, grayed_text;
};
// The system's bar items take their selected and text colours from here too, whatever the app
// mode.
constexpr Theme kLight{{0.976f, 0.976f, 0.976f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0.84f, 0.84f, 0.84f, 1},
                       {0.8f, 0.91f, 0.98f, 1},    {0, 0, 0, 1},         {0.55f, 0.55f, 0.55f, 1}};
constexpr Theme kDark{{0x2B / 255.0f, 0x2B / 255.0f, 0x2B / 255.0f, 1}, {0x45 / 255.0f, 0x45 / 255.0f, 0x45 / 255.0f, 1},
                      {0x55 / 255.0f, 0x55 / 255.0f, 0x55 / 255.0f, 1}, {0x41 / 255.0f, 0x41 / 255.0f, 0x41 / 255.0f, 1},
                      {1, 1, 1, 1},                                     {0x80 / 255.0f, 0x80 / 255.0f, 0x80 / 255.0f, 1}};
// The bar the system paints itself is always light: a dark bar is the
// window procedure's own painting.
constexpr draw::ColorF kBarFill{0.98f, 0.98f, 0.98f, 1};

// The preferred app mode that makes the menus dark (force dark).
constexpr uint32_t kForceDark = 2;

// The low byte is red and the third one blue, so 0x00FF0000 becomes (0, 0, 1), pure blue. The top
// byte is ignored and the result is opaque.
draw::ColorF colour_of(uint32_t bgr) {
  return draw::ColorF{static_cast<float>(bgr & 0xFF) / 255.0f, static_cast<float>((bgr >> 8) & 0xFF) / 255.0f,
                      static_cast<float>((bgr >> 16) & 0xFF) / 255.0f, 1};
}

constexpr std::u16string_view kCheckMark = u"\u2713";

// The menu font of the system parameters, as a text format that does not
// wrap; kept for the thread (the UI thread alone draws menus).
text::TextFormat* menu_format() {
  thread_local Ref<text::TextFormat> format;
  thread_local bool tried = false;
  if (tried) return format.get();
  // Set before the attempt, so a failure is remembered as well: later calls on this thread return
  // null at once, and the warning below is not repeated for each label.
  tried = true;
  SystemParameter metrics;
  LogFont font;
  if (system_parameters(SPI_GETNONCLIENTMETRICS, metrics)) font = metrics.non_client.menu_font;
  if (font.face.empty()) font.face = u"sans-serif";
  // A negative height is the character height in pixels, so -15 gives 15.0; zero or a positive
  // height falls back to 12.
  const float size = font.height < 0 ? static_cast<float>(-font.height) : 12.0f;
  auto factory = text::Factory::shared();
  if (!factory) return nullptr;
  auto made = (*factory)->create_text_format(font.face, nullptr, text::FontWeight::normal, text::FontStyle::normal,
                                             text::FontStretch::normal, size, u"en-us");
  if (!made) {
    QEL_WARN(kMenuLogTarget, "menus are drawn without labels: no text format for the menu font");
    return nullptr;
  }
  (void)(*made)->set_word_wrapping(text::WordWrapping::no_wrap);
  (void)(*made)->set_paragraph_alignment(text::ParagraphAlignment::center);
  format = std::move(*made);
  return format.get();
}

// The format centres text vertically, so passing a row's height here is what puts a label in the
// middle of its row. The width of 10000 is just ample room: labels start at its left edge and are
// measured by their text, not by this box. Null when the format or the factory is missing.
Ref<text::TextLayout> layout_of(std::u16string_view label, float height) {
  text::TextFormat* format = menu_format();
  if (format == nullptr) return {};
  auto factory = text::Factory::shared();
  if (!factory) return {};
  auto layout = (*factory)->create_text_layout(label, *format, 10000.0f, height);
  return layout ? std::move(*layout) : Ref<text::TextLayout>{};
}

// Takes text already stripped by visible_label; a raw label would have its marks measured too.
// Rounds up so that a fraction of a pixel still gets room. Without a layout it estimates 7 pixels
// a UTF-16 unit, 28 for "File", so that popups still get a usable size.
int32_t label_width(std::u16string_view label) {
  if (label.empty()) return 0;
  Ref<text::TextLayout> layout = layout_of(label, static_cast<float>(kRowHeight));
  if (!layout) return static_cast<int32_t>(label.size()) * 7;
  auto metrics = layout->get_metrics();
  return metrics ? static_cast<int32_t>(std::ceil(metrics->width)) : static_cast<int32_t>(label.size()) * 7;
}

// A drawing onto a bitmap of the canvas's size; its pixels come out at the
// end.
class Painter {
 public:
  // The size is raised to at least 1 × 1. The members are filled only once device, context and
  // bitmap all exist, so a set context_ implies a set target_.
  Painter(int32_t width, int32_t height) : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    auto device = gfx::create_device(gfx::DriverType::hardware, 0);
    if (!device) return;
    auto context = draw::create_device_context(*device);
    if (!context) return;
    auto target = (*context)->create_bitmap({static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)}, {}, 0,
                                            draw::BitmapProperties{});
    if (!target) return;
    context_ = std::move(*context);
    target_ = std::move(*target);
    context_->set_target(target_.get());
    context_->begin_draw();
  }

  // Must be checked before fill or a label is drawn, since those use context_ without looking.
  bool ok() const { return static_cast<bool>(context_); }

  void fill(const Rect& r, draw::ColorF colour) {
    if (auto brush = context_->create_solid_color_brush(colour)) {
      context_->fill_rectangle(draw::RectF{static_cast<float>(r.left), static_cast<float>(r.top),
                                           static_cast<float>(r.right), static_cast<float>(r.bottom)},
                               **brush);
    }
  }

  // The label in the row's height, from `left`.
  void label(std::u16string_view text, float left, const Rect& row, draw::ColorF colour) {
    Ref<text::TextLayout> layout = layout_of(text, static_cast<float>(row.height()));
    auto brush = context_->create_solid_color_brush(colour);
    if (!layout || !brush) return;
    text::GlyphPainter painter(*context_, **brush);
    (void)layout->draw(nullptr, painter, left, static_cast<float>(row.top));
  }

  // The label centred across the rectangle.
  void centred_label(std::u16string_view text, const Rect& r, draw::ColorF colour) {
    // A label wider than the rectangle starts at its left edge and runs over on the right. One of
    // 25 pixels in an item 42 wide starts 8.5 pixels in.
    const float left = static_cast<float>(r.left) + std::max(0.0f, static_cast<float>(r.width() - label_width(text)) / 2);
    label(text, left, r, colour);
  }

  // Ends the drawing begun by the constructor, so it is called once and last.
  Canvas finish() {
    Canvas canvas{width_, height_, {}};
    if (!context_) return canvas;
    // The drawing has to end before the pixels are read. A failure is only logged; whatever the
    // bitmap holds is still copied.
    if (auto ended = context_->end_draw(); !ended) QEL_DEBUG(kMenuLogTarget, "a menu's drawing failed");
    const draw::PixelView view = target_->pixels();
    canvas.pixels.resize(static_cast<size_t>(width_) * height_ * 4);
    // Copied row by row, so the canvas is packed at width × 4 bytes a row however the bitmap's own
    // rows are spaced.
    for (int32_t y = 0; y < height_; ++y) {
      std::copy_n(view.row(static_cast<uint32_t>(y)), static_cast<size_t>(width_) * 4,
                  canvas.pixels.data() + static_cast<size_t>(y) * width_ * 4);
    }
    return canvas;
  }

 private:
  int32_t width_, height_;
  Ref<draw::DeviceContext> context_;
  Ref<draw::Bitmap> target_;
};

// Separators, grayed items and submenus (which open no further here) are
// not chosen.
bool choosable(const MenuItemView& item) { return !item.separator && !item.grayed && !item.submenu; }

// Where an item's bitmap lies in its row: centred in the check mark's
// column (`column` pixels wide) and on the row, `grow` pixels more on each
// side.
Rect icon_place(const Rect& row, int32_t column, const menu::MenuBitmap& bitmap, int32_t grow) {
  // With a row from (1, 1), 22 high, and a column of 28, a 16 × 16 bitmap lands at (7, 4, 23, 20):
  // 6 pixels in from the row's left and 3 down from its top.
  const int32_t w = static_cast<int32_t>(bitmap.width()), h = static_cast<int32_t>(bitmap.height());
  const int32_t left = row.left + std::max(0, (column - w) / 2);
  const int32_t top = row.top + (row.height() - h) / 2;
  return Rect{left - grow, top - grow, left + w + grow, top + h + grow};
}

// The bitmap's premultiplied pixels over the canvas's at `place`, cut to
// `clip` and to the canvas.
void blend_bitmap(Canvas& canvas, const menu::MenuBitmap& bitmap, const Rect& place, const Rect& clip) {
  if (canvas.pixels.empty()) return;
  const std::span<const uint8_t> src = bitmap.pixels();
  const int32_t w = static_cast<int32_t>(bitmap.width());
  // The bounds are the intersection of place, clip and canvas, which keeps both indexes below in
  // range. That holds only if `place` has exactly the bitmap's size, meaning icon_place with a
  // `grow` of 0.
  for (int32_t y = std::max({place.top, clip.top, 0}); y < std::min({place.bottom, clip.bottom, canvas.height}); ++y) {
    for (int32_t x = std::max({place.left, clip.left, 0}); x < std::min({place.right, clip.right, canvas.width}); ++x) {
      const uint8_t* s = src.data() + (static_cast<size_t>(y - place.top) * w + (x - place.left)) * 4;
      uint8_t* d = canvas.pixels.data() + (static_cast<size_t>(y) * canvas.width + x) * 4;
      // Source over destination, the source being already multiplied by its alpha; 127 is added to
      // round to nearest. A source of 128 at alpha 128 over 200 gives 128 + (200 × 127 + 127) /
      // 255 = 228. The minimum stops a colour greater than its alpha from wrapping round.
      const uint32_t keep = 255 - s[3];
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::min(255u, s[c] + (d[c] * keep + 127) / 255));
    }
  }
}

}  // namespace

// Keeps what precedes the first tab, drops single marks and turns a doubled one into a literal:
// "&Save\tCtrl+S" gives "Save", "A&&B" gives "A&B". A mark at the very end is dropped too.
std::u16string visible_label(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size() && text[i] != u'\t'; ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out.push_back(u'&');
        ++i;
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// Everything after the first tab, unchanged: marks are not stripped here. Empty when there is no
// tab.
std::u16string shortcut_text(std::u16string_view text) {
  const size_t tab = text.find(u'\t');
  return tab == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(tab + 1));
}

// The first stored byte becomes the lowest. Nothing is range checked: x and y must lie inside a
// canvas that has pixels.
uint32_t Canvas::pixel(int32_t x, int32_t y) const {
  const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

Canvas draw_menu_bar(int32_t width, int32_t height, std::span<const BarOp> ops) {
  Painter painter(width, height);
  if (!painter.ok()) return Canvas{};
  // Nothing painted yet shows the system's fill.
  painter.fill(Rect{0, 0, width, height}, kBarFill);
  // Steps are drawn in order, each over the ones before it, with rectangles relative to the bar's
  // own top left corner.
  for (const BarOp& op : ops) {
    switch (op.kind) {
      case BarOp::Kind::system_bar:
        // Covers the whole bar whatever the step's rectangle says, hiding all earlier steps.
        painter.fill(Rect{0, 0, width, height}, kBarFill);
        break;
      case BarOp::Kind::system_item: {
        if (op.selected) painter.fill(op.rect, kLight.selected);
        painter.centred_label(visible_label(op.text), op.rect, op.grayed ? kLight.grayed_text : kLight.text);
        break;
      }
      case BarOp::Kind::fill:
        painter.fill(op.rect, colour_of(op.color));
        break;
      case BarOp::Kind::text: {
        // Marks are hidden with or without DT_HIDEPREFIX: no mnemonic is
        // underlined here.
        const std::u16string label = visible_label(op.text);
        // DT_CENTER is the one flag consulted; other text starts at the rectangle's left. Vertical
        // centring comes from the text format in either case.
        if ((op.format & DT_CENTER) != 0) {
          painter.centred_label(label, op.rect, colour_of(op.color));
        } else {
          painter.label(label, static_cast<float>(op.rect.left), op.rect, colour_of(op.color));
        }
        break;
      }
    }
  }
  return painter.finish();
}

// Two passes are needed: each row spans the full width, which is known only after every item has
// been measured. No items still give a popup of 120 × 2.
PopupLayout layout_popup(std::span<const MenuItemView> items) {
  PopupLayout layout;
  layout.label_left = kLabelLeft;
  int32_t labels = 0, shortcuts = 0;
  for (const MenuItemView& item : items) {
    if (item.separator) continue;
    labels = std::max(labels, label_width(visible_label(item.text)));
    shortcuts = std::max(shortcuts, label_width(shortcut_text(item.text)));
    if (item.bitmap) {
      // One wide bitmap moves the labels of all rows, keeping them aligned: a 24-pixel one makes
      // the column 36.
      layout.label_left = std::max(layout.label_left, static_cast<int32_t>(item.bitmap->width()) + kBitmapColumnMargins);
    }
  }
  // Labels of up to 80 and shortcuts of up to 40 pixels give 1 + 28 + 80 + 24 + 40 + 12 + 1 = 186.
  // The gap is counted even when no item has a shortcut.
  layout.width =
      std::max(kMinPopupWidth, kBorder + layout.label_left + labels + kShortcutGap + shortcuts + kRightPadding + kBorder);
  // Rows touch without gaps: item, separator, item take 1 to 23, 23 to 32 and 32 to 54, and the
  // height comes to 55.
  int32_t y = kBorder;
  for (const MenuItemView& item : items) {
    int32_t h = item.separator ? kSeparatorHeight : kRowHeight;
    if (item.bitmap && !item.separator) h = std::max(h, static_cast<int32_t>(item.bitmap->height()) + kBitmapRowMargins);
    // Separators get a row as well, so a row's index is always its item's index; drawing and hit
    // testing depend on that.
    layout.rows.push_back(Rect{kBorder, y, layout.width - kBorder, y + h});
    y += h;
  }
  layout.height = y + kBorder;
  return layout;
}

Canvas draw_popup(const PopupLayout& layout, std::span<const MenuItemView> items, std::optional<size_t> hover) {
  // Read at every drawing, so a changed mode shows the next time the popup is drawn.
  const Theme& theme = dwm::preferred_app_mode() == kForceDark ? kDark : kLight;
  Painter painter(layout.width, layout.height);
  if (!painter.ok()) return Canvas{};
  // The whole area is filled in the border's colour first; the smaller fill after it leaves a
  // one-pixel frame showing.
  painter.fill(Rect{0, 0, layout.width, layout.height}, theme.border);
  painter.fill(Rect{kBorder, kBorder, layout.width - kBorder, layout.height - kBorder}, theme.popup_fill);
  for (size_t i = 0; i < items.size() && i < layout.rows.size(); ++i) {
    const MenuItemView& item = items[i];
    const Rect& row = layout.rows[i];
    if (item.separator) {
      const int32_t mid = (row.top + row.bottom) / 2;
      painter.fill(Rect{row.left + layout.label_left - 4, mid, row.right - 4, mid + 1}, theme.separator);
      continue;
    }
    // A hovered row that cannot be chosen stays unmarked.
    if (hover == i && choosable(item)) painter.fill(row, theme.selected);
    const draw::ColorF colour = item.grayed ? theme.grayed_text : theme.text;
    if (item.bitmap) {
      // An item with a bitmap has no room for the check mark, so a square reaching 2 pixels beyond
      // the bitmap marks it as checked. It is drawn now because the bitmap is blended on top
      // later.
      if (item.checked) painter.fill(icon_place(row, layout.label_left, *item.bitmap, 2), theme.selected);
    } else if (item.checked) {
      painter.label(kCheckMark, static_cast<float>(row.left + 8), row, colour);
    }
    painter.label(visible_label(item.text), static_cast<float>(row.left + layout.label_left), row, colour);
    const std::u16string shortcut = shortcut_text(item.text);
    if (!shortcut.empty()) {
      // Shortcuts are aligned at their right ends, 12 pixels before the row's edge; the submenu
      // arrow is drawn inside that padding.
      painter.label(shortcut, static_cast<float>(row.right - kRightPadding - label_width(shortcut)), row, colour);
    }
    if (item.submenu) painter.label(u"\u203A", static_cast<float>(row.right - kRightPadding), row, colour);
  }
  Canvas canvas = painter.finish();
  // A second loop, because the canvas has pixels to blend into only after finish.
  for (size_t i = 0; i < items.size() && i < layout.rows.size(); ++i) {
    if (items[i].bitmap && !items[i].separator) {
      blend_bitmap(canvas, *items[i].bitmap, icon_place(layout.rows[i], layout.label_left, *items[i].bitmap, 0),
                   layout.rows[i]);
    }
  }
  return canvas;
}

// `p` is relative to the popup's top left corner. Right and bottom edges are exclusive, so a point
// on the line between two rows belongs to the lower one; the border belongs to none.
std::optional<size_t> choosable_row_at(const PopupLayout& layout, std::span<const MenuItemView> items, Point p) {
  for (size_t i = 0; i < items.size() && i < layout.rows.size(); ++i) {
    const Rect& r = layout.rows[i];
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
      return choosable(items[i]) ? std::optional<size_t>(i) : std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<size_t> next_choosable(std::span<const MenuItemView> items, std::optional<size_t> from, int step) {
  const size_t n = items.size();
  if (n == 0) return std::nullopt;
  // Without a start, this begins one step before the wanted end, so the first move lands on item 0
  // going down or on the last item going up.
  size_t i = from ? *from : (step > 0 ? n - 1 : 0);
  // Tries n items, wrapping at the ends and coming to the starting one last, so a sole choosable
  // item is found again from itself and a menu with none ends the loop.
  for (size_t k = 0; k < n; ++k) {
    // Only the sign of `step` counts. Adding n before subtracting 1 keeps the unsigned index from
    // going below zero: from 0 of 3, going up gives 2.
    i = step > 0 ? (i + 1) % n : (i + n - 1) % n;
    if (choosable(items[i])) return i;
  }
  return std::nullopt;
}

}  // namespace os::window::menu_drawing
