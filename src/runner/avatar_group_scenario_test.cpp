// The AvatarGroup through the runner, headless: of its children only those
// below `limit` show, and its overflow item follows them while the group
// stands for more avatars than it shows; `limit` and `total` change what
// shows at once, and the overflow content comes back with its item.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// Five 20 by 20 children (red, green, blue, yellow, purple) in a row from
// x 10, 30 apart, and a black overflow item after those shown. The limit
// starts at 0, becomes 5 at 300 ms, and `total` becomes 10 at 600 ms.
constexpr std::string_view kScript = R"(import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
import { AvatarGroup } from "qel/base";
const limit = signal(0);
const total = signal(undefined);
setTimeout(() => limit.set(5), 300);
setTimeout(() => total.set(10), 600);
mount(() => {
  const root = element("view");
  prop(root, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 10 });
  const children = ["#ff0000", "#00ff00", "#0000ff", "#ffff00", "#800080"].map((colour) => {
    const child = element("view");
    prop(child, "style", { width: 20, height: 20, backgroundColor: colour });
    return child;
  });
  const more = element("view");
  const group = AvatarGroup({
    get limit() { return limit(); },
    get total() { return total(); },
    overflowStyle: { width: 20, height: 20, backgroundColor: "#000000" },
    overflow: more,
    children,
  });
  prop(group, "style", { flexDirection: "row", gap: 10 });
  insert(root, group);
  return root;
});
)";

constexpr Rgb kRed{0xff, 0x00, 0x00}, kPurple{0x80, 0x00, 0x80}, kBlack{0x00, 0x00, 0x00}, kWhite{0xff, 0xff, 0xff};

// The middle of the n-th place in the row.
int middle(int n) { return 20 + 30 * n; }

TEST(AvatarGroupScenarioTest, TheLimitAndTheTotalDecideWhatShows) {
  TestApp app(kScript, "Group", 220, 40);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  ASSERT_TRUE(scenario.run({
      {.name = "limit 0: only the overflow item",
       .pixels = {{"the overflow first", middle(0), 20, kBlack}, {"nothing after it", middle(1), 20, kWhite}},
       .within = 10s},
      {.name = "limit 5: all five, no overflow item",
       .pixels = {{"the first child", middle(0), 20, kRed},
                  {"the fifth child", middle(4), 20, kPurple},
                  {"no overflow item", middle(5), 20, kWhite}},
       .within = 10s},
      {.name = "total 10: the overflow item after the five",
       .pixels = {{"the fifth child", middle(4), 20, kPurple}, {"the overflow item", middle(5), 20, kBlack}},
       .within = 10s},
  }));
}

}  // namespace
}  // namespace runner
