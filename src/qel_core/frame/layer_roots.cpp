#include "qel_core/frame/layer_roots.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/frame/layout.h"
#include "qel_core/frame/root_layout.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/state/windows.h"
#include "qel_util/panic.h"

namespace qel_core::frame {

namespace {

using layout::kNoNode;
using tree::ElementNode;
using tree::NodeKind;

// An axis laid out at its content's size is stored as infinity, which
// compares equal to itself, unlike a NaN.
constexpr float kMaxContent = std::numeric_limits<float>::infinity();

struct LayerSpace {
  float width = kMaxContent;
  float height = kMaxContent;
};

qel_layout::AvailableSpace available(float extent) {
  return std::isinf(extent) ? qel_layout::AvailableSpace::max_content() : qel_layout::AvailableSpace::definite(extent);
}

qel_layout::Length length_for(float extent) {
  return std::isinf(extent) ? qel_layout::Length::automatic() : qel_layout::Length::px(extent);
}

bool header_offsets_set(const state::CoreState& core) {
  return !(core.header_offsets[0] == 0 && core.header_offsets[1] == 0);
}

std::uint8_t layer_mode(const ElementNode& n) { return n.layer() ? n.layer()->mode : tree::kNoLayerMode; }

// The laid-out size of an element's layout node; (0, 0) without one.
std::pair<float, float> laid_out_size(const tree::ElementTree& tree, const ElementNode& n) {
  if (!n.layout) return {0.0f, 0.0f};
  const layout::PlacedBox& r = tree.layout_tree().node(*n.layout).layout;
  return {r.size.width, r.size.height};
}

// Whether the element is drawn on a layer of its own: a separately laid out
// kind, an overlay layer or the top layer.
bool own_layer(const ElementNode& n) {
  switch (n.node_kind) {
    case NodeKind::Screen:
    case NodeKind::HeaderItem:
    case NodeKind::InputAccessory:
    case NodeKind::Overlay:
      return true;
    default:
      return n.overlay_layer || n.top_layer;
  }
}

// The number of separately positioned ancestors of an element.
std::uint32_t layer_depth(const tree::ElementTree& tree, std::uint32_t key) {
  std::uint32_t depth = 0;
  for (std::uint32_t a = tree.element(key).parent; a != kNoNode; a = tree.element(a).parent) {
    if (tree::is_separately_positioned(tree.element(a))) ++depth;
  }
  return depth;
}

// The width a middle header item of a stack's bar may take: the stack's
// width less the bar's edges, its side items (each laid out first) with
// their spacing, the bar items that stand for a missing side and the back
// button's room, never below 1. None when the item is not in a screen of a
// laid-out stack; 0 when its screen has no layer record.
std::optional<float> middle_item_budget(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  const std::uint32_t screen = tree.element(key).parent;
  if (screen == kNoNode) return std::nullopt;
  const std::uint32_t stack = tree.element(screen).parent;
  if (stack == kNoNode) return std::nullopt;
  const ElementNode& s = tree.element(stack);
  if (s.node_kind != NodeKind::Stack || !s.layout) return std::nullopt;
  double budget = static_cast<double>(laid_out_size(tree, s).first) - kBarEdgeRoom;
  bool start_met = false;
  bool end_met = false;
  const std::vector<std::uint32_t> children = tree.element(screen).children.to_vector();
  for (const auto& [item, side] : header_items(core, children)) {
    layout_layer_root(core, item);
    const ElementNode& laid_out = tree.element(item);
    budget -= laid_out.layout ? laid_out_size(tree, laid_out).first + kBarSideItemRoom : kBarSideItemRoom;
    start_met = start_met || side == tree::kBarSideStart;
    end_met = end_met || side == tree::kBarSideEnd;
  }
  const ElementNode& p = tree.element(screen);
  if (!p.layer()) return 0.0f;
  const tree::LayerRecord& bar = *p.layer();
  if (!end_met) budget -= kBarItemRoom * static_cast<double>(bar.bar_item_counts[0]);
  if (!start_met) budget -= kBarItemRoom * static_cast<double>(bar.bar_item_counts[1]);
  const auto& pages = tree.element(stack).children;
  if (!start_met && bar.back_space && (pages.empty() || pages.front() != screen)) budget -= kBackButtonRoom;
  return static_cast<float>(std::max(budget, 1.0));
}

// The size of a modal's window: the client size its window reported, else
// for a modal shown in the main window (or one inside a window of its own)
// that window's size; none for a window modal whose size is not known.
std::optional<std::pair<float, float>> modal_window_size(const state::CoreState& core, std::uint32_t key) {
  const ElementNode& n = core.tree().element(key);
  if (n.layer() && n.layer()->client_size) return std::pair{(*n.layer()->client_size)[0], (*n.layer()->client_size)[1]};
  const records::NodeId window = state::is_window_modal(core, n) ? n.id : state::window_of(core, key);
  if (window == records::kRootNode) return std::pair{core.window_size[0], core.window_size[1]};
  for (const state::CoreState::WindowSize& size : core.window_sizes) {
    if (size.window == window) return std::pair{size.width, size.height};
  }
  if (window != n.id) return std::pair{core.window_size[0], core.window_size[1]};
  return std::nullopt;
}

// The detent of a modal's window (0 when it has no window entry).
std::uint8_t sheet_detent(const state::CoreState& core, records::NodeId id) {
  const auto found = core.windows.find(id);
  if (found == core.windows.end()) return 0;
  const state::WindowRecord& w = found->second;
  return w.sheet_detent == 255 ? w.second_detent : w.sheet_detent;
}

void send_bar_record(state::CoreState& core, std::uint32_t screen_key) {
  std::shared_ptr<const tree::BarRecord> bar = bar_record(core, screen_key);
  if (!bar) return;
  core.view_updates().emplace_back(records::SetBarRecord{core.tree().element(screen_key).id, std::move(bar)});
}

}  // namespace

bool in_hidden_header_item(const state::CoreState& core, std::uint32_t key) {
  if (header_offsets_set(core)) return false;
  const tree::ElementTree& tree = core.tree();
  std::uint32_t header = key;
  for (;; header = tree.element(header).parent) {
    if (header == kNoNode) return false;
    const ElementNode& n = tree.element(header);
    if (n.node_kind == NodeKind::HeaderItem) break;
    if (own_layer(n) || n.node_kind == NodeKind::Modal) return false;
  }
  const ElementNode& item = tree.element(header);
  if (layer_mode(item) != tree::kHeaderAboveContent || item.parent == kNoNode) return false;
  for (std::uint32_t at = item.parent; at != kNoNode; at = tree.element(at).parent) {
    const ElementNode& n = tree.element(at);
    if (tree::displays_none(tree, n)) return true;
    if (n.node_kind == NodeKind::Screen) continue;
    if (own_layer(n) || n.node_kind == NodeKind::Modal) return false;
  }
  return false;
}

float top_inset_overlap(const state::CoreState& core, std::uint32_t key) {
  const tree::ElementTree& tree = core.tree();
  float sum = 0;
  for (std::uint32_t at = key; at != kNoNode; at = tree.element(at).parent) {
    if (at == core.root_key) return std::max(core.environment.safe_area.top - sum, 0.0f);
    const ElementNode& n = tree.element(at);
    if (n.node_kind == NodeKind::Modal) return std::max((n.layer() ? n.layer()->top_inset : 0.0f) - sum, 0.0f);
    if (own_layer(n)) return std::max(-sum, 0.0f);
    if (n.layout) {
      const float y = tree.layout_tree().node(*n.layout).layout.y;
      if (!std::isnan(y)) sum += y;
    }
  }
  return 0;
}

std::shared_ptr<const tree::BarRecord> bar_record(const state::CoreState& core, std::uint32_t screen_key) {
  const tree::ElementTree& tree = core.tree();
  const ElementNode& screen = tree.element(screen_key);
  if (screen.node_kind != NodeKind::Screen || !screen.layer()) return nullptr;
  auto bar = std::make_shared<tree::BarRecord>();
  for (std::uint32_t c : screen.children) {
    const ElementNode& item = tree.element(c);
    if (item.parent != screen_key || item.node_kind != NodeKind::HeaderItem || !item.mounted) continue;
    const std::uint8_t mode = layer_mode(item);
    if (mode > tree::kBarMiddle) continue;
    bar->items.push_back({item.id, mode, item.layer()->collapsed});
  }
  bar->header_shown = screen.layer()->header_shown;
  bar->bar_item_counts = screen.layer()->bar_item_counts;
  bar->back_space = screen.layer()->back_space;
  return bar;
}

void report_sheet_size(state::CoreState& core, std::uint32_t modal_key) {
  const ElementNode& modal = core.tree().element(modal_key);
  const auto found = core.windows.find(modal.id);
  if (found == core.windows.end()) return;
  state::WindowRecord& window = found->second;
  const std::uint8_t detent = sheet_detent(core, modal.id);
  if (detent == 0 || detent > 3) {
    window.sheet_report.reset();
    return;
  }
  if (!modal.layout) return;
  const auto [w, h] = laid_out_size(core.tree(), modal);
  const std::array<float, 2> size{std::ceil(w), std::ceil(h)};
  if (window.sheet_report == size) return;
  window.sheet_report = size;
  messages::WindowCommand request{.form = messages::kWindowRequestForm, .inner = messages::kSetContentSize};
  if (detent != 3) request.content_width = size[0];
  if (detent != 2) request.content_height = size[1];
  core.dispatcher.view_commands().push_back(
      messages::ViewCommand{messages::ViewCommandKind::Desktop, modal.id, std::move(request)});
}

void layout_layer_root(state::CoreState& core, std::uint32_t key) {
  tree::ElementTree& tree = core.tree();
  const NodeKind kind = tree.element(key).node_kind;
  const bool offsets = header_offsets_set(core);
  const std::uint8_t mode = layer_mode(tree.element(key));
  float extra = 0;
  // A screen without header offsets holds its header above its content:
  // the first shown header item of mode 3 is laid out first and its height
  // is room kept at the screen's top.
  if (!offsets && kind == NodeKind::Screen) {
    const std::vector<std::uint32_t> children = tree.element(key).children.to_vector();
    for (std::uint32_t c : children) {
      const ElementNode& child = tree.element(c);
      if (child.parent != key || child.node_kind != NodeKind::HeaderItem || !child.mounted ||
          layer_mode(child) != tree::kHeaderAboveContent) {
        continue;
      }
      layout_layer_root(core, c);
      extra = laid_out_size(tree, tree.element(c)).second;
      break;
    }
  }
  const bool middle = offsets && kind == NodeKind::HeaderItem && mode == tree::kBarMiddle;
  if (middle) {
    if (const std::optional<float> budget = middle_item_budget(core, key)) extra = *budget;
  }
  const ElementNode& n = tree.element(key);
  if (!n.layout) return;
  if (!n.layer()) qel_util::invariant_stop(kRootState);
  layout::LayoutTree& layout = tree.layout_tree();
  const layout::NodeKey node = *n.layout;
  // Laid out in another node's flow (a screen before it was lifted, say):
  // that node's layout places it.
  if (layout.node(node).parent != kNoNode) return;

  LayerSpace space;
  std::uint8_t detent = 0;
  bool header_room = true;
  switch (kind) {
    case NodeKind::Screen: {
      const std::optional<std::pair<float, float>> stack = parent_stack_size(core, key);
      if (!stack) return;
      space = {stack->first, stack->second};
      if (offsets) {
        const tree::LayerRecord& screen = *n.layer();
        const bool second = core.environment.platform_flags[ambient::kPlatformFlagIndex] == 0 && screen.second_offset;
        header_room = !screen.header_over_content && !second;
        if (!screen.header_shown) {
          extra = 0;
        } else if (!screen.header_height || screen.header_over_content || second) {
          extra = top_inset_overlap(core, n.parent) + (second ? core.header_offsets[1] : core.header_offsets[0]);
        } else {
          extra = *screen.header_height;
        }
      }
      break;
    }
    case NodeKind::Modal: {
      if (const std::optional<std::pair<float, float>> window = modal_window_size(core, key)) {
        space = {window->first, window->second};
      }
      detent = sheet_detent(core, n.id);
      if (detent == 1 || detent == 2) space.width = kMaxContent;
      if (detent == 1 || detent == 3) space.height = kMaxContent;
      extra = 0;
      break;
    }
    case NodeKind::HeaderItem:
      if (!middle && mode == tree::kHeaderAboveContent && !offsets) {
        const std::optional<std::pair<float, float>> stack = parent_stack_size(core, n.parent);
        if (!stack) return;
        space.width = in_hidden_header_item(core, key) ? 0.0f : stack->first;
      }
      break;
    case NodeKind::InputAccessory:
      space.width = core.window_size[0];
      break;
    default:
      break;
  }

  tree::LayerRecord& layer = *tree.element_mut(key).layer();
  const layout::SharedLayoutStyle& current = layout.node(node).style;
  // A style stored since the last layer layout came from the element's
  // styles: it is the new base, and the root is laid out again.
  const bool restyled = layer.stored_style.get() != current.get();
  const tree::LayerRootState before = layer.root;
  if (!restyled && before.set && before.width == space.width && before.height == space.height &&
      before.extra == extra && !lacks_final_layout(layout, node)) {
    place_layer_root(core, key, false);
    return;
  }
  if (restyled || !layer.base_style) layer.base_style = current;
  layout::LayoutStyleRecord input = *layer.base_style;
  qel_layout::LayoutStyle& style = input.layout;
  if (middle) {
    style.max_size.width = extra > 0 ? qel_layout::Length::px(extra) : qel_layout::Length::automatic();
  } else if (kind == NodeKind::HeaderItem || kind == NodeKind::InputAccessory) {
    if (kind == NodeKind::InputAccessory || (!std::isinf(space.width) && space.width > 0)) {
      style.size.width = qel_layout::Length::px(space.width);
    }
  } else {
    style.size = {length_for(space.width), length_for(space.height)};
    if (extra > 0 && header_room) {
      const qel_layout::Length top = style.padding.top;
      style.padding.top = qel_layout::Length::px(top.kind == qel_layout::LengthKind::pixels ? top.value + extra : extra);
    }
  }
  (void)layout.store_style(node, layout.intern(input));
  layer.stored_style = layout.node(node).style;
  layer.root = {true, space.width, space.height, extra};
  {
    TextMeasure measure(core.text_system.get(), text_rounding(core));
    layout.layout_root(&measure, node, available(space.width), available(space.height));
  }
  if (kind == NodeKind::Modal) report_sheet_size(core, key);
  place_layer_root(core, key, true);
  if (kind == NodeKind::HeaderItem && mode != tree::kHeaderAboveContent) {
    ElementNode& item = tree.element_mut(key);
    const bool collapsed = !item.layout || !(laid_out_size(tree, item).first > 0);
    if (collapsed != item.layer()->collapsed) {
      item.layer()->collapsed = collapsed;
      if (item.parent != kNoNode) send_bar_record(core, item.parent);
    }
  } else if (kind == NodeKind::Screen && (!before.set || before.extra != extra)) {
    send_bar_record(core, key);
  }
}

void layout_layer_roots(state::CoreState& core) {
  const std::vector<std::uint32_t>& pages = core.dispatcher.page_list();
  if (pages.empty()) return;
  const tree::ElementTree& tree = core.tree();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> roots;  // (depth, key)
  for (std::uint32_t key : pages) {
    const ElementNode& n = tree.element(key);  // a dead key stops the thread
    if (!n.mounted || n.parent == kNoNode) continue;
    roots.emplace_back(layer_depth(tree, key), key);
  }
  // Outer roots first, so that a nested one is placed in its laid-out
  // ancestors; equal depths by key.
  std::sort(roots.begin(), roots.end());
  for (const auto& [depth, key] : roots) layout_layer_root(core, key);
}

}  // namespace qel_core::frame
