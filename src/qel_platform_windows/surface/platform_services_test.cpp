/*
 * Drives the service commands through the same batch entry as other view updates and checks what
 * comes out at the far end: accessibility events, frame statistics switches and image info answers
 * sent to the engine. The fixture builds a surface with a window, an assets folder with one real
 * image and an engine end that records what the surface sends. Image answers may arrive after the
 * batch, so tests either read them at once or poll while pumping the message loop. Two further
 * tests call the image info functions directly, for the rounding and for a surface that is gone.
 */
#include "qel_platform_windows/surface/platform_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "os/accessibility/accessibility_values.h"
#include "os/accessibility/testing.h"
#include "os/codec/codec.h"
#include "os/window/testing.h"
#include "qel_core/messages/op_record.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/image/image_info.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::surface {
namespace {

namespace oa = os::accessibility;
namespace vu = qel_core::records;
namespace msg = qel_core::messages;
using msg::ViewCommandKind;

// Boxes the operand and aims the command at the root node, so that no particular view is
// addressed.
vu::ViewUpdate command(ViewCommandKind kind, vu::ViewCommand::Boxed boxed) {
  vu::ViewCommand c{.code = msg::to_byte(kind)};
  c.args = std::move(boxed);
  return vu::Command{vu::kRootNode, std::move(c)};
}

// An announcement carries its text straight in args, where the other commands built here box an
// operand struct.
vu::ViewUpdate announce(std::string text) {
  vu::ViewCommand c{.code = msg::to_byte(ViewCommandKind::Announce)};
  c.args = std::move(text);
  return vu::Command{vu::kRootNode, std::move(c)};
}

vu::ViewUpdate perf_monitor(bool on) {
  return command(ViewCommandKind::PerfMonitor, std::make_shared<const msg::ViewOperand>(msg::ViewOperand{on ? 1u : 0u}));
}

vu::ViewUpdate image_info(uint32_t id, std::string source) {
  return command(ViewCommandKind::ImageInfo,
                 std::make_shared<const msg::TextCommand>(msg::TextCommand{.text = std::move(source), .id = id}));
}

class PlatformServicesTest : public testing::UiFixture {
 protected:
  // The order matters: the window needs the UI thread set up, and both the image loads and the
  // engine end are built from the finished surface.
  void SetUp() override {
    UiFixture::SetUp();
    oa::testing::reset_for_testing();
    window::init_ui_thread();
    surface = surface_with_window();
    // An assets folder with logo.png (5 x 3).
    std::filesystem::create_directories(assets.path());
    os::codec::Frame f;
    // 5 pixels of 4 bytes make a stride of 20, and 3 rows make the 60 bytes filled in.
    f.width = 5, f.height = 3, f.stride = 20, f.pixels.assign(60, 255);
    const auto png = *os::codec::encode_png(f);
    std::ofstream(assets.path() / "logo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    qel_core::style::AssetBase base;
    base.base = qel_core::style::AssetBase::Roots{{assets.path().string()}};
    // The loads are given the surface's key, not the surface itself.
    surface->image_loads = image::make_view_loads(std::move(base), 1, surface->key);
    engine.emplace(*surface);
  }
  // Takes things down in the reverse order of their making: the client and the engine end go while
  // the surface still exists, and the surface goes before the base fixture.
  void TearDown() override {
    client.reset();
    engine.reset();
    surface.reset();
    oa::testing::reset_for_testing();
    UiFixture::TearDown();
  }
  // Goes through apply_view_updates, so picking the service commands out of the batch is tested
  // along with serving them.
  void apply(std::vector<vu::ViewUpdate> updates) { EXPECT_TRUE(apply_view_updates(*surface, updates)); }

  // The image info answers sent so far: (id, width, height, error, code).
  struct Answer {
    // The value -1 marks a size field that was not in the answer, which tells an error apart from
    // a real size.
    double id = 0, width = -1, height = -1;
    std::string error;
    std::string code;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  // Each call gives only the answers that came since the last one, as element_events hands an
  // event out once; a test that needs them all must add them up.
  std::vector<Answer> answers() {
    std::vector<Answer> out;
    for (const vu::ElementEvent& e : engine->element_events()) {
      if (e.kind != vu::EventKind::ImageInfo) continue;
      EXPECT_EQ(e.target, vu::kRootNode);
      const auto& f = std::get<vu::FieldList>(e.payload);
      Answer a;
      // A missing field leaves the default in place, so comparing whole answers also checks which
      // fields were absent.
      if (const double* v = f.find<double>("id")) a.id = *v;
      if (const double* v = f.find<double>("width")) a.width = *v;
      if (const double* v = f.find<double>("height")) a.height = *v;
      if (const std::string* v = f.find<std::string>("error")) a.error = *v;
      if (const std::string* v = f.find<std::string>("code")) a.code = *v;
      out.push_back(a);
    }
    return out;
  }

  // The answers that arrive within a few seconds, until there are `n`.
  std::vector<Answer> wait_for_answers(size_t n) {
    std::vector<Answer> got = answers();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Running out of time is no failure here: the shorter list is returned, and the callers assert
    // its size before they index it.
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      // Pumping runs what was posted to this thread; the short sleep keeps the loop from spinning
      // while a load is under way.
      os::window::testing::pump_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::vector<Answer> more = answers();
      got.insert(got.end(), more.begin(), more.end());
    }
    return got;
  }

  qel_engine::testing::TempDir assets;
  surface::SurfaceRef surface;
  std::optional<testing::EngineEnd> engine;
  std::optional<oa::testing::Client> client;
};

TEST_F(PlatformServicesTest, AnAnnouncementWithoutAViewIsSpokenOnTheWindowRootPolitely) {
  // The client is attached to the main window before the batch, so that it is there when the
  // notification is raised.
  client.emplace(surface->window_cell->get());
  apply({announce("Saved")});
  std::vector<oa::testing::RaisedEvent> notifications;
  // Other events may be raised too, so only notifications are counted.
  for (const auto& e : client->events()) {
    if (e.event_id == oa::UIA_NotificationEventId) notifications.push_back(e);
  }
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].text, u"Saved");
  EXPECT_EQ(notifications[0].activity_id, u"qel.announce");
  EXPECT_EQ(notifications[0].notification_kind, oa::NotificationKind_Other);
  EXPECT_EQ(notifications[0].notification_processing, oa::NotificationProcessing_MostRecent);
}

TEST_F(PlatformServicesTest, TheFrameStatisticsRequestSwitchesThem) {
  apply({perf_monitor(true)});
  EXPECT_TRUE(*surface->frame_stats.borrow());
  // Two requests to switch off in one batch give one recorded switch: the second finds the
  // statistics off already, so the list is true, false and not true, false, false.
  apply({perf_monitor(false), perf_monitor(false)});
  EXPECT_FALSE(*surface->frame_stats.borrow());
  EXPECT_EQ(engine->stats_switches(), (std::vector<bool>{true, false}));
}

TEST_F(PlatformServicesTest, ImageInfoAnswersEachRequestWithItsSizeOrError) {
  apply({image_info(7, "asset:/logo.png"), image_info(8, "asset:/missing.png"), image_info(9, "asset:/logo.png")});
  std::vector<Answer> got = wait_for_answers(3);
  // The missing file is answered within the batch while the loads may finish later and in any
  // order, so the answers are sorted by id first.
  std::ranges::sort(got, {}, &Answer::id);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (Answer{7, 5, 3, ""}));
  EXPECT_EQ(got[1].id, 8);
  EXPECT_FALSE(got[1].error.empty());
  EXPECT_EQ(got[1].width, -1) << "an error has no size";
  EXPECT_EQ(got[2], (Answer{9, 5, 3, ""}));
  // Failed requests must leave the pending list as well as served ones.
  EXPECT_EQ(image_info::pending_for_testing(), 0u);
}

// A source the surface cannot resolve is answered within the batch, with
// an error naming it between backquotes; so is any source of a surface
// that loads no images, rather than never.
TEST_F(PlatformServicesTest, AnUnresolvableSourceIsAnsweredAtOnceNamingIt) {
  apply({image_info(4, "asset:/missing.png")});
  // Read without pumping: the answer must have been sent before apply returned. This read also
  // takes it out, so the later check sees only id 5.
  EXPECT_EQ(answers(), (std::vector<Answer>{{4, -1, -1, "no such asset: `asset:/missing.png`", "ENOENT"}}));
  // Without image loads even an asset that exists is refused, and the answer has no code, since no
  // file was found missing.
  surface->image_loads.reset();
  apply({image_info(5, "asset:/logo.png")});
  EXPECT_EQ(answers(), (std::vector<Answer>{{5, -1, -1, "unsupported image source `asset:/logo.png`"}}));
}

// Only a missing asset file carries the "ENOENT" code: a file that is there
// but does not decode fails without one, so the script can tell them apart.
TEST_F(PlatformServicesTest, OnlyAMissingAssetFailsWithTheNoEntryCode) {
  std::ofstream(assets.path() / "broken.png", std::ios::binary) << "not an image";
  apply({image_info(1, "asset:/broken.png"), image_info(2, "asset:/gone.png"), image_info(3, "asset:/logo.png")});
  std::vector<Answer> got = wait_for_answers(3);
  std::ranges::sort(got, {}, &Answer::id);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].error.empty()) << "a file that does not decode fails";
  EXPECT_EQ(got[0].code, "") << got[0].error;
  // The first failure test spells the code out, this one uses the constant, so together they fix
  // the constant's value.
  EXPECT_EQ(got[1].code, image_info::kMissingAssetCode) << got[1].error;
  EXPECT_EQ(got[2], (Answer{3, 5, 3, "", ""}));
}

TEST(ImageInfoAnswerTest, FloatingSizesAreRoundedIntoTheIntegerRange) {
  struct Case {
    float value;
    int32_t expected;
  };
  // Halves round away from zero (2.5 gives 3), and results below 1 become 1 (0.2 and -5). 3e9 is
  // capped at the largest 32-bit integer, while 2147483520, the largest float below that limit,
  // passes unchanged. NaN is the exception to the lower bound and gives 0.
  const Case cases[] = {{10.4f, 10}, {0.2f, 1}, {0.6f, 1}, {-5, 1}, {2.5f, 3},
                        {3e9f, 2147483647}, {2147483520.0f, 2147483520}, {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(image_info::rounded_dimension(c.value), c.expected) << c.value;
  // A floating size is rounded by the same rule: 10.4 by 0.2 is answered as 10 by 1.
  const vu::FieldList f = image_info::answer_fields(
      3, image_info::ImageSize{.floating = true, .float_width = 10.4f, .float_height = 0.2f});
  EXPECT_EQ(f, (vu::FieldList{{{"id", 3.0}, {"width", 10.0}, {"height", 1.0}}}));
  EXPECT_EQ(image_info::answer_fields(4, image_info::ImageSize{.width = 640, .height = 480}),
            (vu::FieldList{{{"id", 4.0}, {"width", 640.0}, {"height", 480.0}}}));
  EXPECT_EQ(image_info::answer_fields(5, std::string("not found")),
            (vu::FieldList{{{"id", 5.0}, {"error", std::string("not found")}}}));
  EXPECT_EQ(image_info::answer_fields(6, std::string("no such asset"), "ENOENT"),
            (vu::FieldList{{{"id", 6.0}, {"error", std::string("no such asset")}, {"code", std::string("ENOENT")}}}));
  EXPECT_EQ(image_info::answer_fields(7, image_info::ImageSize{.width = 2, .height = 2}, "ENOENT"),
            (vu::FieldList{{{"id", 7.0}, {"width", 2.0}, {"height", 2.0}}}))
      << "a size carries no code";
}

TEST_F(PlatformServicesTest, AWindowClosedBeforeTheAnswerGetsNothing) {
  qel_util::Receiver<msg::EngineEvent> receiver = link_engine(*surface);
  // Copied now, because the surface cannot be asked for its key once it is released.
  const uint64_t key = surface->key;
  image_info::answer(key, 1, image_info::ImageSize{.width = 1, .height = 1});
  // Shows that the key reaches the engine while the surface lives, and empties the receiver, so
  // that a later event could only be the second answer.
  EXPECT_TRUE(receiver.try_recv().has_value());
  engine.reset();
  surface.reset();
  image_info::answer(key, 2, image_info::ImageSize{.width = 1, .height = 1});
  EXPECT_FALSE(receiver.try_recv().has_value());
}

}  // namespace
}  // namespace qel_platform_windows::surface
