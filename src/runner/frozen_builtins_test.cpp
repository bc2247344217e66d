// The frozen built-in prototypes through the runner headless: a module that
// gives a Set subclass its own `union` by assignment when it loads, as
// state libraries that draft Sets do, runs and shows its page, while its
// assignment of `union` on the shared Set prototype is refused.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// The left box is green when the subclass's own union answered and the
// shared one still works, the right one blue when the shared prototype
// refused the assignment with a TypeError; red otherwise. A module that
// threw at load shows no page at all.
constexpr std::string_view kDraftSetApp = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
class DraftSet extends Set {
  constructor(base) { super(); this.base = base; }
}
DraftSet.prototype.union = function (other) { return new Set([...this.base, ...other, "draft"]); };
const drafted = new DraftSet(new Set([1, 2])).union(new Set([3]));
const own = drafted.size === 4 && drafted.has("draft") && new Set([1]).union(new Set([2])).size === 2;
let refused = false;
try { Set.prototype.union = () => null; } catch (e) { refused = e instanceof TypeError; }
refused = refused && new Set([1]).union(new Set([2])).size === 2;
function box(left, colour) {
  const b = element("view");
  prop(b, "style", { position: "absolute", left, top: 10, width: 40, height: 40, backgroundColor: colour });
  return b;
}
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  insert(page, box(10, own ? "#16a34a" : "#dc2626"));
  insert(page, box(80, refused ? "#2563eb" : "#dc2626"));
  return page;
});
)";

TEST(FrozenBuiltinsTest, SubclassTakesItsOwnMethodWhileTheSharedPrototypeRefuses) {
  TestApp app(kDraftSetApp, "Drafts", 140, 70);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kGreen{0x16, 0xa3, 0x4a}, kBlue{0x25, 0x63, 0xeb};
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the module ran and both checks held",
                             .pixels = {{"the subclass's own union", 30, 30, kGreen},
                                        {"the shared prototype's refusal", 100, 30, kBlue}},
                             .within = 10s}}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("read-only"), std::string::npos) << scenario.result().output;
}

}  // namespace
}  // namespace runner
