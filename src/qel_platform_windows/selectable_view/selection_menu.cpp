#include "qel_platform_windows/selectable_view/selection_menu.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "qel_platform_windows/selectable_view/container_selection.h"
#include "qel_platform_windows/selectable_view/selection_owner.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::selectable_view {

namespace {

std::u16string text_of(const view::View& v) {
  if (!v.text || !v.text->params) return {};
  return qel_util::utf::utf8_to_utf16_lossy(v.text->params->styled.text);
}

bool is_container(const view::View& v) { return v.semantics.selectable == 1; }

std::u16string gesture_text(const SelectionGesture& g, view::View& container) {
  if (!g.anchor || !g.focus) return {};
  const SelectablePieces pieces = collect_pieces(container);
  if (pieces.views.empty()) return {};
  const SelectionPoint start = std::min(*g.anchor, *g.focus);
  const SelectionPoint end = std::max(*g.anchor, *g.focus);
  std::u16string out;
  const std::size_t last = std::min(end.piece, pieces.texts.size() - 1);
  for (std::size_t i = start.piece; i <= last; ++i) {
    const std::u16string& t = pieces.texts[i];
    const std::size_t from = i == start.piece ? std::min<std::size_t>(start.offset, t.size()) : 0;
    const std::size_t to = i == end.piece ? std::min<std::size_t>(end.offset, t.size()) : t.size();
    if (i != start.piece) out.push_back(u'\n');
    if (from < to) out.append(t, from, to - from);
  }
  return out;
}

}  // namespace

std::u16string selected_text(std::uint64_t surface_key, view::View& owner) {
  if (is_container(owner)) {
    std::optional<SelectionGesture> g = take_selection_gesture();
    if (!g) return {};
    std::u16string text;
    if (g->surface_key == surface_key && g->container.get() == &owner) text = gesture_text(*g, owner);
    put_selection_gesture(std::move(*g));
    return text;
  }
  if (!owner.text || !owner.text->selection || !owner.text->selection->active || !owner.text->selection->range) return {};
  const auto [from, to] = *owner.text->selection->range;
  const std::u16string text = text_of(owner);
  if (from >= to || from >= text.size()) return {};
  return text.substr(from, std::min<std::size_t>(to, text.size()) - from);
}

bool copy_selection(std::uint64_t surface_key, view::View& owner) {
  const std::u16string text = selected_text(surface_key, owner);
  if (text.empty()) return false;
  if (!os::clipboard::open({})) return false;
  (void)os::clipboard::empty();
  const bool set = os::clipboard::set_data(os::clipboard::CF_UNICODETEXT, os::clipboard::unicode_text_bytes(text)).has_value();
  (void)os::clipboard::close();
  return set;
}

void select_all(std::uint64_t surface_key, view::View& owner) {
  if (!is_container(owner)) {
    const auto length = static_cast<std::uint32_t>(text_of(owner).size());
    set_selection(owner, std::pair<std::uint32_t, std::uint32_t>{0, length});
    return;
  }
  const SelectablePieces pieces = collect_pieces(owner);
  if (pieces.views.empty()) return;
  // The container's selection takes the place of a single view's.
  clear_text_selection();
  SelectionGesture g;
  g.container = view::ViewRef(&owner);
  g.surface_key = surface_key;
  g.anchor = SelectionPoint{0, 0};
  g.focus = SelectionPoint{pieces.views.size() - 1, static_cast<std::uint32_t>(pieces.texts.back().size())};
  apply_selection(g, pieces);
  put_selection_gesture(std::move(g));
}

}  // namespace qel_platform_windows::selectable_view
