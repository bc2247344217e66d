/*
 * Drives offscreen renders from request to reply without a real platform: the fixture's renderer
 * stores each request in `sent`, and the tests play the platform by calling `answer` or by moving
 * a manual clock. Replies land in `replies`, one slot per `ask`, and `refusal` turns a slot into
 * text to compare. Refused renders take a slot but add nothing to `sent`, so the two indexes agree
 * only until the first refusal or a `sent.clear()`. Answers go in through `route_platform_event`,
 * which puts the routing under test along with `finish_render`.
 */
#include "qel_core/services/canvas_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/events/platform_route.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/services/answer_tasks.h"
#include "qel_util/json.h"

namespace qel_core::services {
namespace {

using records::Instant;

// A core with a manual clock, a renderer that keeps what it is handed and
// one reply slot per render it asks for.
struct CanvasRenders : ::testing::Test, frame::testing::CoreFixture {
  // The clock setting belongs to the thread, so the earlier one is kept and put back by the
  // destructor; otherwise the manual clock would leak into later tests.
  CanvasRenders() {
    previous_clock = records::set_thread_clock(records::ClockSetting{true, clock});
    runtime.executor = executor;
    core.canvas_renderer = [this](state::CanvasRenderRequest request) { sent.push_back(std::move(request)); };
  }
  ~CanvasRenders() override { records::set_thread_clock(std::move(previous_clock)); }

  // Asks for a render; answers the index of its reply slot.
  std::size_t ask(float width, float height, std::optional<float> scale = 2.0f) {
    messages::OffscreenRender render{drawing, width, height, scale};
    // The slot must exist before the request is made, because a refusal calls the reply inside
    // `request_render`. The callback holds an index and not a reference, since later calls can
    // make `replies` reallocate.
    const std::size_t slot = replies.size();
    replies.emplace_back();
    request_render(core, render, [this, slot](state::CanvasRenderOutcome outcome) {
      // Checked in every test that asks for a render, this guards the rule that an answer and a
      // time-out can't both reach the requester.
      if (replies[slot]) ADD_FAILURE() << "a render answered twice";
      replies[slot] = std::move(outcome);
    });
    return slot;
  }
  // Tells three states apart: an empty slot is still waiting, a slot holding a value got its
  // image, and a slot holding an error gives the error's message.
  std::string refusal(std::size_t slot) const {
    if (!replies[slot]) return "no answer";
    if (*replies[slot]) return "an image";
    return replies[slot]->error().message;
  }
  bool answer(std::uint32_t id, std::uint64_t kind, std::string bytes) {
    records::ElementEvent event{records::CanvasImage{kind, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), id},
                                records::kRootNode, records::EventKind::CanvasImage};
    return events::route_platform_event(nullptr, core, event);
  }
  // Seconds are on the manual clock's own scale, which starts at 100. A render asked for at the
  // start is therefore due at 130. Moving the clock runs nothing until `run_ready` is called.
  void advance_to(std::uint64_t seconds) { clock->set(records::to_steady(Instant{seconds, 0})); }

  reactive::RuntimeScope scope{runtime};
  std::shared_ptr<records::ManualClock> clock =
      std::make_shared<records::ManualClock>(records::to_steady(Instant{100, 0}));
  records::ClockSetting previous_clock;
  std::shared_ptr<const messages::CanvasDrawing> drawing = std::make_shared<messages::CanvasDrawing>();
  std::vector<state::CanvasRenderRequest> sent;
  std::vector<std::optional<state::CanvasRenderOutcome>> replies;
};

TEST_F(CanvasRenders, SizesBecomePixelsAtTheScale) {
  struct Case {
    float width, height;
    std::optional<float> scale;
    float device_scale;
    std::uint32_t pixel_width, pixel_height;
    float used_scale;
  };
  const Case cases[] = {
      {100, 100, 2.0f, 1, 200, 200, 2},
      // No scale: the display's, raised to 1.
      {100, 50, std::nullopt, 0.5f, 100, 50, 1},
      {100, 50, std::nullopt, 1.5f, 150, 75, 1.5f},
      // Partial pixels round up.
      {10.2f, 0.1f, 1.0f, 1, 11, 1, 1},
      // The limits themselves pass.
      {16384, 1, 1.0f, 1, 16384, 1, 1},
      {4096, 4096, 2.0f, 1, 8192, 8192, 2},
  };
  for (const Case& c : cases) {
    core.device_scale = c.device_scale;
    // Keeps `sent[0]` the request of the current case.
    sent.clear();
    const std::size_t slot = ask(c.width, c.height, c.scale);
    ASSERT_EQ(sent.size(), 1u) << c.width << " " << refusal(slot);
    EXPECT_EQ(sent[0].width, c.pixel_width) << c.width;
    EXPECT_EQ(sent[0].height, c.pixel_height) << c.width;
    EXPECT_EQ(sent[0].scale, c.used_scale) << c.width;
    // Compares pointers: the fixture's drawing holds no images, so the grant check has nothing to
    // leave out and the same object is expected to reach the renderer.
    EXPECT_EQ(sent[0].drawing, drawing);
    EXPECT_NE(sent[0].id, 0u);
    EXPECT_FALSE(replies[slot]) << "an accepted render waits for the platform";
    // Ends the render so that the cases do not pile up towards the limit of 16 waiting ones.
    answer(sent[0].id, kRenderImage, "");
  }
}

TEST_F(CanvasRenders, BadSizesAreRefusedBeforeAnythingIsSent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float width, height;
    std::optional<float> scale;
    std::string message;
  };
  // The first two rows pair a bad width with a NaN height to pin the order of the checks. In the
  // pixel rows, 8192.5 at scale 2 breaks the side limit by one pixel, while 8192×8193 keeps both
  // sides legal and breaks only the area limit, with 67,117,056 pixels. The 1e30 row shows that
  // the message carries the unclamped size.
  const Case cases[] = {
      {0, nan, 1.0f, "the width of an offscreen canvas must be a positive number, got 0"},
      {-1, nan, 1.0f, "the width of an offscreen canvas must be a positive number, got -1"},
      {nan, 0, 1.0f, "the width of an offscreen canvas must be a positive number, got nan"},
      {10, inf, 1.0f, "the height of an offscreen canvas must be a positive number, got inf"},
      {10, 10, 0.0f, "the scale of an offscreen canvas must be a positive number, got 0"},
      {8192.5f, 1, 2.0f, "a 16385×2 pixel image is over the limit (16384 pixels a side, 67108864 pixels)"},
      {8192, 8193, 1.0f, "a 8192×8193 pixel image is over the limit (16384 pixels a side, 67108864 pixels)"},
      {1e30f, 1, 1.0f,
       "a 1.0000000150474662e+30×1 pixel image is over the limit (16384 pixels a side, 67108864 pixels)"},
  };
  for (const Case& c : cases) {
    const std::size_t slot = ask(c.width, c.height, c.scale);
    EXPECT_EQ(refusal(slot), c.message);
  }
  // Checked once after all the cases, so a single refusal that left a request, an entry or a timer
  // behind would show here.
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(core.canvas_renders.pending.empty());
  EXPECT_EQ(executor->task_count(), 0u) << "no timer for a refused render";
}

TEST_F(CanvasRenders, WithoutARendererThePlatformRendersNone) {
  // The size is a valid one, so the missing renderer is the only ground for the refusal.
  core.canvas_renderer = nullptr;
  EXPECT_EQ(refusal(ask(10, 10)), kNoOffscreenCanvases);
}

TEST_F(CanvasRenders, AtMostSixteenWaitAndAnAnswerFreesAPlace) {
  for (int i = 0; i < 16; ++i) ask(10, 10);
  ASSERT_EQ(sent.size(), 16u);
  const std::size_t seventeenth = ask(10, 10);
  EXPECT_EQ(refusal(seventeenth), kTooManyRenders);
  // The refused request must not have reached the renderer, so the count stays where it was.
  EXPECT_EQ(sent.size(), 16u);
  // Ids are distinct.
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_NE(sent[i].id, sent[i - 1].id);

  EXPECT_TRUE(answer(sent[3].id, kRenderImage, "PNG"));
  // The outer test asks whether the slot was filled, the inner one whether it holds an image and
  // not an error; the next line needs both before it dereferences twice.
  ASSERT_TRUE(replies[3] && *replies[3]);
  EXPECT_EQ(**replies[3], (std::vector<std::uint8_t>{'P', 'N', 'G'}));
  const std::size_t next = ask(10, 10);
  EXPECT_FALSE(replies[next]);
  // `sent` is not cleared here: the 16 first renders plus this one make 17.
  EXPECT_EQ(sent.size(), 17u);
}

TEST_F(CanvasRenders, ThePlatformsFailuresReachTheRequester) {
  ask(10, 10);
  ask(10, 10);
  // The two texts are arbitrary to the core: whatever the platform writes must arrive word for
  // word as the error's message.
  const std::string too_large = "a 20×20 pixel image is larger than this device's bitmaps (8 pixels a side)";
  const std::string lost = "the canvas could not be drawn: the graphics device was lost";
  EXPECT_TRUE(answer(sent[0].id, kRenderTooLarge, too_large));
  EXPECT_TRUE(answer(sent[1].id, kRenderFailed, lost));
  EXPECT_EQ(refusal(0), too_large);
  EXPECT_EQ(refusal(1), lost);
  EXPECT_TRUE(core.canvas_renders.pending.empty());
  EXPECT_EQ(executor->task_count(), 0u) << "the answered renders' timers are gone";
}

TEST_F(CanvasRenders, ARenderThatGetsNoAnswerTimesOutAndItsLateAnswerIsDropped) {
  ask(10, 10);
  // One second before the render is due, at 100 + 30; nothing may fire yet.
  advance_to(129);
  executor->run_ready();
  EXPECT_FALSE(replies[0]);
  advance_to(130);
  executor->run_ready();
  EXPECT_EQ(refusal(0), kRenderTimedOut);
  EXPECT_TRUE(core.canvas_renders.pending.empty());
  // The late answer is taken (it goes to no script handler) and changes
  // nothing.
  EXPECT_TRUE(answer(sent[0].id, kRenderImage, "PNG"));
  EXPECT_EQ(refusal(0), kRenderTimedOut);
  // An answer before the time-out cancels its timer.
  ask(10, 10);
  // This render was asked for at 130 and would be due at 160. Moving on to 200 passes that moment,
  // and the image must still stand as the only reply.
  EXPECT_TRUE(answer(sent[1].id, kRenderImage, "PNG"));
  advance_to(200);
  executor->run_ready();
  EXPECT_EQ(refusal(1), "an image");
}

TEST_F(CanvasRenders, OnlyCanvasImageAnswersOnTheRootAreTaken) {
  ask(10, 10);
  // Another payload under the canvas-image kind, and the answer on another
  // node, go on to the script.
  records::ElementEvent other{records::NoPayload{}, records::kRootNode, records::EventKind::CanvasImage};
  // `finish_render` goes by the payload's type and not by the event's kind, so an event without an
  // image payload is not taken.
  EXPECT_FALSE(events::route_platform_event(nullptr, core, other));
  records::ElementEvent elsewhere{records::CanvasImage{kRenderImage, {}, sent[0].id}, 4,
                                  records::EventKind::CanvasImage};
  // `finish_render` does not look at the node, so it is the routing that has to keep an answer on
  // node 4 away from it, even though the request id is one that waits.
  EXPECT_FALSE(events::route_platform_event(nullptr, core, elsewhere));
  EXPECT_FALSE(replies[0]);
}

TEST(RenderIds, NeverZero) {
  // The counter is shared by the whole process and other tests may have moved it, so the ids are
  // compared with each other and not with fixed numbers.
  const std::uint32_t first = next_render_id();
  EXPECT_NE(first, 0u);
  EXPECT_NE(next_render_id(), first);
}

TEST_F(CanvasRenders, TheRendererDrawsOnlyTheImagesTheGrantsAllow) {
  core.dispatcher.set_grants(
      access::share_grants(
          access::parse_capabilities(*qel_util::json::parse(R"({"network": {"hosts": ["cdn.test"]}})")).capabilities),
      {});
  auto list = std::make_shared<messages::CanvasDrawing>();
  for (std::string source : {"https://cdn.test/a.png", "https://other.test/b.png"}) {
    paint::CanvasOp image;
    image.kind = paint::OpKind::DrawImage;
    image.payload = std::make_shared<const paint::CanvasImageDraw>(
        paint::CanvasImageDraw{std::make_shared<const std::string>(source), std::nullopt});
    // Each image is recorded twice, as a drawing operation and as a source in the list, and the
    // grant check is expected to trim both.
    list->display.ops.push_back(image);
    list->images.push_back(source);
  }
  // `ask` sends the fixture's `drawing`; `list` keeps a second handle on the same object so that
  // the end of the test can see whether it was changed.
  drawing = list;
  ask(10, 10);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].drawing->display.ops.size(), 1u);
  EXPECT_EQ(sent[0].drawing->images, (std::vector<std::string>{"https://cdn.test/a.png"}));
  // The script's drawing itself is left as it was recorded.
  EXPECT_EQ(list->display.ops.size(), 2u);
}

}  // namespace
}  // namespace qel_core::services
