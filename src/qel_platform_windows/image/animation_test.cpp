#include "qel_platform_windows/image/animation.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock/source.h"
#include "os/codec/codec.h"
#include "os/codec/testing/gif_writer.h"
#include "qel_platform_windows/image/playback.h"
#include "os/sync/address.h"

namespace qel_platform_windows::image {
namespace {

using os::codec::testing::GifFrame;
using os::codec::testing::gif_of;

// n frames of one pixel at the top-left of a w x h screen, with the delays
// (centiseconds) given, cycling through the palette.
std::vector<uint8_t> gif_frames(int w, int h, int n, std::vector<int> delays = {}, int loops = -1) {
  std::vector<GifFrame> frames;
  for (int i = 0; i < n; ++i) {
    frames.push_back({0, 0, 1, 1, {static_cast<GifByteType>(i % 4)}, DISPOSE_DO_NOT,
                      delays.empty() ? 10 : delays[i % delays.size()]});
  }
  return gif_of(w, h, frames, loops);
}

TEST(AnimationTest, DelaysUnder20MsPlayAs100AndRepeatCountsPlayOnceMore) {
  auto outcome = decode_animation(gif_frames(2, 2, 4, {0, 1, 2, 5}, 2), AnimationKind::gif, 0, true);
  auto* animated = std::get_if<Animated>(&outcome);
  ASSERT_NE(animated, nullptr);
  EXPECT_EQ(animated->animation->delays, (std::vector<uint32_t>{100, 100, 20, 50}));
  EXPECT_EQ(animated->animation->play_count, 3u) << "a repeat count of 2 plays three times";
  const auto& frames = std::get<std::vector<std::shared_ptr<ImageFrame>>>(animated->animation->frames);
  EXPECT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], animated->first_frame);
  auto forever = decode_animation(gif_frames(2, 2, 2), AnimationKind::gif, 0, true);
  EXPECT_EQ(std::get<Animated>(forever).animation->play_count, 0u) << "no repeat block: without end";
}

TEST(AnimationTest, AtMost600FramesAreRead) {
  auto outcome = decode_animation(gif_frames(1, 1, 1000), AnimationKind::gif, 0, true);
  ASSERT_TRUE(std::holds_alternative<Animated>(outcome));
  EXPECT_EQ(std::get<Animated>(outcome).animation->delays.size(), 600u);
}

// A GIF animation's working memory (two canvases of its screen and one
// frame's indices) is held to 50,000,000 bytes: a 2400 x 2400 screen
// (46,080,001 bytes) decodes, a 2600 x 2600 one (54,080,001) is refused
// with the decoder's message.
TEST(AnimationTest, AScreenPastTheMemoryLimitRefusesTheAnimation) {
  const AnimationOutcome within = decode_animation(gif_frames(2400, 2400, 2), AnimationKind::gif, 0, true);
  ASSERT_TRUE(std::holds_alternative<Animated>(within));
  EXPECT_EQ(std::get<Animated>(within).animation->delays.size(), 2u);
  const AnimationOutcome over = decode_animation(gif_frames(2600, 2600, 2), AnimationKind::gif, 0, true);
  ASSERT_TRUE(std::holds_alternative<std::string>(over));
  EXPECT_EQ(std::get<std::string>(over), "GIF: the animation needs more than 50000000 bytes");
}

// The decoder's budget of pixels composed ends the first pass too: on a
// 256 x 256 screen each frame covering it composes 65,536 pixels, and a
// decode budget of 1 MiB (262,144 pixels) ends the walk at the fifth.
// The frames before it are kept and play.
TEST(AnimationTest, TheDecodeBudgetEndsAWalkOfLargeFrames) {
  struct Budget {
    Budget() { os::codec::set_decode_budget(1 << 20); }
    ~Budget() { os::codec::set_decode_budget(0); }
  } budget;
  std::vector<GifFrame> frames;
  for (int i = 0; i < 64; ++i) {
    frames.push_back({0, 0, 256, 256, std::vector<GifByteType>(256 * 256, static_cast<GifByteType>(i % 4)), DISPOSE_DO_NOT, 10});
  }
  auto outcome = decode_animation(gif_of(256, 256, frames), AnimationKind::gif, 0, true);
  auto* animated = std::get_if<Animated>(&outcome);
  ASSERT_NE(animated, nullptr);
  EXPECT_EQ(animated->animation->delays.size(), 4u);
  const auto& kept = std::get<std::vector<std::shared_ptr<ImageFrame>>>(animated->animation->frames);
  ASSERT_EQ(kept.size(), 4u);
  // Premultiplied BGRA: red, then white.
  EXPECT_EQ(std::vector<uint8_t>(kept[0]->pixels.begin(), kept[0]->pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(std::vector<uint8_t>(kept[3]->pixels.begin(), kept[3]->pixels.begin() + 4),
            (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(AnimationTest, OneImageGifsAreSingleFramesAndCutFilesKeepTheirFrames) {
  // A GIF of one image opens as an animation of one frame.
  auto one = decode_animation(gif_frames(2, 2, 1), AnimationKind::gif, 0, true);
  ASSERT_TRUE(std::holds_alternative<SingleFrame>(one));
  EXPECT_EQ(std::get<SingleFrame>(one).width, 2u);
  std::vector<uint8_t> three = gif_frames(4, 4, 3);
  three.resize(three.size() - 6);  // the third frame's data and the trailer
  auto cut = decode_animation(three, AnimationKind::gif, 0, true);
  ASSERT_TRUE(std::holds_alternative<Animated>(cut)) << "a source failing at its third frame";
  EXPECT_EQ(std::get<Animated>(cut).animation->delays.size(), 2u);
}

// The first pass scales each kept frame from the one before, reducing
// again only what the frame and the disposal before it changed: every
// frame is what scaling its whole canvas gives, over moving frames and
// each disposal.
TEST(AnimationTest, FramesScaledAsTheyComeAreTheirWholeCanvasesScaled) {
  std::vector<GifFrame> frames;
  const int disposals[] = {DISPOSE_DO_NOT, DISPOSE_BACKGROUND, DISPOSE_PREVIOUS};
  for (int i = 0; i < 12; ++i) {
    const int w = 3 + i % 5, h = 2 + i % 4;
    frames.push_back({(i * 7) % 37, (i * 5) % 28, w, h, std::vector<GifByteType>(w * h, static_cast<GifByteType>(i % 4)),
                      disposals[i % 3], 10});
  }
  const std::vector<uint8_t> bytes = gif_of(40, 30, frames);
  auto outcome = decode_animation(bytes, AnimationKind::gif, 16, true);
  ASSERT_TRUE(std::holds_alternative<Animated>(outcome));
  const auto& got = std::get<std::vector<std::shared_ptr<ImageFrame>>>(std::get<Animated>(outcome).animation->frames);
  ASSERT_EQ(got.size(), 12u);
  auto source = os::codec::open_animation(bytes, os::codec::AnimationKind::gif);
  ASSERT_TRUE(source.has_value());
  for (size_t i = 0; i < got.size(); ++i) {
    const os::codec::AnimationStep step = (*source)->next();
    ASSERT_EQ(step.kind, os::codec::AnimationStep::Kind::frame);
    const os::codec::Frame scaled = os::codec::downscale_area_average(step.frame.canvas, 16, 12);
    ASSERT_EQ(got[i]->width, 16u);
    EXPECT_EQ(got[i]->pixels, frame_from_rgba(scaled.pixels, 16, 12)->pixels) << "frame " << i;
  }
}

// A 2000 x 2000 animation of 10 frames: 16,000,000 bytes a frame pass
// 48 MiB at the fourth, so only the first stays, and a stream of cost
// 2000 x 2000 x 12 + 2000 x 2000 x 16 = 112,000,000 bytes keeps the rest.
class LargeAnimationTest : public ::testing::Test {
 protected:
  static const std::vector<uint8_t>& bytes() {
    static const std::vector<uint8_t> b = gif_frames(2000, 2000, 10);
    return b;
  }
};

TEST_F(LargeAnimationTest, BecomesAStreamOrIsDecodedSmaller) {
  auto streamed = decode_animation(bytes(), AnimationKind::gif, 0, true);
  ASSERT_TRUE(std::holds_alternative<Animated>(streamed));
  const auto& stream = std::get<std::shared_ptr<FrameStream>>(std::get<Animated>(streamed).animation->frames);
  EXPECT_EQ(stream->cost, 112'000'000u);
  EXPECT_EQ(stream->frame_count, 10u);
  EXPECT_EQ(std::get<Animated>(streamed).animation->delays.size(), 10u);

  // Without streaming: again at floor(sqrt(50,331,648 / 160,000,000) x 2000) = 1121.
  auto smaller = decode_animation(bytes(), AnimationKind::gif, 0, false);
  ASSERT_TRUE(std::holds_alternative<Animated>(smaller));
  const auto& frames = std::get<std::vector<std::shared_ptr<ImageFrame>>>(std::get<Animated>(smaller).animation->frames);
  ASSERT_EQ(frames.size(), 10u) << "all frames fit at the smaller size";
  EXPECT_EQ(frames[0]->width, 1121u);
}

TEST_F(LargeAnimationTest, TheWorkerDecodesJustAheadOfTheWantedFrameAndEndsOnStop) {
  auto outcome = decode_animation(bytes(), AnimationKind::gif, 256, true);
  // At decode size 256 the frames fit in memory: make a stream by hand over
  // the same bytes to drive the worker.
  ASSERT_TRUE(std::holds_alternative<Animated>(outcome));
  auto stream = std::make_shared<FrameStream>();
  stream->cost = 1000;
  stream->source = std::make_shared<const std::vector<uint8_t>>(bytes());
  stream->frame_count = 10;
  stream->decode_size = 64;
  stream->current_frame = std::get<Animated>(outcome).first_frame;
  ASSERT_TRUE(reserve_stream(stream->cost));
  stream->running = true;
  std::thread worker(animation_worker, stream);
  auto queued = [&] {
    std::lock_guard lock(stream->mutex);
    std::vector<uint64_t> indices;
    for (const auto& [i, f] : stream->queue) indices.push_back(i);
    return indices;
  };
  auto wait_for = [&](std::vector<uint64_t> want) {
    for (int i = 0; i < 2000 && queued() != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return queued();
  };
  EXPECT_EQ(wait_for({1, 2}), (std::vector<uint64_t>{1, 2})) << "the wanted frame 0 and the two after it";
  {
    // The drawing side shows frame 1 and wants it.
    std::lock_guard lock(stream->mutex);
    stream->queue.pop_front();
    stream->current_index = 1;
    stream->wanted_index = 1;
    stream->notified = true;
  }
  stream->wake.fetch_add(1);
  os::sync::wake_by_address_single(stream->wake);
  EXPECT_EQ(wait_for({2, 3}), (std::vector<uint64_t>{2, 3}));
  stream->request_stop();
  worker.join();
  EXPECT_FALSE(stream->running);
  EXPECT_FALSE(stream->failed);
  // The reservation came back: the whole allowance is free again.
  ASSERT_TRUE(reserve_stream(kMaxStreamCost));
  give_back_stream(kMaxStreamCost);
}

// The drawing side's half: it asks for the shown frame, takes it from the
// worker's queue when it is there (dropping frames it has passed), starts
// the worker within the allowance, and the worker ends after 2 s without a
// request on the manual clock.
TEST_F(LargeAnimationTest, TheDrawingSideStartsTheWorkerWhichEndsAfterTwoIdleSeconds) {
  auto outcome = decode_animation(bytes(), AnimationKind::gif, 256, true);
  ASSERT_TRUE(std::holds_alternative<Animated>(outcome));
  auto clock = std::make_shared<os::clock::ManualClock>(os::clock::real_source().now());
  os::clock::install(clock);
  auto stream = std::make_shared<FrameStream>();
  stream->cost = 1000;
  stream->source = std::make_shared<const std::vector<uint8_t>>(bytes());
  stream->frame_count = 10;
  stream->decode_size = 64;
  const auto first = std::get<Animated>(outcome).first_frame;
  stream->current_frame = first;
  const auto poll = [&](auto done) {
    for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  EXPECT_EQ(stream_frame(*stream, stream, 0), first);
  {
    std::lock_guard lock(stream->mutex);
    EXPECT_TRUE(stream->running) << "the first draw starts the worker";
  }
  ASSERT_TRUE(poll([&] {
    std::lock_guard lock(stream->mutex);
    return stream->queue.size() == 2;
  }));
  // Frame 2 is due: frame 1 is passed and dropped, frame 2 is shown.
  const std::shared_ptr<ImageFrame> shown = stream_frame(*stream, stream, 2);
  EXPECT_NE(shown, first);
  {
    std::lock_guard lock(stream->mutex);
    EXPECT_EQ(stream->current_index, 2u);
  }
  // The worker takes its idle deadline from the clock as it goes to sleep, so
  // the clock moves only once it sleeps.
  ASSERT_TRUE(poll([&] {
    std::lock_guard lock(stream->mutex);
    return stream->queue.size() == 2 && !stream->notified && clock->sleepers_for_testing() == 1;
  })) << "frames 3 and 4 decoded, then the worker sleeps on the clock";
  clock->advance(std::chrono::milliseconds(1999));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard lock(stream->mutex);
    EXPECT_TRUE(stream->running) << "not yet idle for 2 s";
  }
  clock->advance(std::chrono::milliseconds(2));
  EXPECT_TRUE(poll([&] {
    std::lock_guard lock(stream->mutex);
    return !stream->running;
  })) << "idle for 2 s: the worker ended";
  os::clock::install(nullptr);
  ASSERT_TRUE(reserve_stream(kMaxStreamCost)) << "its reservation came back";
  give_back_stream(kMaxStreamCost);
}

// A worker thread that cannot be made leaves the stream without a running
// worker and gives its place back, so four later streams still get theirs
// and the next draw of this one tries again.
TEST(AnimationAllowanceTest, AFailedWorkerStartGivesItsPlaceBack) {
  auto stream = std::make_shared<FrameStream>();
  stream->cost = kMaxStreamCost;
  stream->frame_count = 4;
  stream->current_frame = new_frame(std::vector<uint8_t>(4, 255), 1, 1);
  static int attempts = 0;
  attempts = 0;
  const WorkerStart refused = [](const std::shared_ptr<FrameStream>&) {
    ++attempts;
    return false;
  };
  EXPECT_EQ(stream_frame(*stream, stream, 1, refused), stream->current_frame) << "the last decoded frame shows";
  EXPECT_EQ(attempts, 1);
  {
    std::lock_guard lock(stream->mutex);
    EXPECT_FALSE(stream->running);
    EXPECT_EQ(stream->wanted_index, 1u);
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(reserve_stream(1)) << "place " << i << " is free";
  for (int i = 0; i < 4; ++i) give_back_stream(1);
  (void)stream_frame(*stream, stream, 2, refused);
  EXPECT_EQ(attempts, 2) << "a later draw starts it again";
  ASSERT_TRUE(reserve_stream(kMaxStreamCost)) << "the whole cost is free again";
  give_back_stream(kMaxStreamCost);
}

TEST(AnimationAllowanceTest, AtMostFourWorkersAnd128MiB) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(reserve_stream(1)) << i;
  EXPECT_FALSE(reserve_stream(1)) << "a fifth worker";
  for (int i = 0; i < 4; ++i) give_back_stream(1);
  EXPECT_FALSE(reserve_stream(kMaxStreamCost + 1));
  ASSERT_TRUE(reserve_stream(kMaxStreamCost));
  EXPECT_FALSE(reserve_stream(1)) << "the cost is spent";
  give_back_stream(kMaxStreamCost);
}

}  // namespace
}  // namespace qel_platform_windows::image
