// A web image whose server sends it gzip-encoded: the fetch worker removes
// the encoding, and the PNG draws. A link planted in place of the image
// cache's folder leads the cache nowhere: the image is fetched and drawn,
// and the entry that lies where the link leads is neither served nor
// changed.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "qel_core/image/cache/entry.h"
#include "qel_engine/testing/gzip.h"
#include "qel_engine/testing/routing_server.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using qel_engine::testing::RoutingServer;

namespace fs = std::filesystem;

// Encodes a 4 x 4 opaque PNG in one flat colour. The stride is 4 pixels of 4 bytes, 16, so the
// loop fills 64 bytes. With a single colour, scaling the picture up to 40 x 40 leaves its middle
// the same colour to sample.
std::vector<uint8_t> png_bytes(uint8_t r, uint8_t g, uint8_t b) {
  os::codec::Frame frame;
  frame.width = 4, frame.height = 4, frame.stride = 16;
  for (int i = 0; i < 16; ++i) frame.pixels.insert(frame.pixels.end(), {r, g, b, 255});
  return *os::codec::encode_png(frame);
}

// The view handed to gzip only borrows the bytes of `png`, which live until this function returns.
std::string gzipped_png(uint8_t r, uint8_t g, uint8_t b) {
  const std::vector<uint8_t> png = png_bytes(r, g, b);
  return qel_engine::testing::gzip(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

// A page of one 40 x 40 image from `url`.
std::string image_page(const std::string& url) {
  // `url` is pasted unescaped into a double-quoted script string, so it must hold no quote,
  // backslash or line break.
  return R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 20 });
  const image = element("image");
  prop(image, "style", { width: 40, height: 40 });
  prop(image, "src", ")" + url + R"(");
  insert(page, image);
  return page;
});
)";
}

TEST(WebImageTest, AGzipEncodedPngFromALoopbackServerDraws) {
  // The handler captures `body` by reference, so it is declared before the server and outlives it.
  const std::string body = gzipped_png(0x16, 0xa3, 0x4a);
  RoutingServer server([&](const RoutingServer::Request&) {
    return RoutingServer::answer(200, {"Content-Type: image/png", "Content-Encoding: gzip"}, body);
  });
  TestApp app(image_page(server.url("/packed.png")));
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  // The padding of 20 puts the image at 20 to 60 on both axes: (10, 10) is page whether or not the
  // image has arrived, (40, 40) is the image's centre and (100, 40) is page to its right.
  EXPECT_TRUE(scenario.run({{.name = "the page before the image", .pixels = {{"the page", 10, 10, {0xff, 0xff, 0xff}}}},
                            {.name = "the decoded image",
                             .pixels = {{"the image", 40, 40, {0x16, 0xa3, 0x4a}}, {"the page", 100, 40, {0xff, 0xff, 0xff}}},
                             .within = 10s}}));
  // Stops the test here when nothing was requested, since the next line indexes the first request.
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].headers.at("accept-encoding"), "gzip");
}

TEST(WebImageTest, ALinkInPlaceOfTheCacheFolderIsNeverServedNorWrittenThrough) {
  const std::vector<uint8_t> green = png_bytes(0x16, 0xa3, 0x4a);
  RoutingServer server([&](const RoutingServer::Request&) {
    // The answer may be kept for 600 seconds, so an untouched folder outside can't be put down to
    // a response that forbids storing.
    return RoutingServer::answer(200, {"Content-Type: image/png", "Cache-Control: max-age=600"},
                                 std::string(green.begin(), green.end()));
  });
  // The page, the planted entry and its file name all use this one string; if they differed, the
  // entry would not match the request.
  const std::string url = server.url("/cached.png");
  TestApp app(image_page(url));
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  // Where the link leads: a fresh entry for the URL whose picture is red.
  const fs::path outside = scenario.scratch_dir() / "outside";
  fs::create_directories(outside);
  // The time is now plus 3600 seconds. An entry already out of date could be passed over for its
  // age, and the test would prove nothing about the link.
  const std::vector<uint8_t> planted = qel_core::image::cache::encode_entry(
      {url, {}, {}, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()) +
                             3600,
       false},
      png_bytes(0xe0, 0x10, 0x10));
  const fs::path planted_file = outside / qel_core::image::cache::entry_name(url);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // application starts.
  std::ofstream(planted_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(planted.data()), static_cast<std::streamsize>(planted.size()));
  const fs::path cache_folder = local_data(scenario.scratch_dir()) / "dev.qel.scenario" / "images";
  // Only the parent is created: making the link fails if `images` already exists.
  fs::create_directories(cache_folder.parent_path());
  fs::create_directory_symlink(outside, cache_folder);

  EXPECT_TRUE(scenario.run({{.name = "the page before the image", .pixels = {{"the page", 10, 10, {0xff, 0xff, 0xff}}}},
                            {.name = "the fetched image, not the planted one",
                             .pixels = {{"the image", 40, 40, {0x16, 0xa3, 0x4a}}},
                             .within = 10s}}));
  // No request would mean the planted entry was used.
  EXPECT_EQ(server.requests().size(), 1u) << "fetched: the entry outside was not served";
  std::ifstream kept(planted_file, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(kept), {}), planted) << "nothing written outside";
  // Catches a file added under another name, which the byte comparison above would miss.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << "nothing added outside";
  // The link itself must remain, not be replaced by a real folder.
  EXPECT_TRUE(fs::is_symlink(cache_folder));
}

}  // namespace
}  // namespace runner
