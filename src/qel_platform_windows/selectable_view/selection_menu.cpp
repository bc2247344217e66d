/*
 * Reads, copies, sets and clears text selections, which come in two forms: a range in one text
 * view's record, or a gesture that spans the pieces of a container. Functions that are given an
 * owner ask `is_container` first and follow one form or the other. The gesture is moved out of its
 * slot to be looked at, so code that only reads it must put it back, or the selection is lost.
 * Ranges count UTF-16 units while view text and clipboard text are UTF-8, so text is converted on
 * the way in and out.
 */
#include "qel_platform_windows/selectable_view/selection_menu.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "qel_platform_windows/clipboard/writing.h"
#include "qel_platform_windows/richedit/text_host.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/selection_html.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::selectable_view {

namespace {

std::u16string text_of(const view::View& v) {
  if (!v.text || !v.text->params) return {};
  return qel_util::utf::utf8_to_utf16_lossy(v.text->params->styled.text);
}

bool is_container(const view::View& v) { return v.side->semantics->selectable == 1; }

// Collects the pieces anew on each call and resolves the anchor and focus against them. The caller
// has already checked that the gesture belongs to this container.
std::u16string gesture_text(const SelectionGesture& g, view::View& container) {
  if (!g.anchor || !g.focus) return {};
  const SelectionPieces pieces = collect_pieces(container);
  return qel_util::utf::utf8_to_utf16_lossy(selected_text(pieces, piece_ranges(g.anchor, g.focus, pieces)));
}

}  // namespace

std::u16string selected_text(std::uint64_t surface_key, view::View& owner) {
  if (is_container(owner)) {
    std::optional<SelectionGesture> g = take_selection_gesture();
    if (!g) return {};
    std::u16string text;
    if (g->surface_key == surface_key && g->container.get() == &owner) text = gesture_text(*g, owner);
    // Put back even when the gesture belongs to another surface or container and the answer is
    // empty.
    put_selection_gesture(std::move(*g));
    return text;
  }
  if (!owner.text || !owner.text->selection || !owner.text->selection->active || !owner.text->selection->range) return {};
  const auto [from, to] = *owner.text->selection->range;
  const std::u16string text = text_of(owner);
  // The stored range may reach past the present text, so its end is cut to the length and a start
  // outside gives nothing: 3 to 9 over five units yields the two units from 3. `substr` would
  // throw on a start beyond the end.
  if (from >= to || from >= text.size()) return {};
  return text.substr(from, std::min<std::size_t>(to, text.size()) - from);
}

bool copy_selection(std::uint64_t surface_key, view::View& owner) {
  if (!is_container(owner)) {
    const std::u16string text = selected_text(surface_key, owner);
    if (text.empty()) return false;
    return clipboard::write_text_html(qel_util::utf::utf16_to_utf8_lossy(text), std::nullopt);
  }
  std::optional<SelectionGesture> g = take_selection_gesture();
  if (!g) return false;
  std::string text;
  std::optional<std::string> html;
  // Equal anchor and focus are a bare caret. That case, like a gesture that belongs elsewhere,
  // leaves `text` empty, so the last line answers false without touching the clipboard.
  if (g->surface_key == surface_key && g->container.get() == &owner && g->anchor && g->focus &&
      *g->anchor != *g->focus) {
    const CollectedPieces collected(owner);
    const std::vector<PieceRange> ranges = piece_ranges(g->anchor, g->focus, collected.pieces);
    append_selected_text(collected.pieces, ranges, text, true);
    html = selection_html(collected.pieces, ranges, piece_links(collected.pieces));
  }
  put_selection_gesture(std::move(*g));
  // What the clipboard makes of it is not the copy's concern.
  return !text.empty() && clipboard::write_text_html(text, html);
}

bool window_has_copyable_selection(surface::Surface& surface, const text_input::TextField& field) {
  if (field.pair) {
    const os::textedit::CharRange own = richedit::get_selection(*field.pair.services);
    // Ends at 4 and 7 keep the copy with the field; 4 and 4 are only a caret, and the window's
    // selection is considered next.
    if (own.cp_min != own.cp_max) return false;
  }
  // The owner slot serves the whole thread, so the owner's root is compared with this surface's
  // root view to rule out a selection in another window.
  if (const view::ViewRef& owner = selection_owner();
      owner && view::root_has_host(*owner) && view::root_with_hook(*owner) == surface.root_view.get()) {
    return true;
  }
  std::optional<SelectionGesture> g = take_selection_gesture();
  if (!g) return false;
  const bool copyable = g->surface_key == surface.key && g->container && view::root_has_host(*g->container) &&
                        g->anchor && g->focus && *g->anchor != *g->focus;
  put_selection_gesture(std::move(*g));
  return copyable;
}

void select_all(std::uint64_t surface_key, view::View& owner) {
  if (!is_container(owner)) {
    // A view with empty text gives the range 0 to 0, which `set_selection` takes as a request to
    // clear.
    const auto length = static_cast<std::uint32_t>(text_of(owner).size());
    set_selection(owner, std::pair<std::uint32_t, std::uint32_t>{0, length});
    return;
  }
  // The container's gesture goes on; any other ends first.
  std::optional<SelectionGesture> g = take_selection_gesture();
  if (g && (g->surface_key != surface_key || g->container.get() != &owner)) {
    end_gesture(*g);
    g.reset();
  }
  if (!g) {
    g.emplace();
    g->container = view::ViewRef(&owner);
    g->surface_key = surface_key;
  }
  // The container's selection takes the place of a single view's.
  clear_text_selection();
  const CollectedPieces collected(owner);
  const SelectionPieces& pieces = collected.pieces;
  // Must be read before the anchor and focus are overwritten below: it decides whether an empty
  // container still has highlights to take down.
  const bool had_selection = g->anchor && g->focus;
  g->unit.reset();
  if (pieces.views.empty()) {
    // Nothing to select: a selection the container still had goes, and
    // its views drop their highlights.
    g->anchor.reset();
    g->focus.reset();
    g->end_nodes = {};
    if (had_selection) apply_selection(*g, pieces);
  } else {
    g->anchor = SelectionPoint{0, 0};
    // The focus is the end of the last piece: lengths 5, 0 and 3 give a selection from {0, 0} to
    // {2, 3}. `back()` needs the check for an empty list above.
    g->focus = SelectionPoint{pieces.views.size() - 1, pieces.lengths.back()};
    record_end_nodes(*g, pieces);
    apply_selection(*g, pieces);
  }
  store_gesture_and_report(std::move(*g), &pieces);
}

namespace {

// Whether one view is the other or lies inside it.
bool involves(const view::View& a, const view::View& b) {
  return view::is_ancestor_or_self(a, b) || view::is_ancestor_or_self(b, a);
}

}  // namespace

void clear_for_view(view::View& v) {
  // The owner is held by a copy of the reference, because `set_selection` empties the slot while
  // it still works on the view.
  if (const view::ViewRef owner = selection_owner(); owner && involves(v, *owner)) {
    set_selection(*owner, std::nullopt);
  }
  std::optional<SelectionGesture> g = take_selection_gesture();
  if (!g) return;
  if (g->container && involves(v, *g->container)) {
    // The gesture is not put back after this, so the slot stays empty.
    end_gesture(*g);
    return;
  }
  put_selection_gesture(std::move(*g));
}

void select_all_for_view(std::uint64_t surface_key, view::View& v) {
  if (view::View* container = selectable_container(v)) {
    select_all(surface_key, *container);
    return;
  }
  if (v.text && v.text->selection) select_all(surface_key, v);
}

}  // namespace qel_platform_windows::selectable_view
