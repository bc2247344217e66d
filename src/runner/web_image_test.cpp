// A web image whose server sends it gzip-encoded: the fetch worker removes
// the encoding, and the PNG draws.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "qel_engine/testing/gzip.h"
#include "qel_engine/testing/routing_server.h"
#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using qel_engine::testing::RoutingServer;

std::string gzipped_png(uint8_t r, uint8_t g, uint8_t b) {
  os::codec::Frame frame;
  frame.width = 4, frame.height = 4, frame.stride = 16;
  for (int i = 0; i < 16; ++i) frame.pixels.insert(frame.pixels.end(), {r, g, b, 255});
  const std::vector<uint8_t> png = *os::codec::encode_png(frame);
  return qel_engine::testing::gzip(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

TEST(WebImageTest, AGzipEncodedPngFromALoopbackServerDraws) {
  const std::string body = gzipped_png(0x16, 0xa3, 0x4a);
  RoutingServer server([&](const RoutingServer::Request&) {
    return RoutingServer::answer(200, {"Content-Type: image/png", "Content-Encoding: gzip"}, body);
  });
  TestApp app(R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 20 });
  const image = element("image");
  prop(image, "style", { width: 40, height: 40 });
  prop(image, "src", ")" + server.url("/packed.png") + R"(");
  insert(page, image);
  return page;
});
)");
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the page before the image", .pixels = {{"the page", 10, 10, {0xff, 0xff, 0xff}}}},
                            {.name = "the decoded image",
                             .pixels = {{"the image", 40, 40, {0x16, 0xa3, 0x4a}}, {"the page", 100, 40, {0xff, 0xff, 0xff}}},
                             .within = 10s}}));
  ASSERT_FALSE(server.requests().empty());
  EXPECT_EQ(server.requests()[0].headers.at("accept-encoding"), "gzip");
}

}  // namespace
}  // namespace runner
