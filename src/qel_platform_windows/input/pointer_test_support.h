// The pointer tests' window: a root of 400 x 300 on a manual clock, the
// engine's end of the link kept, and records handed to the dispatch as the
// window procedure hands them over.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "os/clock/source.h"
#include "qel_core/text/text_runs.h"
#include "qel_core/text/text_system.h"
#include "qel_core/messages/engine_event.h"
#include "qel_platform_windows/input/dispatch.h"
#include "qel_platform_windows/input/pointer_input.h"
#include "qel_platform_windows/mount/handlers.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/testing/text_lines.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"

namespace qel_platform_windows::input {

namespace vu = qel_core::records;
namespace ee = qel_core::messages;

// A window whose root (400 x 300) holds the views a test adds, on a manual
// clock, with the engine's end of the link kept.
class PointerDispatch : public testing::UiFixture {
 protected:
  using EventKind = vu::EventKind;
  void SetUp() override {
    UiFixture::SetUp();
    timer::reset_for_testing();
    os::clock::install(clock);
    surface = surface_with_window();
    surface->root_view->frame = {0, 0, 400, 300};
    engine.emplace(link_engine(*surface));
  }
  void TearDown() override {
    surface->pointer.trackers.borrow_mut()->clear();
    surface->frame_callbacks.borrow_mut()->clear();
    surface.reset();
    timer::reset_for_testing();
    os::clock::install(nullptr);
    UiFixture::TearDown();
  }

  view::ViewRef add(view::View& parent, vu::NodeId id, view::RectF frame, std::uint64_t handlers,
                    view::ViewKind kind = view::ViewKind::Plain) {
    view::ViewRef v = view::new_view(id, kind);
    v->frame = frame;
    v->side.edit().event_flags.low = handlers;
    if (kind == view::ViewKind::Scroll) v->scroll = std::make_unique<view::ScrollState>();
    view::insert_child(parent, *v, nullptr);
    return v;
  }

  double now_s() const {
    return std::chrono::duration<double>(clock->now() - surface->origin).count();
  }
  void mouse(PointerPhase phase, float x, float y, std::uint8_t button = kLeftButton, std::uint32_t clicks = 1) {
    const std::uint8_t held = phase == PointerPhase::Down   ? static_cast<std::uint8_t>(1u << button)
                              : phase == PointerPhase::Move ? mouse_held
                                                            : 0;
    mouse_held = held;
    dispatch_pointer_event(*surface, PointerInput{.time = now_s(), .x = x, .y = y, .pointer_id = kMousePointerId,
                                                  .clicks = clicks, .button = button, .buttons = held, .phase = phase});
  }
  void touch(PointerPhase phase, std::uint32_t id, float x, float y) {
    dispatch_pointer_event(*surface, PointerInput{.time = now_s(), .x = x, .y = y, .pointer_id = id, .clicks = 1,
                                                  .phase = phase, .touch = 1});
  }
  void click(float x, float y) {
    mouse(PointerPhase::Down, x, y);
    mouse(PointerPhase::Up, x, y);
  }
  void wait_ms(int ms) {
    clock->advance(std::chrono::milliseconds(ms));
    for (int i = 0; i < 5; ++i) run_loop::pump_waiting();
  }

  struct Heard {
    vu::NodeId node = 0;
    EventKind kind{};
    vu::EventPayload payload;
  };
  // The element events since the last call, in order; interaction states
  // and modality notices go to their own lists.
  std::vector<Heard> heard() {
    std::vector<Heard> out;
    while (auto e = engine->try_recv()) {
      if (auto* m = std::get_if<ee::ElementEventMessage>(&e->payload)) {
        out.push_back({m->event.target, m->event.kind, m->event.payload});
      } else if (auto* s = std::get_if<ee::InteractionState>(&e->payload)) {
        states.push_back({s->target, s->state});
      } else if (auto* n = std::get_if<ee::NodePointerPosition>(&e->payload)) {
        pointer_positions.push_back(*n);
      } else if (std::holds_alternative<ee::InteractionFlag>(e->payload)) {
        ++modality_notices;
      }
    }
    return out;
  }
  std::vector<std::pair<vu::NodeId, EventKind>> kinds() {
    std::vector<std::pair<vu::NodeId, EventKind>> out;
    for (const Heard& h : heard()) out.emplace_back(h.node, h.kind);
    return out;
  }

  // Sets the view's handlers and reported states as mounting does, so that
  // the window's pointer interest follows.
  void listen(view::View& v, std::uint64_t handlers, std::uint16_t reported_states = 0) {
    auto tables = surface->window_tables.borrow_mut();
    mount::set_reported_states(*tables, v, reported_states);
    mount::set_event_flags(*tables, v, view::EventFlags{handlers, 0});
  }

  // A text view of one line at (frame.x, frame.y): ASCII `text`, each
  // character 10 DIPs wide, the line 20 DIPs high; `selectable` as given.
  view::ViewRef add_text(view::View& parent, vu::NodeId id, view::RectF frame, std::string text,
                         std::vector<qel_core::text::TextSpan> spans = {}, bool selectable = false) {
    view::ViewRef v = add(parent, id, frame, 0, view::ViewKind::Text);
    auto params = std::make_shared<qel_core::text::TextParams>();
    const auto length = static_cast<std::uint32_t>(text.size());
    params->styled.text = std::move(text);
    params->styled.spans = std::move(spans);
    params->selectable = selectable;
    qel_core::text::TextRun run;
    run.end = length;
    params->styled.runs.push_back(run);
    auto lines = testing::one_line_of_glyphs(length);
    v->text = view::TextContent{.params = params, .layout = lines, .box = {0, 0, frame.width, frame.height}};
    if (selectable) v->text->selection.emplace();
    return v;
  }

  std::shared_ptr<os::clock::ManualClock> clock =
      std::make_shared<os::clock::ManualClock>(os::clock::real_source().now() + std::chrono::hours(1));
  surface::SurfaceRef surface;
  std::optional<qel_util::Receiver<ee::EngineEvent>> engine;
  std::vector<std::pair<vu::NodeId, std::uint16_t>> states;
  std::vector<ee::NodePointerPosition> pointer_positions;
  int modality_notices = 0;
  std::uint8_t mouse_held = 0;
};

inline constexpr std::uint64_t kPressFamily = testing::handler_bit(vu::EventKind::Press) |
                                              testing::handler_bit(vu::EventKind::PressDown) |
                                              testing::handler_bit(vu::EventKind::PressUp);

using Kinds = std::vector<std::pair<vu::NodeId, vu::EventKind>>;

// A span over characters [start, end) of node `node` with the given
// handlers, as a text's laid-out content carries it.
inline qel_core::text::TextSpan span_of(std::uint32_t start, std::uint32_t end, vu::NodeId node,
                                        std::uint64_t handlers) {
  qel_core::text::TextSpan span;
  std::memcpy(span.identity, &handlers, sizeof handlers);
  span.start = start;
  span.end = end;
  span.node = node;
  span.flags = 1;
  return span;
}

}  // namespace qel_platform_windows::input
