#include "qel_core/frame/scroll/sticky.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/tree/cull.h"
#include "qel_core/tree/sticky.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/frame/flush.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/frame/scroll/scroll_common.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::frame::scroll {

namespace vu = records;
using tree::ElementNode;
using tree::NodeKind;
using StickyWork = state::CoreState::StickyWork;

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The elements whose style started or stopped being sticky (or changed its
// insets while sticky) register their new sticky offsets.
void take_style_changes(state::CoreState& core) {
  std::vector<std::uint32_t> changed = std::exchange(core.tree().class_context().sticky_changed, {});
  if (changed.empty()) return;
  for (std::uint32_t key : changed) {
    if (!core.tree().contains(key)) continue;
    const auto& style = core.tree().element(key).computed_style;
    std::optional<tree::StickySpec> spec;
    if (style && style->position_sticky) spec = tree::StickySpec{style->inset};
    set_sticky(core, key, std::move(spec));
  }
}

// The spec of a plain scroll view's sticky header: it sticks at the leading
// edge of the scroll's axis.
tree::StickySpec header_spec(bool horizontal) {
  tree::StickySpec spec;
  spec.inset = {style::LengthPercentageAuto::automatic(), style::LengthPercentageAuto::automatic(),
                style::LengthPercentageAuto::automatic(), style::LengthPercentageAuto::automatic()};
  (horizontal ? spec.inset.left : spec.inset.top) = style::LengthPercentageAuto::length(0);
  return spec;
}

// The children of plain scroll views at their sticky header indices stick
// to the leading edge; a child's own sticky style holds over that. Runs
// when the layout ran (children may have moved) or the indices changed.
void take_scroll_sticky_headers(state::CoreState& core, bool laid_out) {
  auto& headers = core.dispatcher.scroll_sticky_headers();
  const bool changed = std::exchange(core.dispatcher.scroll_sticky_headers_changed, false);
  if (headers.empty() || (!laid_out && !changed)) return;
  tree::ElementTree& tree = core.tree();
  for (auto it = headers.begin(); it != headers.end();) {
    if (!tree.contains(it->first)) {
      it = headers.erase(it);
      continue;
    }
    const ElementNode& scroll = tree.element(it->first);
    const bool horizontal = scroll.scroll_view() && scroll.scroll_view()->horizontal;
    // A copy: a sticky change may touch the tree's records.
    const std::vector<std::uint32_t> children = scroll.children.to_vector();
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!tree.contains(children[i])) continue;
      const ElementNode& child = tree.element(children[i]);
      std::optional<tree::StickySpec> want;
      if (child.computed_style && child.computed_style->position_sticky) {
        want = tree::StickySpec{child.computed_style->inset};
      } else if (std::ranges::binary_search(it->second, static_cast<std::uint32_t>(i))) {
        want = header_spec(horizontal);
      }
      const tree::StickySpec* now = tree::node_extra_or_default(child).sticky.get();
      if ((now != nullptr) != want.has_value() || (now != nullptr && !(*now == *want))) {
        set_sticky(core, children[i], std::move(want));
      }
    }
    if (it->second.empty()) {
      it = headers.erase(it);
    } else {
      ++it;
    }
  }
}

struct Container {
  std::uint32_t key = 0;
  const commands::ListState* list = nullptr;
  bool horizontal = false;
};

// The nearest scroll container above the element: the first scroll view
// (when it has its record), or a list that scrolls itself. The root, a
// screen, modal, header item, input accessory or overlay ends the search.
std::optional<Container> find_container(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  std::uint32_t at = tree.element(key).parent;
  while (at != layout::kNoNode && at != core.root_key) {
    const ElementNode& a = live_element(tree, at);
    switch (a.node_kind) {
      case NodeKind::Scroll:
        if (!a.scroll_view()) return std::nullopt;
        return Container{at, nullptr, a.scroll_view()->horizontal};
      case NodeKind::List: {
        const auto& lists = core.dispatcher.lists();
        auto it = lists.find(at);
        if (it != lists.end() && !it->second->window.uses_parent_viewport) {
          return Container{at, it->second.get(), it->second->axis == 1};
        }
        break;
      }
      case NodeKind::Screen:
      case NodeKind::Modal:
      case NodeKind::HeaderItem:
      case NodeKind::InputAccessory:
      case NodeKind::Overlay:
        return std::nullopt;
      default:
        break;
    }
    at = a.parent;
  }
  return std::nullopt;
}

// Whether the element is the content of one of the cells a list holds its
// header, footer or empty content in.
bool in_slot_cell(const tree::ElementTree& tree, const ElementNode& n, const Container& container) {
  if (!container.list || n.parent == layout::kNoNode) return false;
  const ElementNode& cell = live_element(tree, n.parent);
  if (cell.node_kind != NodeKind::Cell || cell.parent != container.key) return false;
  const commands::ListState& list = *container.list;
  return cell.id == list.header_slot || cell.id == list.footer_slot || cell.id == list.empty_slot;
}

std::optional<float> resolve_inset(const style::LengthPercentageAuto& inset, float viewport) {
  switch (inset.kind) {
    case style::LengthPercentageAutoKind::Length: return inset.value;
    case style::LengthPercentageAutoKind::Percent: return inset.value * viewport;
    case style::LengthPercentageAutoKind::Auto: return std::nullopt;
  }
  qel_util::invariant_stop("sticky inset");
}

// The range of one sticky element, or none when it cannot stick.
std::optional<StickyWork> sticky_range(state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& n = live_element(tree, key);
  if (!n.mounted || std::isnan(n.frame[2])) return std::nullopt;
  const tree::StickySpec* spec = tree::node_extra_or_default(n).sticky.get();
  if (!spec) return std::nullopt;
  const std::optional<Container> container = find_container(core, key);
  if (!container) return std::nullopt;
  const ElementNode& c = tree.element(container->key);
  const bool h = container->horizontal;
  const float viewport = h ? c.frame[2] : c.frame[3];

  // An animated start inset moves the sticking point on the UI thread; an
  // animated inset of the other axis cannot.
  list::StickyRecord record;
  record.node = static_cast<std::int32_t>(n.id);
  bool animated = false;
  if (const auto* properties = core.dispatcher.animated_style(n.id)) {
    const std::uint8_t start_property = h ? kAnimatedLeft : kAnimatedTop;
    const std::uint8_t other_property = h ? kAnimatedTop : kAnimatedLeft;
    for (const messages::AnimatedStyleProperty& p : *properties) {
      if (p.property == start_property && !animated) {
        animated = true;
        record.pair[0] = 1;
        record.pair[1] = p.animated_value;
      } else if (p.property == other_property && !std::exchange(core.warned_sticky_animation, true)) {
        QEL_WARN(kScriptLogTarget, kStickyAxisAnimationWarning, n.id);
      }
    }
  }

  bool start_mode = true;
  float inset = 0;
  if (std::optional<float> start = resolve_inset(h ? spec->inset.left : spec->inset.top, viewport)) {
    inset = *start;
  } else if (animated) {
    inset = 0;
  } else if (std::optional<float> end = resolve_inset(h ? spec->inset.right : spec->inset.bottom, viewport)) {
    inset = *end;
    start_mode = false;
  } else {
    if (!std::exchange(core.warned_sticky_inset, true)) QEL_WARN(kScriptLogTarget, kStickyInsetWarning);
    return std::nullopt;
  }

  const auto [found, offset] = tree::offset_in(tree, key, container->key);
  if (!found || std::isnan(offset)) return std::nullopt;
  const float size = h ? n.frame[2] : n.frame[3];
  // The containing block along the axis, in the container's content. The
  // cell a list wraps its header, footer or empty content in is no block
  // of its own: that content sticks in the list's whole content.
  float block_start = 0;
  float block_end = kInfinity;
  if (n.parent == container->key || in_slot_cell(tree, n, *container)) {
    if (container->list) {
      block_end = container->list->content_extent().first;
    } else if (c.layout) {
      const qel_layout::LayoutResult& laid_out = tree.layout_tree().node(*c.layout).result();
      block_end = h ? laid_out.content_size.width : laid_out.content_size.height;
    }
  } else {
    const ElementNode& parent = live_element(tree, n.parent);
    if (!parent.layout) return std::nullopt;
    const auto [parent_found, parent_offset] = tree::offset_in(tree, n.parent, container->key);
    if (!parent_found) return std::nullopt;
    const qel_layout::LayoutResult& box = tree.layout_tree().node(*parent.layout).result();
    const float lead = h ? box.border.left + box.padding.left : box.border.top + box.padding.top;
    const float trail = h ? box.border.right + box.padding.right : box.border.bottom + box.padding.bottom;
    block_start = parent_offset + lead;
    block_end = parent_offset + (h ? parent.frame[2] : parent.frame[3]) - trail;
  }
  if (start_mode) {
    record.stick_at = offset - inset;
    record.release_at = record.stick_at + std::max(0.0f, block_end - offset - size);
  } else {
    record.stick_at = offset + size + inset - viewport;
    record.release_at = block_start + size + inset - viewport;
  }
  return StickyWork{container->key, record};
}

// Steps 1 to 4: every container's ranges, kept where they changed.
void compute_ranges(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  std::vector<StickyWork>& work = core.sticky_work;
  work.clear();
  for (std::uint32_t key : core.dispatcher.sticky_list()) {
    if (std::optional<StickyWork> range = sticky_range(core, key)) work.push_back(*range);
  }
  for (std::uint32_t host : core.scroll_bar_hosts) {
    if (!tree.contains(host)) continue;
    const ElementNode& view = tree.element(host);
    if (!view.scroll_view() || !view.scroll_view()->bar) continue;
    list::StickyRecord bar;
    bar.node = static_cast<std::int32_t>(view.scroll_view()->bar->id);
    bar.stick_at = 0;
    bar.release_at = kBarStickyEnd;
    work.push_back({host, bar});
  }
  // Each container's records in one run, by script id (stable).
  sort_short(work, [](const StickyWork& a, const StickyWork& b) {
    return a.container != b.container ? a.container < b.container : a.record.node < b.record.node;
  });
  std::vector<std::uint32_t>& containers = core.sticky_scratch;
  containers.clear();
  for (const StickyWork& w : work) {
    if (containers.empty() || containers.back() != w.container) containers.push_back(w.container);
  }
  containers.insert(containers.end(), core.sticky_hosts.begin(), core.sticky_hosts.end());
  sort_short(containers, std::less<>{});
  containers.erase(std::unique(containers.begin(), containers.end()), containers.end());

  std::vector<std::uint32_t> hosts = std::move(core.sticky_hosts);
  hosts.clear();
  auto run = work.begin();
  for (std::uint32_t key : containers) {
    while (run != work.end() && run->container < key) ++run;
    auto end = run;
    while (end != work.end() && end->container == key) ++end;
    // A container that went away since the last computation has nothing
    // left to be sent.
    if (!tree.contains(key)) continue;
    tree::ScrollViewRecord* scroll = tree.element_mut(key).scroll_view();
    if (!scroll) continue;
    if (run != end) hosts.push_back(key);
    const auto& bar = scroll->bar;
    scroll->front_sticky = bar ? std::optional<std::int32_t>(static_cast<std::int32_t>(bar->id)) : std::nullopt;
    const bool same = std::equal(run, end, scroll->sticky_records.begin(), scroll->sticky_records.end(),
                                 [](const StickyWork& w, const list::StickyRecord& r) { return w.record == r; });
    if (!same) {
      scroll->sticky_records.clear();
      for (auto it = run; it != end; ++it) scroll->sticky_records.push_back(it->record);
      core.sticky_changed.push_back(key);
    }
    run = end;
  }
  core.sticky_hosts = std::move(hosts);
}

// Step 5: every changed container whose complete list differs from the one
// it was last sent gets it.
void send_changed(state::CoreState& core) {
  if (core.sticky_changed.empty()) return;
  std::vector<std::uint32_t> changed = std::move(core.sticky_changed);
  core.sticky_changed.clear();
  sort_short(changed, std::less<>{});
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  tree::ElementTree& tree = core.tree();
  for (std::uint32_t key : changed) {
    if (!tree.contains(key)) continue;
    const ElementNode& n = tree.element(key);
    if (!n.mounted || !n.scroll_view()) continue;
    std::vector<list::StickyRecord> records = state::sticky_records(core, key);
    tree::ScrollViewRecord* scroll = tree.element_mut(key).scroll_view();
    if (!scroll) qel_util::invariant_stop("scroll");
    if (records == scroll->sent_sticky) continue;
    vu::SetStickyList update = list::sticky_list_update(n.id, records);
    scroll->sent_sticky = std::move(records);
    core.view_updates().emplace_back(std::move(update));
  }
  // The storage goes back when nothing was queued meanwhile.
  if (core.sticky_changed.empty()) {
    changed.clear();
    core.sticky_changed = std::move(changed);
  }
}

}  // namespace

void set_sticky(state::CoreState& core, std::uint32_t key, std::optional<tree::StickySpec> spec) {
  tree::ElementTree& tree = core.tree();
  if (!tree.contains(key)) qel_util::invariant_stop("invalid key");
  ElementNode& n = tree.element_mut(key);
  const bool had = tree::node_extra_or_default(n).sticky != nullptr;
  const bool has = spec.has_value();
  if (has) {
    tree::node_extra_mut(n).sticky = std::make_unique<tree::StickySpec>(std::move(*spec));
  } else if (had) {
    tree::node_extra_mut(n).sticky.reset();
  }
  if (has && !had) core.dispatcher.add_sticky(key);
  if (!has) core.dispatcher.remove_sticky(key);
  core.sticky_dirty = true;
  if (has == had) return;
  // It paints as a layer of its own now, or stops: its view moves to its
  // paint-order place among its siblings'.
  tree::update_node_visibility(tree, key);
  tree.replace_in_paint_order(key);
}

void update_sticky(state::CoreState& core, bool laid_out) {
  take_style_changes(core);
  take_scroll_sticky_headers(core, laid_out);
  commands::FrameFlags& flags = core.dispatcher.flags();
  const bool any =
      !core.dispatcher.sticky_list().empty() || !core.sticky_hosts.empty() || !core.scroll_bar_hosts.empty();
  if (any) {
    bool run = laid_out;
    if (!laid_out) {
      run = core.sticky_dirty || flags.sticky;
      core.sticky_dirty = false;
      flags.sticky = false;
    }
    if (run) compute_ranges(core);
  }
  send_changed(core);
}

}  // namespace qel_core::frame::scroll
