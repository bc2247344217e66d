// A virtualised List scrolled by PageDown and then one wheel notch back up,
// again and again, through the runner headless: every frame of its main
// window shows the list's rows whole and in order, with no line of pixels
// left from an earlier frame or a row drawn at another place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

// Rows of 37 px in a list of 301 px from y = 10: PageDown (0.875 of the
// list) and a notch (60 px) leave the rows at fractions of a pixel.
constexpr uint32_t kRowHeight = 37, kListTop = 10, kListBottom = 311, kColumn = 100;
constexpr Rgb kRowColours[] = {{0xef, 0x44, 0x44}, {0x22, 0xc5, 0x5e}, {0x3b, 0x82, 0xf6},
                               {0xea, 0xb3, 0x08}, {0xa8, 0x55, 0xf7}, {0x14, 0xb8, 0xa6}};
constexpr Rgb kPage{0xff, 0xff, 0xff};
constexpr int kExact = 2;

constexpr std::string_view kListApp = R"(
import { List, mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const colours = ["#ef4444", "#22c55e", "#3b82f6", "#eab308", "#a855f7", "#14b8a6"];
const items = Array.from({ length: 2000 }, (_, i) => ({ id: i }));
// A corner that changes every 16 ms keeps frames coming, so the scripted
// keys and wheel turns, which count frames, follow each other in time.
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 16);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const list = List({
    each: items,
    keyExtractor: (item) => item.id,
    estimatedItemSize: 37,
    style: { position: "absolute", left: 0, top: 10, width: 200, height: 301 },
    children: (item) => {
      const row = element("view");
      spread(row, { get style() { return { height: 37, backgroundColor: colours[item().id % colours.length] }; } });
      return row;
    },
  });
  const corner = element("view");
  spread(corner, { get style() {
    return { position: "absolute", right: 0, top: 0, width: 4, height: 4,
             backgroundColor: tick() % 2 ? "#000000" : "#ffffff" };
  } });
  insert(page, list);
  insert(page, corner);
  return page;
});
)";

// A pixel of the column: the row colour it shows (0 to 5), the page behind
// rows not yet bound, or an edge between two rows (kEdge).
constexpr int kEdge = -1, kBlank = -2;

int classify(Rgb c) {
  for (int i = 0; i < 6; ++i) {
    if (c.near(kRowColours[i], kExact)) return i;
  }
  return c.near(kPage, kExact) ? kBlank : kEdge;
}

struct Run {
  int what;
  uint32_t top, length;
};

// What is wrong with the list's column in `frame`; empty when its rows are
// whole and in order. An edge is one pixel (a row boundary at a fraction of
// a pixel); a row between two others is a whole row high (less its edge);
// rows follow in colour order; the page shows only where whole rows are
// not yet bound, never as a thin line.
std::string column_fault(const Image& frame) {
  std::vector<Run> runs;
  for (uint32_t y = kListTop; y < kListBottom; ++y) {
    const int what = classify(frame.at(kColumn, y));
    if (!runs.empty() && runs.back().what == what) {
      ++runs.back().length;
    } else {
      runs.push_back({what, y, 1});
    }
  }
  const Run* previous_row = nullptr;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& r = runs[i];
    const bool inner = i > 0 && i + 1 < runs.size();
    if (r.what == kEdge && r.length > 1) return fmt::format("{} px of mixed colour at y = {}", r.length, r.top);
    if (r.what == kBlank) {
      if (inner && r.length + 1 < kRowHeight) return fmt::format("a {} px line of the page at y = {}", r.length, r.top);
      previous_row = nullptr;
      continue;
    }
    if (r.what < 0) continue;
    if (inner && r.length != kRowHeight && r.length + 1 != kRowHeight) {
      return fmt::format("a row {} px high at y = {}", r.length, r.top);
    }
    if (previous_row != nullptr && r.what != (previous_row->what + 1) % 6) {
      return fmt::format("row colour {} after {} at y = {}", r.what, previous_row->what, r.top);
    }
    previous_row = &r;
  }
  return {};
}

TEST(ListScrollTest, PageDownThenAWheelNotchUpLeavesNoStalePixels) {
  TestApp app(kListApp, "List", 240, 330);
  ASSERT_TRUE(app.compiled());
  // A click focuses the list; then eight times PageDown and, four frames
  // later, one notch up, each pair 25 frames after the one before.
  std::string keys = "10:PageDown", wheel = "14:100,100:120";
  for (int i = 1; i < 8; ++i) {
    keys += ";25:PageDown";
    wheel += ";25:100,100:120";
  }
  ScenarioOptions options;
  options.env["QEL_CLICK_AFTER_FRAMES"] = "5:100,100";
  options.env["QEL_KEYS_AFTER_FRAMES"] = keys;
  options.env["QEL_WHEEL_AFTER_FRAMES"] = wheel;
  options.close_after_frames = 240;
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({{.name = "the first rows",
                             .pixels = {{"the first row", kColumn, kListTop + 5, kRowColours[0]}},
                             .within = 10s}}));
  std::set<int> top_rows;
  uint64_t checked = 0;
  for (uint64_t n = scenario.matched_frames().front();; ++n) {
    const fs::path file = scenario.frame(n);
    if (!fs::exists(file)) break;
    std::string error;
    const std::optional<Image> frame = load_image(file, &error);
    ASSERT_TRUE(frame) << file << ": " << error;
    const std::string fault = column_fault(*frame);
    EXPECT_TRUE(fault.empty()) << "frame " << n << ": " << fault;
    top_rows.insert(classify(frame->at(kColumn, kListTop + 1)));
    ++checked;
  }
  // The frames composed at one blank are written once, so a busy machine
  // writes fewer than the 240 the run made; the list must have moved.
  EXPECT_GT(checked, 1u);
  EXPECT_GT(top_rows.size(), 3u) << "the list did not scroll";
}

}  // namespace
}  // namespace runner
