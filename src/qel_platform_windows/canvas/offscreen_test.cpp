// Offscreen renders from the drawing to the canvas-image event that the
// surface's engine hears: the PNG's pixels, the device's size limit, the
// failures of each step, the polling of an unfinished GPU, and the renders
// whose surface goes away.
#include "qel_platform_windows/canvas/offscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "os/clock/source.h"
#include "os/codec/codec.h"
#include "os/draw/draw_values.h"
#include "os/gfx/device.h"
#include "os/gfx/query.h"
#include "os/testing/fault.h"
#include "os/window/timers.h"
#include "qel_platform_windows/canvas/encode_result.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/canvas_ops.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/messages.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::canvas {
namespace {

namespace cp = qel_core::paint;
using namespace std::chrono_literals;
using qel_core::records::CanvasImage;
using testing::canvas_op;
using testing::color_style;

// Red is the highest byte and alpha the lowest, so this is opaque red.
constexpr std::uint32_t kRed = 0xFF0000FFu;        // canvas RGBA
constexpr std::uint32_t kHalfBlue = 0x0000FF80u;   // blue at alpha 128
// The fault subject of posted closures: MSG_RUN_CLOSURE in decimal.
const std::string kRunClosureSubject = std::to_string(window::MSG_RUN_CLOSURE);

class OffscreenTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    window::init_ui_thread();
    // Installed before any render, since the deadline is computed from this clock when the
    // readback starts.
    os::clock::install(clock);
    surface = surface::make_surface();
    surface->dispatcher = window::dispatcher_window();
    engine.emplace(*surface);
  }
  void TearDown() override {
    // Faults, query behaviour and the size limit are global settings, so they are put back here,
    // or the next test would inherit them.
    os::testing::clear_faults();
    os::gfx::testing::set_query_behaviour({});
    os::gfx::testing::set_maximum_bitmap_size(16384);
    surface.reset();
    engine.reset();
    gfx::release_device();
    os::clock::install(nullptr);
    UiFixture::TearDown();
  }

  // Width and height are pixels, while the operations use canvas units. Each call takes a new id,
  // so last_id names the newest request when an answer is checked.
  OffscreenRequest request(std::vector<cp::CanvasOp> ops, std::uint32_t width, std::uint32_t height,
                           float scale = 1, std::vector<std::string> images = {}) {
    auto drawing = std::make_shared<qel_core::messages::CanvasDrawing>();
    drawing->display.ops = std::move(ops);
    drawing->images = std::move(images);
    return {std::move(drawing), surface->key, window::dispatcher_window(), width, height, scale, ++last_id};
  }

  // The canvas-image answers heard once the messages posted so far (and
  // those of the encoding threads, waited for up to a few seconds) ran.
  std::vector<CanvasImage> answers(std::size_t expected = 1) {
    std::vector<CanvasImage> out;
    // Real time, not the manual clock: that one stands still while this loop waits for an encoding
    // thread.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (true) {
      os::window::testing::pump_until_idle();
      for (auto& event : engine->element_events()) {
        EXPECT_EQ(event.target, 1u);
        EXPECT_EQ(event.kind, qel_core::records::EventKind::CanvasImage);
        if (auto* image = std::get_if<CanvasImage>(&event.payload)) out.push_back(std::move(*image));
      }
      // With zero expected this pumps once and returns, which shows only that nothing has arrived
      // so far. Answers beyond the expected number that came in the same round are returned too,
      // so the size checks in the tests also catch a double reply.
      if (out.size() >= expected || std::chrono::steady_clock::now() > give_up) break;
      std::this_thread::sleep_for(1ms);
    }
    return out;
  }
  static std::string text_of(const CanvasImage& image) { return {image.bytes.begin(), image.bytes.end()}; }

  // Moves the clock by one poll (a 1 ms timer fires after the system's
  // shortest period, 10 ms) and runs the timers due.
  void tick(int times = 1) {
    for (int i = 0; i < times; ++i) {
      // The messages run after every step because each poll arms a new one-shot timer. One jump of
      // 30 ms would fire only the timer pending at that moment, not three polls in a row.
      clock->advance(10ms);
      os::window::testing::pump_until_idle();
    }
  }

  std::shared_ptr<os::clock::ManualClock> clock = std::make_shared<os::clock::ManualClock>();
  surface::SurfaceRef surface;
  std::optional<testing::EngineEnd> engine;
  std::uint32_t last_id = 0;
};

// The decoded file's pixel at (x, y) as straight R, G, B, A.
std::array<int, 4> rgba_at(const os::codec::Frame& frame, std::uint32_t x, std::uint32_t y) {
  // Rows are stepped by the stride, which may be more than four bytes times the width.
  const std::uint8_t* p = frame.pixels.data() + std::size_t{y} * frame.stride + std::size_t{x} * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST_F(OffscreenTest, AtScaleTwoTheRectangleInCanvasUnitsFillsThePicture) {
  // Red covers all 100×50 units, which are 200×100 pixels. The blue square at 90 to 100 units
  // across and 0 to 10 down lands on pixels 180 to 199 and 0 to 19.
  render_offscreen(request({color_style(cp::OpKind::FillStyle, kRed),
                            canvas_op(cp::OpKind::FillRect, {0, 0, 100, 50}),
                            color_style(cp::OpKind::FillStyle, kHalfBlue),
                            canvas_op(cp::OpKind::FillRect, {90, 0, 10, 10})},
                           200, 100, 2),
                   {});
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_EQ(heard[0].result_kind, kResultFile) << text_of(heard[0]);
  EXPECT_EQ(heard[0].request_id, last_id);
  auto frame = os::codec::decode_raster(heard[0].bytes);
  ASSERT_TRUE(frame) << frame.error();
  ASSERT_EQ(frame->format, os::codec::PixelFormat::rgba_straight);
  EXPECT_EQ(frame->width, 200u);
  EXPECT_EQ(frame->height, 100u);
  for (auto [x, y] : {std::pair{0u, 0u}, {199u, 99u}, {0u, 99u}, {100u, 50u}}) {
    EXPECT_EQ(rgba_at(*frame, x, y), (std::array<int, 4>{255, 0, 0, 255})) << x << "," << y;
  }
  // Blue at half alpha over red, a 20-pixel square at the top right.
  const std::array<int, 4> blended = rgba_at(*frame, 190, 10);
  // Alpha 128 of 255 leaves 255 × 127 / 255 = 127 of the red and adds 128 of blue. The tolerance
  // allows for rounding in the blend and in the conversion from premultiplied pixels.
  EXPECT_NEAR(blended[0], 127, 2);
  EXPECT_NEAR(blended[2], 128, 2);
  EXPECT_EQ(blended[3], 255);
  // Column 179 is the last one left of the blue square, so a shift by a single pixel would show
  // here.
  EXPECT_EQ(rgba_at(*frame, 179, 10), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(OffscreenTest, TransparentAndPartlyCoveredPixelsComeOutStraight) {
  render_offscreen(
      request({color_style(cp::OpKind::FillStyle, kHalfBlue), canvas_op(cp::OpKind::FillRect, {0, 0, 2, 4})}, 4, 4),
      {});
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  auto frame = os::codec::decode_raster(heard[0].bytes);
  ASSERT_TRUE(frame);
  // The bitmap holds this blue premultiplied, as 128 with alpha 128. A PNG stores straight colour,
  // so 255 proves that the alpha was divided out again.
  EXPECT_EQ(rgba_at(*frame, 0, 0), (std::array<int, 4>{0, 0, 255, 128}));
  // Outside the two filled columns the cleared background must come through fully transparent.
  EXPECT_EQ(rgba_at(*frame, 3, 3), (std::array<int, 4>{0, 0, 0, 0}));
}

// ---- The file python3-pil decoded

std::filesystem::path testdata() {
  return std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_platform_windows/canvas/testdata";
}

// A file that cannot be opened gives an empty vector, so the comparison with the render fails
// instead of passing unnoticed.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The record's line for the file: "file RGBA width height r,g,b,a ...".
std::string recorded_line(std::string_view file) {
  std::ifstream in(testdata() / "pil_decode.txt");
  std::string line;
  while (std::getline(in, line)) {
    // A prefix match, and the first matching line wins; a missing record gives an empty string
    // that matches no expectation.
    if (line.starts_with(file)) return line;
  }
  return "";
}

// A render at scale 2, 8 x 4 pixels: opaque red on the left three units,
// half-transparent blue over the top right, nothing below it. The file is
// kept in testdata/ with what python3-pil read from it (testdata/
// record_pil.py); QEL_WRITE_OFFSCREEN_FIXTURE=1 writes the file again.
TEST_F(OffscreenTest, TheRenderedFileDecodesAsAnotherDecoderRecordedIt) {
  // In pixels, red covers columns 0 to 5 of all four rows, and blue covers columns 4 to 7 of the
  // upper two rows. They overlap in columns 4 and 5.
  render_offscreen(request({color_style(cp::OpKind::FillStyle, kRed), canvas_op(cp::OpKind::FillRect, {0, 0, 3, 2}),
                            color_style(cp::OpKind::FillStyle, kHalfBlue),
                            canvas_op(cp::OpKind::FillRect, {2, 0, 2, 1})},
                           8, 4, 2),
                   {});
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  const std::filesystem::path file = testdata() / "offscreen_8x4.png";
  // When the file is rewritten, the byte comparison below compares the render with itself. The
  // check against the recorded line still uses the old record, so that has to be made again too.
  if (std::getenv("QEL_WRITE_OFFSCREEN_FIXTURE")) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(heard[0].bytes.data()),
                                                static_cast<std::streamsize>(heard[0].bytes.size()));
  }
  EXPECT_EQ(heard[0].bytes, file_bytes(file)) << "the render writes another file now: record it again";
  const std::string red = "255,0,0,255", over = "127,0,128,255", blue = "0,0,255,128", none = "0,0,0,0";
  std::string expected = "offscreen_8x4.png RGBA 8 4";
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool top = y < 2;
      // Across the upper rows this gives four red, two blended and two blue pixels; across the
      // lower rows, six red and two empty.
      expected += " " + (x < 4 ? red : x < 6 ? (top ? over : red) : (top ? blue : none));
    }
  }
  // This check does not depend on the project's own decoder, so an encoder and decoder that share
  // a mistake cannot hide it.
  EXPECT_EQ(recorded_line("offscreen_8x4.png"), expected) << "as python3-pil decoded the file";
}

TEST_F(OffscreenTest, TheDevicesLargestSideRendersAndOnePixelMoreDoesNotFit) {
  os::gfx::testing::set_maximum_bitmap_size(64);
  // The limit itself is allowed, as only a larger side is refused. The next render goes over it by
  // one pixel, in height alone.
  render_offscreen(request({}, 64, 3), {});
  render_offscreen(request({}, 3, 65), {});
  std::vector<CanvasImage> heard = answers(2);
  ASSERT_EQ(heard.size(), 2u);
  // The refusal is posted at once; the PNG comes from its thread later.
  std::sort(heard.begin(), heard.end(), [](auto& a, auto& b) { return a.request_id < b.request_id; });
  EXPECT_EQ(heard[0].result_kind, kResultFile);
  EXPECT_EQ(heard[1].result_kind, kReplyTooLarge);
  EXPECT_EQ(text_of(heard[1]), "a 3×65 pixel image is larger than this device's bitmaps (64 pixels a side)");
}

TEST_F(OffscreenTest, EachFailingStepRepliesOnce) {
  namespace d = os::draw;
  // One injected failure, and the kind and full text of the reply it must lead to.
  struct Case {
    os::testing::FaultPoint point;
    std::string subject;
    os::HResult code;
    std::uint64_t kind;
    std::string message;
  };
  const std::string no_memory = os::system_message(os::E_OUTOFMEMORY);
  const std::string failed = "the canvas could not be drawn: " + os::system_message(os::E_FAIL);
  // The three bitmap cases fail the same step with different codes: the first two say that the
  // picture does not fit, while a general error there counts as a failed drawing.
  const Case cases[] = {
      {d::kFaultCreate, "bitmap", os::E_OUTOFMEMORY, kReplyTooLarge,
       "a 8×8 pixel image does not fit in the graphics device's memory: " + no_memory},
      {d::kFaultCreate, "bitmap", d::D2DERR_MAX_TEXTURE_SIZE_EXCEEDED, kReplyTooLarge,
       "a 8×8 pixel image does not fit in the graphics device's memory: " +
           os::system_message(d::D2DERR_MAX_TEXTURE_SIZE_EXCEEDED)},
      {d::kFaultCreate, "bitmap", os::E_FAIL, kResultError, failed},
      {d::kFaultEndDraw, "", os::E_FAIL, kResultError, failed},
      {os::gfx::kFaultCreateQuery, "", os::E_FAIL, kResultError, failed},
  };
  for (const Case& c : cases) {
    // Fails one call only, and the subject narrows it: for the creation cases just a bitmap is
    // hit, not another object made through the same fault point.
    os::testing::fail_next(c.point, 1, static_cast<std::uint32_t>(c.code.value), {c.subject});
    render_offscreen(request({canvas_op(cp::OpKind::FillRect, {0, 0, 8, 8})}, 8, 8), {});
    std::vector<CanvasImage> heard = answers();
    ASSERT_EQ(heard.size(), 1u) << c.message;
    EXPECT_EQ(heard[0].result_kind, c.kind) << c.message;
    EXPECT_EQ(text_of(heard[0]), c.message);
    // A fault that was not used up must not reach the next case.
    os::testing::clear_faults();
  }
  // A lost device at the end of the drawing drops the thread's device.
  const std::uint64_t generation = gfx::device_generation();
  os::testing::fail_next(d::kFaultEndDraw, 1, static_cast<std::uint32_t>(d::D2DERR_RECREATE_TARGET.value));
  render_offscreen(request({}, 8, 8), {});
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(text_of(heard[0]), "the canvas could not be drawn: " + os::system_message(d::D2DERR_RECREATE_TARGET));
  // A new generation number is the outward sign that the device was dropped. It also makes
  // read_pixels refuse copies that are still pending from the old device.
  EXPECT_GT(gfx::device_generation(), generation);
}

TEST_F(OffscreenTest, TheUiThreadPollsTheGpuFromTimersUntilItIsDone) {
  // Timers that other code left behind are not this render's.
  const std::size_t timers = timer::pending_for_testing();
  // Three busy polls: the one made inside render_offscreen and those of the first two ticks. The
  // third tick makes the fourth poll, which finds the query done.
  os::gfx::testing::set_query_behaviour({.pending_polls = 3});
  render_offscreen(request({}, 4, 4), {});
  // One more, and not a growing number: a render has at most one timer waiting at a time, since
  // each poll starts the next.
  EXPECT_EQ(timer::pending_for_testing(), timers + 1) << "the first poll found the GPU busy";
  tick(2);
  EXPECT_TRUE(engine->element_events().empty());
  EXPECT_EQ(timer::pending_for_testing(), timers + 1);
  tick();
  EXPECT_EQ(timer::pending_for_testing(), timers);
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].result_kind, kResultFile);
}

TEST_F(OffscreenTest, AGpuThatNeverFinishesIsReadAfterTheDeadline) {
  const std::size_t timers = timer::pending_for_testing();
  os::gfx::testing::set_query_behaviour({.never_completes = true});
  render_offscreen(request({}, 4, 4), {});
  // A single jump fires the waiting timer once. At 4990 ms the deadline of 5000 ms has not passed,
  // so that poll arms another timer.
  clock->advance(4990ms);
  os::window::testing::pump_until_idle();
  EXPECT_TRUE(engine->element_events().empty());
  EXPECT_EQ(timer::pending_for_testing(), timers + 1);
  // Now the clock stands at exactly 5000 ms. The poll goes on waiting only while the time is
  // before the deadline, so this one reads the bitmap.
  tick();
  EXPECT_EQ(timer::pending_for_testing(), timers);
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].result_kind, kResultFile);
}

TEST_F(OffscreenTest, APollThatFailsOrADeviceLostMeanwhileRepliesTheFailure) {
  // The first poll finds the GPU busy, so the error arrives on a timer's poll and not inside
  // render_offscreen.
  os::gfx::testing::set_query_behaviour({.pending_polls = 1, .result = os::E_FAIL});
  render_offscreen(request({}, 4, 4), {});
  tick();
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(text_of(heard[0]), "the canvas could not be drawn: " + os::system_message(os::E_FAIL));

  os::gfx::testing::set_query_behaviour({.pending_polls = 1});
  render_offscreen(request({}, 4, 4), {});
  // Dropped between the two polls. The query itself then succeeds, and it is the changed
  // generation that turns the result into a failure.
  gfx::reset_device();
  tick();
  heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].result_kind, kResultError);
  EXPECT_EQ(text_of(heard[0]), kDeviceLostMeanwhile);
}

TEST_F(OffscreenTest, ARenderWhoseSurfaceWentAwaySendsNothing) {
  // Gone before the render starts, and gone while the GPU works.
  const std::size_t timers = timer::pending_for_testing();
  OffscreenRequest early = request({}, 4, 4);
  // The new surface is released as the lambda returns, so the key that is left names no live
  // surface.
  early.window_id = [] { return surface::make_surface()->key; }();
  render_offscreen(std::move(early), {});
  os::gfx::testing::set_query_behaviour({.pending_polls = 2});
  auto other = surface::make_surface();
  OffscreenRequest late = request({}, 4, 4);
  late.window_id = other->key;
  render_offscreen(std::move(late), {});
  // The timer of the first poll is still pending here, and it holds the render but no reference to
  // the surface.
  other.reset();
  // Three ticks are more than the two busy polls, so a render that had carried on would have
  // finished by now.
  tick(3);
  EXPECT_EQ(timer::pending_for_testing(), timers) << "the poll found no surface and dropped the render";
  EXPECT_TRUE(answers(0).empty());
}

TEST_F(OffscreenTest, WithoutAThreadOrATimerThePngIsStillMade) {
  qel_testing::CapturingLogger logger;
  // The thread start reports failure, so the job runs inside render_offscreen on this thread.
  os::testing::fail_next(kFaultEncodeThread, 1, os::ERROR_NOT_ENOUGH_MEMORY);
  render_offscreen(request({canvas_op(cp::OpKind::FillRect, {0, 0, 2, 2})}, 2, 2), {});
  // Encoded here: the reply is already posted.
  EXPECT_EQ(os::window::testing::pump_until_idle(), 1u);
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].result_kind, kResultFile);

  const std::size_t timers = timer::pending_for_testing();
  // The query would stay busy for five polls, but with no timer to wait on the render has to
  // finish within the call.
  os::gfx::testing::set_query_behaviour({.pending_polls = 5});
  os::testing::fail_next(os::window::kFaultSetTimer, 1, os::ERROR_NOT_ENOUGH_QUOTA);
  render_offscreen(request({}, 2, 2), {});
  // No timer was added, which shows that the bitmap was read directly and not on a later tick.
  EXPECT_EQ(timer::pending_for_testing(), timers);
  heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].result_kind, kResultFile);
  EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(),
                       "WARN qel_platform_windows::image: image: cannot start a timer"),
            1);
}

// Images answered from a table: a source found there is answered at once
// or, when held, at `release_held`; any other fails.
class TableLoads final : public view::ImageLoads {
 public:
  void start_load(view::View&) override {}
  void refresh_request(view::View&) override {}
  bool post_deferred_load(std::uint64_t, qel_core::records::NodeId) override { return false; }
  void load_canvas_image(view::View&, const std::string&, float) override {}
  void request_image_info(std::uint32_t, const std::string&) override {}
  // Unless the source is the held one, the callback runs before this function returns. That
  // exercises the case where answers arrive while start_offscreen_render is still going through
  // its list.
  void load_offscreen_image(const std::string& source, OffscreenImageDone done) override {
    asked.push_back(source);
    auto it = images.find(source);
    if (it == images.end()) return done(std::string("no file " + source));
    if (source == held_source) {
      // The image is copied into the closure, so a later change to the table does not affect the
      // held answer.
      held = [done = std::move(done), image = it->second]() mutable { done(image); };
      return;
    }
    done(it->second);
  }
  // Needs a held load. The member is emptied before the call, so the same answer cannot be given
  // twice.
  void release_held() { std::exchange(held, nullptr)(); }

  std::unordered_map<std::string, std::shared_ptr<const void>> images;
  std::string held_source;
  std::move_only_function<void()> held;
  // Sources in the order they were asked for, repeats included, so a second load of the same
  // source would show.
  std::vector<std::string> asked;
};

// The pixels are in B, G, R, A order, so red sits at offset 2. At alpha 255 premultiplied and
// straight colours are the same, and the test can compare exact values.
std::shared_ptr<const void> solid_image(std::uint64_t id, std::uint8_t blue, std::uint8_t red) {
  auto frame = std::make_shared<image::ImageFrame>();
  frame->id = id;  // bitmaps are kept by frame id
  frame->width = frame->height = 4;
  frame->pixels.assign(4 * 4 * 4, 0);
  for (std::size_t i = 0; i < frame->pixels.size(); i += 4) {
    frame->pixels[i] = blue;
    frame->pixels[i + 2] = red;
    frame->pixels[i + 3] = 255;
  }
  return std::make_shared<const image::CanvasImage>(image::CanvasImage{frame, 1});
}

// The script waits for every answer: a result whose post to the UI thread
// fails is not dropped. Posted from the UI thread itself (an error, or a PNG
// encoded there) it is delivered at once, without a message.
TEST_F(OffscreenTest, AnAnswerWhosePostFailsOnTheUiThreadIsDeliveredAtOnce) {
  struct Case {
    const char* name;
    os::testing::FaultPoint fault;
    std::uint64_t kind;
  };
  const Case cases[] = {
      {"encoded here", kFaultEncodeThread, kResultFile},
      {"a failed drawing", os::draw::kFaultEndDraw, kResultError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The thread start fails with a Win32 code and the drawing with an HRESULT, so the injected
    // code depends on the case.
    os::testing::fail_next(c.fault, 1, c.kind == kResultFile ? os::ERROR_NOT_ENOUGH_MEMORY : static_cast<std::uint32_t>(os::E_FAIL.value));
    // Only the message that carries closures is made to fail; other posts go through.
    os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_NOT_ENOUGH_QUOTA, {kRunClosureSubject});
    render_offscreen(request({canvas_op(cp::OpKind::FillRect, {0, 0, 2, 2})}, 2, 2), {});
    // Read without pumping first: the event is there only if it was delivered before
    // render_offscreen returned.
    std::vector<qel_core::records::ElementEvent> events = engine->element_events();
    ASSERT_EQ(events.size(), 1u);
    const auto* image = std::get_if<CanvasImage>(&events[0].payload);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->result_kind, c.kind) << text_of(*image);
    EXPECT_EQ(image->request_id, last_id);
    // A kept closure left behind here would deliver the same answer again at the next drain.
    EXPECT_EQ(run_loop::kept_closures_for_testing(), 0u);
    os::testing::clear_faults();
  }
}

// From the encoding thread the result waits for the UI thread's next drain.
TEST_F(OffscreenTest, AnAnswerWhosePostFailsOnTheEncodingThreadWaitsForTheNextDrain) {
  os::testing::fail_next(os::window::kFaultPostMessage, 1, os::ERROR_NOT_ENOUGH_QUOTA, {kRunClosureSubject});
  render_offscreen(request({canvas_op(cp::OpKind::FillRect, {0, 0, 2, 2})}, 2, 2), {});
  // The encoding thread runs in real time, so the test waits until its failed post has left the
  // closure in the kept list.
  ASSERT_TRUE(run_loop::pump_until([] { return run_loop::kept_closures_for_testing() == 1; }, 10s));
  EXPECT_TRUE(engine->element_events().empty()) << "nothing was posted";
  // The drain on the UI thread is what hands the kept closure on.
  surface::drain_surface_events(*surface);
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].result_kind, kResultFile);
  EXPECT_EQ(heard[0].request_id, last_id);
  // Drained means removed, so the answer cannot come a second time.
  EXPECT_EQ(run_loop::kept_closures_for_testing(), 0u);
}

TEST_F(OffscreenTest, TheDrawingStartsWhenItsLastImageAnswers) {
  qel_testing::CapturingLogger logger;
  auto loads = std::make_unique<TableLoads>();
  TableLoads& table = *loads;
  table.images["red.png"] = solid_image(0xFFFF0001, 0, 255);
  table.images["blue.png"] = solid_image(0xFFFF0002, 255, 0);
  // Blue is first in sorted order, so it is asked first but answers last, after gone.png has
  // failed and red.png has loaded. The start of the drawing therefore hangs on the count and not
  // on the last load asked for.
  table.held_source = "blue.png";
  surface->image_loads = std::move(loads);

  // gone.png is drawn last and over the whole picture, so the checks also show that a missing
  // image leaves what lies beneath it untouched. red.png is named and drawn twice to test that
  // repeats are joined.
  OffscreenRequest render =
      request({testing::image_op("red.png", {0, 0, 4, 4}), testing::image_op("red.png", {4, 0, 4, 4}),
               testing::image_op("blue.png", {8, 0, 4, 4}), testing::image_op("gone.png", {0, 0, 12, 4})},
              12, 4, 1, {"red.png", "blue.png", "red.png", "gone.png"});
  start_offscreen_render(std::move(render));
  EXPECT_EQ(table.asked, (std::vector<std::string>{"blue.png", "gone.png", "red.png"})) << "each source once";
  // The two other sources have answered by now, and that must not be enough to start.
  EXPECT_TRUE(answers(0).empty()) << "blue is still loading";
  table.release_held();
  std::vector<CanvasImage> heard = answers();
  ASSERT_EQ(heard.size(), 1u);
  auto frame = os::codec::decode_raster(heard[0].bytes);
  ASSERT_TRUE(frame);
  // One pixel from each of the three 4-pixel squares; the second shows that one load serves both
  // uses of red.png.
  EXPECT_EQ(rgba_at(*frame, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(rgba_at(*frame, 5, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(rgba_at(*frame, 9, 1), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(std::count(logger.lines.begin(), logger.lines.end(),
                       "WARN qel_platform_windows::canvas::offscreen: offscreen canvas: no file gone.png"),
            1);
}

TEST(OffscreenErrors, TheMessagesNameTheErrorsOwnTextFirst) {
  // The code has a system text of its own, but the description takes its place, with the trailing
  // space and line break cut off.
  const os::Error described{os::E_OUTOFMEMORY, u"the pool is full \r\n"};
  EXPECT_EQ(bitmap_error(3, 4, described),
            (RenderFailure{kReplyTooLarge,
                           "a 3×4 pixel image does not fit in the graphics device's memory: the pool is full"}));
  EXPECT_EQ(draw_error(described), (RenderFailure{kResultError, "the canvas could not be drawn: the pool is full"}));
  // This code does not speak of size or memory, so even bitmap_error reports it as a failed
  // drawing.
  EXPECT_EQ(bitmap_error(3, 4, {os::E_INVALIDARG, {}}).kind, kResultError);
}

}  // namespace
}  // namespace qel_platform_windows::canvas
