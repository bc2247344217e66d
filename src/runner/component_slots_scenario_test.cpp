// Library components' children and slots through the runner: a qel/base
// element shows its script children through its children outlet, and
// follows them when they change; content given to an element prop (a
// slot), or a list named for one of its slots, is placed only by a view
// that has an outlet for it, so a type whose family has not given its view
// yet shows its children and nothing of its slots.
#include <chrono>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// Left to right, 4 apart from (8, 8): a closed Collapsible with red
// content and a blue child (the child shows, the content does not); a
// Collapsible given only red content (no width: it shows nothing); a vertical Toolbar whose children, green squares stacked
// downwards, a list makes: one, then three, then two.
constexpr std::string_view kApp = R"(
import { mount, signal } from "qel";
import { each, element, insert, prop } from "qel:rt";
import { Collapsible, Toolbar } from "qel/base";

function square(colour) {
  const s = element("view");
  prop(s, "style", { width: 20, height: 20, backgroundColor: colour });
  return s;
}
const count = signal(1);
setTimeout(() => count.set(3), 300);
setTimeout(() => count.set(2), 900);

function App() {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", flexDirection: "row", alignItems: "flex-start", gap: 4,
                        padding: 8, backgroundColor: "#ffffff" });
  insert(page, Collapsible({ content: square("#ef4444"), children: square("#0ea5e9") }));
  insert(page, Collapsible({ content: square("#ef4444") }));
  const rows = () => Array.from({ length: count() }, (_, i) => i);
  insert(page, Toolbar({ axis: "vertical", children: each(rows, () => square("#10b981")) }));
  return page;
}
mount(App);
)";

TEST(ComponentSlotsScenario, ChildrenOutletsFollowTheirChildrenAndUnplacedSlotsShowNothing) {
  TestApp app(kApp);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kBlue{0x0e, 0xa5, 0xe9}, kGreen{0x10, 0xb9, 0x81};
  const PixelAt card_child{"the first Collapsible's child", 18, 18, kBlue};
  const PixelAt below_card{"below its child (no content)", 18, 38, kWhite};
  // The Toolbar starts at 36 only while the Collapsible shows nothing: its
  // content would push the Toolbar 20 to the right.
  auto toolbar_row = [&](int i, Rgb colour) {
    return PixelAt{fmt::format("the Toolbar's child {}", i), 46, static_cast<uint32_t>(18 + 20 * i), colour};
  };
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run(
      {{.name = "one child each, no slot content",
        .pixels = {card_child, below_card, toolbar_row(0, kGreen), toolbar_row(1, kWhite)},
        .within = 10s},
       {.name = "the Toolbar's children grew to three",
        .pixels = {card_child, below_card, toolbar_row(0, kGreen), toolbar_row(1, kGreen),
                   toolbar_row(2, kGreen), toolbar_row(3, kWhite)}},
       {.name = "and shrank to two",
        .pixels = {card_child, toolbar_row(0, kGreen), toolbar_row(1, kGreen), toolbar_row(2, kWhite)}}}));
  const std::string& output = scenario.result().output;
  EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
}

// Lists named for a slot: the slot a type declares is one of its element
// props (Collapsible's `content`), so such a list is the type's to place
// and shows nothing while its view has no outlet for it; a list named for
// a slot the type lacks is warned. The blue square after them shows the
// page was drawn.
constexpr std::string_view kListsApp = R"(
import { List, mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Collapsible, Toolbar } from "qel/base";

function square(colour) {
  const s = element("view");
  prop(s, "style", { width: 20, height: 20, backgroundColor: colour });
  return s;
}
function rows(slot) {
  const list = List({ each: [0, 1, 2], keyExtractor: (i) => i, estimatedItemSize: 20,
                      style: { width: 20, height: 60 }, children: () => square("#ef4444") });
  prop(list, "componentSlot", slot);
  return list;
}

function App() {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", flexDirection: "row", alignItems: "flex-start", gap: 4,
                        padding: 8, backgroundColor: "#ffffff" });
  insert(page, Collapsible({ children: rows("content") }));
  insert(page, Toolbar({ children: rows("rows") }));
  insert(page, square("#0ea5e9"));
  return page;
}
mount(App);
)";

TEST(ComponentSlotsScenario, AListNamedForASlotIsTheTypesToPlaceAndAnUndeclaredSlotIsWarned) {
  TestApp app(kListsApp);
  ASSERT_TRUE(app.compiled());
  constexpr Rgb kWhite{0xff, 0xff, 0xff}, kBlue{0x0e, 0xa5, 0xe9};
  Scenario scenario(app.dir());
  // Both hosts take no room: the square follows two gaps from the left.
  EXPECT_TRUE(scenario.run({{.name = "no list row shows",
                             .pixels = {{"the square", 8 + 8 + 10, 18, kBlue},
                                        {"where a row would be", 12, 18, kWhite},
                                        {"below the square", 26, 38, kWhite}},
                             .within = 10s}}));
  const std::string& output = scenario.result().output;
  EXPECT_NE(output.find("WARN qel_core::components::instances: the component has no slot `rows`"), std::string::npos)
      << output;
  EXPECT_EQ(output.find("no slot `content`"), std::string::npos) << output;
}

}  // namespace
}  // namespace runner
