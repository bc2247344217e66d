/*
 * Builds the small card that opens under a hovered link and decides what it says. The href, title
 * and disabled signals feed one memo of PreviewContent; the card's texts, the hiding of its lines
 * and the overlay's shown option are read from that memo, so they agree with one another after a
 * prop change. Hover is a second, separate signal that the overlay's Show and Dismiss handlers
 * write. The computed parts hand a failed read on as an error, while the Show handler ignores it.
 */
#include "qel_base/link/preview.h"

#include <algorithm>
#include <utility>

#include "qel_base/ambient/tokens.h"
#include "qel_base/button/pressable.h"
#include "qel_base/popup/element.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/access/link_display.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/messages/prop_values.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/style/property.h"
#include "qel_core/style/utility/theme.h"
#include "qel_util/white_space.h"

namespace qel_base::link {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace rec = qel_core::records;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using terminal::declaration;

namespace {

constexpr int64_t kPreviewBelow = 1;

using ContentRead = std::expected<PreviewContent, r::Failure>;
using StyleRead = std::expected<st::StyleEntries, r::Failure>;

// Keeps three outcomes apart: a failed read is an error, an unset prop is nullopt, and a set prop
// is a string, even when it is empty. The text is copied out of the view, so the result outlives
// the prop value read here.
std::expected<std::optional<std::string>, r::Failure> prop_text(r::ReactiveHandle handle) {
  std::expected<m::PropText, r::Failure> text = pr::read_prop<m::PropText>(handle, true);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  return std::string(text->value().view());
}

// The text size step "xs" of the default scale.
float xs_text_size() {
  // Looked up on the first call and kept for the process, so the default scale is not built again
  // per line. `xs` points into the local theme, so the size is taken out by value; 12 is used if
  // the scale has no such step.
  static const float size = [] {
    const st::utility::UtilityTheme theme = st::utility::default_utility_theme();
    const st::utility::FontSizeEntry* xs = st::utility::find_key(theme.font_size, "xs");
    return xs ? xs->size : 12.0f;
  }();
  return size;
}

// A card line's text: one field of the preview content (read tracked).
class CardText final : public c::TextSource {
 public:
  CardText(r::ReactiveHandle content, std::string PreviewContent::*field) : content_(content), field_(field) {}
  std::expected<c::StrRef, r::Failure> text() override {
    ContentRead now = r::get<PreviewContent>(content_, "a signal", true);
    if (!now) return std::unexpected(std::move(now.error()));
    // `now` is local to this call, so the returned text must not refer into it.
    return c::StrRef::copy_of((*now).*field_);
  }

 private:
  r::ReactiveHandle content_;
  std::string PreviewContent::*field_;
};

// A line of the card: one text element whose text and visibility follow
// the content; `hidden` says when it gets display none.
c::ElementBuilder card_text(r::ReactiveHandle content, std::string PreviewContent::*field,
                            bool (*hidden)(const PreviewContent&), st::StyleEntries fixed, std::string_view color) {
  c::ElementBuilder text;
  text.element_kind = c::element_kind::kText;
  text.text_source = qel_util::Rc<c::TextSource>(new CardText(content, field));
  fixed.push_back(declaration(st::PropertyId::NumberOfLines, 1.0));
  fixed.push_back(declaration(st::PropertyId::FontSize, xs_text_size()));
  text.style.entries = std::move(fixed);
  // The colour is the token's light/dark pair: a scheme change recolours
  // the line without this style running again.
  text = c::bind_element_style(std::move(text), c::element_style_source([color] {
                                 return ambient::token_colors({{st::PropertyId::Color, color}});
                               }));
  // The address parts pass no predicate: the row around them is hidden as a whole.
  if (!hidden) return text;
  return c::add_style_source(std::move(text), terminal::computed_style([content, hidden]() -> StyleRead {
                               ContentRead now = r::get<PreviewContent>(content, "a signal", true);
                               if (!now) return std::unexpected(std::move(now.error()));
                               // An empty list leaves the display value unset, which is how a line
                               // comes back after being hidden.
                               if (!hidden(*now)) return st::StyleEntries{};
                               return st::StyleEntries{declaration(st::PropertyId::Display, "none")};
                             }));
}

// Title line above, address row below, in a padded box. The tree is built once with both lines in
// it; a blank one is taken out of the layout by its style, so the children keep their indexes.
c::ElementBuilder card(r::ReactiveHandle content) {
  c::ElementBuilder title = card_text(
      content, &PreviewContent::title, [](const PreviewContent& p) { return !p.title_shown; },
      {declaration(st::PropertyId::FontWeight, 600.0), declaration(st::PropertyId::MaxWidth, kPreviewTitleMaxWidth),
       declaration(st::PropertyId::TextOverflow, "ellipsis")},
      "popover-foreground");

  c::ElementBuilder address;
  // Fixed left to right, so the head stays before the tail even where the surrounding layout runs
  // right to left.
  address.style.entries = {declaration(st::PropertyId::FlexDirection, "row"),
                           declaration(st::PropertyId::Direction, "ltr")};
  address = c::add_style_source(std::move(address), terminal::computed_style([content]() -> StyleRead {
                                  ContentRead now = r::get<PreviewContent>(content, "a signal", true);
                                  if (!now) return std::unexpected(std::move(now.error()));
                                  if (now->address_shown) return st::StyleEntries{};
                                  return st::StyleEntries{declaration(st::PropertyId::Display, "none")};
                                }));
  // The head keeps its width and the tail gives way: when the row is too narrow, the path is
  // shortened in the middle. The tail's minimum width of 0 lets it shrink below the width of its
  // text, which the ellipsis needs.
  address.children.push_back(card_text(content, &PreviewContent::head, nullptr,
                                       {declaration(st::PropertyId::FlexShrink, 0.0),
                                        declaration(st::PropertyId::WritingDirection, "ltr")},
                                       "muted-foreground"));
  address.children.push_back(card_text(
      content, &PreviewContent::tail, nullptr,
      {declaration(st::PropertyId::FlexShrink, 1.0), declaration(st::PropertyId::MinWidth, 0.0),
       declaration(st::PropertyId::TextOverflow, "ellipsis-middle"), declaration(st::PropertyId::WritingDirection, "ltr")},
      "muted-foreground"));

  c::ElementBuilder box;
  box.style.entries = {declaration(st::PropertyId::UserSelect, "none"),
                       declaration(st::PropertyId::PaddingHorizontal, 8.0),
                       declaration(st::PropertyId::PaddingVertical, 6.0),
                       declaration(st::PropertyId::Gap, 4.0),
                       declaration(st::PropertyId::BorderWidth, 1.0),
                       declaration(st::PropertyId::BoxShadow, st::utility::default_shadow_text("md"))};
  box = c::bind_element_style(std::move(box), c::element_style_source([] {
                                return ambient::token_colors({{st::PropertyId::BorderColor, "border"},
                                                              {st::PropertyId::BackgroundColor, "popover"}});
                              }));
  // The radius is a plain number, not a light/dark pair, so it is computed from the tokens in
  // force. It is 2 less than theirs and stops at 0: 10 gives 8, 1 gives 0.
  box = c::add_style_source(std::move(box), terminal::computed_style([]() -> StyleRead {
                              std::expected<ambient::TokenTableRef, r::Failure> tokens = ambient::current_tokens();
                              if (!tokens) return std::unexpected(std::move(tokens.error()));
                              return st::StyleEntries{declaration(st::PropertyId::BorderRadius,
                                                                  std::max(0.0f, (*tokens)->radius - 2.0f))};
                            }));
  box.children.push_back(std::move(title));
  box.children.push_back(std::move(address));
  return box;
}

}  // namespace

bool blank(std::string_view text) { return qel_util::white_space::trim(text).empty(); }

PreviewContent preview_content(const std::optional<std::string>& href, const std::optional<std::string>& title,
                               bool disabled) {
  PreviewContent out;
  const bool has_title = title && !blank(*title);
  const bool has_href = href && !blank(*href);
  if (disabled || (!has_title && !has_href)) return out;
  out.shows = true;
  out.title_shown = has_title;
  if (has_title) out.title = *title;
  out.address_shown = has_href;
  if (has_href) {
    // The display routine shows an address that does not parse as an
    // address (a relative path, a malformed host) as escaped text with no
    // head; the preview shows such an address as empty parts.
    std::optional<qel_core::access::LinkDisplay> parts = qel_core::access::display_parts(*href);
    if (parts && !parts->head.empty()) {
      out.head = std::move(parts->head);
      out.tail = std::move(parts->tail);
    }
  }
  return out;
}

c::ElementBuilder preview_overlay(r::ReactiveHandle href, r::ReactiveHandle title, r::ReactiveHandle disabled) {
  const r::ReactiveHandle content = r::create_typed_memo<PreviewContent>([href, title, disabled]() -> ContentRead {
    std::expected<std::optional<std::string>, r::Failure> address = prop_text(href);
    if (!address) return std::unexpected(std::move(address.error()));
    std::expected<std::optional<std::string>, r::Failure> heading = prop_text(title);
    if (!heading) return std::unexpected(std::move(heading.error()));
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    if (!off) return std::unexpected(std::move(off.error()));
    return preview_content(*address, *heading, *off);
  });
  // Set by the core's show and dismiss requests; shown only while there
  // is something to show.
  const r::ReactiveHandle hovered = r::create_typed_signal<bool>(false);

  c::ElementBuilder overlay = popup::popup_element();
  const auto fixed_option = [&overlay](uint8_t sub_kind, m::PropPayload payload) {
    m::PropValue option = popup::overlay_option(sub_kind, std::move(payload));
    // The key is taken from `option` before it is moved away, because braced initialisers are
    // evaluated left to right. The builder itself is moved in and assigned back.
    overlay = c::set_entry(std::move(overlay), c::PropEntry{c::PropKey::of(option), std::move(option)});
  };
  fixed_option(popup::kOptionAnchor, std::monostate{});
  fixed_option(popup::kOptionPlacement, kPreviewBelow);
  fixed_option(popup::kOptionOffset, double{kPreviewOffset});
  fixed_option(popup::kOptionMargin, double{kPreviewMargin});
  fixed_option(popup::kOptionShowDelay, kPreviewDelay.as_secs_f64());
  // Tracks both signals, so the shown option follows a prop change as well as a hover: hovered
  // true with shows false gives false.
  overlay = pr::bind_entry(std::move(overlay), [content, hovered]() -> std::expected<m::PropValue, r::Failure> {
    ContentRead now = r::get<PreviewContent>(content, "a signal", true);
    if (!now) return std::unexpected(std::move(now.error()));
    std::expected<bool, r::Failure> on = r::get<bool>(hovered, "a signal", true);
    if (!on) return std::unexpected(std::move(on.error()));
    return popup::overlay_option(popup::kOptionShown, *on && now->shows);
  });
  overlay.style.entries.push_back(declaration(st::PropertyId::PointerEvents, "none"));
  // Read untracked, as this answers an event and is not a computation. A show that arrives with
  // nothing to show is dropped, not remembered, so a later href or enabling does not open the
  // overlay without a new show request.
  popup::on_payload_event(overlay, rec::to_byte(rec::EventKind::Show), [content, hovered](const rec::EventPayload&) {
    ContentRead now = r::get<PreviewContent>(content, "a signal", false);
    if (now && now->shows) (void)r::write_typed<bool>(hovered, true);
  });
  // Clears the flag without looking at the content, so it cannot stay set when the content has
  // gone blank in the meantime.
  popup::on_payload_event(overlay, rec::to_byte(rec::EventKind::Dismiss),
                          [hovered](const rec::EventPayload&) { (void)r::write_typed<bool>(hovered, false); });
  overlay.children.push_back(card(content));
  return overlay;
}

}  // namespace qel_base::link
