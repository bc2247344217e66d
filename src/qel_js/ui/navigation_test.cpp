/*
 * Runs small script modules against the `qel/base` navigation built-ins and compares the one
 * string each leaves behind. Most of the tests drive a stack made by `createNavStack` and check
 * its routes, the identity of its entries or the pages `NavStack` renders from it; one checks the
 * insets a page gives its children. The fixture supplies the imports and the `routes` helper, so
 * each test body holds just its own statements.
 */
#include "qel_js/ui/navigation.h"

#include <string>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::inline ui::navigation {
namespace {

class NavigationTest : public testing::ModuleFixture {
 protected:
  // The base fixture is set up first, and the library is added before any `run`, whose prelude
  // imports from `qel/base`.
  void SetUp() override {
    ModuleFixture::SetUp();
    add_base_library();
  }
  // The body reports by setting `globalThis.out`; a successful run answers that value after "ok:
  // ", which is why the expected strings start that way.
  std::string run(const std::string& body) {
    return run_module("import { createNavStack, NavStack, NavPage, safeAreaInsets, safeArea } from 'qel/base';\n"
                      "import { effect } from 'qel';\n"
                      "const routes = (s) => s.routes().join(' ');\n" + body);
  }
};

TEST_F(NavigationTest, PopRemovesWholeScreensButNeverTheRoot) {
  struct Case {
    const char* start;
    const char* call;
    const char* left;
  };
  // Counts are cut to whole screens and limited so the root stays: `pop(2.9)` on four screens
  // removes two, `pop(1e300)` on three leaves `a`, and zero, negative or NaN counts remove
  // nothing. `remove('a')` on `a b a` takes the topmost match.
  const Case cases[] = {
      {"['a']", "pop()", "a"},         {"['a', 'b', 'c', 'd']", "pop(2.9)", "a b"},
      {"['a', 'b']", "pop(0)", "a b"}, {"['a', 'b']", "pop(-3)", "a b"},
      {"['a', 'b']", "pop(NaN)", "a b"}, {"['a', 'b', 'c']", "pop(1e300)", "a"},
      {"[]", "pop()", ""},             {"['a', 'b', 'c']", "popToRoot()", "a"},
      {"[]", "replace('x')", "x"},     {"['a', 'b']", "replace('x')", "a x"},
      {"['a', 'b', 'a']", "remove('a')", "a b"}, {"['a']", "remove('zz')", "a"},
      {"['a']", "push('b')", "a b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string("const s = createNavStack(") + c.start + "); s." + c.call + "; globalThis.out = routes(s);"),
              std::string("ok: ") + c.left)
        << c.start << "." << c.call;
  }
}

// Each number is the old index of the entry now at that place. The first `'a'` asked for gets
// entry 0 and the second gets entry 2, while `'new'` matches nothing and shows as -1.
TEST_F(NavigationTest, SetRoutesReusesEntriesByRouteInOrder) {
  EXPECT_EQ(run("const o = {}; const s = createNavStack(['a', 'b', 'a', o, 7]);"
                "const before = s.__qelEntries();"
                "s.setRoutes([7, 'a', o, 'a', 'b', 'new']);"
                "const after = s.__qelEntries();"
                "const from = after.map(e => before.indexOf(e));"
                "globalThis.out = [from.join(), Object.keys(s).includes('__qelEntries')].join('|');"),
            "ok: 4,0,3,2,1,-1|false");
}

// The three renders all come from the first build. `remove('zz')` matches no route, yet `onChange`
// still runs, hence the second `ca`.
TEST_F(NavigationTest, SetRoutesReordersPagesWithoutRenderingThem) {
  EXPECT_EQ(run("const s = createNavStack(['a', 'b', 'c']); let renders = 0; const changes = [];"
                "const stack = NavStack({ state: s, children: (route) => { renders++; return route; },"
                "                         onChange: (e) => changes.push(e.routes.join('')) });"
                "s.setRoutes(['c', 'a', 'b']); s.pop(); s.remove('zz');"
                "globalThis.out = [renders, changes.join(' '), routes(s)].join('|');"),
            "ok: 3|cab ca ca|c a");
}

TEST_F(NavigationTest, BadInputIsRefused) {
  EXPECT_EQ(run("let caught; try { createNavStack('a'); } catch (e) { caught = e.constructor.name + ': ' + e.message; }"
                "globalThis.out = caught;"),
            "ok: TypeError: createNavStack: an array of routes");
  // A stack of exactly 1048576 routes is accepted; the push beyond it throws and leaves the length
  // unchanged.
  EXPECT_EQ(run("const s = createNavStack(new Array(1048576).fill('r')); let caught;"
                "try { s.push('one more'); } catch (e) { caught = e.constructor.name + ': ' + e.message; }"
                "globalThis.out = [caught, s.routes().length].join('|');"),
            "ok: RangeError: qel: a navigation stack holds at most 1048576 screens|1048576");
}

TEST_F(NavigationTest, SafeAreaInsetsInsideAPageIsThePagesInsetsAndOutsideTheSafeArea) {
  EXPECT_EQ(run("let inside; NavPage({ children: () => { inside = safeAreaInsets(); return 'x'; } })"
                ";globalThis.out = [typeof inside, inside === safeArea, safeAreaInsets() === safeArea,"
                "  typeof inside() ].join();"),
            "ok: function,false,true,object");
}

}  // namespace
}  // namespace qel_js::ui::navigation
