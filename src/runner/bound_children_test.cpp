// Bound children that are empty at first, through the runner: a function
// child giving `[]` or `null`, a `cond` whose condition is false and an
// `each` over no items hold their written place among their siblings when
// content comes, when it goes, and when it comes back.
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

constexpr Rgb kStatic{0x64, 0x74, 0x8b}, kLast{0x0f, 0x17, 0x2a}, kBound{0x16, 0xa3, 0x4a},
    kSecond{0x25, 0x63, 0xeb}, kPage{0xff, 0xff, 0xff};

// Five columns of 20-DIP squares, one ordering of an empty-first bound
// child each, side by side 40 DIPs apart. `phase` steps 1, 2, 3 every
// 400 ms: in phase 1 every bound child gets its square (the second of the
// third column only in phase 2), in phase 2 the fifth column's child empties
// and in phase 3 it fills again.
constexpr const char* kColumns = R"(
import { mount, signal } from "qel";
import { cond, each, element, insert, prop } from "qel:rt";
const phase = signal(0);
const timer = setInterval(() => { phase.set(phase() + 1); if (phase() === 3) clearInterval(timer); }, 400);
const square = (colour) => {
  const s = element("view");
  prop(s, "style", { width: 20, height: 20, backgroundColor: colour });
  return s;
};
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const column = (left) => {
    const c = element("view");
    prop(c, "style", { position: "absolute", left, top: 0, width: 20 });
    insert(page, c);
    return c;
  };
  // 1: a function child giving [] before its static sibling.
  const first = column(0);
  const bound = square("#16a34a");
  insert(first, () => phase() >= 1 ? bound : []);
  insert(first, square("#64748b"));
  // 2: a function child giving null between two static siblings.
  const second = column(40);
  insert(second, square("#64748b"));
  const between = square("#16a34a");
  insert(second, () => phase() >= 1 ? between : null);
  insert(second, square("#0f172a"));
  // 3: a cond and an each side by side before a static sibling; the each
  // fills first.
  const third = column(80);
  insert(third, cond(() => phase() >= 2, () => square("#16a34a")));
  insert(third, each(() => phase() >= 1 ? ["b"] : [], () => square("#2563eb")));
  insert(third, square("#64748b"));
  // 4: a function giving a function, the inner one empty at first.
  const fourth = column(120);
  const inner = square("#16a34a");
  insert(fourth, () => () => phase() >= 1 ? [inner] : []);
  insert(fourth, square("#64748b"));
  // 5: a cond that fills, empties and fills again between two siblings.
  const fifth = column(160);
  insert(fifth, square("#64748b"));
  insert(fifth, cond(() => phase() !== 0 && phase() !== 2, () => square("#16a34a")));
  insert(fifth, square("#0f172a"));
  return page;
});
)";

// The colours expected down column `i` (x = 40 i + 10), one per square.
PixelAt at(int column, int row, Rgb colour) {
  return {fmt::format("column {} square {}", column + 1, row + 1), static_cast<uint32_t>(40 * column + 10),
          static_cast<uint32_t>(20 * row + 10), colour};
}

TEST(BoundChildrenTest, EmptyFirstBoundChildrenKeepTheirWrittenPlace) {
  TestApp app(kColumns, "Bound children", 200, 100);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  const std::vector<Step> steps = {
      {.name = "empty at first",
       .pixels = {at(0, 0, kStatic), at(0, 1, kPage), at(1, 0, kStatic), at(1, 1, kLast), at(2, 0, kStatic),
                  at(3, 0, kStatic), at(4, 0, kStatic), at(4, 1, kLast)}},
      {.name = "filled",
       .pixels = {at(0, 0, kBound), at(0, 1, kStatic), at(1, 0, kStatic), at(1, 1, kBound), at(1, 2, kLast),
                  at(2, 0, kSecond), at(2, 1, kStatic), at(3, 0, kBound), at(3, 1, kStatic), at(4, 0, kStatic),
                  at(4, 1, kBound), at(4, 2, kLast)}},
      {.name = "the first of two neighbours filled after the second; the fifth emptied",
       .pixels = {at(2, 0, kBound), at(2, 1, kSecond), at(2, 2, kStatic), at(4, 0, kStatic), at(4, 1, kLast),
                  at(4, 2, kPage)}},
      {.name = "the fifth filled again",
       .pixels = {at(0, 0, kBound), at(0, 1, kStatic), at(1, 1, kBound), at(1, 2, kLast), at(2, 0, kBound),
                  at(2, 1, kSecond), at(2, 2, kStatic), at(3, 0, kBound), at(4, 0, kStatic), at(4, 1, kBound),
                  at(4, 2, kLast)}},
  };
  EXPECT_TRUE(scenario.run(steps));
}

}  // namespace
}  // namespace runner
