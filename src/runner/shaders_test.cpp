// Shader elements end to end: this build runs no shader program, so a
// shader view and a shader transition show their fallback, their children,
// drawn in place through the UI thread's shader state.
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// A shader with a program text beside a shader transition (its built-in
// cross-fade); each holds one coloured child over a grey page.
constexpr char kShadersScript[] = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#e5e7eb" });
  const box = (kind, left, colour) => {
    const s = element(kind);
    prop(s, "style", { position: "absolute", left, top: 20, width: 60, height: 60 });
    const child = element("view");
    prop(child, "style", { width: 40, height: 40, backgroundColor: colour });
    insert(s, child);
    insert(page, s);
    return s;
  };
  const plain = box("shader", 20, "#16a34a");
  prop(plain, "source", "fn main() -> vec4<f32> { return vec4(1.0); }");
  box("shadertransition", 110, "#2563eb");
  return page;
});
)";

TEST(ShadersRun, ShaderViewsShowTheirChildrenWhileNoProgramRuns) {
  TestApp app(kShadersScript);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "both fallbacks",
                             .pixels = {{"the page", 5, 5, {0xe5, 0xe7, 0xeb}},
                                        {"the shader's child", 40, 40, {0x16, 0xa3, 0x4a}},
                                        {"beside the shader's child", 70, 70, {0xe5, 0xe7, 0xeb}},
                                        {"the transition's child", 130, 40, {0x25, 0x63, 0xeb}}},
                             .within = 10s}}));
}

// A shader transition moved to a new value while its child changes: the
// transition starts (its children are captured before the new child's
// colour is applied), and with no program running the frames show the old
// child, then the new one.
constexpr char kTransitionScript[] = R"(
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
const later = signal(false);
setTimeout(() => later.set(true), 700);
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#e5e7eb" });
  const t = element("shadertransition");
  prop(t, "style", { position: "absolute", left: 20, top: 20, width: 60, height: 60 });
  spread(t, { get value() { return later() ? "second" : "first"; } });
  const child = element("view");
  spread(child, { get style() {
    return { width: 40, height: 40, backgroundColor: later() ? "#2563eb" : "#16a34a" };
  } });
  insert(t, child);
  insert(page, t);
  return page;
});
)";

TEST(ShadersRun, AShaderTransitionToANewValueShowsItsNewChildren) {
  TestApp app(kTransitionScript);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "the first value's child",
                             .pixels = {{"the child", 40, 40, {0x16, 0xa3, 0x4a}},
                                        {"beside it", 70, 70, {0xe5, 0xe7, 0xeb}}},
                             .within = 10s},
                            {.name = "the second value's child",
                             .pixels = {{"the child", 40, 40, {0x25, 0x63, 0xeb}},
                                        {"beside it", 70, 70, {0xe5, 0xe7, 0xeb}}},
                             .within = 10s}}));
}

}  // namespace
}  // namespace runner
