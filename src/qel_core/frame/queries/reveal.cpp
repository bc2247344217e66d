#include "qel_core/frame/queries/reveal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qel_core/state/viewport_lists.h"
#include "qel_core/frame/queries/measurement.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_util/log.h"

namespace qel_core::frame::queries {

namespace {

namespace op = messages;
using Kind = op::ViewCommandKind;
constexpr float kUnbounded = std::numeric_limits<float>::infinity();
// The header slot whose items let the walk go on to the scroll views above.
constexpr std::uint8_t kPassingHeaderSlot = 3;

// The latest offset asked of a scroll view in this pass.
struct PendingTarget {
  records::NodeId view = 0;
  float x = 0;
  float y = 0;
};

struct RevealPass {
  state::CoreState& core;
  std::vector<PendingTarget> targets;
  std::vector<op::ViewCommand> out;

  const PendingTarget* target_of(records::NodeId view) const {
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
      if (it->view == view) return &*it;
    }
    return nullptr;
  }
  void record(records::NodeId view, float x, float y) { targets.push_back({view, x, y}); }
};

bool numeric(const std::array<float, 4>& f) {
  return !std::isnan(f[0]) && !std::isnan(f[1]) && !std::isnan(f[2]) && !std::isnan(f[3]);
}

// The size of the content a scroll view scrolls over, when known.
std::optional<qel_layout::AxisPair<float>> content_size(const state::CoreState& core, const tree::ElementNode& view) {
  const std::optional<std::uint32_t> key = core.tree().find(view.id);
  return key ? state::content_size(core, *key) : std::nullopt;
}

// A live scroll view (a scroll element with its record), by id.
const tree::ElementNode* live_scroll_view(const state::CoreState& core, records::NodeId id) {
  const std::optional<std::uint32_t> key = core.tree().find(id);
  if (!key) return nullptr;
  const tree::ElementNode& node = core.tree().element(*key);
  return node.node_kind == tree::NodeKind::Scroll && node.scroll_view() ? &node : nullptr;
}

// Records where a scroll request that passes through unchanged moves its
// scroll view.
void note_scroll_request(RevealPass& pass, records::NodeId id, std::uint32_t kind, float x, float y) {
  if (kind != op::to_byte(Kind::ScrollTo) && kind != op::to_byte(Kind::ScrollToEnd)) return;
  const tree::ElementNode* view = live_scroll_view(pass.core, id);
  if (!view) return;
  if (kind == op::to_byte(Kind::ScrollTo)) {
    pass.record(id, x, y);
    return;
  }
  const auto content = content_size(pass.core, *view);
  if (!content) return;
  if (view->scroll_view()->horizontal) {
    pass.record(id, std::max(content->width - view->frame[2], 0.0f), 0);
  } else {
    pass.record(id, 0, std::max(content->height - view->frame[3], 0.0f));
  }
}

// The offsets a scroll view allows: [min x, max x] and [min y, max y].
struct OffsetRange {
  std::array<float, 2> min{};
  std::array<float, 2> max{};
};

OffsetRange offset_range(const state::CoreState& core, const tree::ElementNode& view) {
  const tree::ScrollViewRecord& s = *view.scroll_view();
  // Insets: top, right, bottom, left.
  OffsetRange r{{-s.content_insets[3], -s.content_insets[0]}, {kUnbounded, kUnbounded}};
  if (const auto content = content_size(core, view)) {
    r.max[0] = std::max(r.min[0], content->width + s.content_insets[1] - view.frame[2]);
    r.max[1] = std::max(r.min[1], content->height + s.content_insets[2] - view.frame[3]);
  }
  return r;
}

// The offset a scroll view stands at for this pass: the last target asked
// of it, else the scroll the core asked for and the platform has not
// confirmed, else the reported position; clamped into its range.
std::array<float, 2> current_offset(const RevealPass& pass, const tree::ElementNode& view, const OffsetRange& range) {
  std::array<float, 2> c{};
  const tree::ScrollViewRecord& s = *view.scroll_view();
  if (const PendingTarget* t = pass.target_of(view.id)) {
    c = {t->x, t->y};
  } else if (s.programmatic.state == 1) {
    c = {s.programmatic.x, s.programmatic.y};
  } else {
    const auto [x, y] = tree::reported_offset(s);
    c = {x, y};
  }
  for (int axis = 0; axis < 2; ++axis) c[axis] = tree::clamp_to_range(c[axis], range.min[axis], range.max[axis]);
  return c;
}

// The offset that puts [p, p + size] where `align` asks in a viewport of
// length `length` now at `current`.
float aligned_offset(std::uint8_t align, float p, float size, float length, float current) {
  switch (align) {
    case op::kRevealStart: return p;
    case op::kRevealCenter: return p + (size - length) * 0.5f;
    case op::kRevealEnd: return p + size - length;
    default: {
      const bool before = p < current;
      const bool after = p + size > current + length;
      if (before == after) return current;
      if ((before && size <= length) || (!before && size > length)) return p;
      return p + size - length;
    }
  }
}

// Scroll view `view` shows the element at `pos` with `size` in its content:
// a ScrollTo when the offset along its axis changes. Answers the view's
// offset after the request.
std::array<float, 2> scroll_view_step(RevealPass& pass, const tree::ElementNode& view, const op::RevealCommand& options,
                                      std::array<float, 2> pos, std::array<float, 2> size) {
  const OffsetRange range = offset_range(pass.core, view);
  std::array<float, 2> offset = current_offset(pass, view, range);
  const int axis = view.scroll_view()->horizontal ? 0 : 1;
  const std::uint8_t align = axis == 0 ? options.horizontal : options.vertical;
  const float viewport = view.frame[2 + axis];
  const float current = offset[axis];
  float t = aligned_offset(align, pos[axis], size[axis], viewport, current);
  if (t == current) return offset;
  t = tree::clamp_to_range(t, range.min[axis], range.max[axis]);
  if (t == current) return offset;
  offset[axis] = t;
  pass.out.push_back({Kind::ScrollTo, view.id, op::ScrollCommand{offset[0], offset[1], options.animated}});
  pass.record(view.id, offset[0], offset[1]);
  return offset;
}

// Whether the walk up stops before element `node` adds its position.
bool stops_before(const tree::ElementNode& node) {
  if (node.node_kind == tree::NodeKind::Modal || node.node_kind == tree::NodeKind::InputAccessory) return true;
  if (node.node_kind != tree::NodeKind::HeaderItem) return false;
  return !(node.screen() && node.screen()->header_slot == kPassingHeaderSlot);
}

void reveal(RevealPass& pass, records::NodeId id, const op::RevealCommand& options) {
  const state::FrameAnswer measured = measure_frame(pass.core, id);
  if (!measured.found) {
    QEL_WARN(kMeasureLogTarget, fmt::runtime(kNotLaidOutLog), id);
    return;
  }
  const tree::ElementTree& tree = pass.core.tree();
  std::array<float, 2> pos{0, 0};
  std::array<float, 2> size{measured.frame[2], measured.frame[3]};
  for (std::uint32_t at = *tree.find(id);;) {
    const tree::ElementNode& node = tree.element(at);
    if (stops_before(node)) return;
    if (node.layout && numeric(node.frame)) {
      pos[0] += node.frame[0];
      pos[1] += node.frame[1];
    }
    if (node.node_kind == tree::NodeKind::Overlay || node.overlay_layer || tree::fixed_or_out_of_layout(tree, node)) {
      return;
    }
    if (node.parent == layout::kNoNode) return;
    const tree::ElementNode& parent = tree.element(node.parent);
    if (parent.scroll_view()) {
      const float zoom = parent.scroll_view()->zoom_scale;
      for (float* v : {&pos[0], &pos[1], &size[0], &size[1]}) *v *= zoom;
      std::array<float, 2> offset{};
      if (parent.node_kind == tree::NodeKind::Scroll && numeric(parent.frame)) {
        offset = scroll_view_step(pass, parent, options, pos, size);
      } else {
        const auto [x, y] = tree::reported_offset(*parent.scroll_view());
        offset = {x, y};
      }
      pos[0] -= offset[0];
      pos[1] -= offset[1];
    }
    at = node.parent;
  }
}

bool is_reveal(const op::ViewCommand& command) { return command.kind == Kind::Reveal; }

}  // namespace

void turn_reveals_into_scrolls(state::CoreState& core) {
  std::vector<op::ViewCommand>& queue = core.dispatcher.view_commands();
  if (std::none_of(queue.begin(), queue.end(), is_reveal)) return;
  RevealPass pass{core, {}, {}};
  // The props' and phases' requests go first at the dispatch: their
  // scrolls are the views' earlier targets.
  for (const tree::NodeRequest& r : core.dispatcher.node_requests()) {
    note_scroll_request(pass, r.node, r.kind, r.values[0], r.values[1]);
  }
  std::vector<op::ViewCommand> commands = std::move(queue);
  queue.clear();
  pass.out.reserve(commands.size());
  for (op::ViewCommand& command : commands) {
    if (is_reveal(command)) {
      const auto* options = std::get_if<op::RevealCommand>(&command.data);
      reveal(pass, command.node, options ? *options : op::RevealCommand{});
      continue;
    }
    if (const auto* scroll = std::get_if<op::ScrollCommand>(&command.data)) {
      note_scroll_request(pass, command.node, command.written_code(), scroll->x, scroll->y);
    } else {
      note_scroll_request(pass, command.node, command.written_code(), 0, 0);
    }
    pass.out.push_back(std::move(command));
  }
  // Nothing here runs application code, so nothing was queued meanwhile.
  queue = std::move(pass.out);
}

}  // namespace qel_core::frame::queries
