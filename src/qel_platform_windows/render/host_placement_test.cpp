/*
 * Drives place_native_hosts with fake hosts that write each call into one shared list, so the
 * tests check the order of calls across hosts as well as their rectangles. The list of windowed
 * hosts carries over from one case to the next, just as it does between frames.
 */
#include "qel_platform_windows/render/host_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace qel_platform_windows::render {
namespace {

// A host with a window of its own, noting each rectangle it is told.
class WindowedFake final : public view::Host {
 public:
  // Keeps a reference to the list, which must therefore outlive the host.
  WindowedFake(char name, std::vector<std::string>& told) : name_(name), told_(told) {}
  void place_native(os::Hwnd, const std::optional<view::HostPixels>& rect) override {
    told_.push_back(rect ? fmt::format("{} {},{}-{},{}", name_, rect->left, rect->top, rect->right, rect->bottom)
                         : fmt::format("{} gone", name_));
  }

 private:
  char name_;
  std::vector<std::string>& told_;
};

// The cases build on each other, so their order matters. The first frame leaves a and b. Placing c
// keeps both, giving three; drawing 0 to 15 then meets a (0 to 10) but not b (20 to 30), leaving c
// and b. A strip from 30 to 40 touches b's right edge only, so b stays. The last frame places
// nothing and has no drawn list, so both are told they are gone, in list order.
TEST(HostPlacementTest, DrawnHostsArePlacedOnceAndHostsTheFrameDidNotDrawOverStay) {
  std::vector<std::string> told;
  const auto a = qel_util::Rc<WindowedFake>::make('a', told);
  const auto b = qel_util::Rc<WindowedFake>::make('b', told);
  const auto c = qel_util::Rc<WindowedFake>::make('c', told);
  std::vector<WindowedHost> windowed;
  const os::Hwnd window{};
  // A host drawn twice (a cached picture and the view) keeps its first place.
  place_native_hosts(window, windowed,
                     std::vector<RenderPass::NativePlacement>{{a, 0, 0, 10, 10}, {b, 20, 0, 30, 10}, {a, 5, 5, 9, 9}},
                     std::nullopt);
  EXPECT_EQ(told, (std::vector<std::string>{"a 0,0-10,10", "b 20,0-30,10"}));

  struct Case {
    const char* what;
    std::vector<RenderPass::NativePlacement> frame;
    std::optional<std::vector<PixelRect>> drawn;
    std::vector<std::string> told;
    // The size of `windowed` after the case, counting placed hosts and those that stayed.
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {"a frame drawn elsewhere leaves the other hosts placed",
       {{c, 40, 0, 50, 10}}, std::vector<PixelRect>{{40, 0, 50, 10}}, {"c 40,0-50,10"}, 3},
      {"a frame that drew over a host without it tells it it is gone, first",
       {{c, 40, 0, 50, 10}}, std::vector<PixelRect>{{0, 0, 15, 10}, {40, 0, 50, 10}}, {"a gone", "c 40,0-50,10"}, 2},
      {"touching edges do not overlap",
       {{c, 40, 0, 50, 10}}, std::vector<PixelRect>{{30, 0, 40, 10}}, {"c 40,0-50,10"}, 2},
      {"a whole frame without them tells them all", {}, std::nullopt, {"c gone", "b gone"}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Only the notes are cleared; `windowed` keeps the state the next case starts from.
    told.clear();
    place_native_hosts(window, windowed, k.frame, k.drawn);
    EXPECT_EQ(told, k.told);
    EXPECT_EQ(windowed.size(), k.kept);
  }
}

}  // namespace
}  // namespace qel_platform_windows::render
