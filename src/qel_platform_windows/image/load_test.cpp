/*
 * Runs `load_image` on a thread set up as a UI thread, against PNG files written to a temporary
 * folder, and checks `decode_size` on plain numbers. A pending request gets its result only while
 * the test pumps this thread's messages. The two waiting counters show whether a completed or
 * released request left entries in the thread's tables. The callbacks write to locals of the test
 * by reference, so those locals are declared before the handle, whose destruction then releases
 * the request first.
 */
#include "qel_platform_windows/image/load.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/window/testing.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::image {
namespace {

namespace fs = std::filesystem;

// A UI thread with an assets folder holding img/a.png (6 x 4) and
// img/b.png (3 x 3).
class LoadImageTest : public testing::UiFixture {
 protected:
  // Images are requested as `asset:/img/...`, which `base_` resolves under the temporary folder.
  // The thread is set up before the first request because completions arrive through its
  // dispatcher window.
  void SetUp() override {
    UiFixture::SetUp();
    window::init_ui_thread();
    fs::create_directories(assets_.path() / "img");
    write_png(assets_.path() / "img" / "a.png", 6, 4);
    write_png(assets_.path() / "img" / "b.png", 3, 3);
    base_.base = qel_core::style::AssetBase::Roots{{assets_.path().string()}};
  }

  static void write_png(const fs::path& path, uint32_t w, uint32_t h) {
    os::codec::Frame f;
    // Four bytes per pixel without row padding: 6 x 4 gives a stride of 24 and 96 bytes, each 200.
    f.width = w, f.height = h, f.stride = w * 4, f.pixels.assign(size_t{w} * h * 4, 200);
    const auto png = *os::codec::encode_png(f);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a loader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }

  // Pumps this thread's messages until `done` holds (at most 10 s).
  template <class F>
  static bool pump_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      os::window::testing::pump_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more, so a result that came with the last pump counts even when the deadline has
    // passed.
    return done();
  }

  // Requests a 6 x 4 area and appends the result to `into`, which must outlive the pending
  // request. The answer is none when the result was appended within the call.
  std::optional<ImageHandle> load(const std::string& text, std::vector<ImageResult>& into) {
    return load_image(base_, {.text = text}, {.width = 6, .height = 4, .scale = 1}, false, 2,
                      [&into](ImageResult r) { into.push_back(std::move(r)); });
  }

  qel_engine::testing::TempDir assets_;
  qel_core::style::AssetBase base_;
};

TEST_F(LoadImageTest, AnAssetLoadsThroughTheDispatcherThenComesFromTheCache) {
  std::vector<ImageResult> got;
  const std::thread::id ui = std::this_thread::get_id();
  std::optional<std::thread::id> ran_on;
  std::optional<ImageHandle> handle = load_image(base_, {.text = "asset:/img/a.png"}, {.width = 6, .height = 4},
                                                 false, 2, [&](ImageResult r) {
                                                   ran_on = std::this_thread::get_id();
                                                   got.push_back(std::move(r));
                                                 });
  ASSERT_TRUE(handle.has_value()) << "a first load is pending";
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(pump_until([&] { return !got.empty(); }));
  EXPECT_EQ(ran_on, ui) << "the completion runs on the requesting UI thread";
  ASSERT_TRUE(std::holds_alternative<CacheHit>(got[0])) << std::get<std::string>(got[0]);
  const CacheHit& first = std::get<CacheHit>(got[0]);
  EXPECT_EQ(first.frame->width, 6u);
  EXPECT_EQ(first.frame->height, 4u);
  EXPECT_EQ(first.natural_size, (NaturalSize{NaturalSize::Kind::pixels, 6, 4}));
  // The completion's entry goes once it has run, although the handle is still held here.
  EXPECT_EQ(waiting_callbacks_for_testing(), 0u);

  std::vector<ImageResult> again;
  EXPECT_FALSE(load("asset:/img/a.png", again).has_value()) << "a cache hit completes inside the call";
  ASSERT_EQ(again.size(), 1u);
  // Same source, area and scale as the first load, so the decoded frame is shared: the pointers
  // are compared, not the pixels.
  EXPECT_EQ(std::get<CacheHit>(again[0]).frame, first.frame) << "no second decode";
}

// An asset address says what is wrong with it (a missing asset is not an
// unsupported source); any other text that names no image is unsupported.
TEST_F(LoadImageTest, SourcesThatCannotBeResolvedFailAtOnce) {
  struct Case {
    std::string text, error;
  };
  // The first text has its empty segment right after the leading slash. The last names a file that
  // exists under the assets folder, yet without the `asset:` scheme it is not looked up there.
  const Case cases[] = {
      {"asset:///etc/passwd", "an empty path segment: `asset:///etc/passwd`"},
      {"asset:/../x", "a \".\" or \"..\" path segment: `asset:/../x`"},
      {"asset:/img/missing.png", "no such asset: `asset:/img/missing.png`"},
      {"img/a.png", "unsupported image source `img/a.png`"},
  };
  for (const Case& c : cases) {
    std::vector<ImageResult> got;
    EXPECT_FALSE(load(c.text, got).has_value()) << c.text;
    ASSERT_EQ(got.size(), 1u) << c.text;
    EXPECT_EQ(std::get<std::string>(got[0]), c.error);
  }
  EXPECT_EQ(waiting_callbacks_for_testing(), 0u) << "nothing was registered";
}

TEST_F(LoadImageTest, AReleasedHandleNeverCompletes) {
  std::vector<ImageResult> got;
  std::optional<ImageHandle> handle = load("asset:/img/b.png", got);
  ASSERT_TRUE(handle.has_value());
  handle.reset();
  EXPECT_EQ(waiting_callbacks_for_testing(), 0u);
  // Whatever was already on its way is dropped when it arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The sleep gives the load time to finish and post its result; this pump is what would then run
  // the completion.
  os::window::testing::pump_until_idle();
  EXPECT_TRUE(got.empty());
}

TEST_F(LoadImageTest, BrokenFilesReachTheCompletionWithTheDecodersTexts) {
  // The PNG signature is intact but no valid chunk follows it, so the file is taken for a PNG and
  // fails inside that decoder, as the `; PNG: ` part of the message shows.
  std::ofstream(assets_.path() / "img" / "bad.png", std::ios::binary) << "\x89PNG\r\n\x1a\n-truncated";
  std::vector<ImageResult> got;
  std::optional<ImageHandle> handle = load("asset:/img/bad.png", got);
  ASSERT_TRUE(handle.has_value());
  ASSERT_TRUE(pump_until([&] { return !got.empty(); }));
  ASSERT_TRUE(std::holds_alternative<std::string>(got[0]));
  const std::string& message = std::get<std::string>(got[0]);
  EXPECT_NE(message.find("; PNG: "), std::string::npos) << message;
  EXPECT_TRUE(message.starts_with("`asset:/img/bad.png`: ")) << "the failure names its source: " << message;
}

// Progress reports arrive on this thread before the completion and never
// after it; a released handle forgets its progress, and a cached image
// completes without any.
TEST_F(LoadImageTest, ProgressComesBeforeTheCompletionAndStopsWithTheHandle) {
  std::vector<std::string> order;
  std::optional<ImageHandle> handle = load_image(
      base_, {.text = "asset:/img/b.png"}, {.width = 3, .height = 3}, false, 2,
      [&](ImageResult) { order.push_back("done"); },
      [&](uint64_t loaded, uint64_t total) { order.push_back(fmt::format("{}/{}", loaded, total)); });
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(waiting_progress_for_testing(), 1u);
  ASSERT_TRUE(pump_until([&] { return !order.empty() && order.back() == "done"; }));
  const auto size = fs::file_size(assets_.path() / "img" / "b.png");
  // The file is small enough to be read in one piece, so exactly one report is expected, with
  // loaded equal to total.
  EXPECT_EQ(order, (std::vector<std::string>{fmt::format("{}/{}", size, size), "done"}));
  EXPECT_EQ(waiting_progress_for_testing(), 0u);

  int reports = 0;
  std::vector<ImageResult> got;
  EXPECT_FALSE(load_image(base_, {.text = "asset:/img/b.png"}, {.width = 3, .height = 3}, false, 2,
                          [&](ImageResult r) { got.push_back(std::move(r)); },
                          [&](uint64_t, uint64_t) { ++reports; })
                   .has_value());
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(reports, 0) << "a cache hit reports no progress";
  EXPECT_EQ(waiting_progress_for_testing(), 0u);

  // This test has not requested a.png before, so the request is pending and can be released before
  // its reports run.
  std::optional<ImageHandle> released = load_image(
      base_, {.text = "asset:/img/a.png", .declared_size = std::pair{1.0f, 1.0f}}, {.width = 1, .height = 1}, false,
      2, [&](ImageResult r) { got.push_back(std::move(r)); }, [&](uint64_t, uint64_t) { ++reports; });
  ASSERT_TRUE(released.has_value());
  released.reset();
  EXPECT_EQ(waiting_progress_for_testing(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  os::window::testing::pump_until_idle();
  EXPECT_EQ(reports, 0) << "late reports of a released handle are dropped";
  EXPECT_EQ(got.size(), 1u);
}

// A handle moved onto another releases the one it replaces and takes over
// both of the moved one's entries: once it goes, nothing of either waits.
TEST_F(LoadImageTest, AMovedHandleCarriesItsProgressEntryAndReleasesTheReplacedOne) {
  std::vector<std::string> order;
  // `tag` is captured by value because the completion may run after this lambda has returned,
  // while `order` belongs to the test. The empty progress callable makes the request take an entry
  // in the progress table.
  const auto pending = [&](const char* text, const char* tag) {
    return load_image(
        base_, {.text = text, .declared_size = std::pair{2.0f, 2.0f}}, {.width = 2, .height = 2}, false, 2,
        [&, tag](ImageResult) { order.push_back(tag); }, [](uint64_t, uint64_t) {});
  };
  std::optional<ImageHandle> kept = pending("asset:/img/a.png", "a");
  std::optional<ImageHandle> moved = pending("asset:/img/b.png", "b");
  ASSERT_TRUE(kept && moved);
  EXPECT_EQ(waiting_progress_for_testing(), 2u);
  const uint64_t progress = moved->progress_id();
  *kept = std::move(*moved);
  EXPECT_EQ(kept->progress_id(), progress);
  EXPECT_EQ(waiting_callbacks_for_testing(), 1u) << "the replaced request was released";
  EXPECT_EQ(waiting_progress_for_testing(), 1u);
  // The optional still holds a handle after the move; destroying it must not remove the entries
  // that went to `kept`.
  moved.reset();
  EXPECT_EQ(waiting_progress_for_testing(), 1u) << "the moved-from handle holds nothing";
  kept.reset();
  EXPECT_EQ(waiting_callbacks_for_testing(), 0u);
  EXPECT_EQ(waiting_progress_for_testing(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  os::window::testing::pump_until_idle();
  EXPECT_TRUE(order.empty());
}

// The longest drawn side is rounded up to a step of √2 (about 90.5, 128, 181, 256) and then
// capped: 100 gives 128, 200 at scale 2 gives 256, and 4000 stops at the natural 1000. For
// contain, a 100 x 400 area scales 1000 x 500 by the smaller of 0.1 and 0.8, so 100 is drawn and
// 128 decoded.
TEST(DecodeSizeTest, StepsOfRootTwoUpToTheNaturalSize) {
  const NaturalSize pixels{NaturalSize::Kind::pixels, 1000, 500};
  NaturalSize vector{NaturalSize::Kind::vector};
  vector.vector_width = 100, vector.vector_height = 50;
  struct Case {
    const char* name;
    SizeRequest size;
    NaturalSize natural;
    double density;
    uint32_t want;
  } cases[] = {
      {"fills 100 wide: 100 to the step 128", {100, 50, 1, 0}, pixels, 1, 128},
      {"at scale 2", {100, 50, 2, 0}, pixels, 1, 256},
      {"never above the natural size", {4000, 2000, 1, 0}, pixels, 1, 1000},
      {"no area asked: the natural size", {0, 0, 1, 0}, pixels, 1, 1000},
      {"a 2x file fills half as many layout units", {250, 125, 1, 0}, pixels, 2, 256},
      {"contain takes the smaller factor", {100, 400, 1, 1}, pixels, 1, 128},
      {"vector at scale 1", {200, 100, 1, 0}, vector, 1, 256},
      {"vector without area: its own size", {0, 0, 1, 0}, vector, 1, 128},
      {"vector capped at 8192", {100000, 50000, 1, 0}, vector, 1, 8192},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_size(c.size, c.natural, c.density, std::nullopt), c.want) << c.name;
  // Fit "none" draws the base size itself: the declared size replaces the
  // natural one as the base.
  EXPECT_EQ(decode_size({100, 50, 1, 3}, pixels, 1, std::nullopt), 1000u);
  // The declared width of 200 rounds up to 256; without it the base is 1000, whose step of 1024 is
  // cut to the natural size.
  EXPECT_EQ(decode_size({100, 50, 1, 3}, pixels, 1, std::pair{200.0f, 100.0f}), 256u);
}

}  // namespace
}  // namespace qel_platform_windows::image
