#include "qel_core/tree/terminal_hints.h"
#include "qel_core/events/reports/view_reports.h"

#include <algorithm>
#include <cmath>

#include "qel_core/tree/dirty_bits.h"
#include "qel_core/events/anchor_updates.h"
#include "qel_core/commands/list_cells.h"
#include "qel_core/state/kept_rows.h"
#include "qel_core/state/viewport_lists.h"

namespace qel_core::events::reports {

namespace ee = messages;

namespace {

// The scroll view takes the offset. A report that confirms the pending
// programmatic scroll (the UI side applied it: its sequence is not above
// the report's) ends it and counts as no move of the view's own; any
// other report moved the view by the difference.
void take_offset(tree::ScrollViewRecord& scroll, const ee::ScrollOffset& report) {
  if (scroll.programmatic.state == 1 && scroll.programmatic.sequence <= report.sequence) {
    scroll.programmatic.state = 0;
    scroll.last_delta_x = 0;
    scroll.last_delta_y = 0;
  } else {
    scroll.last_delta_x = report.offset.x - scroll.reported_x;
    scroll.last_delta_y = report.offset.y - scroll.reported_y;
  }
  scroll.reported_x = report.offset.x;
  scroll.reported_y = report.offset.y;
  scroll.position_valid = true;
  // The steps the UI side has applied are done; later ones still wait.
  std::erase_if(scroll.scroll_steps,
                [&](const tree::ScrollViewRecord::ScrollStep& step) { return step.sequence <= report.sequence; });
}

void sample_velocity(state::CoreState& core, records::NodeId id, float x, float y) {
  if (!state::track_velocity(core.scroll_velocity, id, x, y, records::monotonic_now())) return;
  // A view new to the tracker: the entries of views that are gone leave,
  // so the tracker holds at most the live views that scrolled.
  core.scroll_velocity.forget_if([&](records::NodeId view) { return !core.dispatcher.is_live(view); });
}

// How many of the queued node requests are addressed to `id`.
std::uint32_t requests_for(const state::CoreState& core, records::NodeId id) {
  const std::vector<tree::NodeRequest>& requests = core.dispatcher.node_requests();
  return static_cast<std::uint32_t>(
      std::count_if(requests.begin(), requests.end(), [&](const tree::NodeRequest& r) { return r.node == id; }));
}

// Removes the `position`-th of the queued node requests addressed to `id`.
void remove_request_at(state::CoreState& core, records::NodeId id, std::uint32_t position) {
  std::vector<tree::NodeRequest>& requests = core.dispatcher.node_requests();
  std::uint32_t seen = 0;
  for (auto it = requests.begin(); it != requests.end(); ++it) {
    if (it->node != id) continue;
    if (seen++ == position) {
      requests.erase(it);
      return;
    }
  }
}

// The input's text block follows its text: an input inside text is laid
// out again with its paragraph, any other refreshes its block's state.
void refresh_text_block(state::CoreState& core, std::uint32_t key) {
  if (core.tree().element(key).inline_text) {
    core.tree().mark_text_block_dirty(key);
  } else {
    core.tree().invalidate_node(key, tree::dirty::kTextBlockState);
  }
}

}  // namespace

void scroll_report(state::CoreState& core, const ee::ScrollOffset& report) {
  const std::optional<std::uint32_t> key = core.tree().find(report.node);
  if (!key) return;
  tree::ElementNode& node = core.tree().element_mut(*key);
  if (tree::ScrollViewRecord* scroll = node.scroll_view()) {
    const bool first = !scroll->position_valid;
    const bool changed = first || scroll->reported_x != report.offset.x || scroll->reported_y != report.offset.y;
    take_offset(*scroll, report);
    // The terminal hints keep the scroll axis only until the first report.
    if (first) (void)tree::update_terminal_hints(core.tree(), *key);
    // A view that culls its children needs a frame for the new offset; the
    // lists it windows update their windows.
    if (scroll->cull_registered) core.frame_needed = true;
    if (!scroll->nested_lists.empty()) state::mark_windowed_lists(core, *scroll);
    if (changed) {
      // The next layout anchors the view at its new offset; followers of
      // elements inside it and the overlays anchored inside it move.
      core.anchors_requested = true;
      if (!core.dispatcher.follow().list.empty()) core.follow_dirty = true;
      (void)events::replace_after_scroll(core, *key);
    }
    sample_velocity(core, report.node, report.offset.x, report.offset.y);
  }
  // A list keeps its own offset, corrected by the scroll commands the
  // platform has not applied yet.
  if (commands::ListState* list = core.dispatcher.list_state(report.node)) {
    commands::list_scrolled(*list, report.offset.x, report.offset.y, report.sequence);
  }
}

void end_report(state::CoreState& core, const ee::ViewValue& report) {
  commands::ListState* list = core.dispatcher.list_state(report.node);
  // A list that its ancestor scrolls reaches no end of its own.
  if (!list || list->scroller_mode == commands::kScrollingViewport) return;
  const std::uint32_t queued = requests_for(core, report.node);
  if (report.state == ee::ViewValue::kStateAtEnd) {
    if (list->end_requests.empty() && queued == 0 && list->end_state == 0) return;
    // The request this end queued is still the last one waiting.
    if (queued > 0 && !list->end_requests.empty() && list->end_requests.back() == queued - 1) return;
    list->end_requests.push_back(queued);
    core.dispatcher.node_requests().push_back({.node = report.node, .kind = tree::kRequestScrollToEnd, .animated = 1});
    return;
  }
  list->end_state = 2;
  for (auto it = list->end_requests.rbegin(); it != list->end_requests.rend(); ++it) {
    remove_request_at(core, report.node, *it);
  }
  list->end_requests.clear();
}

void visible_nodes_report(state::CoreState& core, ee::NodeList& report) {
  core.reported_ids.clear();
  if (report.nodes) core.reported_ids.assign(report.nodes->begin(), report.nodes->end());
  state::keep_rows(core);
}

void pacing_report(state::ScriptDelivery* host, state::CoreState& core, const ee::SettingsByte& report) {
  const bool by_distance = report.value != 0;
  if (by_distance != core.pace_by_distance) {
    core.pace_by_distance = by_distance;
    if (core.cull_roots != 0) core.frame_needed = true;
  }
  if (host) host->set_pacing_flag(report.value);
}

void input_scroll_report(state::CoreState& core, const ee::TextFieldMetrics& report) {
  const std::optional<std::uint32_t> key = core.tree().find(report.node);
  if (!key) return;
  tree::InputRecord* input = core.tree().element_mut(*key).input();
  if (!input) return;
  const std::array<float, 6> metrics{report.scroll_offset.x,    report.scroll_offset.y,
                                     report.content_size.width,  report.content_size.height,
                                     report.viewport_size.width, report.viewport_size.height};
  if (input->scroll_metrics_known && input->scroll_metrics == metrics) return;
  input->scroll_metrics = metrics;
  input->scroll_metrics_known = true;
  // The scroll watches that follow the input (its built-in bar's) hear it
  // in the next frame.
  core.frame_needed = true;
}

void input_value_report(state::CoreState& core, ee::TextInputValue& report) {
  const std::optional<std::uint32_t> key = core.tree().find(report.node);
  if (!key) return;
  tree::ElementNode& node = core.tree().element_mut(*key);
  tree::InputRecord* input = node.input();
  if (!input) return;
  if (!report.text ? input->text_absent : (!input->text_absent && input->text == *report.text)) return;
  input->text_absent = !report.text;
  if (report.text) {
    input->text = std::move(*report.text);
  } else {
    input->text.clear();
  }
  if (node.mounted) {
    refresh_text_block(core, *key);
    return;
  }
  input->text_pending = true;
  if (!input->text_queued) {
    input->text_queued = true;
    core.text_input_queue.push_back(*key);
  }
}

void input_metric_report(state::CoreState& core, const ee::ScrollValue& report) {
  const std::optional<std::uint32_t> key = core.tree().find(report.node);
  if (!key) return;
  // Hit testing and measuring divide by the zoom: a report of 0, less, or
  // no number at all keeps the zoom in force.
  if (!std::isfinite(report.value) || report.value <= 0) return;
  if (tree::ScrollViewRecord* scroll = core.tree().element_mut(*key).scroll_view())
    scroll->zoom_scale = report.value;
}

void measured_size_report(state::CoreState& core, const ee::MeasuredSize& report) {
  const std::optional<std::uint32_t> key = core.tree().find(report.node);
  if (!key) return;
  const tree::ElementNode& node = core.tree().element(*key);
  if (!node.layout) return;
  layout::LayoutTree& layout = core.tree().layout_tree();
  layout::MeasureContext* measure = layout.node_mut(*node.layout).measure();
  if (!measure || measure->kind != layout::kReportedSizeMeasure || !measure->record) return;
  auto& reported = static_cast<layout::ReportedSize&>(*measure->record);
  // NaN never equals a stored size, so a NaN report is stored again.
  if (reported.present && reported.width == report.size.width && reported.height == report.size.height) return;
  reported.present = true;
  reported.width = report.size.width;
  reported.height = report.size.height;
  layout.mark_dirty(*node.layout);
  core.layout_needed = true;
}

void refresh_mounted_inputs(state::CoreState& core) {
  if (core.text_input_queue.empty()) return;
  tree::ElementTree& tree = core.tree();
  std::erase_if(core.text_input_queue, [&](std::uint32_t key) {
    if (!tree.contains(key)) return true;
    tree::ElementNode& node = tree.element_mut(key);
    tree::InputRecord* input = node.input();
    // A reused key whose element has no input, or lost its queued mark,
    // is not the input that was queued.
    if (!input || !input->text_queued) return true;
    if (!node.mounted) return false;
    input->text_queued = false;
    if (std::exchange(input->text_pending, false)) refresh_text_block(core, key);
    return true;
  });
}

}  // namespace qel_core::events::reports
