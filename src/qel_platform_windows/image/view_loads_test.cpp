/*
 * Drives image views and one canvas through real loads from a temporary assets folder, and checks
 * slot states, the images kept and the events an engine would receive. The tests apply view
 * updates and then serve the thread's message queue, because a result that is not ready at once
 * reaches the view through it. `ViewLoadsTest` loads without a surface. `ViewEventsTest` adds a
 * surface, plays the engine at the other end of its event channel, and points `tables.image_loads`
 * at the surface's loads. Fades do not run on real time: the tests take the surface's frame
 * callbacks and call them with chosen times.
 */
#include "qel_platform_windows/image/view_loads.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/image/load.h"
#include "qel_engine/event_senders.h"
#include "qel_platform_windows/mount/mount_test_support.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/testing/canvas_drawing.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::image {
namespace {

using namespace mount::testing;  // NOLINT: the harness's builders
namespace fs = std::filesystem;

// Image views mounted from view updates, loading from an assets folder
// with logo.png (5 x 3).
class ViewLoadsTest : public MountTest {
 protected:
  // The UI thread is set up first, since results are posted to its dispatcher window. The picture
  // must be on disk before a test applies its first source.
  ViewLoadsTest() {
    window::init_ui_thread();
    fs::create_directories(assets_.path());
    // Four bytes a pixel: 5 pixels make a stride of 20, and 3 rows make the 60 bytes.
    os::codec::Frame f;
    f.width = 5, f.height = 3, f.stride = 20, f.pixels.assign(60, 255);
    const auto png = *os::codec::encode_png(f);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a load can open it.
    std::ofstream(assets_.path() / "logo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    qel_core::style::AssetBase base;
    base.base = qel_core::style::AssetBase::Roots{{assets_.path().string()}};
    // At scale 1 a view's size is its size in pixels. Without a surface key there is no engine to
    // hear events and no frame tick to run a fade.
    loads_ = make_view_loads(std::move(base), 1);
    // The tables hold a plain pointer, so `loads_` has to stay alive as long as updates are
    // applied.
    tables.image_loads = loads_.get();
  }
  // The views belong to the base fixture and would outlive `loads_`, which is destroyed right
  // after this body. Clearing them here lets their slots release their requests while the loads
  // still exist.
  ~ViewLoadsTest() override { state.views.clear(); }

  // Names a main source only. Tests that want a placeholder or a fade set `second` and
  // `display.fade_ms` on the record afterwards.
  static vu::ImageUpdate image_record(const char* url) {
    return {vu::ImageSourceSpec{.url = std::make_shared<const std::string>(url)}, std::nullopt, 0, {}};
  }
  static vu::SetImageSource image(qel_core::records::NodeId node, vu::ImageUpdate update) {
    return {node, std::make_shared<const vu::ImageUpdate>(std::move(update))};
  }
  static vu::SetImageSource image(qel_core::records::NodeId node, const char* url) {
    return image(node, image_record(url));
  }

  // Waits for the main image only, for at most ten seconds. True means that the slot is no longer
  // loading, which also holds after a failure or when no load ever started, so callers check the
  // state or the decoded image next.
  bool pump_until_loaded(view::View& v) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (v.image->first.load_state == kSlotLoading && std::chrono::steady_clock::now() < deadline) {
      os::window::testing::pump_until_idle();
      // Gives the decoding threads time to run between two rounds of the queue.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return v.image->first.load_state != kSlotLoading;
  }

  // Declared before `loads_` and so destroyed after it: the folder object outlasts the loads that
  // read from it.
  qel_engine::testing::TempDir assets_;
  std::unique_ptr<view::ImageLoads> loads_;
};

// Source and size arrive in separate updates, to show that the size alone sets off a load that was
// waiting.
TEST_F(ViewLoadsTest, AnImageViewLoadsItsSourceOnceItHasASize) {
  apply({vu::CreateView{2, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 2}, image(2, "asset:/logo.png")});
  view::View& v = view_of(2);
  // Zero is none of the three slot states: not loading, not loaded and not failed.
  EXPECT_EQ(v.image->first.load_state, 0) << "no size yet: the load waits";
  apply({vu::SetFrame{{0, 0, 50, 30}, 2}});
  // Still loading, as the queue has not been served since the frame was set.
  ASSERT_EQ(v.image->first.load_state, kSlotLoading);
  ASSERT_TRUE(pump_until_loaded(v));
  EXPECT_EQ(v.image->first.load_state, kSlotLoaded);
  EXPECT_TRUE(v.image->first.decoded);
}

// Nothing is pumped here: both the cancelling and the failure have to happen inside `apply`.
TEST_F(ViewLoadsTest, ANewSourceCancelsTheRunningLoadAndAMissingOneFails) {
  apply({vu::CreateView{2, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 2}, vu::SetFrame{{0, 0, 50, 30}, 2},
         image(2, "asset:/logo.png")});
  view::View& v = view_of(2);
  apply({image(2, "asset:/missing.png")});
  // The count covers both sources: the first gave up its callback when the slot let go of the
  // request, and the missing one left none waiting.
  EXPECT_EQ(waiting_callbacks_for_testing(), 0u) << "the first request was released";
  EXPECT_EQ(v.image->first.load_state, kSlotFailed) << "a source that does not resolve fails at once";
  EXPECT_FALSE(v.image->first.decoded);
}

// A view that grows past what its image has loads a sharper one, showing
// the old one until it arrives; one that shrinks keeps what it has.
TEST_F(ViewLoadsTest, AViewThatGrowsLoadsASharperImage) {
  // The picture is wider than both decode widths expected below, so these come from the view's
  // size and not from the picture's own 400 pixels.
  os::codec::Frame f;
  f.width = 400, f.height = 200, f.stride = 1600, f.pixels.assign(320000, 128);
  const auto png = *os::codec::encode_png(f);
  std::ofstream(assets_.path() / "big.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  apply({vu::CreateView{2, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 2}, vu::SetFrame{{0, 0, 50, 25}, 2},
         image(2, "asset:/big.png")});
  view::View& v = view_of(2);
  ASSERT_TRUE(pump_until_loaded(v));
  // Looks into the slot on each call, because the sharper image replaces `decoded`. The pointer is
  // untyped; the cast holds because an image slot stores a `SlotImage`.
  const auto width = [&] { return static_cast<const SlotImage*>(v.image->first.decoded.get())->hit.frame->width; };
  EXPECT_EQ(width(), 64u) << "the first step of root two past 50 pixels";
  // Decode widths go up by root two: 64, 91, 128, 181, 256. A width of 200 lies past 181, so the
  // sharper image is 256 wide.
  apply({vu::SetFrame{{0, 0, 200, 100}, 2}});
  EXPECT_EQ(width(), 64u) << "the old image shows while the sharper one loads";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The width is watched and not the load state, since the old image stays in the slot until the
  // sharper one takes its place.
  while (width() != 256u && std::chrono::steady_clock::now() < deadline) {
    os::window::testing::pump_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(width(), 256u);
  apply({vu::SetFrame{{0, 0, 20, 10}, 2}});
  EXPECT_EQ(width(), 256u) << "a smaller view keeps its sharper image";
  // Also shows that shrinking asked for nothing: the queue has not been served since, so a new
  // request would still be waiting.
  EXPECT_EQ(waiting_callbacks_for_testing(), 0u);
}

using qel_core::records::EventKind;

// What the engine heard: kind, node and, for field lists, the number
// fields by name.
struct Heard {
  EventKind kind;
  qel_core::records::NodeId node;
  // Kept in the order of the event's fields, so tests may read them by index, as with "loaded" at
  // 0 and "total" at 1.
  std::vector<std::pair<std::string, double>> numbers;
  std::string message;
};

// Image views of a surface whose engine end the test reads.
class ViewEventsTest : public ViewLoadsTest {
 protected:
  // The base constructor has already written the folder and `logo.png`. Its own `loads_` stays
  // unused, as the tables are pointed elsewhere below.
  ViewEventsTest() {
    surface_ = surface::make_surface();
    auto [sender, receiver] = qel_util::channel<qel_core::messages::EngineEvent>();
    receiver_.emplace(std::move(receiver));
    // Puts the sending end of the test's channel where the surface keeps its engine, so what the
    // views report can be read from `receiver_`.
    surface_->engine_handle.replace(surface::EngineHandle{
        std::move(sender), std::make_shared<std::atomic<bool>>(false),
        std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>()});
    qel_core::style::AssetBase base;
    base.base = qel_core::style::AssetBase::Roots{{assets_.path().string()}};
    // The surface's own loads, as the app run sets them.
    surface_->image_loads = make_view_loads(std::move(base), 1, surface_->key);
    tables.image_loads = surface_->image_loads.get();
  }
  // The surface owns the loads that the views' requests came from, so the views go first. The base
  // destructor clears them too, but it runs only after the surface is gone.
  ~ViewEventsTest() override {
    state.views.clear();
    surface_.reset();
  }

  // A sized image view of node 2 listening to `kinds`.
  view::View& listening_view(std::initializer_list<EventKind> kinds) {
    // Mounted with a size but no source: nothing can load, and no event can be missed, before the
    // flags below are set.
    apply({vu::CreateView{2, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 2}, vu::SetFrame{{0, 0, 50, 30}, 2}});
    view::View& v = view_of(2);
    // Each kind is the bit at its own enum value, so a kind numbered 5 would set 32. This reaches
    // kinds below 64 only.
    for (EventKind k : kinds) v.side.edit().event_flags.low |= uint64_t{1} << static_cast<uint32_t>(k);
    return v;
  }

  // Empties the channel, so each call returns just what arrived since the call before. Messages
  // other than element events are skipped.
  std::vector<Heard> heard() {
    std::vector<Heard> out;
    while (auto e = receiver_->try_recv()) {
      const auto* m = std::get_if<qel_core::messages::ElementEventMessage>(&e->payload);
      if (!m) continue;
      Heard h{m->event.kind, m->event.target, {}, {}};
      if (const auto* fields = std::get_if<qel_core::records::FieldList>(&m->event.payload)) {
        for (const auto& f : fields->fields) {
          if (const auto* d = std::get_if<double>(&f.value)) h.numbers.emplace_back(f.key, *d);
          // With several text fields the last one is kept.
          if (const auto* t = std::get_if<std::string>(&f.value)) h.message = *t;
        }
      }
      out.push_back(std::move(h));
    }
    return out;
  }
  static std::vector<EventKind> kinds(const std::vector<Heard>& h) {
    std::vector<EventKind> out;
    for (const Heard& e : h) out.push_back(e.kind);
    return out;
  }

  surface::SurfaceRef surface_;
  std::optional<qel_util::Receiver<qel_core::messages::EngineEvent>> receiver_;
};

TEST_F(ViewEventsTest, ALoadIsHeardFromItsStartToItsEnd) {
  // A picture large enough to be read in several pieces.
  os::codec::Frame f;
  // 300 pixels of 4 bytes give the stride of 1200, and 300 rows give 360000 bytes.
  f.width = 300, f.height = 300, f.stride = 1200;
  f.pixels.resize(360000);
  // Noise hardly compresses, which keeps the PNG large, and the fixed seed makes it the same in
  // every run. The top byte of the 32-bit state is used, as the low bits of such a generator
  // repeat quickly. The first step from 7 gives 3429651764, whose top byte is 204.
  uint32_t seed = 7;
  for (auto& b : f.pixels) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  const auto png = *os::codec::encode_png(f);
  // Guards the premise of the test: a file of more than two pieces takes at least three reads.
  ASSERT_GT(png.size(), 2 * qel_core::image::kReadPiece);
  std::ofstream(assets_.path() / "noise.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

  // Errors are not listened to, so a failed load would show up as a missing `Load`.
  view::View& v = listening_view({EventKind::LoadStart, EventKind::Progress, EventKind::Load, EventKind::LoadEnd});
  apply({image(2, "asset:/noise.png")});
  ASSERT_TRUE(pump_until_loaded(v));
  const std::vector<Heard> got = heard();
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got.front().kind, EventKind::LoadStart);
  EXPECT_EQ(got[got.size() - 2].kind, EventKind::Load);
  EXPECT_EQ(got.back().kind, EventKind::LoadEnd);
  double last = 0;
  // Skips the start at the front and the two closing events. With five events it visits 1 and 2.
  for (size_t i = 1; i + 2 < got.size(); ++i) {
    ASSERT_EQ(got[i].kind, EventKind::Progress) << i;
    ASSERT_EQ(got[i].numbers.size(), 2u);
    EXPECT_EQ(got[i].numbers[0].first, "loaded");
    EXPECT_GT(got[i].numbers[0].second, last) << "reads only grow";
    last = got[i].numbers[0].second;
    EXPECT_EQ(got[i].numbers[1], (std::pair<std::string, double>{"total", static_cast<double>(png.size())}));
  }
  EXPECT_EQ(last, static_cast<double>(png.size())) << "the last report has every byte";
  // The picture's natural size, although the view is only 50 x 30.
  EXPECT_EQ(got[got.size() - 2].numbers,
            (std::vector<std::pair<std::string, double>>{{"width", 300}, {"height", 300}}));
  EXPECT_EQ(waiting_progress_for_testing(), 0u) << "the completion took its progress entry";

  // The same picture in a second view is ready at once: no start, no
  // progress, no fade.
  apply({vu::CreateView{3, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 3}, vu::SetFrame{{0, 0, 50, 30}, 3}});
  view::View& again = view_of(3);
  // Takes over all the flags of the first view, so this one listens to the same four kinds.
  again.side.edit().event_flags = v.side->event_flags;
  vu::ImageUpdate update = image_record("asset:/noise.png");
  // Asks for a fade to show that it is ignored when the image is there at once.
  update.display.fade_ms = 300;
  apply({image(3, std::move(update))});
  // Read without serving the queue in between: both events were sent while the source was applied.
  EXPECT_EQ(kinds(heard()), (std::vector<EventKind>{EventKind::Load, EventKind::LoadEnd}));
  const auto* shown = static_cast<const SlotImage*>(again.image->first.decoded.get());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->fade, FadeState::none);
  EXPECT_EQ(shown->opacity, 1.0f);
}

TEST_F(ViewEventsTest, FailuresAreHeardAndStaleLoadsAreNot) {
  view::View& v = listening_view({EventKind::LoadStart, EventKind::Load, EventKind::Error, EventKind::LoadEnd});
  // The queue is not served before the next source, so this load is still pending when it is
  // replaced.
  apply({image(2, "asset:/logo.png")});
  // A second source while the first is pending: only its events follow.
  apply({image(2, "asset:/nothing-here.png")});
  std::vector<Heard> got = heard();
  // The start belongs to the first source. The missing one fails without a start of its own, and
  // the cancelled load sends no end.
  ASSERT_EQ(kinds(got), (std::vector<EventKind>{EventKind::LoadStart, EventKind::Error, EventKind::LoadEnd}));
  EXPECT_EQ(got[1].message, "no such asset: `asset:/nothing-here.png`");
  // Time for a decoder that was already running to finish. A result it still delivered would be
  // heard after the pump below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  os::window::testing::pump_until_idle();
  EXPECT_TRUE(heard().empty()) << "the first load was cancelled";
  EXPECT_EQ(v.image->first.load_state, kSlotFailed);
}

// A result whose post to the UI thread fails is not lost: the view hears
// the failure and the end of its load when the thread next runs a closure.
TEST_F(ViewEventsTest, AResultWhosePostFailedEndsTheLoadAsAnError) {
  view::View& v = listening_view({EventKind::LoadStart, EventKind::Load, EventKind::Error, EventKind::LoadEnd});
  // Set before the source is applied, as the decoder may finish at any moment after that. Just the
  // posts of `MSG_RUN_CLOSURE` fail; other messages still get through.
  os::testing::fail_next(os::window::kFaultPostMessage, 1000, os::ERROR_NOT_ENOUGH_QUOTA,
                         {std::to_string(window::MSG_RUN_CLOSURE)});
  apply({image(2, "asset:/logo.png")});
  // A kept closure proves that the result was ready and its post refused. Clearing the faults
  // before that could let the post succeed, and the test would see an ordinary load.
  ASSERT_TRUE(run_loop::pump_until([] { return run_loop::kept_closures_for_testing() == 1; }, std::chrono::seconds(10)));
  os::testing::clear_faults();
  EXPECT_EQ(kinds(heard()), (std::vector<EventKind>{EventKind::LoadStart}));
  // The closure does nothing itself. Its post succeeds, and running it makes the thread run the
  // kept one as well.
  ASSERT_TRUE(run_loop::post_to(window::dispatcher_window(), [] {}));
  os::window::testing::pump_until_idle();
  const std::vector<Heard> got = heard();
  ASSERT_EQ(kinds(got), (std::vector<EventKind>{EventKind::Error, EventKind::LoadEnd}));
  // The error text carries the system's message for the very code that was injected above.
  EXPECT_EQ(got[0].message, fmt::format(fmt::runtime(kResultNotDelivered), os::system_message(os::Win32Error{
                                                                               os::ERROR_NOT_ENOUGH_QUOTA})));
  EXPECT_EQ(v.image->first.load_state, kSlotFailed);
  EXPECT_EQ(waiting_callbacks_for_testing(), 0u);
  EXPECT_EQ(run_loop::kept_closures_for_testing(), 0u);
}

// A request whose handle went before the drain (the view took another
// source): its kept completion finds nobody and is dropped.
TEST_F(ViewEventsTest, AKeptResultOfAReleasedRequestIsHeardByNobody) {
  listening_view({EventKind::LoadStart, EventKind::Load, EventKind::Error, EventKind::LoadEnd});
  // The same fault as in the test before, but here the request is released while its result is
  // kept.
  os::testing::fail_next(os::window::kFaultPostMessage, 1000, os::ERROR_NOT_ENOUGH_QUOTA,
                         {std::to_string(window::MSG_RUN_CLOSURE)});
  apply({image(2, "asset:/logo.png")});
  ASSERT_TRUE(run_loop::pump_until([] { return run_loop::kept_closures_for_testing() == 1; }, std::chrono::seconds(10)));
  os::testing::clear_faults();
  // Replaces the source, which releases the first request. Its completion stays among the kept
  // closures and now has no callback to find.
  apply({image(2, "asset:/nothing-here.png")});
  ASSERT_EQ(kinds(heard()), (std::vector<EventKind>{EventKind::LoadStart, EventKind::Error, EventKind::LoadEnd}));
  ASSERT_TRUE(run_loop::post_to(window::dispatcher_window(), [] {}));
  os::window::testing::pump_until_idle();
  // The kept closure did run, as the count below is zero, but neither a `Load` nor a second end
  // came of it.
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(run_loop::kept_closures_for_testing(), 0u);
}

// An image that arrives later fades in over the view's fade duration on
// the surface's frame callbacks, over its placeholder, which shows until
// then.
TEST_F(ViewEventsTest, ALateImageFadesInOverItsPlaceholder) {
  // A copy under another name, so the placeholder is a source of its own and has to load
  // separately from the main image.
  std::ofstream(assets_.path() / "ph.png", std::ios::binary) << std::ifstream(assets_.path() / "logo.png", std::ios::binary).rdbuf();
  view::View& v = listening_view({});
  vu::ImageUpdate update = image_record("asset:/logo.png");
  update.second = vu::ImageSourceSpec{.url = std::make_shared<const std::string>("asset:/ph.png")};
  update.display.fade_ms = 300;
  apply({image(2, std::move(update))});
  ASSERT_EQ(v.image->second.load_state, kSlotLoading) << "the placeholder loads while no main image shows";
  ASSERT_TRUE(pump_until_loaded(v));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // `pump_until_loaded` watches the main image only, and the placeholder may arrive after it.
  while (v.image->second.load_state == kSlotLoading && std::chrono::steady_clock::now() < deadline) {
    os::window::testing::pump_until_idle();
  }
  const auto* main = static_cast<const SlotImage*>(v.image->first.decoded.get());
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(v.image->second.decoded) << "kept under the fading image";
  // Until the first frame comes the image is in place but fully transparent, so the placeholder is
  // what shows.
  EXPECT_EQ(main->fade, FadeState::waiting);
  EXPECT_EQ(main->opacity, 0.0f);
  // Taking the callbacks out lets the test play the frame clock itself.
  std::vector<surface::FrameCallback> callbacks = surface_->frame_callbacks.take();
  ASSERT_EQ(callbacks.size(), 1u);
  // Only the time since the first call counts. The fade of 300 ms starts at 10.0, is half done at
  // 10.15 with an opacity of 0.5, and ends at 10.3. A `keep` of 1 asks for another frame, 0 ends
  // the callback.
  EXPECT_EQ(callbacks[0].call(10.0).keep, 1) << "the first frame starts the fade";
  EXPECT_EQ(main->opacity, 0.0f);
  EXPECT_EQ(callbacks[0].call(10.15).keep, 1);
  EXPECT_NEAR(main->opacity, 0.5f, 1e-4);
  EXPECT_EQ(callbacks[0].call(10.3).keep, 0) << "done at its end";
  EXPECT_EQ(main->opacity, 1.0f);
  EXPECT_EQ(main->fade, FadeState::none);
}

// A new source keeps the image shown so far while the new one loads and
// fades in over it; the fade's end lets it go. A source that fails does
// not keep it.
TEST_F(ViewEventsTest, ANewSourceKeepsTheOldImageUntilTheNewOneHasFadedIn) {
  // Same pixels under another name: the two images differ by their source alone.
  std::ofstream(assets_.path() / "other.png", std::ios::binary)
      << std::ifstream(assets_.path() / "logo.png", std::ios::binary).rdbuf();
  view::View& v = listening_view({});
  apply({image(2, "asset:/logo.png")});
  ASSERT_TRUE(pump_until_loaded(v));
  // Holding a reference keeps the old image alive, so its address cannot be taken by a new one and
  // the pointer comparisons below are reliable.
  const std::shared_ptr<const void> old = v.image->first.decoded;
  ASSERT_TRUE(old);
  EXPECT_FALSE(v.image->previous.decoded) << "nothing before the first image";
  vu::ImageUpdate update = image_record("asset:/other.png");
  update.display.fade_ms = 300;
  apply({image(2, std::move(update))});
  // Applying the source moves the shown image out of `first`, which is empty until the new one
  // arrives.
  EXPECT_EQ(v.image->previous.decoded, old) << "kept while the new image loads";
  EXPECT_FALSE(v.image->first.decoded);
  ASSERT_TRUE(pump_until_loaded(v));
  const auto* main = static_cast<const SlotImage*>(v.image->first.decoded.get());
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->fade, FadeState::waiting);
  EXPECT_EQ(v.image->previous.decoded, old) << "kept under the fading image";
  std::vector<surface::FrameCallback> callbacks = surface_->frame_callbacks.take();
  // One callback, for the new image; the first image was given no fade and registered none.
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(callbacks[0].call(10.0).keep, 1);
  EXPECT_EQ(callbacks[0].call(10.15).keep, 1);
  EXPECT_EQ(v.image->previous.decoded, old) << "half way";
  EXPECT_EQ(callbacks[0].call(10.3).keep, 0);
  EXPECT_FALSE(v.image->previous.decoded) << "faded in: the old image goes";

  // The image shown at this point is `other.png`, fully faded in. The failure happens within
  // `apply`, so it is dropped at once.
  apply({image(2, "asset:/missing.png")});
  EXPECT_EQ(v.image->first.load_state, kSlotFailed);
  EXPECT_FALSE(v.image->previous.decoded) << "a failed source shows nothing of the old one";
}

// The surface's loads, counting the deferred loads posted through them.
class CountingLoads final : public view::ImageLoads {
 public:
  // Borrows the inner loads, which must outlive this object. Every call is passed on unchanged.
  explicit CountingLoads(view::ImageLoads& inner) : inner_(inner) {}
  void start_load(view::View& v) override { inner_.start_load(v); }
  void refresh_request(view::View& v) override { inner_.refresh_request(v); }
  bool post_deferred_load(std::uint64_t window_key, qel_core::records::NodeId node) override {
    // Counts the request to post, whether or not the post then succeeds.
    ++posted;
    return inner_.post_deferred_load(window_key, node);
  }
  void load_canvas_image(view::View& canvas, const std::string& source, float scale) override {
    inner_.load_canvas_image(canvas, source, scale);
  }
  void request_image_info(std::uint32_t id, const std::string& source) override {
    inner_.request_image_info(id, source);
  }
  int posted = 0;

 private:
  view::ImageLoads& inner_;
};

// A view still without a size when its deferred load runs loads then, once
// however many sources came before. The posts are counted where they are
// made: the thread's queue also takes the load's completion, whenever the
// decoder finishes.
TEST_F(ViewEventsTest, ADeferredLoadRunsFromTheMessageLoopOnce) {
  CountingLoads counting(*surface_->image_loads);
  // The tables keep a plain pointer to a local object, so it has to be put back before the test
  // returns.
  tables.image_loads = &counting;
  apply({vu::CreateView{2, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 2}});
  // A deferred load is given just a window key and a node, so the view must be found again when it
  // runs. The harness mounts into its own state, hence the entry in the surface's table.
  surface_->mount_table.borrow_mut()->views.emplace(2, state.views.at(2));
  // The missing source comes first: had it been loaded at once, the slot would be failed and not
  // 0.
  apply({image(2, "asset:/missing.png"), image(2, "asset:/logo.png")});
  view::View& v = view_of(2);
  EXPECT_TRUE(v.image->deferred_load);
  EXPECT_EQ(v.image->first.load_state, 0);
  EXPECT_EQ(counting.posted, 1) << "one posted load for two sources";
  os::window::testing::pump_until_idle();
  EXPECT_FALSE(v.image->deferred_load);
  ASSERT_TRUE(pump_until_loaded(v));
  EXPECT_EQ(v.image->first.load_state, kSlotLoaded) << "the second source loaded";
  // Leaves no view in the surface's table when the fixture drops its views and then the surface.
  surface_->mount_table.borrow_mut()->views.clear();
  tables.image_loads = surface_->image_loads.get();
}

// A canvas's named images load into its image table, each with its decoded
// pixels per natural unit; one the canvas stopped naming is dropped on
// arrival.
TEST_F(ViewEventsTest, CanvasImagesLandInTheTableWhileTheCanvasNamesThem) {
  std::ofstream(assets_.path() / "other.png", std::ios::binary)
      << std::ifstream(assets_.path() / "logo.png", std::ios::binary).rdbuf();
  apply({vu::CreateView{3, ViewKind::Canvas}, vu::InsertView{std::nullopt, 1, 3}});
  // The images arrive later through the queue, and the canvas has to be found in the surface's
  // table then.
  surface_->mount_table.borrow_mut()->views.emplace(3, state.views.at(3));
  apply({testing::canvas_update(3, {"asset:/logo.png", "asset:/other.png"})});
  view::View& canvas = view_of(3);
  ASSERT_EQ(canvas.canvas->images.size(), 2u);
  EXPECT_FALSE(canvas.canvas->images.at("asset:/logo.png").decoded) << "an entry without image while it loads";
  // The next list no longer names other.png.
  apply({testing::canvas_update(3, {"asset:/logo.png"})});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // `at` throws for an absent key, so the loop also relies on the entry staying as long as the
  // canvas names it.
  while (!canvas.canvas->images.at("asset:/logo.png").decoded && std::chrono::steady_clock::now() < deadline) {
    os::window::testing::pump_until_idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A canvas table stores `CanvasImage` behind the untyped pointer, not the `SlotImage` of an
  // image view.
  const auto* loaded = static_cast<const CanvasImage*>(canvas.canvas->images.at("asset:/logo.png").decoded.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->frame->width, 5u);
  EXPECT_FLOAT_EQ(loaded->scale, 1.0f);
  // Lets a decode of `other.png` that is still running finish, so that its arrival is really put
  // to the test.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  os::window::testing::pump_until_idle();
  EXPECT_FALSE(canvas.canvas->images.contains("asset:/other.png")) << "dropped, not added back";
  surface_->mount_table.borrow_mut()->views.clear();
}

TEST(ReportedSizeTest, VectorSizesAreRoundedIntoRange) {
  NaturalSize vector{NaturalSize::Kind::vector};
  // 0.4 rounds to 0 and is raised to 1; 3e10 is above 2147483647 and is cut to it.
  vector.vector_width = 0.4f, vector.vector_height = 3e10f;
  EXPECT_EQ(reported_size(vector), (std::pair<uint32_t, uint32_t>{1, 2147483647}));
  // A half rounds up, 10.5 to 11, and a height that is not a number is reported as 0.
  vector.vector_width = 10.5f, vector.vector_height = std::nanf("");
  EXPECT_EQ(reported_size(vector), (std::pair<uint32_t, uint32_t>{11, 0}));
  EXPECT_EQ(reported_size({NaturalSize::Kind::pixels, 7, 9}), (std::pair<uint32_t, uint32_t>{7, 9}));
}

}  // namespace
}  // namespace qel_platform_windows::image
