// Lists whose items are reordered, replaced, inserted and removed, through
// the runner headless: a row of Lists, one per change, each shown before a
// click and after it, keyed by `keyExtractor` over fresh item objects and
// without keys over the same numbers. Every column must show its new rows
// in the new order, and the runner must keep running.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

struct ListChange {
  std::string name;
  std::vector<int> before, after;
};

// Item values 0 to 5, each drawn in its own colour.
const std::vector<ListChange> kChanges = {
    {"reversed", {0, 1, 2}, {2, 1, 0}},
    {"two swapped", {0, 1, 2, 3}, {3, 1, 2, 0}},
    {"the first moved to the end", {0, 1, 2, 3}, {1, 2, 3, 0}},
    {"the middle replaced", {0, 1, 2}, {0, 3, 2}},
    {"all replaced", {0, 1, 2}, {3, 4, 5}},
    {"one inserted in the middle", {0, 2}, {0, 1, 2}},
    {"one removed from the middle", {0, 1, 2}, {0, 2}},
    {"inserted, removed and moved", {0, 1, 2, 3}, {4, 2, 0, 5}},
};

constexpr Rgb kColours[] = {{0xef, 0x44, 0x44}, {0x22, 0xc5, 0x5e}, {0x3b, 0x82, 0xf6},
                            {0xea, 0xb3, 0x08}, {0xa8, 0x55, 0xf7}, {0x14, 0xb8, 0xa6}};
constexpr Rgb kPage{0xff, 0xff, 0xff};
constexpr uint32_t kColumnWidth = 30, kColumnStep = 36, kRowHeight = 20, kListTop = 10, kListHeight = 120;

std::string js_array(const std::vector<int>& values) {
  return fmt::format("[{}]", fmt::join(values, ", "));
}

// The script: column c (keyed for even c) shows kChanges[c / 2].
std::string list_app() {
  std::string cases;
  for (const ListChange& c : kChanges) cases += fmt::format("  [{}, {}],\n", js_array(c.before), js_array(c.after));
  return fmt::format(R"(
import {{ List, mount, signal }} from "qel";
import {{ element, insert, prop, spread }} from "qel:rt";
const colours = ["#ef4444", "#22c55e", "#3b82f6", "#eab308", "#a855f7", "#14b8a6"];
const cases = [
{}];
const changed = signal(false);
const tick = signal(0);
setInterval(() => tick.set(tick() + 1), 16);
mount(() => {{
  const page = element("view");
  prop(page, "style", {{ width: "100%", height: "100%", backgroundColor: "#ffffff" }});
  prop(page, "onPress", () => changed.set(true));
  cases.forEach(([before, after], n) => {{
    for (const keyed of [true, false]) {{
      const column = 2 * n + (keyed ? 0 : 1);
      // Keyed lists get new objects on every read; the keys pair them.
      const values = () => (changed() ? after : before);
      const list = List({{
        get each() {{ return keyed ? values().map((id) => ({{ id }})) : values(); }},
        ...(keyed ? {{ keyExtractor: (item) => item.id }} : {{}}),
        estimatedItemSize: {row},
        style: {{ position: "absolute", left: column * {step}, top: {top}, width: {width}, height: {height} }},
        children: (item) => {{
          const row = element("view");
          spread(row, {{ get style() {{
            const v = keyed ? item().id : item();
            return {{ height: {row}, backgroundColor: colours[v] }};
          }} }});
          return row;
        }},
      }});
      insert(page, list);
    }}
  }});
  const corner = element("view");
  spread(corner, {{ get style() {{
    return {{ position: "absolute", right: 0, bottom: 0, width: 4, height: 4,
             backgroundColor: tick() % 2 ? "#000000" : "#ffffff" }};
  }} }});
  insert(page, corner);
  return page;
}});
)",
                     cases, fmt::arg("row", kRowHeight), fmt::arg("step", kColumnStep), fmt::arg("top", kListTop),
                     fmt::arg("width", kColumnWidth), fmt::arg("height", kListHeight));
}

// The colour of every row of every column, and the page below the last.
std::vector<PixelAt> rows_shown(bool after) {
  std::vector<PixelAt> pixels;
  for (size_t n = 0; n < kChanges.size(); ++n) {
    const std::vector<int>& values = after ? kChanges[n].after : kChanges[n].before;
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t x = (2 * static_cast<uint32_t>(n) + k) * kColumnStep + kColumnWidth / 2;
      const std::string column = fmt::format("{} ({})", kChanges[n].name, k == 0 ? "keyed" : "without keys");
      for (size_t r = 0; r < values.size(); ++r) {
        pixels.push_back({fmt::format("{}: row {}", column, r), x,
                          kListTop + static_cast<uint32_t>(r) * kRowHeight + kRowHeight / 2, kColours[values[r]]});
      }
      pixels.push_back({column + ": past the last row", x,
                        kListTop + static_cast<uint32_t>(values.size()) * kRowHeight + kRowHeight / 2, kPage});
    }
  }
  return pixels;
}

TEST(ListChangesTest, ReordersReplacementsInsertionsAndRemovalsShowTheNewRows) {
  TestApp app(list_app(), "List changes", static_cast<int>(2 * kChanges.size() * kColumnStep + 10), 150);
  ASSERT_TRUE(app.compiled());
  ScenarioOptions options;
  // Below the lists, on the page.
  options.env["QEL_CLICK_AFTER_FRAMES"] = fmt::format("5:5,{}", kListTop + kListHeight + 10);
  Scenario scenario(app.dir(), options);
  EXPECT_TRUE(scenario.run({{.name = "the rows before the click", .pixels = rows_shown(false), .within = 10s},
                            {.name = "the rows after it", .pixels = rows_shown(true), .within = 10s}}))
      << scenario.result().output;
}

}  // namespace
}  // namespace runner
