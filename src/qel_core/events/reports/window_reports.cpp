#include "qel_core/events/reports/window_reports.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "qel_core/state/theme_application.h"
#include "qel_core/state/environment.h"
#include "qel_core/events/anchor_updates.h"
#include "qel_core/events/handle_event.h"
#include "qel_core/state/text_invalidation.h"
#include "qel_core/state/viewport_lists.h"
#include "qel_core/list/sticky_update.h"
#include "qel_core/overlay/bounds.h"
#include "qel_core/layout/text_context.h"
#include "qel_util/panic.h"

namespace qel_core::events::reports {

namespace ee = messages;
namespace vu = records;

namespace {

constexpr const char* kInvalidKey = "invalid key";
constexpr float kNoLimit = std::numeric_limits<float>::infinity();

// The main root and the windows of the window table are laid out apart and
// keep a root state.
bool keeps_root_state(const state::CoreState& core, records::NodeId window) {
  return window == records::kRootNode || core.windows.contains(window);
}

void set_state(state::CoreState& core, std::uint32_t key, std::uint16_t state) {
  core.tree().classes().update_interaction_state(key, state);
}

void drop_holds(state::CoreState& core, std::uint32_t key) {
  std::erase_if(core.timed_focus, [&](const state::CoreState::TimedFocus& f) { return f.key == key; });
}

// Keeps changed insets of a window root and asks for layout; env()
// inside the window resolves to them.
void store_insets(state::CoreState& core, records::NodeId window, state::CoreState::RootState& root,
                  const std::array<float, 4>& insets) {
  if (root.insets == insets) return;
  root.insets = insets;
  core.layout_needed = true;
  if (window == records::kRootNode) {
    core.components.window_insets = insets;
  } else {
    core.components.inset_overrides[window] = insets;
  }
}

}  // namespace

void insets_report(state::CoreState& core, records::NodeId window, const std::array<float, 4>& insets) {
  if (!core.tree().find(window) || !keeps_root_state(core, window)) return;
  store_insets(core, window, core.root_states[window], insets);
}

ReportClock thread_clock() { return {records::monotonic_now(), records::has_manual_clock()}; }

void note_resize(state::CoreState& core, const ReportClock& clock) {
  if (!clock.manual && core.resize_deadline && clock.now < *core.resize_deadline && core.live_resize == 0) {
    core.layout_epoch = state::next_layout_epoch(core.layout_epoch);
    core.live_resize = 1;
    core.resize_generation = core.layout_epoch;
  }
  core.resize_deadline = records::add(clock.now, kResizeBurst);
}

void window_resized(state::CoreState& core, const ReportClock& clock, ee::SizeF size) {
  note_resize(core, clock);
  const std::array<float, 2> reported{size.width, size.height};
  if (!(reported == core.window_size)) {  // a NaN never equals
    tree::ElementTree& tree = core.tree();
    if (!tree.contains(core.root_key)) qel_util::invariant_stop(kInvalidKey);
    const tree::ElementNode& root = tree.element(core.root_key);
    if (!root.layout) qel_util::invariant_stop(layout::kRootLayout);
    core.window_size = reported;
    // The layout stage keeps the scroll views' anchors in place across it.
    core.anchors_requested = true;
    // The root layout sizes the root to the window.
    tree.layout_tree().mark_dirty(*root.layout);
    core.layout_needed = true;
    state::refresh_with_window_size(core, size.width, size.height);
  }
  core.reported_window_size = reported;
  // The environment records kept for later came before this report: the one
  // held back while the window's rectangles move, and the last one applied,
  // which a refresh applies again. They take its size, so that applying
  // them later does not size the root back to what the window was.
  core.environment_stored.window_size = {size.width, size.height};
  if (core.environment_pending) core.environment_pending->window_size = {size.width, size.height};
  // The UI thread waits for the frame of this size; the turn that makes it
  // tells it so.
  core.root_point = state::CoreState::SizeReport{records::kRootNode, size.width, size.height};
}

void window_size_report(state::CoreState& core, const ReportClock& clock, const ee::ViewFrame& report) {
  note_resize(core, clock);
  const std::array<float, 2> size{report.size.width, report.size.height};
  if (core.tree().find(report.window) && keeps_root_state(core, report.window)) {
    state::CoreState::RootState& root = core.root_states[report.window];
    const std::array<float, 4> insets{report.insets.top, report.insets.right, report.insets.bottom,
                                      report.insets.left};
    if (!root.size_present || !(root.size == size)) {
      root.size_present = true;
      root.size = size;
      core.layout_needed = true;
    }
    store_insets(core, report.window, root, insets);
    // The overlays of a further window are placed within its client area
    // less the reported insets. The main window's come from its size and
    // insets as they stand, which the keyboard's inset also raises.
    if (report.window != records::kRootNode) {
      const auto [top, right, bottom, left] = insets;
      (void)overlay::set_window_bounds(
          core, report.window,
          tree::BoundsEntry{.window = report.window,
                            .kind = tree::kBoundsRect,
                            .rect = {left, top, std::max(size[0] - left - right, 0.0f),
                                     std::max(size[1] - top - bottom, 0.0f)}});
    }
  }
  if (report.window == records::kRootNode) return;
  const auto entry = std::find_if(core.window_sizes.begin(), core.window_sizes.end(),
                                  [&](const state::CoreState::WindowSize& w) { return w.window == report.window; });
  if (entry != core.window_sizes.end()) {
    entry->width = size[0];
    entry->height = size[1];
  } else if (core.windows.contains(report.window)) {
    // A window the core closed already (the report was on its way) gets no
    // entry: its close has taken its entries.
    core.window_sizes.push_back({report.window, size[0], size[1]});
  }
  core.node_points.push_back({report.window, size[0], size[1]});
}

void anchor_report(state::CoreState& core, std::int32_t window, std::optional<tree::ExternalAnchor> anchor) {
  (void)events::set_external_anchor(core, window, anchor);
}

void overlay_area_report(state::CoreState& core, const ee::OverlaySpaceReport& report) {
  tree::ElementTree& tree = core.tree();
  const std::optional<std::uint32_t> key = tree.find(report.overlay);
  if (!key) return;
  auto record = tree.overlays().records.find(*key);
  if (record == tree.overlays().records.end() || !record->second.external_anchor) return;
  const std::vector<tree::ExternalAnchorEntry>& anchors = core.window_anchors();
  const auto point = std::find_if(anchors.begin(), anchors.end(), [&](const tree::ExternalAnchorEntry& e) {
    return e.id == *record->second.external_anchor && e.anchor.point;
  });
  if (point == anchors.end()) return;
  std::optional<std::array<float, 4>> limits;
  if (report.known != 0) {
    const float x = point->anchor.rect[0];
    const float y = point->anchor.rect[1];
    const float area_right = report.origin.x + report.size.width;
    const float area_bottom = report.origin.y + report.size.height;
    // An edge at the window's own edge leaves that side to the window.
    auto room = [](bool at_window_edge, float distance) {
      return at_window_edge ? kNoLimit : std::max(0.0f, distance);
    };
    limits = std::array<float, 4>{
        room(report.origin.x < kAreaEdgeSlack, x - report.origin.x),
        room(report.origin.y < kAreaEdgeSlack, y - report.origin.y),
        room(area_right > core.window_size[0] - kAreaEdgeSlack, area_right - x),
        room(area_bottom > core.window_size[1] - kAreaEdgeSlack, area_bottom - y),
    };
  }
  if (record->second.area_limits == limits) return;
  record->second.area_limits = limits;
  core.layout_needed = true;
  core.dispatcher.flags().overlay_refresh = true;
}

void inset_report(state::CoreState& core, const ee::NodeValue& report) {
  if (!core.tree().find(report.node) || !keeps_root_state(core, report.node)) return;
  std::optional<float> value;
  if (report.flag != 0 && report.value >= 0 && std::isfinite(report.value)) value = report.value;
  state::CoreState::RootState& root = core.root_states[report.node];
  if (root.inset_value == value) return;
  root.inset_value = value;
  core.layout_needed = true;
}

void focus_report(state::CoreState& core, const ee::InteractionState& report) {
  const std::optional<std::uint32_t> key = core.tree().find(report.target);
  if (!key) return;
  // The report supersedes a hold that would end later.
  drop_holds(core, *key);
  set_state(core, *key, report.state);
}

void timed_focus_report(state::CoreState& core, const ReportClock& clock, const ee::InteractionStateWithHold& report) {
  const std::optional<std::uint32_t> key = core.tree().find(report.target);
  if (!key) return;
  drop_holds(core, *key);
  const bool at_once = core.environment.reduce_motion || report.hold.count() <= 0 ||
                       (report.state & kHeldStateBit) != 0 || clock.manual;
  if (at_once) {
    set_state(core, *key, report.state);
    return;
  }
  set_state(core, *key, report.state | kHeldStateBit);
  const records::Duration hold = records::Duration::from_nanos(static_cast<std::uint64_t>(report.hold.count()));
  core.timed_focus.push_back({*key, report.target, records::add(clock.now, hold)});
}

bool end_expired_holds(state::CoreState& core, records::Instant now) {
  bool ended = false;
  tree::ElementTree& tree = core.tree();
  if (core.resize_deadline && now >= *core.resize_deadline) {
    core.resize_deadline.reset();
    if (core.live_resize != 0) {
      core.live_resize = 0;
      ended = true;
      // The text the live resize left at its old width is laid out again.
      std::vector<std::uint32_t> stale;
      tree.for_each_element([&](std::uint32_t key, const tree::ElementNode& n) {
        if (!n.layout || !n.mounted) return;
        const layout::TextContext* block = layout::text_context(tree.layout_tree(), *n.layout);
        if (block && block->stale) stale.push_back(key);
      });
      for (std::uint32_t key : stale) {
        tree.layout_tree().mark_dirty(*tree.element(key).layout);
        tree.invalidate_node(key, tree::dirty::kTextLayout);
      }
      core.layout_needed = true;
    }
  }
  if (core.timed_focus.empty()) return ended;
  std::vector<state::CoreState::TimedFocus> due;
  std::erase_if(core.timed_focus, [&](const state::CoreState::TimedFocus& f) {
    if (now < f.deadline) return false;
    due.push_back(f);
    return true;
  });
  for (const state::CoreState::TimedFocus& f : due) {
    if (!tree.contains(f.key) || tree.element(f.key).id != f.id) continue;
    set_state(core, f.key, tree.element(f.key).class_state.state_flags & std::uint16_t(~kHeldStateBit));
    ended = true;
  }
  return ended;
}

std::optional<records::Instant> next_hold_deadline(const state::CoreState& core) {
  std::optional<records::Instant> earliest;
  // Under a driven clock no live resize runs, and its deadline ends nothing.
  if (core.live_resize != 0 && core.resize_deadline) earliest = core.resize_deadline;
  for (const state::CoreState::TimedFocus& f : core.timed_focus) {
    if (!earliest || f.deadline < *earliest) earliest = f.deadline;
  }
  return earliest;
}

void text_relayout(state::CoreState& core) { state::invalidate_text_layouts(core); }

void full_relayout(state::CoreState& core) {
  state::invalidate_text_layouts(core);
  tree::ElementTree& tree = core.tree();
  std::vector<std::uint32_t> mounted;
  tree.for_each_element([&](std::uint32_t key, const tree::ElementNode& n) {
    if (n.mounted) mounted.push_back(key);
  });
  for (std::uint32_t key : mounted) {
    if (!tree.contains(key)) continue;
    if (const std::uint32_t bits = state::remeasure_bits(tree.element(key))) tree.invalidate_node(key, bits);
    const tree::ElementNode& n = tree.element(key);
    if (tree::ScrollViewRecord* scroll = n.scroll_view()) {
      // Where this element's content update stands in the frame's updates.
      scroll->queued_mark = true;
      scroll->queued_serial = core.frame_serial;
      scroll->queued_position = core.view_updates().size();
      const qel_layout::AxisPair<float> size =
          state::content_size(core, key).value_or(qel_layout::AxisPair<float>{0, 0});
      core.tree().queue_content_size(vu::SetContentSize{n.id, size.width, size.height});
      std::vector<list::StickyRecord> records = state::sticky_records(core, key);
      if (!records.empty()) {
        core.view_updates().emplace_back(list::sticky_list_update(n.id, records));
        scroll->sent_sticky = std::move(records);
      }
    }
    if (n.layout) tree.layout_tree().mark_dirty(*n.layout);
  }
  core.layout_needed = true;
}

void palette_report(state::CoreState& core, const ee::ThemeTokensReport& report) {
  state::TokensRef tokens = report.tokens;
  const bool installed = tokens != nullptr;
  state::set_override_tokens(core, std::move(tokens));
  std::vector<std::string> root_classes;
  if (installed) root_classes.emplace_back(kThemeForegroundClass);
  core.tree().classes().set_extra_classes(core.root_key, std::move(root_classes));
}

}  // namespace qel_core::events::reports
