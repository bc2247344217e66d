// A keyed List of 5,000 rows through the runner headless, changed the ways
// an application changes its data: sorted, reversed and replaced by
// presses, filtered by typing into a field key by key, then scrolled by the
// wheel; and a List of heavy rows sorted by its first scroll, with the
// next wheel turn right after the sort. Each change must show in full in
// the first frame that shows it: every frame of the main window, in order,
// has a row at every point of the list's viewport, never the page where a
// row will be.
#include <chrono>
#include <cstdint>
#include <filesystem>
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

// Rows of 20 px in a list of 300 px from y = 40, below the field; a press
// below the list changes the data.
constexpr uint32_t kRowHeight = 20, kListTop = 40, kListBottom = 340, kColumn = 100;
constexpr Rgb kColours[] = {{0xef, 0x44, 0x44}, {0x22, 0xc5, 0x5e}, {0x3b, 0x82, 0xf6},
                            {0xea, 0xb3, 0x08}, {0xa8, 0x55, 0xf7}, {0x14, 0xb8, 0xa6}};
constexpr Rgb kPage{0xff, 0xff, 0xff};

constexpr std::string_view kApp = R"(
import { List, computed, mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const colours = ["#ef4444", "#22c55e", "#3b82f6", "#eab308", "#a855f7", "#14b8a6"];
const ids = (from) => Array.from({ length: 5000 }, (_, i) => ({ id: from + i }));
// Each press below the list makes the next change of the data.
const changes = [
  (rows) => [...rows].sort((a, b) => (b.id % 50) - (a.id % 50) || a.id - b.id),
  (rows) => [...rows].reverse(),
  () => ids(5000),
];
const rows = signal(ids(0));
const filter = signal("");
let pressed = 0;
const shown = computed(() => {
  const text = filter();
  return text ? rows().filter((row) => String(row.id).includes(text)) : rows();
});
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  // The change is made by a timer a little after the press, as data
  // that arrives from elsewhere is.
  prop(page, "onPress", () => {
    if (pressed < changes.length) {
      const change = changes[pressed++];
      setTimeout(() => rows.set(change(rows())), 30);
    }
  });
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 0, top: 0, width: 200, height: 30, backgroundColor: "#ffffff" });
  prop(field, "onChange", (e) => filter.set(e.value));
  const list = List({
    get each() { return shown(); },
    keyExtractor: (row) => row.id,
    estimatedItemSize: 20,
    style: { position: "absolute", left: 0, top: 40, width: 200, height: 300, backgroundColor: "#ffffff" },
    children: (row) => {
      const cell = element("view");
      spread(cell, { get style() { return { height: 20, backgroundColor: colours[row().id % 6] }; } });
      return cell;
    },
  });
  insert(page, field);
  insert(page, list);
  return page;
});
)";

// The first two rows of the list, by the colours of their ids.
Step first_rows(std::string name, int first, int second) {
  return {.name = std::move(name),
          .pixels = {{"the first row", kColumn, kListTop + kRowHeight / 2, kColours[first]},
                     {"the second row", kColumn, kListTop + kRowHeight + kRowHeight / 2, kColours[second]}},
          .within = 10s};
}

// The first point of the list's viewport that shows the page, if any.
std::optional<uint32_t> hole(const Image& frame) {
  for (uint32_t y = kListTop; y < kListBottom; ++y) {
    if (frame.at(kColumn, y).near(kPage, 2)) return y;
  }
  return std::nullopt;
}

// The list's column from its top to its bottom.
std::vector<Rgb> column(const Image& frame) {
  std::vector<Rgb> pixels;
  for (uint32_t y = kListTop; y < kListBottom; ++y) pixels.push_back(frame.at(kColumn, y));
  return pixels;
}

std::optional<Image> frame_at(const Scenario& scenario, uint64_t n) {
  std::string error;
  std::optional<Image> frame = load_image(scenario.frame(n), &error);
  EXPECT_TRUE(frame) << "frame " << n << ": " << error;
  return frame;
}

TEST(ListChangeFramesTest, NoFrameShowsAHoleWhereARowWillBeAfterTheItemsChange) {
  TestApp app(kApp, "List changes", 240, 360);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Three presses below the list 12 frames apart (sort, reverse, replace),
  // then one into the field; "1" and "2" typed, then the wheel turned
  // down, by three notches and by five.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "8:120,350;12:120,350;12:120,350;12:100,15";
  options.env["QEL_TYPE_AFTER_FRAMES"] = "56:1;12:2";
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "80:100,200:-360;12:100,200:-600";
  // The page presents frames only when it changes; a still stretch of
  // 40 ms counts as a frame for the switches.
  options.env["QEL_STILL_FRAME_MS"] = "40";
  options.close_after_frames = 115;
  Scenario scenario(app.dir(), options);
  // The ids' colours: 0 and 1 first; sorted by id % 50 from 49 down, 49
  // and 99; reversed, 4950 and 4900; replaced, 5000 and 5001; the ids with
  // a 1, 5001 and 5010; with 12, 5012 and 5112.
  // After the first turn, three notches of 48 px, the filtered list stands
  // at 144: rows 7 (id 5125) and 8 (5126) meet 16 px below its top, and
  // rows 11 and 12 (5129 and 5212) 96 px below it; no other offset the
  // turns pass shows these four points so.
  const Step first_turn{.name = "the first turn's end",
                        .pixels = {{"row 7", kColumn, kListTop + 15, kColours[1]},
                                   {"row 8", kColumn, kListTop + 16, kColours[2]},
                                   {"row 11", kColumn, kListTop + 95, kColours[5]},
                                   {"row 12", kColumn, kListTop + 96, kColours[4]}},
                        .within = 10s};
  ASSERT_TRUE(scenario.run({first_rows("the first rows", 0, 1), first_rows("sorted", 1, 3),
                            first_rows("reversed", 0, 4), first_rows("replaced", 2, 3),
                            first_rows("filtered by 1", 3, 0), first_rows("filtered by 12", 2, 0), first_turn}))
      << scenario.result().output;
  // Every frame from the first change to the end of the first wheel turn:
  // the first frame after each change or step shows all of its rows.
  const uint64_t turned = scenario.matched_frames().back();
  uint64_t n = scenario.matched_frames().front();
  for (; n <= turned; ++n) {
    const std::optional<Image> frame = frame_at(scenario, n);
    ASSERT_TRUE(frame);
    const std::optional<uint32_t> at = hole(*frame);
    EXPECT_FALSE(at) << "frame " << n << " shows the page at y = " << *at;
  }
  // The second turn, five notches in one message, moves 127 px in its
  // first two frames, past the rows a still list binds ahead when the
  // engine answers its first step late: it moved the list, and its last
  // frame shows every row.
  const std::optional<Image> after_first = frame_at(scenario, turned);
  ASSERT_TRUE(after_first);
  ASSERT_TRUE(fs::exists(scenario.frame(n))) << "the second turn did not move the list";
  uint64_t last = n;
  while (fs::exists(scenario.frame(last + 1))) ++last;
  const std::optional<Image> end = frame_at(scenario, last);
  ASSERT_TRUE(end);
  EXPECT_NE(column(*end), column(*after_first));
  EXPECT_FALSE(hole(*end)) << "the last frame, " << last << ", shows the page at y = " << *hole(*end);
}

// A keyed List of heavy rows (48 parts each: a commit's row budget once
// frames tick is about one row) that its first scroll sorts: the wheel
// turn after it comes in the frames right after the sort's commit, while
// the rows the commit left for later commits are still to come.
constexpr std::string_view kHeavyRowsApp = R"(
import { List, mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const colours = ["#ef4444", "#22c55e", "#3b82f6", "#eab308", "#a855f7", "#14b8a6"];
const rows = signal(Array.from({ length: 5000 }, (_, i) => ({ id: i })));
let sorted = false;
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const list = List({
    get each() { return rows(); },
    keyExtractor: (row) => row.id,
    estimatedItemSize: 20,
    style: { position: "absolute", left: 0, top: 40, width: 200, height: 300, backgroundColor: "#ffffff" },
    // The first scroll sorts the rows.
    onScroll: () => {
      if (sorted) return;
      sorted = true;
      rows.set([...rows()].sort((a, b) => (b.id % 11) - (a.id % 11) || a.id - b.id));
    },
    children: (row) => {
      const cell = element("view");
      spread(cell, { get style() {
        return { height: 20, flexDirection: "row", backgroundColor: colours[row().id % 6] };
      } });
      for (let i = 0; i < 48; ++i) {
        const part = element("view");
        prop(part, "style", { flexGrow: 1, height: 20 });
        insert(cell, part);
      }
      return cell;
    },
  });
  insert(page, list);
  return page;
});
)";

TEST(ListChangeFramesTest, AWheelTurnRightAfterASortFindsItsRows) {
#if defined(__SANITIZE_ADDRESS__)
  // The sort re-mounts about a thousand views. Those past the visible part
  // as the core last heard it mount within the frame's 4 ms of paced work,
  // and the wheel's frames on the UI thread run a few pixels ahead of that
  // part: a build many times slower than a user's mounts too few of them in
  // its 4 ms, and a frame can show a sliver of the page at the list's edge.
  GTEST_SKIP() << "the frames' claim holds at a user's build's pace, not the sanitizer build's";
#endif
  TestApp app(kHeavyRowsApp, "List changes", 240, 360);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // A notch down scrolls the list, and its first scroll sorts the rows; one
  // frame after the frame that shows what the engine made of that notch, a
  // second notch down.
  options.env["QEL_WHEEL_AFTER_FRAMES"] = "6:100,200:-120;1:100,200:-120";
  // A still stretch of 40 ms counts as a frame for the switches.
  options.env["QEL_STILL_FRAME_MS"] = "40";
  options.close_after_frames = 40;
  Scenario scenario(app.dir(), options);
  // Sorted by id % 11 from 10 down: 10, 21, 32 and so on, colours 4, 3,
  // 2, 1, 0, 5 and round again. Two notches of 48 px leave rows 4 (54), 5
  // (65) and 6 (76) 2, 14 and 34 px below the list's top (unsorted, rows 4
  // and 6 would show colours 4 and 0).
  ASSERT_TRUE(scenario.run({first_rows("the first rows", 0, 1),
                            {.name = "sorted, two notches down",
                             .pixels = {{"row 4", kColumn, kListTop + 2, kColours[0]},
                                        {"row 5", kColumn, kListTop + 14, kColours[5]},
                                        {"row 6", kColumn, kListTop + 34, kColours[4]}},
                             .within = 10s}}))
      << scenario.result().output;
  // Every frame from the first to the end of the run, the sort's and the
  // turns' among them, has a row at every point of the list's viewport.
  uint64_t checked = 0;
  for (uint64_t n = scenario.matched_frames().front(); fs::exists(scenario.frame(n)); ++n, ++checked) {
    const std::optional<Image> frame = frame_at(scenario, n);
    ASSERT_TRUE(frame);
    const std::optional<uint32_t> at = hole(*frame);
    EXPECT_FALSE(at) << "frame " << n << " shows the page at y = " << *at;
  }
  EXPECT_GT(checked, 2u);
}

}  // namespace
}  // namespace runner
