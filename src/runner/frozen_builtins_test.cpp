// The frozen built-in prototypes through the runner headless. Their methods
// stay data properties (the descriptor's value is the method, not
// writable), and an object that inherits one can still take its own by
// assignment, as state libraries that draft Maps and Sets do when they
// load; the shared prototype itself refuses, and so does a non-writable
// property of the script's own objects.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

constexpr Rgb kGreen{0x16, 0xa3, 0x4a};

// A box a check: green when it held, red otherwise. A module that threw at
// load shows no page at all. Module code is strict, so a refused
// assignment throws.
constexpr std::string_view kFrozenBuiltinsApp = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
const threw = (f) => { try { f(); return false; } catch (e) { return e instanceof TypeError; } };
const push = Object.getOwnPropertyDescriptor(Array.prototype, "push");
const slice = Function.prototype.call.bind(Object.getOwnPropertyDescriptor(Array.prototype, "slice").value);
class DraftSet extends Set {
  constructor(base) { super(); this.base = base; }
}
DraftSet.prototype.union = function (other) { return new Set([...this.base, ...other, "draft"]); };
const drafted = new DraftSet(new Set([1, 2])).union(new Set([3]));
const plain = {};
plain.toString = () => "mine";
class Registry extends Map {}
const registry = new Registry();
registry.set = function (key) { return "own " + key; };
class Point {}
Object.defineProperty(Point.prototype, "x", { value: 1, writable: false });
const checks = [
  push.value === [].push && push.writable === false && !("get" in push) && Object.isFrozen(Array.prototype),
  slice([1, 2, 3], 1).join() === "2,3",
  drafted.size === 4 && drafted.has("draft") && new Set([1]).union(new Set([2])).size === 2,
  String(plain) === "mine" && registry.set("k") === "own k" && Map.prototype.set.call(registry, 1, 2) === registry,
  threw(() => { Set.prototype.union = () => null; }) && new Set([1]).union(new Set([2])).size === 2,
  threw(() => { new Point().x = 2; }),
];
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  checks.forEach((held, i) => {
    const b = element("view");
    prop(b, "style", { position: "absolute", left: 10 + 60 * i, top: 10, width: 40, height: 40,
                       backgroundColor: held ? "#16a34a" : "#dc2626" });
    insert(page, b);
  });
  return page;
});
)";

TEST(FrozenBuiltinsTest, MethodsStayDataPropertiesAndInheritingObjectsTakeTheirOwn) {
  TestApp app(kFrozenBuiltinsApp, "Built-ins", 370, 60);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the module ran and every check held",
                             .pixels = {{"a method's descriptor holds the method, not writable", 30, 30, kGreen},
                                        {"a method taken from its descriptor and uncurried", 90, 30, kGreen},
                                        {"a Set subclass's own union by assignment", 150, 30, kGreen},
                                        {"an own toString and a Map subclass instance's own set", 210, 30, kGreen},
                                        {"the shared prototype refuses", 270, 30, kGreen},
                                        {"the script's own read-only property refuses", 330, 30, kGreen}},
                             .within = 10s}}))
      << scenario.result().output;
  EXPECT_EQ(scenario.result().output.find("read-only"), std::string::npos) << scenario.result().output;
}

// immer's Map and Set drafts (testdata/immer_drafts: the library bundled as
// the guide bundles one). Its enableMapSet gives the draft classes their own
// methods by assignment, which a frozen prototype's read-only method
// stopped at load.
TEST(FrozenBuiltinsTest, ImmerDraftsMapsAndSets) {
  std::ifstream in(std::string(QEL_EXAMPLES_SOURCE_DIR) + "/../src/runner/testdata/immer_drafts/bundle.js");
  std::stringstream bundle;
  bundle << in.rdbuf();
  ASSERT_FALSE(bundle.str().empty());
  TestApp app(bundle.str(), "Drafts", 140, 60);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the bundle loaded and both drafts held",
                             .pixels = {{"the Map draft", 30, 30, kGreen}, {"the Set draft", 100, 30, kGreen}},
                             .within = 10s}}))
      << scenario.result().output;
}

}  // namespace
}  // namespace runner
