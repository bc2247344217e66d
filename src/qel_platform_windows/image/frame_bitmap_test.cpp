#include "qel_platform_windows/image/frame_bitmap.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "os/draw/draw_values.h"
#include "os/status.h"
#include "os/testing/fault.h"
#include "os/window/testing.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/image/cache.h"
#include "qel_platform_windows/image/load.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::image {
namespace {

std::shared_ptr<ImageFrame> frame_of(uint32_t w, uint32_t h) {
  return new_frame(std::vector<uint8_t>(size_t{w} * h * 4, 255), w, h);
}

class FrameBitmapTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    window::init_ui_thread();
  }
  // Puts the frame in the process's cache under a key of its own, with an
  // entry of 100 bytes and no user left.
  DecodeKey cached(const std::shared_ptr<ImageFrame>& frame) {
    DecodeKey key{"frame-bitmap-test:" + std::to_string(frame->id), 0, false};
    CacheLease lease = ImageService::process().cache->insert(key, DecodedImage{frame, nullptr, {}, 100}, 100, false);
    lease.release();
    return key;
  }
  uint64_t entry_bytes(const DecodeKey& key) {
    auto entry = ImageService::process().cache->entry_for_testing(key);
    return entry ? entry->bytes : 0;
  }

  testing::DrawTarget target{4, 4};
};

TEST_F(FrameBitmapTest, TheFirstBitmapOfACachedFrameIsChargedToItsEntryOnce) {
  auto frame = frame_of(10, 10);
  const DecodeKey key = cached(frame);
  ASSERT_TRUE(frame_bitmap(*frame, *target.context));
  EXPECT_EQ(entry_bytes(key), 100u + 400u) << "the bitmap's 400 bytes are the entry's too";
  (void)frame_bitmap(*frame, *target.context);
  gfx::reset_device();
  ASSERT_TRUE(frame_bitmap(*frame, *target.context));
  EXPECT_EQ(entry_bytes(key), 500u) << "charged once, whatever is made again";

  // No owner: never charged. An owner whose entry is gone: nothing charged,
  // and the frame counts as charged.
  auto loose = frame_of(2, 2);
  ASSERT_TRUE(frame_bitmap(*loose, *target.context));
  EXPECT_FALSE(loose->charged.load());
  auto orphan = frame_of(2, 2);
  orphan->owner = DecodeKey{"frame-bitmap-test:gone", 0, false};
  ASSERT_TRUE(frame_bitmap(*orphan, *target.context));
  EXPECT_TRUE(orphan->charged.load());
}

// Views that show one frame with different tints or blurs each keep their
// copy: drawing them in turn makes nothing again. Each copy is charged to
// the frame's cache entry once; past kEffectsPerFrame the copy drawn
// longest ago makes room.
TEST_F(FrameBitmapTest, EffectedCopiesAreKeptPerTintAndBlur) {
  auto frame = frame_of(10, 10);
  const DecodeKey key = cached(frame);
  struct Use {
    std::optional<uint32_t> tint;
    float sigma;
  };
  const Use uses[] = {{0xFF0000FFu, 0}, {0x00FF00FFu, 0}, {std::nullopt, 2}, {0xFF0000FFu, 2}};
  std::vector<os::Ref<os::draw::Bitmap>> made;
  for (const Use& u : uses) made.push_back(effect_bitmap(*frame, *target.context, u.tint, u.sigma));
  for (const auto& m : made) ASSERT_TRUE(m);
  EXPECT_EQ(effect_bitmaps_for_testing(frame->id), kEffectsPerFrame);
  EXPECT_EQ(entry_bytes(key), 100u + 400u + kEffectsPerFrame * 400u) << "the frame's bitmap and each copy";
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(uses); ++i) {
      EXPECT_EQ(effect_bitmap(*frame, *target.context, uses[i].tint, uses[i].sigma).get(), made[i].get()) << i;
    }
  }
  // A fifth use replaces the copy drawn longest ago (the first), without a
  // new charge; the others stay.
  ASSERT_TRUE(effect_bitmap(*frame, *target.context, 0x0000FFFFu, 0));
  EXPECT_EQ(effect_bitmaps_for_testing(frame->id), kEffectsPerFrame);
  EXPECT_EQ(entry_bytes(key), 100u + 400u + kEffectsPerFrame * 400u);
  EXPECT_EQ(effect_bitmap(*frame, *target.context, uses[3].tint, uses[3].sigma).get(), made[3].get());
  EXPECT_NE(effect_bitmap(*frame, *target.context, uses[0].tint, uses[0].sigma).get(), made[0].get());
}

TEST_F(FrameBitmapTest, EffectsThatCannotBeMadeAreLoggedAndDrawNothing) {
  auto frame = frame_of(2, 2);
  ASSERT_TRUE(frame_bitmap(*frame, *target.context));
  qel_testing::CapturingLogger log;
  os::testing::fail_next(os::draw::kFaultCreate, 1, static_cast<uint32_t>(os::E_OUTOFMEMORY.value), {"bitmap"});
  EXPECT_FALSE(effect_bitmap(*frame, *target.context, 0xFF0000FFu, 0));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "WARN qel_platform_windows::image: image: cannot create effects: " +
                              os::system_message(os::E_OUTOFMEMORY));
  EXPECT_EQ(effect_bitmaps_for_testing(frame->id), 0u);
  EXPECT_TRUE(effect_bitmap(*frame, *target.context, 0xFF0000FFu, 0)) << "the next draw tries again";
}

// Each UI thread keeps its own bitmap and is named among the frame's
// holders; releasing the frame tells both, once, and each drops its bitmap
// on its own thread.
TEST_F(FrameBitmapTest, ReleasingAFrameTellsEveryHoldingThreadOnce) {
  auto frame = frame_of(3, 3);
  ASSERT_TRUE(frame_bitmap(*frame, *target.context));
  std::atomic<int> step{0};
  std::atomic<bool> other_held{false}, other_dropped{false};
  std::thread other([&] {
    window::init_ui_thread();
    {
      testing::DrawTarget own{4, 4};
      (void)frame_bitmap(*frame, *own.context);
      other_held = holds_frame_bitmap_for_testing(frame->id);
      step = 1;
      while (step.load() != 2) std::this_thread::yield();
      for (int i = 0; i < 1000 && holds_frame_bitmap_for_testing(frame->id); ++i) {
        os::window::testing::pump_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      other_dropped = !holds_frame_bitmap_for_testing(frame->id);
    }
    // The thread's end drops its windows with its queue; the process-wide
    // reset (classes, backend) is the fixture's, on the test's own thread,
    // and would free the backend under the other UI threads.
    window::reset_ui_thread_for_testing();
  });
  while (step.load() != 1) std::this_thread::yield();
  {
    std::lock_guard lock(frame->bitmap_mutex);
    EXPECT_EQ(frame->bitmap_holders.size(), 2u) << "two threads, two holders";
  }
  EXPECT_TRUE(other_held);
  release_frame_bitmaps(*frame);
  EXPECT_FALSE(frame->has_bitmaps.load());
  EXPECT_FALSE(holds_frame_bitmap_for_testing(frame->id)) << "this thread's copy goes at once";
  EXPECT_EQ(os::window::testing::pump_until_idle(), 0u) << "no closure posted to this thread";
  release_frame_bitmaps(*frame);  // the frame's own end after its cache removal
  EXPECT_EQ(os::window::testing::pump_until_idle(), 0u) << "the second release posts nothing";
  step = 2;
  other.join();
  EXPECT_TRUE(other_dropped);
}

// A frame cached by two other UI threads and released from a third: one
// eviction closure reaches each holder's dispatcher window, and the second
// release right after posts none, because no thread cached it since.
TEST_F(FrameBitmapTest, AnEvictionPostsOneClosureToEachHoldingThread) {
  auto frame = frame_of(2, 2);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  struct Seen {
    size_t dispatched = 0;
    bool held = false, dropped = false;
  };
  Seen seen[2];
  auto holder = [&](Seen& out) {
    window::init_ui_thread();
    {
      testing::DrawTarget own{4, 4};
      (void)frame_bitmap(*frame, *own.context);
      out.held = holds_frame_bitmap_for_testing(frame->id);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      out.dispatched = os::window::testing::pump_until_idle();
      out.dropped = !holds_frame_bitmap_for_testing(frame->id);
    }
    window::reset_ui_thread_for_testing();
  };
  std::thread a(holder, std::ref(seen[0])), b(holder, std::ref(seen[1]));
  while (ready.load() != 2) std::this_thread::yield();
  release_frame_bitmaps(*frame);
  release_frame_bitmaps(*frame);
  go = true;
  a.join();
  b.join();
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.held);
    EXPECT_EQ(s.dispatched, 1u) << "one eviction per holding thread, none for the second release";
    EXPECT_TRUE(s.dropped);
  }
  EXPECT_EQ(os::window::testing::pump_until_idle(), 0u) << "the releasing thread held nothing";
}

TEST_F(FrameBitmapTest, ACacheRemovalDropsTheBitmapsOfItsFrames) {
  auto registry = std::make_shared<BudgetRegistry>(1 << 20);
  auto cache = DecodedImageCache::make(registry, nullptr);
  auto frame = frame_of(4, 4);
  CacheLease lease = cache->insert({"a", 0, false}, DecodedImage{frame, nullptr, {}, 64}, 64, false);
  ASSERT_TRUE(frame_bitmap(*frame, *target.context));
  lease.release();
  cache->purge_idle();
  os::window::testing::pump_until_idle();
  EXPECT_FALSE(holds_frame_bitmap_for_testing(frame->id)) << "the frame itself is still alive";
  ASSERT_TRUE(frame_bitmap(*frame, *target.context)) << "a later draw makes it again";
}

}  // namespace
}  // namespace qel_platform_windows::image
